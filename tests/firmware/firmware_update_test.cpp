// Update Programmer Firmware against the in-process simulator holding the programmer's own chip:
// the file and marker checks with their messages, the device box restored where it should be,
// and an update that fails half way leaving the programmer in its loader, where the next one
// reaches it.
#include <gtest/gtest.h>

#include <string>

#include "app/firmware_update.h"
#include "tests/firmware/update_bench.h"

namespace korvia::testing {
namespace {

const std::string kSerialFile = std::string(KORVIA_FIRMWARE_DIR) + "/kvsp58.hex";
const std::string kUsbFile = std::string(KORVIA_FIRMWARE_DIR) + "/kvup58.hex";

const char* const kSure = "Are you SURE you want to\nupdate the Orvane Programmer firmware?";

struct GoodCase {
  const char* name;
  int type;  // what the programmer answers: a programmer, or its loader without firmware
  const char* chip;
  const std::string* file;
  int32_t marker;
};

class GoodUpdates : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodUpdates, RewriteTheFirmwareAndRestoreTheDevice) {
  const GoodCase& c = GetParam();
  UpdateBench<EventHost> bench(c.type, c.chip);
  bench.host.answers = {true};
  bench.host.openNames = {*c.file};
  ASSERT_TRUE(bench.Update()) << ::testing::PrintToString(bench.Texts(MessageKind::Error));
  EXPECT_EQ(bench.Texts(MessageKind::Question), std::vector<std::string>{kSure});
  EXPECT_EQ(bench.Texts(MessageKind::Info), std::vector<std::string>{"Update complete."});
  EXPECT_TRUE(bench.Texts(MessageKind::Error).empty());
  EXPECT_EQ(bench.FirmwareWord(3), static_cast<uint32_t>(c.marker));
  EXPECT_FALSE(bench.sim.InLoader());  // running the new firmware
  // The device before the update is back (which, as any device load, zeroes the counters).
  EXPECT_EQ(bench.ctx.selected.deviceBoxText, "PIC16F84A");
  EXPECT_EQ(bench.ctx.selected.device.DeviceID, 0x0560);
  EXPECT_FALSE(bench.ctx.programmer.FirmwareUpdateActive);
  EXPECT_TRUE(bench.ctx.options.EraseData);  // the option fields are back
}

INSTANTIATE_TEST_SUITE_P(
    Programmers, GoodUpdates,
    ::testing::Values(
        GoodCase{"serial", kSerialProgrammer, "PIC18F252", &kSerialFile, kSerialFirmwareMarker},
        GoodCase{"usb", kUsbProgrammer, "PIC18F2550", &kUsbFile, kUsbFirmwareMarker},
        // Firmware too broken to be accepted as a programmer: its loader answers instead.
        GoodCase{"usb_without_firmware", 253, "PIC18F2550", &kUsbFile, kUsbFirmwareMarker}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FirmwareUpdate, FileChecks) {
  struct Case {
    const char* name;
    std::vector<std::string> openNames;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      // A USB programmer's file offered to the serial programmer.
      {"other marker", {kUsbFile}, {"Invalid update file selected."}},
      {"cancelled", {}, {}},
      {"missing file", {kSerialFile + ".gone"}, {"Unable to open file " + kSerialFile + ".gone."}},
  };
  for (const Case& c : cases) {
    UpdateBench<EventHost> bench(kSerialProgrammer, "PIC18F252");
    bench.host.answers = {true};
    bench.host.openNames.assign(c.openNames.begin(), c.openNames.end());
    EXPECT_FALSE(bench.Update()) << c.name;
    const auto errors = bench.Texts(MessageKind::Error);
    if (c.errors.empty()) {
      EXPECT_TRUE(errors.empty()) << c.name;
    } else {
      EXPECT_EQ(errors, c.errors) << c.name;
    }
    EXPECT_EQ(bench.ctx.selected.deviceBoxText, "PIC16F84A") << c.name;
    EXPECT_FALSE(bench.LoaderCommandSent()) << c.name;
    EXPECT_EQ(bench.ctx.counts.tries, 0) << c.name;
  }
}

TEST(FirmwareUpdate, FileAlreadyLoadedIsUsedWithoutAsking) {
  UpdateBench<EventHost> bench(kSerialProgrammer, "PIC18F252");
  bench.host.answers = {true};
  bench.host.openNames = {kSerialFile};
  ASSERT_TRUE(bench.Update());
  // The next programmer: the image still holds the firmware with its marker.
  bench.host.answers = {true};
  bench.host.openNames = {"not asked"};
  ASSERT_TRUE(bench.Update());
  EXPECT_EQ(bench.host.openNames.size(), 1u);
  EXPECT_EQ(bench.Texts(MessageKind::Info),
            (std::vector<std::string>{"Update complete.", "Update complete."}));
  EXPECT_TRUE(bench.Texts(MessageKind::Error).empty());
}

TEST(FirmwareUpdate, ContinuousModeUpdatesAnotherWithTheSameFile) {
  UpdateBench<EventHost> bench(kSerialProgrammer, "PIC18F252");
  bench.ctx.run.ContinuousMode = true;
  bench.host.answers = {true, true};  // sure; one more; then No
  bench.host.openNames = {kSerialFile};
  ASSERT_TRUE(bench.Update());
  EXPECT_EQ(bench.Texts(MessageKind::Question),
            (std::vector<std::string>{kSure, "Update another?", "Update another?"}));
  EXPECT_EQ(bench.ctx.counts.tries, 2);
  EXPECT_EQ(bench.ctx.counts.successes, 2);
  EXPECT_EQ(bench.ctx.selected.deviceBoxText, "PIC18F252");  // the update device stays selected
}

TEST(FirmwareUpdate, DeclinedOrParallelPortChangesNothing) {
  {
    UpdateBench<EventHost> bench(kSerialProgrammer, "PIC18F252");
    EXPECT_FALSE(bench.Update());  // No to the question
    EXPECT_EQ(bench.Texts(MessageKind::Question), std::vector<std::string>{kSure});
    EXPECT_FALSE(bench.LoaderCommandSent());
  }
  {
    UpdateBench<EventHost> bench(kSerialProgrammer, "PIC18F252");
    FakeEngine parallel;
    bench.ctx.engine = &parallel;
    bench.ctx.programmer.PortValue = 1;
    EXPECT_FALSE(bench.Update());
    EXPECT_EQ(bench.Texts(MessageKind::Error), std::vector<std::string>{"No firmware to update."});
    EXPECT_EQ(parallel.calls, (std::vector<std::string>{"begin", "end"}));
  }
}

TEST(FirmwareUpdate, FailedHalfWayThenUpdatedFromTheLoader) {
  UpdateBench<EventHost> bench(kUsbProgrammer, "PIC18F2550");
  bench.host.answers = {true};
  bench.host.openNames = {kUsbFile};
  // The programmer falls silent while the erase runs.
  bench.transport.silentAfterCommands = 200;
  EXPECT_FALSE(bench.Update());
  const auto errors = bench.Texts(MessageKind::Error);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors.front(), "Lost communication with programmer.");
  EXPECT_EQ(errors.back(), "Update failed.  Please try again.");
  EXPECT_TRUE(bench.sim.InLoader());
  EXPECT_EQ(bench.ctx.selected.deviceBoxText, "PIC16F84A");

  // Its firmware is now broken: as a programmer it is refused.
  bench.transport.silentAfterCommands = -1;
  bench.transport.commands.clear();
  bench.host.messages.clear();
  EXPECT_FALSE(bench.entry.BeginCommand());
  EXPECT_EQ(bench.Texts(MessageKind::Error),
            std::vector<std::string>{
                "Orvane Programmer firmware invalid.\nSelect Options|Update Firmware."});

  bench.host.messages.clear();
  bench.host.answers = {true};
  bench.host.openNames = {kUsbFile};
  ASSERT_TRUE(bench.Update()) << ::testing::PrintToString(bench.Texts(MessageKind::Error));
  EXPECT_EQ(bench.Texts(MessageKind::Info), std::vector<std::string>{"Update complete."});
  EXPECT_FALSE(bench.sim.InLoader());
  EXPECT_EQ(bench.FirmwareWord(3), static_cast<uint32_t>(kUsbFirmwareMarker));
}

}  // namespace
}  // namespace korvia::testing
