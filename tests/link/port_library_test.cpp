// The port-I/O library loaded for real: the simulator library and the ppdev one, from a program
// directory made for each test.
#include "link/port_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_context.h"
#include "engine/parallel/icsp_lines.h"
#include "link/sio.h"
#include "tests/sim/sim_process.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class PortLibraryTest : public ::testing::Test {
 protected:
  PortLibraryTest() : ctx_(host_), link_(ctx_, library_) {
    ctx_.ProgramDirectory = dir_.Dir();
    ctx_.serial = &serial_;
    env_.IsolateSerialPorts();
    for (const char* name :
         {"KORVIA_SIMPORT_LOAD_STATUS", "KORVIA_SIMPORT_DRIVER", "KORVIA_SIMPORT_PORTS",
          "KORVIA_SIMPORT_PROGRAMMER", "KORVIA_SIMPORT_INVERT", "KORVIA_SIMPORT_HIDE",
          "KORVIA_SIMPORT_TRACE", "KORVIA_SIM_TARGET", "KORVIA_PORTIO"}) {
      env_.Unset(name);
    }
  }
  ~PortLibraryTest() override { link_.CloseDriver(); }

  // Puts a library into the program directory under the name the program loads.
  void Install(const std::string& builtName) {
    std::filesystem::copy_file(BinDir() + "/" + builtName, dir_.Path() / KORVIA_PORTIO_FILE_NAME);
  }
  std::vector<std::string> Errors() const { return host_.Texts(MessageKind::Error); }
  std::vector<std::string> Trace() const {
    std::ifstream in(dir_.Path() / "trace");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  ScopedEnv env_;
  TempDir dir_;
  ScriptedHost host_;
  SioSerialIo serial_;
  DlPortIoLibrary library_;
  AppContext ctx_;
  PortLink link_;
};

TEST_F(PortLibraryTest, FindsTheParallelProgrammerWhateverThePolarity) {
  Install("libkorvia-portio-sim.so");
  env_.Set("KORVIA_SIMPORT_PORTS", "1,2,3");
  env_.Set("KORVIA_SIMPORT_PROGRAMMER", "2");
  env_.Set("KORVIA_SIMPORT_TRACE", (dir_.Path() / "trace").string());
  EXPECT_TRUE(link_.DetectProgrammerPort(true));
  EXPECT_EQ(ctx_.programmer.PortValue, 2);
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_FALSE(link_.DataInInverted());
  EXPECT_THAT(Trace(), ::testing::IsSupersetOf({"open-port 1 0", "open-port 2 0"}));
  EXPECT_EQ(Trace().back(), "close-port");
  EXPECT_EQ(Trace()[Trace().size() - 2], "write 0 1F");  // idle pattern before closing

  link_.CloseDriver();
  EXPECT_FALSE(library_.IsLoaded());
  env_.Set("KORVIA_SIMPORT_INVERT", "1");
  ctx_.programmer.PortValue = 0;
  EXPECT_TRUE(link_.DetectProgrammerPort(true));
  EXPECT_EQ(ctx_.programmer.PortValue, 2);
  EXPECT_TRUE(link_.DataInInverted());
  // The engine's lines read the target the right way up: data out 1 comes back as 1.
  ASSERT_TRUE(link_.OpenLink());
  PortLinkLines lines(link_);
  lines.WriteData(0x11);
  EXPECT_EQ(lines.ReadStatus() & kDataInBit, kDataInBit);
  lines.WriteData(0x10);
  EXPECT_EQ(lines.ReadStatus() & kDataInBit, 0);
  link_.CloseLink();
}

// KORVIA_PORTIO puts another library in the shipped one's place: a name in the program
// directory or a path; one that is not there is reported as a missing library.
TEST_F(PortLibraryTest, KorviaPortioChoosesTheLibraryByNameOrPath) {
  std::filesystem::copy_file(BinDir() + "/libkorvia-portio-sim.so", dir_.Path() / "chip.so");
  for (const std::string& chosen :
       {std::string("chip.so"), BinDir() + "/libkorvia-portio-sim.so"}) {
    env_.Set("KORVIA_PORTIO", chosen);
    ctx_.programmer.PortValue = 0;
    EXPECT_TRUE(link_.DetectProgrammerPort(true)) << chosen;
    EXPECT_EQ(ctx_.programmer.PortValue, 1) << chosen;
    link_.CloseDriver();
  }
  env_.Set("KORVIA_PORTIO", "no-such-portio.so");
  EXPECT_FALSE(link_.OpenDriver());
  EXPECT_THAT(Errors(), ElementsAre("Unable to load KORVIA.DLL."));
}

TEST_F(PortLibraryTest, AMissingLibraryIsReportedAndTheSerialPortsStillWork) {
  PtyPair silent;
  env_.Set("KORVIA_COM1", silent.Path());
  EXPECT_FALSE(link_.DetectProgrammerPort(true));
  EXPECT_THAT(Errors(), ElementsAre("Unable to load KORVIA.DLL.", "Programmer not found.\n"));
  EXPECT_EQ(silent.Receive(), "*");
}

TEST_F(PortLibraryTest, TheLibrarysOwnRefusalShowsItsMessage) {
  Install("libkorvia-portio-sim.so");
  env_.Set("KORVIA_SIMPORT_LOAD_STATUS", "0xFFFF0030");
  EXPECT_FALSE(link_.LoadPortLibrary());
  EXPECT_FALSE(library_.IsLoaded());
  env_.Set("KORVIA_SIMPORT_LOAD_STATUS", "0xFFFF0008");  // not in the table: the system's text
  EXPECT_FALSE(link_.LoadPortLibrary());
  EXPECT_THAT(Errors(), ElementsAre("OS is Unsupported!", "Unknown error -65528"));
}

TEST_F(PortLibraryTest, AFileThatIsNoLibraryGivesTheLoadersText) {
  dir_.Write(KORVIA_PORTIO_FILE_NAME, "this is not a shared object");
  EXPECT_FALSE(link_.LoadPortLibrary());
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_THAT(Errors()[0], HasSubstr(KORVIA_PORTIO_FILE_NAME));
  EXPECT_NE(Errors()[0], "Unable to load KORVIA.DLL.");
}

TEST_F(PortLibraryTest, MissingEntryPointsFailTheirCallsInsteadOfCrashing) {
  Install("libkorvia-portio-sim.so");
  env_.Set("KORVIA_SIMPORT_HIDE", "3");
  ctx_.programmer.PortValue = 1;
  EXPECT_FALSE(link_.OpenLink());
  EXPECT_THAT(Errors(), ElementsAre("Unable to access driver."));

  env_.Set("KORVIA_SIMPORT_HIDE", "4,8,12,1");
  link_.UnloadPortLibrary();
  EXPECT_TRUE(link_.OpenDriver());
  EXPECT_FALSE(link_.OpenLink());
  EXPECT_FALSE(link_.CloseLink());
  link_.WritePortRegister(kDataRegister, 0x1F);
  EXPECT_EQ(link_.ReadPortRegister(kStatusRegister), 0xFF);
}

TEST_F(PortLibraryTest, TheLibraryKeepsWhatItFoundForEveryLookedUpOrdinal) {
  Install("libkorvia-portio-sim.so");
  PortLibraryError error;
  ASSERT_TRUE(library_.Load(ctx_.ProgramDirectory, error));
  for (int ordinal : {1, 3, 4, 8, 10, 12}) EXPECT_NE(library_.Entry(ordinal), nullptr) << ordinal;
  for (int ordinal : {2, 5, 7, 9, 11, 13, 0, 6, 14}) EXPECT_EQ(library_.Entry(ordinal), nullptr);
  library_.Unload();
  EXPECT_EQ(library_.Entry(3), nullptr);
}

TEST_F(PortLibraryTest, ThePpdevLibraryLoadsAndFindsNoPortWhereThereIsNone) {
  Install("libkorvia-portio.so");
  env_.Set("KORVIA_LPT1", "/dev/korvia-no-parport");
  env_.Set("KORVIA_LPT2", "/dev/korvia-no-parport");
  env_.Set("KORVIA_LPT3", "/dev/korvia-no-parport");
  EXPECT_TRUE(link_.LoadPortLibrary());
  EXPECT_FALSE(link_.DetectProgrammerPort(true));
  // Where the kernel has ppdev the driver opens and each port simply fails; elsewhere the
  // driver itself is missing. Either way detection goes on to the serial ports.
  const std::vector<std::string> errors = Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "Unable to access any ports.\n");
  if (link_.DriverOpen()) {
    EXPECT_EQ(errors.size(), 1u);
  } else {
    EXPECT_THAT(errors, ElementsAre("Unable to access driver.", "Unable to access any ports.\n"));
  }
}

}  // namespace
}  // namespace korvia::testing
