// The main window: a small always-on-top tool bar with the device box and the menus.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program_options.h"

class QAction;
class QActionGroup;
class QComboBox;
class QMenu;

namespace korvia {

struct AppContext;
class ConfigWindow;
class EngineProgressWindow;
class TCountForm;
class TMemoryForm;
class TVoltForm;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  TMainForm(AppContext& ctx, std::string programPath, std::vector<std::string> words);
  ~TMainForm() override;

  // Schedules the start-up routine for the first idle moment of the event loop.
  void StartWhenIdle();

  // Called by start-up: place and show the window (stay on top when checked).
  void ShowAtStartup();

  // Bring widgets in line with the core state.
  void SyncPortMenu();
  void SyncDeviceList();
  void SyncDeviceBoxText();
  void SyncOptionItems();
  void SyncRecentFiles();

  QComboBox* DeviceBox() const { return deviceBox_; }
  TCountForm* CountWindow() const { return countForm_; }
  TVoltForm* VoltsWindow() const { return voltForm_; }
  ConfigWindow* ConfigurationWindow() const { return configForm_; }
  TMemoryForm* MemoryWindow() const { return memoryForm_; }
  EngineProgressWindow* ProgressWindow() const { return progress_.get(); }

  // Where Read Actual of the Volts window gets its voltage block.
  void SetVoltageReader(std::function<int()> reader) { voltageReader_ = std::move(reader); }

  // Disables or enables the main window and the tool windows around a command; the engines'
  // progress window stays usable.
  void EnableWindows(bool enabled);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QAction* AddItem(QMenu* menu, const char* name, const char* caption, int key = 0);
  void BuildMenus();
  void BuildFileMenu();
  void BuildPortMenu(QMenu* fileMenu);
  void BuildViewMenu();
  void BuildProgramMenu();
  void BuildOptionsMenu();
  void BuildHelpMenu();
  void BuildToolBar();
  void ToggleConfigWindow();
  void ToggleMemoryWindow();

  void RunStartupOnce();
  void DeviceBoxChanged(const QString& text);
  void ChoosePort(int value);
  void ChooseAuto();
  void ToggleOption(const OptionInfo& option);
  void SetOptionsToDefaults();
  void ToggleStayOnTop();
  void OpenHelpFile(const char* fileName);
  void ShowAbout();

  AppContext& ctx_;
  std::string programPath_;
  std::vector<std::string> words_;

  QComboBox* deviceBox_ = nullptr;
  QAction* autoItem_ = nullptr;
  QAction* noneItem_ = nullptr;
  QAction* lptSeparator_ = nullptr;
  std::vector<std::pair<int, QAction*>> portItems_;
  std::vector<std::pair<const OptionInfo*, QAction*>> optionItems_;
  QAction* stayOnTopItem_ = nullptr;
  QAction* countItem_ = nullptr;
  QAction* voltsItem_ = nullptr;
  QAction* configItem_ = nullptr;
  QAction* memoryItem_ = nullptr;
  QAction* configButton_ = nullptr;
  QAction* memoryButton_ = nullptr;
  TCountForm* countForm_ = nullptr;
  TVoltForm* voltForm_ = nullptr;
  ConfigWindow* configForm_ = nullptr;
  TMemoryForm* memoryForm_ = nullptr;
  std::unique_ptr<EngineProgressWindow> progress_;
  std::function<int()> voltageReader_;
  QAction* recentSeparator_ = nullptr;
  std::array<QAction*, 4> recentItems_{};
  bool closing_ = false;
};

}  // namespace korvia
