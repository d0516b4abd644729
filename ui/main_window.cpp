#include "ui/main_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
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
#include "app/settings.h"
#include "app/startup.h"
#include "ui/about_box.h"
#include "ui/config_window.h"
#include "ui/count_window.h"
#include "ui/memory_window.h"
#include "ui/progress_window.h"
#include "ui/serial_number_window.h"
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
  snForm_ = new TSNForm(ctx_, this);
  connect(snForm_, &TSNForm::EnableChanged, this, [this] { SyncOptionItems(); });
  // Not a child: the main window is disabled while a command runs, its Cancel must not be.
  progress_ = std::make_unique<EngineProgressWindow>(ctx_.cancel);
  BuildToolBar();
  BuildMenus();
  AttachToolWindow(ToolWindow::Configuration, configForm_);
  AttachToolWindow(ToolWindow::Memory, memoryForm_);
  AttachToolWindow(ToolWindow::SerialNumber, snForm_);
  AttachToolWindow(ToolWindow::Count, countForm_);
  AttachToolWindow(ToolWindow::Volts, voltForm_);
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

void TMainForm::SetFirmwareUpdater(std::function<void()> updater) {
  firmwareUpdater_ = std::move(updater);
  firmwareItem_->setEnabled(static_cast<bool>(firmwareUpdater_));
}

namespace {

// Where the settings file keeps a tool window: its place, its size when it has one, whether it
// is open.
struct PlaceFields {
  int* left;
  int* top;
  int* width;  // null: the window keeps its own size
  int* height;
  bool* visible;
};

PlaceFields FieldsOf(WindowLayout& w, ToolWindow kind) {
  switch (kind) {
    case ToolWindow::Configuration: {
      ConfigWindowGeometry& g = w.ConfigGeometry;
      return {&g.Left, &g.Top, &g.Width, &g.Height, &g.Visible};
    }
    case ToolWindow::Memory: {
      WindowBounds& b = w.MemoryBounds;
      return {&b.Left, &b.Top, &b.Width, &b.Height, &w.MemoryVisible};
    }
    case ToolWindow::SerialNumber:
      return {&w.SerialNumberPlace.Left, &w.SerialNumberPlace.Top, nullptr, nullptr,
              &w.SerialNumberVisible};
    case ToolWindow::Count:
      return {&w.CountPlace.Left, &w.CountPlace.Top, nullptr, nullptr, &w.CountVisible};
    case ToolWindow::Volts:
      break;
  }
  return {&w.VoltsPlace.Left, &w.VoltsPlace.Top, nullptr, nullptr, &w.VoltsVisible};
}

}  // namespace

void TMainForm::ShowAtStartup() {
  move(ctx_.windows.MainPlace.Left, ctx_.windows.MainPlace.Top);
  setWindowFlag(Qt::WindowStaysOnTopHint, ctx_.windows.StayOnTop);
  stayOnTopItem_->setChecked(ctx_.windows.StayOnTop);
  SyncOptionItems();
  SyncRecentFiles();
  snForm_->SyncFields();
  show();
  // The splitter of the configuration window; then the tool windows as the settings file left
  // them, each one's flag following from its showing.
  configForm_->ApplyConfigGeometry();
  for (ToolWindowSlot& slot : toolWindows_) {
    if (slot.window == nullptr) continue;
    const PlaceFields place = FieldsOf(ctx_.windows, slot.kind);
    const bool visible = *place.visible;
    slot.window->move(*place.left, *place.top);
    if (place.width != nullptr && *place.width > 0 && *place.height > 0) {
      slot.window->resize(*place.width, *place.height);
    }
    slot.window->setVisible(visible);
    *place.visible = visible;
    ToolWindowShown(slot, visible);
  }
  // The keyboard starts on the main window, so the menu shortcuts work at once.
  setFocus();
}

void TMainForm::StoreWindowPlaces() {
  ctx_.windows.MainPlace = {pos().x(), pos().y()};
  for (ToolWindowSlot& slot : toolWindows_) {
    if (slot.window == nullptr) continue;
    const PlaceFields place = FieldsOf(ctx_.windows, slot.kind);
    *place.left = slot.window->pos().x();
    *place.top = slot.window->pos().y();
    if (place.width != nullptr) {
      *place.width = slot.window->width();
      *place.height = slot.window->height();
    }
  }
  configForm_->StoreConfigGeometry();  // with its splitter
}

TMainForm::ToolWindowSlot* TMainForm::SlotOf(ToolWindow kind) {
  for (ToolWindowSlot& slot : toolWindows_) {
    if (slot.kind == kind) return &slot;
  }
  return nullptr;
}

void TMainForm::AttachToolWindow(ToolWindow kind, QWidget* window) {
  ToolWindowSlot* slot = SlotOf(kind);
  if (slot == nullptr || window == nullptr) return;
  slot->window = window;
  window->installEventFilter(this);
  slot->item->setEnabled(true);
  if (slot->button != nullptr) slot->button->setEnabled(true);
}

QWidget* TMainForm::ToolWindowOf(ToolWindow kind) const {
  for (const ToolWindowSlot& slot : toolWindows_) {
    if (slot.kind == kind) return slot.window;
  }
  return nullptr;
}

// Checked means open: choosing the item closes the window, otherwise shows it.
void TMainForm::ToggleToolWindow(ToolWindowSlot& slot) {
  if (slot.window == nullptr) return;
  if (!slot.window->isVisible()) {
    slot.window->show();
  } else if (slot.kind == ToolWindow::Configuration) {
    slot.window->hide();
  } else {
    slot.window->close();
  }
  ToolWindowShown(slot, slot.window->isVisible());
}

void TMainForm::ToolWindowShown(ToolWindowSlot& slot, bool shown) {
  slot.item->setChecked(shown);
  if (slot.button != nullptr) slot.button->setChecked(shown);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // Typing that was not confirmed gives the box back its device's name.
  if (watched == deviceBox_->lineEdit() && event->type() == QEvent::FocusOut &&
      !deviceBox_->completer()->popup()->isVisible()) {
    SyncDeviceBoxText();
  }
  const bool shown = event->type() == QEvent::Show;
  // Hiding that the window system does (minimising, the program ending) is not the user's.
  if ((shown || event->type() == QEvent::Hide) && !event->spontaneous() && !closing_) {
    for (ToolWindowSlot& slot : toolWindows_) {
      if (slot.window != watched) continue;
      *FieldsOf(ctx_.windows, slot.kind).visible = shown;
      ToolWindowShown(slot, shown);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::EnableWindows(bool enabled) {
  setEnabled(enabled);
  for (ToolWindowSlot& slot : toolWindows_) {
    if (slot.window != nullptr) slot.window->setEnabled(enabled);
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
  // Each item is enabled once its window is attached (AttachToolWindow).
  const struct {
    ToolWindow kind;
    const char* name;
    const char* caption;
    int key;
    const char* button;
  } items[] = {
      {ToolWindow::Configuration, "ViewConfigurationItem", "&Configuration", Qt::Key_F,
       "ConfigButton"},
      {ToolWindow::Memory, "ViewMemoryItem", "&Memory", Qt::Key_M, "MemoryButton"},
      {ToolWindow::SerialNumber, "ViewSerialNumberItem", "&Serial Number", 0, nullptr},
      {ToolWindow::Count, "ViewCountItem", "Cou&nt", 0, nullptr},
      {ToolWindow::Volts, "ViewVoltsItem", "&Volts", 0, nullptr},
  };
  for (const auto& entry : items) {
    QAction* item = AddItem(view, entry.name, entry.caption, entry.key);
    item->setCheckable(true);
    item->setEnabled(false);
    QAction* button = entry.button != nullptr ? findChild<QAction*>(entry.button) : nullptr;
    toolWindows_.push_back({entry.kind, item, button, nullptr});
  }
  for (std::size_t i = 0; i < toolWindows_.size(); ++i) {
    ToolWindowSlot* slot = &toolWindows_[i];
    connect(slot->item, &QAction::triggered, this, [this, slot] { ToggleToolWindow(*slot); });
    if (slot->button != nullptr) {
      connect(slot->button, &QAction::triggered, this, [this, slot] { ToggleToolWindow(*slot); });
    }
  }
  // Volts, Count and Serial Number close, the configuration window hides, Memory closes.
  connect(AddItem(view, "ViewCloseAllWindowsItem", "Close All &Windows", Qt::Key_W),
          &QAction::triggered, this, [this] {
            for (ToolWindow kind : {ToolWindow::Volts, ToolWindow::Count, ToolWindow::SerialNumber,
                                    ToolWindow::Configuration, ToolWindow::Memory}) {
              ToolWindowSlot* slot = SlotOf(kind);
              if (slot->window == nullptr || !slot->window->isVisible()) continue;
              ToggleToolWindow(*slot);
            }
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
  firmwareItem_ =
      AddItem(more, "OptionsUpdateProgrammerFirmwareItem", "&Update Programmer Firmware...");
  firmwareItem_->setEnabled(false);
  connect(firmwareItem_, &QAction::triggered, this, [this] {
    if (firmwareUpdater_) firmwareUpdater_();
  });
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
  // The keyboard does not start here: typing filters the names and only a pick or Enter loads.
  deviceBox_->setFocusPolicy(Qt::ClickFocus);
  auto* completer = new QCompleter(deviceBox_->model(), deviceBox_);
  completer->setObjectName("DeviceCompleter");
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setMaxVisibleItems(12);
  deviceBox_->setCompleter(completer);
  bar->addWidget(deviceBox_);
  connect(deviceBox_, &QComboBox::activated, this,
          [this](int index) { DeviceBoxChanged(deviceBox_->itemText(index)); });
  connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
          [this](const QString& text) { DeviceBoxChanged(text); });
  connect(deviceBox_->lineEdit(), &QLineEdit::returnPressed, this, [this] { DeviceBoxEntered(); });
  deviceBox_->lineEdit()->installEventFilter(this);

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
}

void TMainForm::DeviceBoxChanged(const QString& text) {
  // A pick and the Enter that confirms it arrive together: one load is enough.
  if (loadingDevice_) return;
  loadingDevice_ = true;
  ctx_.selected.deviceBoxText = text.toStdString();
  LoadSelectedDevice(ctx_);
  SyncDeviceBoxText();
  if (!ctx_.run.BatchMode) setFocus();
  loadingDevice_ = false;
}

// Enter on a typed name: the name as the list spells it, or as typed, whose file then is missing
// and says so.
void TMainForm::DeviceBoxEntered() {
  const QString typed = deviceBox_->currentText().trimmed();
  if (typed.isEmpty()) return;
  const int index = deviceBox_->findText(typed, Qt::MatchFixedString);
  const QString name = index >= 0 ? deviceBox_->itemText(index) : typed;
  // The box may have loaded it already for the same key (a match in its list).
  if (name.toStdString() == ctx_.selected.deviceBoxText) {
    SyncDeviceBoxText();
    if (!ctx_.run.BatchMode) setFocus();
    return;
  }
  DeviceBoxChanged(name);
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
  // The file holds the new choice before another copy of the program looks at it.
  if (option.field == &ProgramOptions::MultipleInstances) WriteSettings(ctx_);
  if (option.field == &ProgramOptions::ProgramSerialNumber) snForm_->SyncFields();
}

void TMainForm::SetOptionsToDefaults() {
  if (AskYesNo(ctx_, "Are you SURE you want to set\nOptions to their defaults?")) {
    ctx_.options = ResetOptionDefaults();
  }
  SyncOptionItems();
  snForm_->SyncFields();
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
    if (ctx_.links != nullptr) ctx_.links->CloseDriver();
    if (!ctx_.run.SkipSettingsSave) WriteSettings(ctx_);
    closing_ = true;
  }
  event->accept();
}

}  // namespace korvia
