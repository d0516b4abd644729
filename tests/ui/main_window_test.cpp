// The main window as a user meets it: menus, captions, shortcuts, initial states and the
// behaviour of the port menu, the options and the device box. Runs offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

#include "app/app_context.h"
#include "app/settings.h"
#include "app/startup.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/gui_test_host.h"
#include "ui/count_window.h"
#include "ui/main_window.h"
#include "ui/serial_number_window.h"
#include "ui/volts_window.h"

namespace korvia {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    dir.Write("PIC16F84A.qdf", "CoreType=14\nDeviceID=0x0560\nRegion=CODE\nSize=1024\n");
    dir.Write("PIC16F877A.qdf", "CoreType=14\nDeviceID=0x0E20\nRegion=CODE\nSize=8192\n");
    dir.Write("PIC18F4550.qdf", "CoreType=18\nDeviceID=0x1200\nRegion=CODE\nSize=16384\n");
    host.SetMainForm(&form);
  }
  void Start(std::vector<std::string> words = {}) {
    ASSERT_TRUE(RunStartup(ctx, dir.Dir() + "korvia", words));
  }
  QAction* Item(const char* name) {
    QAction* action = form.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }
  QMenu* Menu(const char* name) {
    QMenu* menu = form.findChild<QMenu*>(name);
    EXPECT_NE(menu, nullptr) << name;
    return menu;
  }
  // The captions of a menu's entries, "-" for a separator, in order.
  static std::vector<std::string> Captions(QMenu* menu) {
    std::vector<std::string> captions;
    for (QAction* action : menu->actions()) {
      captions.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return captions;
  }

  testing::TempDir dir;
  testing::GuiTestHost host;
  AppContext ctx{host};
  TMainForm form{ctx, "", {}};
};

TEST_F(MainWindowTest, MenusCarryEveryCaptionAndShortcut) {
  const struct {
    const char* item;
    const char* caption;
    const char* shortcut;
  } items[] = {
      {"FileNewItem", "&New", "Ctrl+N"},
      {"FileOpenItem", "&Open...", "Ctrl+O"},
      {"FileSaveItem", "&Save", "Ctrl+S"},
      {"FileSaveAsItem", "Save &As...", "Ctrl+A"},
      {"FileSaveForRamblerAsItem", "Save For &Rambler As...", ""},
      {"FileExitItem", "E&xit", "Ctrl+Q"},
      {"ViewConfigurationItem", "&Configuration", "Ctrl+F"},
      {"ViewMemoryItem", "&Memory", "Ctrl+M"},
      {"ViewSerialNumberItem", "&Serial Number", ""},
      {"ViewCountItem", "Cou&nt", ""},
      {"ViewVoltsItem", "&Volts", ""},
      {"ViewCloseAllWindowsItem", "Close All &Windows", "Ctrl+W"},
      {"ViewStayOnTopItem", "Stay On &Top", "Ctrl+T"},
      {"ProgramProgramItem", "&Program", "Ctrl+P"},
      {"ProgramVerifyItem", "&Verify", "Ctrl+V"},
      {"ProgramReadItem", "&Read", "Ctrl+R"},
      {"ProgramBlankCheckItem", "&Blank Check", "Ctrl+B"},
      {"ProgramEraseItem", "&Erase", "Ctrl+E"},
      {"ProgramGoItem", "&Go (Run)", "Ctrl+G"},
      {"ProgramResetTargetItem", "Re&set Target", "Ctrl+Z"},
      {"Program5VoltsItem", "&5 Volts On/Off", "Ctrl+5"},
      {"ProgramGetTargetInfoItem", "Get Target &Information", "Ctrl+I"},
      {"HelpHelpItem", "&Help", ""},
      {"HelpReadmeItem", "&Readme", ""},
      {"HelpAboutItem", "&About...", ""},
      {"OptionsDetermineTargetDeviceItem", "Determine &Target Device", ""},
      {"OptionsSetOptionsToDefaultsItem", "Set Options to Defaults...", ""},
      {"OptionsUpdateProgrammerFirmwareItem", "&Update Programmer Firmware...", ""},
  };
  for (const auto& item : items) {
    QAction* action = Item(item.item);
    if (action == nullptr) continue;
    EXPECT_EQ(action->text().toStdString(), item.caption) << item.item;
    EXPECT_EQ(action->shortcut().toString().toStdString(), item.shortcut) << item.item;
  }
  std::vector<std::string> bar;
  for (QAction* action : form.menuBar()->actions()) bar.push_back(action->text().toStdString());
  EXPECT_EQ(bar, (std::vector<std::string>{"&File", "&View", "&Program", "&Options", "&Help"}));
}

TEST_F(MainWindowTest, InitialStates) {
  EXPECT_FALSE(Item("ProgramGoItem")->isVisible());
  EXPECT_FALSE(Item("Program5VoltsItem")->isVisible());
  EXPECT_TRUE(Item("ViewStayOnTopItem")->isChecked());
  EXPECT_TRUE(Item("PortAutoItem")->isChecked());
  EXPECT_FALSE(Item("PortNoneItem")->isEnabled());
  EXPECT_TRUE(Item("PortNoneItem")->isChecked());
  EXPECT_FALSE(Item("PortCOM1Item")->isEnabled());
  EXPECT_FALSE(Item("FileRecentSeparator")->isVisible());
  for (const char* recent :
       {"FileRecent1Item", "FileRecent2Item", "FileRecent3Item", "FileRecent4Item"}) {
    EXPECT_FALSE(Item(recent)->isVisible()) << recent;
  }
  EXPECT_FALSE(Item("OptionsGoAfterProgrammingItem")->isVisible());
  EXPECT_TRUE(Item("OptionsGoAfterProgrammingItem")->isChecked());
  EXPECT_FALSE(Item("OptionsBlankCheckItem")->isChecked());
  EXPECT_TRUE(Item("OptionsEraseDataItem")->isChecked());
  EXPECT_EQ(form.windowTitle().toStdString(), "Korvia");
}

TEST_F(MainWindowTest, PortMenuLayoutAndItems) {
  EXPECT_EQ(Captions(Menu("FilePortItem")),
            (std::vector<std::string>{"&Auto", "-",     "None",  "&LPT1", "L&PT2", "LP&T3", "-",
                                      "COM&1", "COM&2", "COM&3", "COM&4", "COM&5", "COM&6", "COM&7",
                                      "COM&8", "-",     "&USB1", "U&SB2", "US&B3", "USB4"}));
}

TEST_F(MainWindowTest, AutoTogglesThePortItems) {
  Start({"-a9"});
  EXPECT_FALSE(Item("PortAutoItem")->isChecked());
  EXPECT_TRUE(Item("PortCOM2Item")->isChecked());
  EXPECT_TRUE(Item("PortCOM2Item")->isEnabled());
  EXPECT_FALSE(Item("PortNoneItem")->isEnabled());

  Item("PortUSB3Item")->trigger();
  EXPECT_EQ(ctx.programmer.PortValue, 66);
  Item("PortAutoItem")->trigger();  // unchecked -> checked: None, disabled, value 0
  EXPECT_TRUE(ctx.programmer.AutoPort);
  EXPECT_EQ(ctx.programmer.PortValue, 0);
  EXPECT_TRUE(Item("PortNoneItem")->isChecked());
  EXPECT_FALSE(Item("PortUSB3Item")->isEnabled());
  Item("PortAutoItem")->trigger();  // checked -> unchecked: items enabled, value kept
  EXPECT_FALSE(ctx.programmer.AutoPort);
  EXPECT_EQ(ctx.programmer.PortValue, 0);
  EXPECT_TRUE(Item("PortLPT1Item")->isEnabled());
}

TEST_F(MainWindowTest, SerialOnlyHidesTheParallelPorts) {
  Start({"-s", "-a1"});
  EXPECT_EQ(ctx.programmer.PortValue, 0);
  EXPECT_FALSE(Item("PortLPT1Item")->isVisible());
  EXPECT_FALSE(Item("PortLPT3Item")->isVisible());
  EXPECT_FALSE(Item("PortLptSeparator")->isVisible());
  EXPECT_TRUE(Item("PortCOM1Item")->isVisible());
}

TEST_F(MainWindowTest, OptionsMenuLayout) {
  EXPECT_EQ(Captions(Menu("OptionsMenu")),
            (std::vector<std::string>{
                "&Update Configuration From File", "&Reread File Before Programming",
                "&Erase Before Programming", "&Blank Check Before Programming",
                "&Verify After Programming", "&More Options"}));
  EXPECT_EQ(Captions(Menu("OptionsMoreOptionsItem")),
            (std::vector<std::string>{
                "Verify Target &Device ID", "&Low Voltage Erase", "&Go (Run) After Programming",
                "Program &Fast", "Re&open Last Used File at Startup", "&Save Device ID in File",
                "Disable Completion &Messages", "Allow Multiple Program &Instances", "-",
                "Determine &Target Device", "Set Options to Defaults...",
                "&Update Programmer Firmware...", "-", "&Program", "&Verify", "&Read",
                "&Blank Check", "&Erase"}));
  const std::vector<std::string> regions{"&Code", "Ca&libration", "&Data", "User &ID",
                                         "Con&figuration"};
  std::vector<std::string> program = regions;
  program.push_back("&Serial Number");
  std::vector<std::string> read = regions;
  read.push_back("De&vice ID");
  EXPECT_EQ(Captions(Menu("OptionsProgramItem")), program);
  EXPECT_EQ(Captions(Menu("OptionsVerifyItem")), regions);
  EXPECT_EQ(Captions(Menu("OptionsReadItem")), read);
  EXPECT_EQ(Captions(Menu("OptionsBlankCheckSubmenuItem")), regions);
  EXPECT_EQ(Captions(Menu("OptionsEraseItem")), regions);
}

TEST_F(MainWindowTest, OptionItemsFlipTheirFieldsAndResetAsksFirst) {
  Item("OptionsRereadFileItem")->trigger();
  EXPECT_TRUE(ctx.options.RereadFile);
  EXPECT_TRUE(Item("OptionsRereadFileItem")->isChecked());
  Item("OptionsVerifyDataItem")->trigger();
  EXPECT_FALSE(ctx.options.VerifyData);

  host.answers = {false};
  Item("OptionsSetOptionsToDefaultsItem")->trigger();
  EXPECT_TRUE(ctx.options.RereadFile);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].second, "Are you SURE you want to set\nOptions to their defaults?");

  ctx.programmer.PortValue = 10;
  ctx.programmer.AutoPort = false;
  host.answers = {true};
  Item("OptionsSetOptionsToDefaultsItem")->trigger();
  EXPECT_FALSE(ctx.options.RereadFile);
  EXPECT_TRUE(ctx.options.VerifyData);
  EXPECT_TRUE(ctx.options.BlankCheck);
  EXPECT_TRUE(Item("OptionsBlankCheckItem")->isChecked());
  EXPECT_EQ(ctx.programmer.PortValue, 10);  // ports are not options
  EXPECT_FALSE(ctx.programmer.AutoPort);
}

TEST_F(MainWindowTest, DeviceBoxListsSortedDevicesAndLoadsWhatIsChosen) {
  Start({"-dPIC16F877A"});
  QComboBox* box = form.DeviceBox();
  EXPECT_EQ(box->toolTip().toStdString(), "Device");
  EXPECT_EQ(box->maxVisibleItems(), 12);
  EXPECT_TRUE(box->isEditable());
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(0).toStdString(), "PIC16F84A");
  EXPECT_EQ(box->itemText(2).toStdString(), "PIC18F4550");
  EXPECT_EQ(box->currentText().toStdString(), "PIC16F877A");
  EXPECT_EQ(ctx.selected.device.DeviceID, 0x0E20);

  // Picking an entry from the list loads it.
  box->setCurrentIndex(2);
  emit box->activated(2);
  EXPECT_EQ(ctx.selected.deviceBoxText, "PIC18F4550");
  EXPECT_EQ(ctx.selected.device.CoreType, 18);
}

// Typing filters the names; only a pick or Enter on a full name loads a description.
TEST_F(MainWindowTest, TypingInTheDeviceBoxFiltersAndEnterLoads) {
  Start({"-dPIC16F877A"});
  form.activateWindow();
  QComboBox* box = form.DeviceBox();
  QLineEdit* edit = box->lineEdit();
  // The keyboard starts on the main window, not in the box.
  EXPECT_NE(QApplication::focusWidget(), edit);
  EXPECT_EQ(box->focusPolicy(), Qt::ClickFocus);
  host.shown.clear();
  ctx.counts.tries = 7;  // a device load zeroes the counters: it shows whether one ran

  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "P");
  EXPECT_TRUE(host.shown.empty());  // no attempt to open "P.qdf"
  EXPECT_EQ(ctx.counts.tries, 7);
  EXPECT_EQ(ctx.selected.deviceBoxText, "PIC16F877A");
  QTest::keyClicks(edit, "IC18");
  QCompleter* completer = box->completer();
  ASSERT_NE(completer, nullptr);
  EXPECT_EQ(completer->completionCount(), 1);
  EXPECT_EQ(completer->currentCompletion().toStdString(), "PIC18F4550");

  // Enter on a full name, in any case, loads the device the list names.
  edit->setText("pic16f84a");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(ctx.selected.deviceBoxText, "PIC16F84A");
  EXPECT_EQ(ctx.selected.device.DeviceID, 0x0560);
  EXPECT_EQ(ctx.counts.tries, 0);
  EXPECT_EQ(box->currentText().toStdString(), "PIC16F84A");

  // An unknown name on Enter: the message once, an empty box, the previous device kept.
  edit->setFocus();
  edit->setText("NOPE");
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].second, "Unable to open device file " + dir.Dir() + "NOPE.qdf.");
  EXPECT_EQ(box->currentText().toStdString(), "");
  EXPECT_EQ(ctx.selected.device.DeviceID, 0x0560);
}

// What one run leaves in Korvia.ini the next one finds: window places and visibility, the
// options, the serial-number fields.
TEST_F(MainWindowTest, SettingsComeBackAtStartAndAreWrittenOnClose) {
  Settings saved;
  saved.windows.MainPlace = {30, 40};
  saved.windows.SerialNumberPlace = {300, 310};
  saved.windows.SerialNumberVisible = true;
  saved.windows.CountPlace = {320, 330};
  saved.windows.CountVisible = true;
  saved.windows.StayOnTop = false;
  saved.options.ProgramSerialNumber = true;
  saved.serialNumber.SerialNumber = "900";
  saved.recentFiles = {"/old/one.hex", "", "", ""};
  ASSERT_TRUE(SaveSettings(dir.Dir() + "Korvia.ini", saved, "4.40 beta"));
  Start();
  TSNForm* sn = form.SerialNumberWindow();
  EXPECT_TRUE(sn->isVisible());
  EXPECT_EQ(sn->pos(), QPoint(300, 310));
  EXPECT_TRUE(form.CountWindow()->isVisible());
  EXPECT_FALSE(form.VoltsWindow()->isVisible());
  EXPECT_TRUE(Item("ViewSerialNumberItem")->isChecked());
  EXPECT_FALSE(Item("ViewStayOnTopItem")->isChecked());
  EXPECT_TRUE(Item("OptionsProgramSerialNumberItem")->isChecked());
  EXPECT_TRUE(sn->findChild<QCheckBox*>("EnableSerialNumber")->isChecked());
  EXPECT_EQ(sn->findChild<QSpinBox*>("SerialNumber")->value(), 900);
  EXPECT_TRUE(Item("FileRecent1Item")->isVisible());

  // Allow Multiple Program Instances reaches the file at once.
  Item("OptionsMultipleInstancesItem")->trigger();
  Settings now;
  ASSERT_EQ(LoadSettings(dir.Dir() + "Korvia.ini", now), SettingsRead::Read);
  EXPECT_TRUE(now.options.MultipleInstances);

  sn->move(200, 210);
  form.CountWindow()->close();
  form.close();
  ASSERT_EQ(LoadSettings(dir.Dir() + "Korvia.ini", now), SettingsRead::Read);
  EXPECT_EQ(now.windows.SerialNumberPlace.Left, 200);
  EXPECT_EQ(now.windows.SerialNumberPlace.Top, 210);
  EXPECT_TRUE(now.windows.SerialNumberVisible);  // still open when the program ended
  EXPECT_FALSE(now.windows.CountVisible);
  EXPECT_EQ(now.serialNumber.SerialNumber, "900");
  EXPECT_EQ(now.recentFiles[0], "/old/one.hex");
}

TEST_F(MainWindowTest, ToolBarTips) {
  std::vector<std::string> tips;
  QToolBar* bar = form.findChild<QToolBar*>("ToolBar");
  for (QAction* action : bar->actions()) {
    tips.push_back(bar->widgetForAction(action)->toolTip().toStdString());
  }
  EXPECT_EQ(tips, (std::vector<std::string>{
                      "Open...", "Save", "Program", "Verify", "Read", "Blank Check", "Erase",
                      "Device", "Show/Hide Configuration Window", "Show/Hide Memory Window"}));
}

TEST_F(MainWindowTest, StayOnTopAndHelp) {
  Start();
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  Item("ViewStayOnTopItem")->trigger();
  EXPECT_FALSE(ctx.windows.StayOnTop);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  Item("HelpHelpItem")->trigger();
  Item("HelpReadmeItem")->trigger();
  EXPECT_EQ(host.opened,
            (std::vector<std::string>{dir.Dir() + "Korvia.htm", dir.Dir() + "readme.txt"}));
}

}  // namespace
}  // namespace korvia
