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
class TSNForm;
class TVoltForm;

// The tool windows the View menu opens and closes, with their places kept in the settings file.
enum class ToolWindow { Configuration, Memory, SerialNumber, Count, Volts };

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
  TSNForm* SerialNumberWindow() const { return snForm_; }

  // Puts a tool window under its View menu item (and toolbar button): the item opens and closes
  // it, follows its visibility, and start-up places and shows it as the settings file says.
  void AttachToolWindow(ToolWindow kind, QWidget* window);
  QWidget* ToolWindowOf(ToolWindow kind) const;

  // The main and tool windows' current places and visibility into the context, for the
  // settings file.
  void StoreWindowPlaces();
  EngineProgressWindow* ProgressWindow() const { return progress_.get(); }

  // Where Read Actual of the Volts window gets its voltage block.
  void SetVoltageReader(std::function<int()> reader) { voltageReader_ = std::move(reader); }
  // What Update Programmer Firmware runs; the item stays disabled without one.
  void SetFirmwareUpdater(std::function<void()> updater);

  // Disables or enables the main window and the tool windows around a command; the engines'
  // progress window stays usable.
  void EnableWindows(bool enabled);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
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

  void RunStartupOnce();
  void DeviceBoxChanged(const QString& text);
  void DeviceBoxEntered();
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
  struct ToolWindowSlot {
    ToolWindow kind;
    QAction* item = nullptr;
    QAction* button = nullptr;  // the C and M toolbar buttons
    QWidget* window = nullptr;
  };
  ToolWindowSlot* SlotOf(ToolWindow kind);
  void ToggleToolWindow(ToolWindowSlot& slot);
  void ToolWindowShown(ToolWindowSlot& slot, bool shown);
  std::vector<ToolWindowSlot> toolWindows_;
  TCountForm* countForm_ = nullptr;
  TVoltForm* voltForm_ = nullptr;
  TSNForm* snForm_ = nullptr;
  ConfigWindow* configForm_ = nullptr;
  TMemoryForm* memoryForm_ = nullptr;
  std::unique_ptr<EngineProgressWindow> progress_;
  std::function<int()> voltageReader_;
  std::function<void()> firmwareUpdater_;
  QAction* firmwareItem_ = nullptr;
  QAction* recentSeparator_ = nullptr;
  std::array<QAction*, 4> recentItems_{};
  bool closing_ = false;
  bool loadingDevice_ = false;
};

}  // namespace korvia
