// The configuration and memory windows, driven offscreen: rows from the device, a pick encoded
// into the image, the dump in each format, Find, the checksum as korvia-cli computes it, and the
// View items and tool bar buttons that open and close them.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>

#include "app/app_context.h"
#include "app/configuration.h"
#include "app/file_commands.h"
#include "tests/support/hex_test_support.h"
#include "tests/support/run_process.h"
#include "tests/ui/gui_test_host.h"
#include "ui/config_window.h"
#include "ui/main_window.h"
#include "ui/memory_window.h"

namespace korvia::testing {
namespace {

// A 14-bit part with code, data and one configuration word of two groups; bits 3-13 of the word
// are covered by no group and have the base value 1.
const std::string kDevice = std::string(R"(CoreType=14
Region=CODE
Name="Code"
Size=64
Mask=0x3FFF
Region=DATA
Name="Data"
Address=0x2100
Size=16
Mask=0xFF
Region=CONFIG
Name="Configuration"
Address=0x2007
Size=1
Mask=0x3FFF
ConfigLoc=0
ConfigBase=0x3FFF
ConfigMask=0x3FFF
GroupName="Oscillator"
GroupMask=0x0003
ItemName="LP"
ItemValue=0
ItemName="XT"
ItemValue=1
ItemName="HS"
ItemValue=2
ItemName="RC"
ItemValue=3
GroupName="Watchdog Timer"
GroupMask=0x0004
ItemName="Disabled"
ItemValue=0
ItemName="Enabled"
ItemValue=4
)");

// Code words 0x2805 0x0008, data byte 0x41 at 0x2100, configuration word 0x0006 (HS, watchdog
// on, uncovered bits clear).
const char* const kFile =
    ":0400000005280800C7\r\n:0242000041007B\r\n:02400E000600AA\r\n:00000001FF\r\n";

class EditingWindowsTest : public ::testing::Test {
 protected:
  EditingWindowsTest() {
    dir.Write("PART.qdf", kDevice);
    ctx.ProgramDirectory = dir.Dir();
    ctx.selected.deviceBoxText = "PART";
    host.SetMainForm(&form);
    LoadSelectedDevice(ctx);
    form.ShowAtStartup();
  }
  ~EditingWindowsTest() override { host.SetMainForm(nullptr); }

  QAction* Item(const char* name) { return form.findChild<QAction*>(name); }
  ConfigWindow* Config() { return form.ConfigurationWindow(); }
  TMemoryForm* Memory() { return form.MemoryWindow(); }
  std::string Shown() { return Memory()->Text()->toPlainText().toStdString(); }
  std::string Panel(const char* name) {
    return Memory()->findChild<QLabel*>(name)->text().toStdString();
  }
  std::vector<std::string> Selected() {
    std::vector<std::string> texts;
    for (int row = 1; row <= Config()->RowCount(); ++row) {
      texts.push_back(Config()->List(row)->currentText().toStdString());
    }
    return texts;
  }

  TempDir dir;
  GuiTestHost host;
  AppContext ctx{host};
  TMainForm form{ctx, "", {}};
};

TEST_F(EditingWindowsTest, ConfigurationRowsFollowTheFileAndAPickIsEncoded) {
  EXPECT_EQ(Config()->windowTitle().toStdString(), "Korvia - Configuration");
  ASSERT_EQ(Config()->RowCount(), 2);
  EXPECT_EQ(Config()->Caption(1)->text().toStdString(), "Oscillator");
  EXPECT_EQ(Config()->List(1)->count(), 4);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"RC", "Enabled"}));  // the base 0x3FFF

  ASSERT_TRUE(OpenHexFile(ctx, dir.Write("a.hex", kFile).string()));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"HS", "Enabled"}));
  EXPECT_EQ(ctx.selected.image.ReadWord(0x2007), 0x3FFE);

  // The user's pick goes into the image at once, and the memory window shows it when the
  // configuration is on show.
  Memory()->Tabs()->setCurrentIndex(2);
  EXPECT_EQ(Shown(), "0000- 3ffe \n");
  Config()->List(2)->setCurrentIndex(0);
  EXPECT_EQ(ctx.selected.image.ReadWord(0x2007), 0x3FFA);
  EXPECT_EQ(Shown(), "0000- 3ffa \n");
  EXPECT_EQ(Panel("ChecksumPanel"), ChecksumText(ctx));

  // Without "Update Configuration From File" a file's word gives way to the window's choices.
  ctx.options.UpdateConfiguration = false;
  ASSERT_TRUE(OpenHexFile(ctx, dir.Write("b.hex", ":02400E000100AF\r\n:00000001FF\r\n").string()));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"HS", "Disabled"}));
  EXPECT_EQ(ctx.selected.image.ReadWord(0x2007), 0x3FFA);
}

TEST_F(EditingWindowsTest, ViewItemsAndButtonsOpenAndCloseTheWindows) {
  struct Window {
    QWidget* window;
    const char* item;
    const char* button;
  };
  for (const Window& w : {Window{Config(), "ViewConfigurationItem", "ConfigButton"},
                          Window{Memory(), "ViewMemoryItem", "MemoryButton"}}) {
    QAction* item = Item(w.item);
    QAction* button = Item(w.button);
    ASSERT_TRUE(item->isEnabled() && button->isEnabled()) << w.item;
    // Shown at start, as the window places say.
    EXPECT_TRUE(w.window->isVisible()) << w.item;
    EXPECT_TRUE(item->isChecked() && button->isChecked()) << w.item;
    item->trigger();
    EXPECT_FALSE(w.window->isVisible()) << w.item;
    EXPECT_FALSE(item->isChecked() || button->isChecked()) << w.item;
    button->trigger();
    EXPECT_TRUE(w.window->isVisible()) << w.item;
    EXPECT_TRUE(item->isChecked() && button->isChecked()) << w.item;
    w.window->close();  // its own close button
    EXPECT_FALSE(item->isChecked() || button->isChecked()) << w.item;
    item->trigger();
  }
  EXPECT_TRUE(ctx.windows.ConfigGeometry.Visible && ctx.windows.MemoryVisible);
  Item("ViewCloseAllWindowsItem")->trigger();
  EXPECT_FALSE(Config()->isVisible() || Memory()->isVisible());
  EXPECT_FALSE(Item("ViewConfigurationItem")->isChecked() || Item("MemoryButton")->isChecked());
  EXPECT_FALSE(ctx.windows.ConfigGeometry.Visible || ctx.windows.MemoryVisible);
}

TEST_F(EditingWindowsTest, SplitterStopsAtBothEdges) {
  auto* splitter = Config()->findChild<QFrame*>("Splitter");
  const int clientWidth = Config()->findChild<QScrollArea*>()->viewport()->width();
  EXPECT_EQ(Config()->SplitterLeft(), 240);
  const QPoint grip(1, 5);
  for (const auto& [dx, left] :
       {std::pair{25, 265}, std::pair{5000, clientWidth - 3 - 1}, std::pair{-5000, 0}}) {
    const int start = Config()->SplitterLeft();
    QTest::mousePress(splitter, Qt::LeftButton, {}, grip);
    QTest::mouseMove(splitter, grip + QPoint(dx / 2, 0));
    // It follows the mouse while dragging; the release is at the same screen point as the drag's
    // end, which is a different point on the moved splitter.
    const int moved = Config()->SplitterLeft() - start;
    EXPECT_EQ(start + moved, std::clamp(start + dx / 2, 0, clientWidth - 3 - 1)) << dx;
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, grip + QPoint(dx - moved, 0));
    EXPECT_EQ(Config()->SplitterLeft(), left) << dx;
    // The lists start 4 pixels right of it, the captions end one pixel left.
    EXPECT_EQ(Config()->List(1)->x(), left + 4);
    EXPECT_EQ(Config()->Caption(1)->width(), std::max(0, left - 1));
  }
  Config()->StoreConfigGeometry();
  EXPECT_EQ(ctx.windows.ConfigGeometry.Splitter, 0);
}

TEST_F(EditingWindowsTest, MemoryShowsEachRegionInEachFormat) {
  ASSERT_TRUE(OpenHexFile(ctx, dir.Write("a.hex", kFile).string()));
  EXPECT_EQ(Memory()->windowTitle().toStdString(), "Korvia - " + dir.Dir() + "a.hex");
  ASSERT_EQ(Memory()->Tabs()->count(), 3);
  EXPECT_EQ(Memory()->Tabs()->tabText(1).toStdString(), "Data");
  const struct {
    const char* item;
    int tab;
    std::string panel;
    std::string text;
  } cases[] = {
      {"HexadecimalItem", 0, "Hexadecimal", "0000- 2805 0008 \n"},
      {"DecimalItem", 0, "Decimal", "0000- 10245 00008 \n"},
      {"AsciiItem", 0, "ASCII", "0000-   (     \n"},
      {"AsciiItem", 1, "ASCII", "0000- A \n"},
      {"DecimalItem", 1, "Decimal", "0000- 065 \n"},
      {"HexadecimalItem", 2, "Hexadecimal", "0000- 3ffe \n"},
  };
  for (const auto& c : cases) {
    Item(c.item)->trigger();
    Memory()->Tabs()->setCurrentIndex(c.tab);
    EXPECT_TRUE(Item(c.item)->isChecked());
    EXPECT_EQ(Panel("FormatPanel"), c.panel);
    EXPECT_EQ(Shown(), c.text) << c.item << " tab " << c.tab;
    EXPECT_EQ(ctx.selected.CurrentRegion, c.tab);
  }

  // Closed, it is not redrawn; shown again, it is.
  Memory()->close();
  ctx.selected.image.WriteWord(0x2007, 0x0000);
  host.ImageChanged();
  EXPECT_EQ(Shown(), "0000- 3ffe \n");
  Item("ViewMemoryItem")->trigger();
  EXPECT_EQ(Shown(), "0000- 0000 \n");

  // A new device brings its own tabs, the first selected.
  dir.Write("OTHER.qdf", "Region=CODE\nName=\"Program\"\nSize=8\n");
  ctx.selected.deviceBoxText = "OTHER";
  LoadSelectedDevice(ctx);
  ASSERT_EQ(Memory()->Tabs()->count(), 1);
  EXPECT_EQ(Memory()->Tabs()->tabText(0).toStdString(), "Program");
  EXPECT_EQ(Shown(), "0000- 2805 0008 \n");
}

TEST_F(EditingWindowsTest, FindSelectsTheNextMatch) {
  std::string words;
  for (const char* w : {":020000000A28CC", ":020002000A28CA", ":020004000B28C7"}) {
    words += std::string(w) + "\r\n";
  }
  ASSERT_TRUE(OpenHexFile(ctx, dir.Write("f.hex", words + ":00000001FF\r\n").string()));
  EXPECT_EQ(Shown(), "0000- 280a 280a 280b \n");
  QDialog* dialog = Memory()->FindDialog();
  Item("FindItem")->trigger();
  EXPECT_TRUE(dialog->isVisible());
  auto* what = dialog->findChild<QLineEdit*>("FindText");
  auto* next = dialog->findChild<QPushButton*>("FindNextButton");
  auto selection = [&] {
    const QTextCursor cursor = Memory()->Text()->textCursor();
    return std::pair{cursor.selectionStart(), cursor.selectedText().toStdString()};
  };
  const struct {
    const char* text;
    bool wholeWord;
    bool matchCase;
    std::pair<int, std::string> selected;
  } steps[] = {
      {"280", false, false, {6, "280"}},
      {"280", false, false, {11, "280"}},  // on from the end of the selection
      {"280B", false, true, {11, "280"}},  // no match: nothing changes
      {"280B", false, false, {16, "280b"}},
      {"280", true, false, {16, "280b"}},   // never a whole word
      {"280a", true, false, {16, "280b"}},  // only before the selection
  };
  for (const auto& s : steps) {
    what->setText(s.text);
    dialog->findChild<QCheckBox*>("WholeWord")->setChecked(s.wholeWord);
    dialog->findChild<QCheckBox*>("MatchCase")->setChecked(s.matchCase);
    next->click();
    EXPECT_EQ(selection(), s.selected) << s.text;
  }
}

// What the window shows as the checksum is what korvia-cli checksum prints for the same file.
TEST(MemoryWindowChecksum, EqualsKorviaCliChecksum) {
  const std::string fixtures = SourceDir() + "/tests/fixtures/hex/";
  TempDir scratch;
  const struct {
    const char* device;
    std::string file;
  } cases[] = {
      {"PIC16F84A", fixtures + "pic16f84a-inhx32.hex"},
      {"PIC16F877A", fixtures + "pic16f877a-inhx8m.hex"},
      {"PIC18F4550", fixtures + "pic18f4550-inhx32.hex"},
      // A configuration word with its uncovered bits clear and code protection on.
      {"PIC16F877A", scratch.Write("cp.hex", ":02400E000000B0\r\n:00000001FF\r\n").string()},
      {"PIC16F84A", scratch.Write("empty.hex", "").string()},
      // No configuration words in the file: both count the words the window puts there.
      {"PIC18F4550", scratch.Path() / "empty.hex"},
  };
  for (const auto& c : cases) {
    GuiTestHost host;
    AppContext ctx(host);
    TMainForm form(ctx, "", {});
    host.SetMainForm(&form);
    ctx.ProgramDirectory = fixtures + "devices/";
    ctx.selected.deviceBoxText = c.device;
    ASSERT_TRUE(LoadSelectedDevice(ctx));
    form.ShowAtStartup();
    ASSERT_TRUE(OpenHexFile(ctx, c.file));
    const ProcessResult cli = RunProcess({BinPath("korvia-cli"), "checksum", "--device", c.device,
                                          "--device-dir", ctx.ProgramDirectory, c.file});
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_EQ(form.MemoryWindow()->findChild<QLabel*>("ChecksumPanel")->text().toStdString() + "\n",
              cli.out)
        << c.file;
    host.SetMainForm(nullptr);
  }
}

}  // namespace
}  // namespace korvia::testing
