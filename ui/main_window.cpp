#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "app/app_context.h"
#include "app/configuration.h"
#include "app/file_commands.h"
#include "app/link_layer.h"
#include "app/messages.h"
#include "app/port_value.h"
#include "app/program_commands.h"
#include "app/startup.h"
#include "ui/about_box.h"
#include "ui/config_window.h"
#include "ui/count_window.h"
#include "ui/memory_window.h"
#include "ui/progress_window.h"
#include "ui/volts_window.h"

namespace korvia {

TMainForm::TMainForm(AppContext& ctx, std::string programPath, std::vector<std::string> words)
    : ctx_(ctx), programPath_(std::move(programPath)), words_(std::move(words)) {
  setObjectName("MainForm");
  setWindowTitle(QString::fromStdString(ctx_.ProgramName));
  countForm_ = new TCountForm(ctx_, this);
  voltForm_ = new TVoltForm(
      ctx_, [this] { return voltageReader_ ? voltageReader_() : -1; }, this);
  configForm_ = new ConfigWindow(ctx_, this);
  memoryForm_ = new TMemoryForm(ctx_, this);
  // Not a child: the main window is disabled while a command runs, its Cancel must not be.
  progress_ = std::make_unique<EngineProgressWindow>(ctx_.cancel);
  BuildToolBar();
  BuildMenus();
  connect(countForm_, &TCountForm::VisibilityChanged, countItem_, &QAction::setChecked);
  connect(voltForm_, &TVoltForm::VisibilityChanged, voltsItem_, &QAction::setChecked);
  // Each window keeps its View item and tool bar button in step with it.
  for (QAction* action : {configItem_, configButton_}) {
    connect(configForm_, &ConfigWindow::VisibilityChanged, action, &QAction::setChecked);
  }
  for (QAction* action : {memoryItem_, memoryButton_}) {
    connect(memoryForm_, &TMemoryForm::VisibilityChanged, action, &QAction::setChecked);
  }
  SyncPortMenu();
  SyncOptionItems();
  // A small tool bar window of fixed size.
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  adjustSize();
  setFixedSize(sizeHint());
}

TMainForm::~TMainForm() = default;

void TMainForm::StartWhenIdle() {
  QTimer::singleShot(0, this, [this] { RunStartupOnce(); });
}

void TMainForm::RunStartupOnce() {
  if (!ctx_.run.StartupPending) return;
  if (!RunStartup(ctx_, programPath_, words_)) QCoreApplication::exit(ctx_.run.exitCode);
}

void TMainForm::ShowAtStartup() {
  move(ctx_.windows.MainPlace.Left, ctx_.windows.MainPlace.Top);
  setWindowFlag(Qt::WindowStaysOnTopHint, ctx_.windows.StayOnTop);
  stayOnTopItem_->setChecked(ctx_.windows.StayOnTop);
  show();
  countForm_->move(ctx_.windows.CountPlace.Left, ctx_.windows.CountPlace.Top);
  voltForm_->move(ctx_.windows.VoltsPlace.Left, ctx_.windows.VoltsPlace.Top);
  countForm_->setVisible(ctx_.windows.CountVisible);
  voltForm_->setVisible(ctx_.windows.VoltsVisible);
  countItem_->setChecked(ctx_.windows.CountVisible);
  voltsItem_->setChecked(ctx_.windows.VoltsVisible);
  configForm_->ApplyConfigGeometry();
  memoryForm_->move(ctx_.windows.MemoryPlace.Left, ctx_.windows.MemoryPlace.Top);
  if (ctx_.windows.MemoryVisible) memoryForm_->show();
}

void TMainForm::EnableWindows(bool enabled) {
  for (QWidget* window : {static_cast<QWidget*>(this), static_cast<QWidget*>(countForm_),
                          static_cast<QWidget*>(voltForm_), static_cast<QWidget*>(configForm_),
                          static_cast<QWidget*>(memoryForm_)}) {
    window->setEnabled(enabled);
  }
}

QAction* TMainForm::AddItem(QMenu* menu, const char* name, const char* caption, int key) {
  QAction* action = menu->addAction(QString::fromUtf8(caption));
  action->setObjectName(name);
  if (key != 0) action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(key)));
  return action;
}

void TMainForm::BuildMenus() {
  BuildFileMenu();
  BuildViewMenu();
  BuildProgramMenu();
  BuildOptionsMenu();
  BuildHelpMenu();
}

void TMainForm::BuildFileMenu() {
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("FileMenu");
  connect(AddItem(file, "FileNewItem", "&New", Qt::Key_N), &QAction::triggered, this,
          [this] { FileNew(ctx_); });
  connect(AddItem(file, "FileOpenItem", "&Open...", Qt::Key_O), &QAction::triggered, this,
          [this] { FileOpen(ctx_); });
  connect(AddItem(file, "FileSaveItem", "&Save", Qt::Key_S), &QAction::triggered, this,
          [this] { FileSave(ctx_); });
  connect(AddItem(file, "FileSaveAsItem", "Save &As...", Qt::Key_A), &QAction::triggered, this,
          [this] { FileSaveAs(ctx_, false); });
  connect(AddItem(file, "FileSaveForRamblerAsItem", "Save For &Rambler As..."), &QAction::triggered,
          this, [this] { FileSaveAs(ctx_, true); });
  BuildPortMenu(file);
  QAction* exit = AddItem(file, "FileExitItem", "E&xit", Qt::Key_Q);
  connect(exit, &QAction::triggered, this, &QWidget::close);
  recentSeparator_ = file->addSeparator();
  recentSeparator_->setObjectName("FileRecentSeparator");
  for (std::size_t i = 0; i < recentItems_.size(); ++i) {
    const std::string name = "FileRecent" + std::to_string(i + 1) + "Item";
    recentItems_[i] = AddItem(file, name.c_str(), "");
    connect(recentItems_[i], &QAction::triggered, this, [this, i] { FileOpenRecent(ctx_, i); });
  }
  SyncRecentFiles();
}

void TMainForm::SyncRecentFiles() {
  for (std::size_t i = 0; i < recentItems_.size(); ++i) {
    const std::string& path = ctx_.files.recentFiles[i];
    // The caption is the path itself; '&' would otherwise mark an access key.
    recentItems_[i]->setText(QString::fromStdString(path).replace('&', "&&"));
    recentItems_[i]->setVisible(!path.empty());
  }
  recentSeparator_->setVisible(RecentSeparatorVisible(ctx_));
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> files;
  for (const QUrl& url : event->mimeData()->urls())
    files.push_back(url.toLocalFile().toStdString());
  // Finish the drop before opening, so that a message box does not hold the dragging program.
  event->acceptProposedAction();
  QTimer::singleShot(0, this, [this, files] { FileDropped(ctx_, files); });
}

void TMainForm::BuildPortMenu(QMenu* fileMenu) {
  QMenu* port = fileMenu->addMenu("&Port");
  port->setObjectName("FilePortItem");
  autoItem_ = AddItem(port, "PortAutoItem", "&Auto");
  autoItem_->setCheckable(true);
  connect(autoItem_, &QAction::triggered, this, [this] { ChooseAuto(); });
  port->addSeparator();

  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  noneItem_ = AddItem(port, "PortNoneItem", "None");
  noneItem_->setCheckable(true);
  group->addAction(noneItem_);
  for (const PortItem& item : kPortItems) {
    if (item.value == kFirstComPort) {
      lptSeparator_ = port->addSeparator();
      lptSeparator_->setObjectName("PortLptSeparator");
    }
    if (item.value == kFirstUsbPort) port->addSeparator();
    const std::string name = "Port" + std::string(item.name) + "Item";
    QAction* action = AddItem(port, name.c_str(), std::string(item.caption).c_str());
    action->setCheckable(true);
    group->addAction(action);
    const int value = item.value;
    connect(action, &QAction::triggered, this, [this, value] { ChoosePort(value); });
    portItems_.emplace_back(item.value, action);
  }
}

void TMainForm::BuildViewMenu() {
  QMenu* view = menuBar()->addMenu("&View");
  view->setObjectName("ViewMenu");
  configItem_ = AddItem(view, "ViewConfigurationItem", "&Configuration", Qt::Key_F);
  configItem_->setCheckable(true);
  connect(configItem_, &QAction::triggered, this, [this] { ToggleConfigWindow(); });
  memoryItem_ = AddItem(view, "ViewMemoryItem", "&Memory", Qt::Key_M);
  memoryItem_->setCheckable(true);
  connect(memoryItem_, &QAction::triggered, this, [this] { ToggleMemoryWindow(); });
  // The serial-number window is not part of this version; its item stays disabled.
  QAction* serialNumberItem = AddItem(view, "ViewSerialNumberItem", "&Serial Number");
  serialNumberItem->setCheckable(true);
  serialNumberItem->setEnabled(false);
  countItem_ = AddItem(view, "ViewCountItem", "Cou&nt");
  voltsItem_ = AddItem(view, "ViewVoltsItem", "&Volts");
  for (auto [item, window] : {std::pair<QAction*, QWidget*>{countItem_, countForm_},
                              std::pair<QAction*, QWidget*>{voltsItem_, voltForm_}}) {
    item->setCheckable(true);
    // Checked means open: choosing it closes the window, otherwise shows it.
    connect(item, &QAction::triggered, this, [item, window] {
      if (window->isVisible()) {
        window->close();
      } else {
        window->show();
      }
      item->setChecked(window->isVisible());
    });
  }
  connect(AddItem(view, "ViewCloseAllWindowsItem", "Close All &Windows", Qt::Key_W),
          &QAction::triggered, this, [this] {
            voltForm_->close();
            countForm_->close();
            configForm_->CloseConfigWindow();
            memoryForm_->close();
          });
  stayOnTopItem_ = AddItem(view, "ViewStayOnTopItem", "Stay On &Top", Qt::Key_T);
  stayOnTopItem_->setCheckable(true);
  stayOnTopItem_->setChecked(true);
  connect(stayOnTopItem_, &QAction::triggered, this, [this] { ToggleStayOnTop(); });
}

void TMainForm::BuildProgramMenu() {
  QMenu* program = menuBar()->addMenu("&Program");
  program->setObjectName("ProgramMenu");
  const struct {
    const char* name;
    const char* caption;
    int key;
    bool visible;
    bool (*command)(AppContext&);
  } items[] = {
      {"ProgramProgramItem", "&Program", Qt::Key_P, true, ProgramCommand},
      {"ProgramVerifyItem", "&Verify", Qt::Key_V, true, VerifyCommand},
      {"ProgramReadItem", "&Read", Qt::Key_R, true, ReadCommand},
      {"ProgramBlankCheckItem", "&Blank Check", Qt::Key_B, true, BlankCheckCommand},
      {"ProgramEraseItem", "&Erase", Qt::Key_E, true, EraseCommand},
      {"ProgramGoItem", "&Go (Run)", Qt::Key_G, false, GoCommand},
      {"ProgramResetTargetItem", "Re&set Target", Qt::Key_Z, true, ResetTargetCommand},
      {"Program5VoltsItem", "&5 Volts On/Off", Qt::Key_5, false, FiveVoltsCommand},
      {"ProgramGetTargetInfoItem", "Get Target &Information", Qt::Key_I, true,
       GetTargetInfoCommand},
  };
  for (const auto& item : items) {
    QAction* action = AddItem(program, item.name, item.caption, item.key);
    action->setVisible(item.visible);
    connect(action, &QAction::triggered, this, [this, command = item.command] { command(ctx_); });
    if (!item.visible) {
      // A hidden item is a disabled one to Qt; its shortcut works through the window instead.
      auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(item.key)), this);
      connect(shortcut, &QShortcut::activated, this,
              [this, command = item.command] { command(ctx_); });
    }
  }
}

void TMainForm::BuildOptionsMenu() {
  QMenu* options = menuBar()->addMenu("&Options");
  options->setObjectName("OptionsMenu");

  auto addOption = [this](QMenu* menu, const OptionInfo& info) {
    QAction* action =
        AddItem(menu, std::string(info.itemName).c_str(), std::string(info.caption).c_str());
    action->setCheckable(true);
    action->setVisible(info.visible);
    connect(action, &QAction::triggered, this, [this, &info] { ToggleOption(info); });
    optionItems_.emplace_back(&info, action);
  };
  auto optionNamed = [](std::string_view key) -> const OptionInfo& {
    for (const OptionInfo& info : AllOptions()) {
      if (info.key == key) return info;
    }
    return AllOptions().front();
  };

  for (const OptionInfo& info : AllOptions()) {
    if (info.place == OptionPlace::TopLevel) addOption(options, info);
  }
  QMenu* more = options->addMenu("&More Options");
  more->setObjectName("OptionsMoreOptionsItem");
  for (std::string_view key :
       {"VerifyDeviceID", "LowVoltageErase", "GoAfterProgramming", "ProgramFast", "ReopenLast",
        "SaveDeviceID", "DisableCompletion", "MultipleInstances"}) {
    addOption(more, optionNamed(key));
  }
  more->addSeparator();
  QAction* determine =
      AddItem(more, "OptionsDetermineTargetDeviceItem", "Determine &Target Device");
  connect(determine, &QAction::triggered, this, [this] { DetermineTargetDeviceCommand(ctx_); });
  QAction* defaults =
      AddItem(more, "OptionsSetOptionsToDefaultsItem", "Set Options to Defaults...");
  connect(defaults, &QAction::triggered, this, [this] { SetOptionsToDefaults(); });
  AddItem(more, "OptionsUpdateProgrammerFirmwareItem", "&Update Programmer Firmware...")
      ->setEnabled(false);
  more->addSeparator();

  const struct {
    OptionPlace place;
    const char* name;
    const char* caption;
  } submenus[] = {
      {OptionPlace::ProgramMenu, "OptionsProgramItem", "&Program"},
      {OptionPlace::VerifyMenu, "OptionsVerifyItem", "&Verify"},
      {OptionPlace::ReadMenu, "OptionsReadItem", "&Read"},
      {OptionPlace::BlankCheckMenu, "OptionsBlankCheckSubmenuItem", "&Blank Check"},
      {OptionPlace::EraseMenu, "OptionsEraseItem", "&Erase"},
  };
  for (const auto& submenu : submenus) {
    QMenu* menu = more->addMenu(submenu.caption);
    menu->setObjectName(submenu.name);
    for (const OptionInfo& info : AllOptions()) {
      if (info.place == submenu.place) addOption(menu, info);
    }
  }
}

void TMainForm::BuildHelpMenu() {
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("HelpMenu");
  connect(AddItem(help, "HelpHelpItem", "&Help"), &QAction::triggered, this,
          [this] { OpenHelpFile("Korvia.htm"); });
  connect(AddItem(help, "HelpReadmeItem", "&Readme"), &QAction::triggered, this,
          [this] { OpenHelpFile("readme.txt"); });
  connect(AddItem(help, "HelpAboutItem", "&About..."), &QAction::triggered, this,
          [this] { ShowAbout(); });
}

void TMainForm::BuildToolBar() {
  QToolBar* bar = addToolBar("Tools");
  bar->setObjectName("ToolBar");
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(16, 16));
  bar->toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::NoContextMenu);

  const struct {
    const char* name;
    const char* tip;
    QStyle::StandardPixmap glyph;
    bool (*command)(AppContext&);
  } buttons[] = {
      {"OpenButton", "Open...", QStyle::SP_DialogOpenButton, FileOpen},
      {"SaveButton", "Save", QStyle::SP_DialogSaveButton, FileSave},
      {"ProgramButton", "Program", QStyle::SP_ArrowDown, ProgramCommand},
      {"VerifyButton", "Verify", QStyle::SP_DialogApplyButton, VerifyCommand},
      {"ReadButton", "Read", QStyle::SP_ArrowUp, ReadCommand},
      {"BlankCheckButton", "Blank Check", QStyle::SP_FileIcon, BlankCheckCommand},
      {"EraseButton", "Erase", QStyle::SP_TrashIcon, EraseCommand},
  };
  for (const auto& button : buttons) {
    QAction* action = bar->addAction(style()->standardIcon(button.glyph), button.tip);
    action->setObjectName(button.name);
    action->setToolTip(button.tip);
    connect(action, &QAction::triggered, this, [this, command = button.command] { command(ctx_); });
  }

  deviceBox_ = new QComboBox(bar);
  deviceBox_->setObjectName("DeviceBox");
  deviceBox_->setEditable(true);
  deviceBox_->setInsertPolicy(QComboBox::NoInsert);
  deviceBox_->setMaxVisibleItems(12);
  deviceBox_->setToolTip("Device");
  deviceBox_->setMinimumContentsLength(18);
  bar->addWidget(deviceBox_);
  connect(deviceBox_, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { DeviceBoxChanged(text); });

  const struct {
    const char* name;
    const char* text;
    const char* tip;
  } toggles[] = {
      {"ConfigButton", "C", "Show/Hide Configuration Window"},
      {"MemoryButton", "M", "Show/Hide Memory Window"},
  };
  for (const auto& toggle : toggles) {
    QAction* action = bar->addAction(toggle.text);
    action->setObjectName(toggle.name);
    action->setToolTip(toggle.tip);
    action->setCheckable(true);
  }
  configButton_ = bar->findChild<QAction*>("ConfigButton");
  memoryButton_ = bar->findChild<QAction*>("MemoryButton");
  connect(configButton_, &QAction::triggered, this, [this] { ToggleConfigWindow(); });
  connect(memoryButton_, &QAction::triggered, this, [this] { ToggleMemoryWindow(); });
}

// Checked means open: choosing the item (or pressing the button) closes the window, otherwise
// shows it. The window's own signal then sets the item and the button.
void TMainForm::ToggleConfigWindow() {
  if (configForm_->isVisible()) {
    configForm_->CloseConfigWindow();
  } else {
    configForm_->ShowConfigWindow();
  }
}

void TMainForm::ToggleMemoryWindow() {
  if (memoryForm_->isVisible()) {
    memoryForm_->close();
  } else {
    memoryForm_->show();
  }
  // The item and the button flipped themselves on the click; they follow the window.
  memoryItem_->setChecked(memoryForm_->isVisible());
  memoryButton_->setChecked(memoryForm_->isVisible());
}

void TMainForm::DeviceBoxChanged(const QString& text) {
  ctx_.selected.deviceBoxText = text.toStdString();
  LoadSelectedDevice(ctx_);
  if (!ctx_.run.BatchMode) setFocus();
}

void TMainForm::SyncDeviceList() {
  const QSignalBlocker block(deviceBox_);
  deviceBox_->clear();
  for (const std::string& name : ctx_.selected.deviceList)
    deviceBox_->addItem(QString::fromStdString(name));
  deviceBox_->setEditText(QString::fromStdString(ctx_.selected.deviceBoxText));
}

void TMainForm::SyncDeviceBoxText() {
  const QSignalBlocker block(deviceBox_);
  deviceBox_->setEditText(QString::fromStdString(ctx_.selected.deviceBoxText));
}

void TMainForm::SyncPortMenu() {
  autoItem_->setChecked(ctx_.programmer.AutoPort);
  noneItem_->setEnabled(false);
  bool found = false;
  for (auto& [value, action] : portItems_) {
    action->setEnabled(!ctx_.programmer.AutoPort);
    action->setVisible(!(ctx_.run.SerialOnly && IsParallelPort(value)));
    if (value == ctx_.programmer.PortValue) {
      action->setChecked(true);
      found = true;
    }
  }
  if (!found) noneItem_->setChecked(true);
  lptSeparator_->setVisible(!ctx_.run.SerialOnly);
}

void TMainForm::ChoosePort(int value) {
  ctx_.programmer.PortValue = value;
  SyncPortMenu();
}

void TMainForm::ChooseAuto() {
  // The action has already flipped its check mark; the state before the click decides.
  if (ctx_.programmer.AutoPort) {
    ctx_.programmer.AutoPort = false;
  } else {
    ctx_.programmer.AutoPort = true;
    ctx_.programmer.PortValue = 0;
  }
  SyncPortMenu();
}

void TMainForm::SyncOptionItems() {
  for (auto& [info, action] : optionItems_) action->setChecked(ctx_.options.*(info->field));
}

void TMainForm::ToggleOption(const OptionInfo& option) {
  bool& field = ctx_.options.*(option.field);
  field = !field;
  SyncOptionItems();
}

void TMainForm::SetOptionsToDefaults() {
  if (AskYesNo(ctx_, "Are you SURE you want to set\nOptions to their defaults?")) {
    ctx_.options = ResetOptionDefaults();
  }
  SyncOptionItems();
}

void TMainForm::ToggleStayOnTop() {
  ctx_.windows.StayOnTop = !ctx_.windows.StayOnTop;
  stayOnTopItem_->setChecked(ctx_.windows.StayOnTop);
  const bool wasVisible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, ctx_.windows.StayOnTop);
  if (wasVisible) show();
}

void TMainForm::OpenHelpFile(const char* fileName) {
  ctx_.host.OpenWithDesktop(ctx_.ProgramDirectory + fileName);
}

void TMainForm::ShowAbout() {
  TAboutForm about(this);
  about.exec();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    closing_ = true;
    configForm_->StoreConfigGeometry();
    if (ctx_.links != nullptr) ctx_.links->CloseDriver();
  }
  event->accept();
}

}  // namespace korvia
