#include "app/failure.h"

#include <gtest/gtest.h>

#include "app/messages.h"
#include "tests/support/scripted_host.h"

namespace korvia {
namespace {

using K = MessageKind;
using F = FailureKind;

TEST(Failure, EachMessageTheProgramShowsHasItsKind) {
  const struct {
    K kind;
    const char* text;
    bool yes;
    F expected;
  } cases[] = {
      {K::Error, "Unable to open device file /x/PIC1.qdf.", false, F::Device},
      {K::Error, "Invalid Region specified in device file.", false, F::Device},
      {K::Error, "Cannot determine erase algorithm.", false, F::Device},
      {K::Error, "Unable to open file /x/a.hex.", false, F::Input},
      {K::Error, "Unable to write file /x/a.hex.", false, F::Input},
      {K::Error, "Line 3 too long in file a.hex.", false, F::Input},
      {K::Error, "Invalid record at line 2 in file a.hex.", false, F::Input},
      {K::Question, "File checksum error at 00000010.\nContinue anyway?", false, F::Input},
      {K::Question, "File checksum error at 00000010.\nContinue anyway?", true, F::None},
      {K::Question, "File already exists. Overwrite?", false, F::Input},
      {K::Error,
       "Unable to read the serial number counter in /x/Korvia.ini.\nThe file was left as it is "
       "and the device was not programmed.",
       false, F::Input},
      {K::Error,
       "The serial number counter in /x/Korvia.ini is locked by another program.\nThe device was "
       "not programmed.",
       false, F::Input},
      {K::Error,
       "Unable to save the next serial number in /x/Korvia.ini.\nThe device was not programmed, "
       "so serial number 7 stays free.",
       false, F::Input},
      {K::Error, "Code programming error at 1000.", false, F::Operation},
      {K::Error, "Configuration programming error.", false, F::Operation},
      {K::Question, "Code verify error at 0010.\n0000 should be 3FFF.\nContinue verifying?", false,
       F::Operation},
      {K::Error, "Data not blank at 0004 = 0012.", false, F::Operation},
      {K::Question, "Device not blank.\nProgram anyway?", false, F::Operation},
      {K::Error, "Erase failed.", false, F::Operation},
      {K::Error, "Target Device does not match selected device.", false, F::Operation},
      {K::Error, "Target device does not match selected device.", false, F::Operation},
      {K::Error, "Cannot read target Device ID.", false, F::Operation},
      {K::Error, "Bad acknowledge from programmer.", false, F::Programmer},
      {K::Error, "Lost communication with programmer.", false, F::Programmer},
      {K::Error, "Invalid programmer port selected.", false, F::Programmer},
      {K::Error, "Programmer not found.\n", false, F::Programmer},
      {K::Error, "The selected port does not exist!", false, F::Programmer},
      {K::Error, "Programmer port COM1 (/dev/ttyUSB0) is busy: another program is using it.", false,
       F::Programmer},
      {K::Info, "Operation cancelled.", false, F::Cancelled},
      {K::Error, "Command line parameter too long.", false, F::Usage},
      {K::Error, "Invalid option.", false, F::None},
      {K::Question, "Program another?", false, F::None},
      {K::Info, "Program/Verify complete.", false, F::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureKindOfMessage(c.kind, c.text, c.yes), c.expected) << c.text;
  }
}

TEST(Failure, ExitCodesAreDistinctPerKind) {
  const std::pair<F, int> codes[] = {{F::None, 0},       {F::Operation, 1}, {F::Usage, 2},
                                     {F::Programmer, 3}, {F::Input, 4},     {F::Device, 5},
                                     {F::Cancelled, 130}};
  for (const auto& [kind, code] : codes)
    EXPECT_EQ(ExitCodeFor(kind), code) << FailureKindName(kind);
}

// The first failure names the cause; what follows from it (a programming error after the line
// was lost) does not replace it, shown or suppressed.
TEST(Failure, TheMessageFunctionsKeepTheFirstFailure) {
  for (const bool unattended : {false, true}) {
    testing::ScriptedHost host;
    AppContext ctx(host);
    ctx.run.UnattendedRun = unattended;
    ShowInfo(ctx, "Program/Verify complete.");
    EXPECT_EQ(ctx.failure.kind, F::None);
    ShowError(ctx, "Lost communication with programmer.");
    ShowError(ctx, "Code programming error at 1000.");
    EXPECT_EQ(ctx.failure.kind, F::Programmer);
    EXPECT_EQ(ctx.failure.text, "Lost communication with programmer.");
    EXPECT_TRUE(ctx.failure.shown);
  }
}

}  // namespace
}  // namespace korvia
