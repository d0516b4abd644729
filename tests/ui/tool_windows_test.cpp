// The Count and Volts windows, the View menu that toggles them, and the engines' progress window
// during a command. Runs offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "app/app_context.h"
#include "app/counters.h"
#include "app/link_layer.h"
#include "tests/app/fakes.h"
#include "tests/ui/gui_test_host.h"
#include "ui/config_window.h"
#include "ui/count_window.h"
#include "ui/main_window.h"
#include "ui/memory_window.h"
#include "ui/progress_window.h"
#include "ui/serial_number_window.h"
#include "ui/volts_window.h"

namespace korvia {
namespace {

class ToolWindowsTest : public ::testing::Test {
 protected:
  ToolWindowsTest() {
    host.SetMainForm(&form);
    ctx.engine = &engine;
  }
  QAction* Item(const char* name) { return form.findChild<QAction*>(name); }
  template <typename T>
  T* Child(QWidget* window, const char* name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  testing::GuiTestHost host;
  AppContext ctx{host};
  testing::FakeEngine engine;
  TMainForm form{ctx, "", {}};
};

TEST_F(ToolWindowsTest, CountWindowFollowsTheCountersAndFiltersKeys) {
  TCountForm* count = form.CountWindow();
  EXPECT_EQ(count->windowTitle().toStdString(), "Korvia - Count");
  auto* tries = Child<QSpinBox>(count, "CSpinEditProgramTries");
  auto* successes = Child<QSpinBox>(count, "CSpinEditProgramSuccess");
  EXPECT_EQ(tries->minimum(), -9999);
  EXPECT_EQ(tries->maximum(), 9999);
  AddTry(ctx);
  AddTry(ctx);
  AddSuccess(ctx);
  EXPECT_EQ(tries->value(), 2);
  EXPECT_EQ(successes->value(), 1);

  QLineEdit* edit = tries->findChild<QLineEdit*>();
  edit->selectAll();
  QTest::keyClicks(edit, "4x7");  // the letter is dropped
  EXPECT_EQ(tries->value(), 47);
  EXPECT_EQ(ctx.counts.tries, 47);

  Child<QPushButton>(count, "ZeroButton")->click();
  EXPECT_EQ(tries->value(), 0);
  EXPECT_EQ(ctx.counts.successes, 0);
}

TEST_F(ToolWindowsTest, ViewItemsShowAndCloseTheirWindowsAndKeepTheCheckMark) {
  QAction* countItem = Item("ViewCountItem");
  ASSERT_TRUE(countItem->isEnabled());
  countItem->trigger();
  EXPECT_TRUE(form.CountWindow()->isVisible());
  EXPECT_TRUE(countItem->isChecked());
  EXPECT_TRUE(ctx.windows.CountVisible);
  AddTry(ctx);
  form.CountWindow()->close();  // its own close button
  EXPECT_FALSE(countItem->isChecked());
  EXPECT_FALSE(ctx.windows.CountVisible);
  countItem->trigger();
  EXPECT_EQ(Child<QSpinBox>(form.CountWindow(), "CSpinEditProgramTries")->value(), 1);

  Item("ViewVoltsItem")->trigger();
  EXPECT_TRUE(form.VoltsWindow()->isVisible());
  Item("ViewCloseAllWindowsItem")->trigger();
  EXPECT_FALSE(form.VoltsWindow()->isVisible());
  EXPECT_FALSE(form.CountWindow()->isVisible());
  EXPECT_FALSE(Item("ViewVoltsItem")->isChecked());
}

// The configuration and memory windows plug in under their items and the C and M buttons.
TEST_F(ToolWindowsTest, AttachedWindowsFollowTheirItemsButtonsAndCloseAll) {
  QAction* configButton = form.findChild<QAction*>("ConfigButton");
  QAction* memoryButton = form.findChild<QAction*>("MemoryButton");
  QWidget& config = *form.ToolWindowOf(ToolWindow::Configuration);
  QWidget& memory = *form.ToolWindowOf(ToolWindow::Memory);
  EXPECT_EQ(&config, form.ConfigurationWindow());
  EXPECT_EQ(&memory, form.MemoryWindow());
  ASSERT_TRUE(configButton->isEnabled());
  ASSERT_TRUE(Item("ViewMemoryItem")->isEnabled());

  configButton->trigger();
  EXPECT_TRUE(config.isVisible());
  EXPECT_TRUE(Item("ViewConfigurationItem")->isChecked());
  EXPECT_TRUE(configButton->isChecked());
  EXPECT_TRUE(ctx.windows.ConfigGeometry.Visible);
  Item("ViewConfigurationItem")->trigger();
  EXPECT_FALSE(config.isVisible());
  EXPECT_FALSE(configButton->isChecked());
  EXPECT_FALSE(ctx.windows.ConfigGeometry.Visible);

  memory.show();  // shown by other means: item and button follow
  EXPECT_TRUE(memoryButton->isChecked());
  EXPECT_TRUE(ctx.windows.MemoryVisible);
  config.show();
  Item("ViewSerialNumberItem")->trigger();
  Item("ViewCountItem")->trigger();
  ASSERT_TRUE(form.SerialNumberWindow()->isVisible());
  Item("ViewCloseAllWindowsItem")->trigger();
  for (QWidget* window : {&config, &memory, static_cast<QWidget*>(form.SerialNumberWindow()),
                          static_cast<QWidget*>(form.CountWindow())}) {
    EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
  }
  for (const char* item :
       {"ViewConfigurationItem", "ViewMemoryItem", "ViewSerialNumberItem", "ViewCountItem"}) {
    EXPECT_FALSE(Item(item)->isChecked()) << item;
  }
  EXPECT_FALSE(memoryButton->isChecked());
  EXPECT_FALSE(ctx.windows.MemoryVisible || ctx.windows.SerialNumberVisible ||
               ctx.windows.ConfigGeometry.Visible);
}

TEST_F(ToolWindowsTest, SerialNumberWindowEditsTheFieldsAsTyped) {
  ctx.serialNumber = {"4660", "2", "3f0", 2, "34", true, true};
  TSNForm* sn = form.SerialNumberWindow();
  sn->SyncFields();
  EXPECT_EQ(sn->windowTitle().toStdString(), "Korvia - Serial Number");
  EXPECT_EQ(Child<QLabel>(sn, "SNHexStaticText")->text().toStdString(), "0x1234");
  EXPECT_EQ(Child<QLabel>(sn, "IBHexStaticText")->text().toStdString(), "0x2");
  EXPECT_TRUE(Child<QRadioButton>(sn, "MSBFirst")->isChecked());
  Item("ViewSerialNumberItem")->trigger();
  ASSERT_TRUE(sn->isVisible());

  // Decimal fields take digits and '-'; the hex label follows.
  QLineEdit* number = Child<QSpinBox>(sn, "SerialNumber")->findChild<QLineEdit*>();
  number->selectAll();
  QTest::keyClicks(number, "x25");
  EXPECT_EQ(ctx.serialNumber.SerialNumber, "25");
  EXPECT_EQ(Child<QLabel>(sn, "SNHexStaticText")->text().toStdString(), "0x19");

  // Hexadecimal fields: lower case, no other letters; the buttons step within the range.
  auto* address = Child<QLineEdit>(sn, "StartingAddress");
  address->setFocus();
  address->selectAll();
  QTest::keyClicks(address, "gA1");
  EXPECT_EQ(address->text().toStdString(), "a1");
  EXPECT_EQ(ctx.serialNumber.StartingAddress, "a1");
  auto* up = Child<QToolButton>(Child<QWidget>(sn, "CSpinStartingAddress"), "Up");
  up->click();
  EXPECT_EQ(ctx.serialNumber.StartingAddress, "a2");
  auto* prefix = Child<QLineEdit>(sn, "PrefixByte");
  prefix->setText("1ff");
  QFocusEvent leave(QEvent::FocusOut);  // leaving the field holds it to a byte
  QApplication::sendEvent(prefix, &leave);
  EXPECT_EQ(ctx.serialNumber.PrefixByte, "ff");
  Child<QRadioButton>(sn, "LSBFirst")->click();
  EXPECT_FALSE(ctx.serialNumber.MSBFirst);

  // The enable box and Options > Program > Serial Number are one switch.
  Child<QCheckBox>(sn, "EnableSerialNumber")->click();
  EXPECT_TRUE(ctx.options.ProgramSerialNumber);
  EXPECT_TRUE(Item("OptionsProgramSerialNumberItem")->isChecked());
  Item("OptionsProgramSerialNumberItem")->trigger();
  EXPECT_FALSE(Child<QCheckBox>(sn, "EnableSerialNumber")->isChecked());

  // A good part moved the number on: the window shows it.
  ctx.serialNumber.SerialNumber = "27";
  host.SerialNumberChanged();
  EXPECT_EQ(Child<QSpinBox>(sn, "SerialNumber")->value(), 27);
}

TEST_F(ToolWindowsTest, VoltsWindowShowsNominalAndMeasuredVoltages) {
  TVoltForm* volts = form.VoltsWindow();
  EXPECT_EQ(volts->windowTitle().toStdString(), "Korvia - Volts");
  EXPECT_EQ(Child<QLabel>(volts, "VddLabel")->text().toStdString(), "Vdd = 5.033");
  EXPECT_EQ(Child<QLabel>(volts, "VppLabel")->text().toStdString(), "Vpp = 13.000");
  ctx.selected.device.VppVolt = 192;
  host.DeviceDescriptionLoaded();
  EXPECT_EQ(Child<QLabel>(volts, "VppLabel")->text().toStdString(), "Vpp = 12.000");

  int block = 208 | (128 << 8) | (129 << 16);
  form.SetVoltageReader([&block] { return block; });
  ctx.programmer.ProgrammerType = 242;
  Child<QPushButton>(volts, "ReadButton")->click();
  EXPECT_EQ(Child<QLineEdit>(volts, "VddEdit")->text().toStdString(), "2.500  2.520");
  EXPECT_EQ(Child<QLineEdit>(volts, "VppEdit")->text().toStdString(), "13.000");
  block = -1;  // a failed measurement keeps the fields
  volts->ReadActual();
  EXPECT_EQ(Child<QLineEdit>(volts, "VppEdit")->text().toStdString(), "13.000");
}

TEST_F(ToolWindowsTest, ProgressWindowStaysUsableWhileTheOthersAreDisabled) {
  host.EnableWindows(false);
  host.ShowProgressWindow(ProgressWindow::Serial, "Orvane Programmer - Serial");
  host.SetProgressCaption("Korvia - Programming Code");
  host.SetProgressPosition(42);
  EngineProgressWindow* progress = form.ProgressWindow();
  EXPECT_FALSE(form.isEnabled());
  EXPECT_FALSE(form.CountWindow()->isEnabled());
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(progress->windowTitle().toStdString(), "Korvia - Programming Code");
  EXPECT_EQ(Child<QProgressBar>(progress, "ProgressBar")->value(), 42);
  auto* cancel = Child<QPushButton>(progress, "CancelBtn");
  EXPECT_TRUE(cancel->isEnabled());
  ctx.cancel = false;
  cancel->click();
  EXPECT_TRUE(ctx.cancel);
  host.CloseProgressWindow();
  host.EnableWindows(true);
  EXPECT_FALSE(progress->isVisible());
  EXPECT_TRUE(form.isEnabled());
}

TEST_F(ToolWindowsTest, ProgramMenuCommandsAreLive) {
  for (const char* name :
       {"ProgramProgramItem", "ProgramVerifyItem", "ProgramReadItem", "ProgramBlankCheckItem",
        "ProgramEraseItem", "ProgramResetTargetItem", "ProgramGetTargetInfoItem"}) {
    ASSERT_NE(Item(name), nullptr) << name;
    EXPECT_TRUE(Item(name)->isEnabled()) << name;
  }
  // Go and 5 Volts have no visible item, but their shortcuts work.
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ctx.programmer.AutoPort = false;
  ctx.programmer.PortValue = 8;
  struct NoLinks : LinkLayer {
    bool OpenLink() override { return true; }
    bool CloseLink() override { return true; }
    bool DetectProgrammerPort(bool) override { return false; }
    void CloseDriver() override {}
  } links;
  ctx.links = &links;
  QTest::keyClick(&form, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"begin", "run", "end"}));
  engine.calls.clear();
  QTest::keyClick(&form, Qt::Key_5, Qt::ControlModifier);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"begin", "end"}));
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].second, "\tVdd ON.\nPress OK to turn Vdd OFF.");
  host.shown.clear();
  ctx.links = nullptr;
  // Without a port chosen the bracket reports and the windows are enabled again (for a device
  // with a region; one without is refused before the port).
  ctx.programmer.AutoPort = false;
  ctx.programmer.PortValue = 0;
  ctx.selected.device.RegionCount = 1;
  Item("ProgramVerifyItem")->trigger();
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].second, "No programmer port selected.");
  EXPECT_TRUE(form.isEnabled());
}

}  // namespace
}  // namespace korvia
