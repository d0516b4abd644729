// The simulated chip behind the simulator port-I/O library, driven through the library's
// register functions with the sequences of the chip maker's programming documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/sim/icsp_bitbang.h"
#include "tests/sim/sim_process.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {
namespace {

class PinChipTest : public ::testing::Test {
 protected:
  PinChipTest() {
    for (const char* name : {"KORVIA_SIMPORT_PORTS", "KORVIA_SIMPORT_PROGRAMMER",
                             "KORVIA_SIMPORT_INVERT", "KORVIA_SIMPORT_DRIVER",
                             "KORVIA_SIMPORT_HIDE", "KORVIA_SIMPORT_TRACE", "KORVIA_SIM_DEVICE_ID",
                             "KORVIA_SIM_STUCK", "KORVIA_SIM_NO_VPP", "KORVIA_SIM_CALIBRATION"}) {
      env_.Unset(name);
    }
    env_.Set("KORVIA_SIM_LOG", Log().string());
  }

  // Puts `device` (with its state file when `state` is set) on the lines and opens LPT1.
  void Target(const std::string& device, bool state = false) {
    env_.Set("KORVIA_SIM_TARGET", state ? device + ":" + State().string() : device);
    port_.Open();
  }
  std::filesystem::path State() const { return dir_.Path() / "chip.hex"; }
  std::filesystem::path Log() const { return dir_.Path() / "violations.log"; }
  std::string LogText() const {
    std::ifstream in(Log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A device description written for the test, for core types the device library lacks.
  std::string Fixture(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_.Path() / (name + ".qdf");
    std::ofstream(path) << text;
    return path.string();
  }

  ScopedEnv env_;
  TempDir dir_;
  SimPortLibrary port_;
  Icsp icsp_{port_};
};

// ---- mid-range (core type 14) ----------------------------------------------------------------

constexpr int kLoadConfig = 0x00, kLoadProgram = 0x02, kLoadData = 0x03, kReadProgram = 0x04,
              kReadData = 0x05, kIncrement = 0x06, kBeginProgramming = 0x08,
              kBulkEraseProgram = 0x09, kBulkEraseData = 0x0B, kBeginProgrammingOnly = 0x18,
              kEndProgramming87xa = 0x17, kChipErase = 0x1F;

uint32_t ReadDeviceId14(Icsp& icsp) {
  icsp.Load(kLoadConfig, 0x3FFF);
  for (int i = 0; i < 6; ++i) icsp.Command(kIncrement);
  return icsp.Read(kReadProgram);
}

struct Midrange {
  const char* device;
  uint32_t deviceId;
  int block;               // words loaded before one write
  int begin;               // the write command
  int end;                 // the command ending an externally timed write, or -1
  double writeUs;          // the document's write time
  std::vector<int> erase;  // program-memory bulk erase commands, then wait eraseUs
  double eraseUs;
};

class MidrangeTest : public PinChipTest, public ::testing::WithParamInterface<Midrange> {
 protected:
  // Loads words from the PC on (with increments inside the write block) and writes each block.
  void Program(const std::vector<uint32_t>& words) {
    const Midrange& m = GetParam();
    for (std::size_t i = 0; i < words.size(); ++i) {
      icsp_.Load(kLoadProgram, words[i]);
      if ((i + 1) % static_cast<std::size_t>(m.block) == 0) {
        icsp_.Command(m.begin);
        WaitUs(m.writeUs);
        if (m.end >= 0) icsp_.Command(m.end);
      }
      icsp_.Command(kIncrement);
    }
  }
  std::vector<uint32_t> ReadBack(std::size_t count) {
    std::vector<uint32_t> words;
    for (std::size_t i = 0; i < count; ++i) {
      words.push_back(icsp_.Read(kReadProgram));
      icsp_.Command(kIncrement);
    }
    return words;
  }
  void BulkErase() {
    for (int command : GetParam().erase) icsp_.Command(command);
    WaitUs(GetParam().eraseUs);
  }
};

TEST_P(MidrangeTest, ReportsItsIdProgramsReadsBackAndBulkErases) {
  Target(GetParam().device);
  icsp_.EnterHighVoltage();
  EXPECT_EQ(ReadDeviceId14(icsp_), GetParam().deviceId);
  icsp_.Exit();

  const std::vector<uint32_t> words = {0x2805, 0x0000, 0x3FFE, 0x1283,
                                       0x0A5A, 0x15A5, 0x3000, 0x0008};
  icsp_.EnterHighVoltage();
  BulkErase();
  icsp_.Exit();
  icsp_.EnterHighVoltage();
  Program(words);
  icsp_.Exit();
  icsp_.EnterHighVoltage();
  EXPECT_EQ(ReadBack(words.size()), words);
  icsp_.Exit();

  icsp_.EnterHighVoltage();
  BulkErase();
  icsp_.Exit();
  icsp_.EnterHighVoltage();
  EXPECT_EQ(ReadBack(words.size()), std::vector<uint32_t>(words.size(), 0x3FFF));
  EXPECT_EQ(LogText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Families, MidrangeTest,
    ::testing::Values(
        // DS30262: Begin Erase/Programming is self-timed; Load Data 3FFFh, Bulk Erase, Begin.
        Midrange{"PIC16F84A",
                 0x0560,
                 1,
                 kBeginProgramming,
                 -1,
                 8000,
                 {kBulkEraseProgram, kBeginProgramming},
                 10000},
        // DS39589: eight latches, Begin Programming Only ended by End Programming; Chip Erase.
        Midrange{"PIC16F877A",
                 0x0E20,
                 8,
                 kBeginProgrammingOnly,
                 kEndProgramming87xa,
                 2000,
                 {kChipErase},
                 10000},
        // DS41196: self-timed Begin Programming; Bulk Erase Program Memory is self-timed.
        Midrange{"PIC16F628A", 0x1060, 1, kBeginProgramming, -1, 5000, {kBulkEraseProgram}, 10000},
        // DS41191.
        Midrange{"PIC12F675", 0x0FC0, 1, kBeginProgramming, -1, 4000, {kBulkEraseProgram}, 10000}),
    [](const auto& param) { return std::string(param.param.device); });

TEST_F(PinChipTest, DataEepromTakesEachByteAndItsOwnBulkErase) {
  Target("PIC16F628A");
  icsp_.EnterHighVoltage();
  for (uint32_t byte : {0x12u, 0xEDu}) {
    icsp_.Load(kLoadData, byte);
    icsp_.Command(kBeginProgramming);
    WaitUs(8000);
    EXPECT_EQ(icsp_.Read(kReadData) & 0xFF, byte);
    icsp_.Command(kIncrement);
  }
  icsp_.Command(kBulkEraseData);
  WaitUs(10000);
  icsp_.Exit();
  icsp_.EnterHighVoltage();
  EXPECT_EQ(icsp_.Read(kReadData) & 0xFF, 0xFFu);
}

// The 12F675 leaves the factory with OSCCAL (RETLW 80h) in its last word and the band-gap bits
// at 10 in the configuration word. A bulk erase takes both, as on silicon; a programmer that
// read them first can put them back.
TEST_F(PinChipTest, CalibrationIsErasedWithProgramMemoryAndTakesItsValueBack) {
  Target("PIC12F675", true);
  auto readCalibration = [&] {
    icsp_.EnterHighVoltage();
    for (int i = 0; i < 0x3FF; ++i) icsp_.Command(kIncrement);
    const uint32_t osccal = icsp_.Read(kReadProgram);
    icsp_.Load(kLoadConfig, 0x3FFF);
    for (int i = 0; i < 7; ++i) icsp_.Command(kIncrement);
    const uint32_t config = icsp_.Read(kReadProgram);
    icsp_.Exit();
    return std::make_pair(osccal, config & 0x3000);
  };
  EXPECT_EQ(readCalibration(), std::make_pair(0x3480u, 0x2000u));

  icsp_.EnterHighVoltage();
  icsp_.Command(kBulkEraseProgram);
  WaitUs(10000);
  icsp_.Exit();
  EXPECT_EQ(readCalibration(), std::make_pair(0x3FFFu, 0x3000u));

  icsp_.EnterHighVoltage();
  for (int i = 0; i < 0x3FF; ++i) icsp_.Command(kIncrement);
  icsp_.Load(kLoadProgram, 0x3480);
  icsp_.Command(kBeginProgramming);
  WaitUs(4000);
  icsp_.Load(kLoadConfig, 0x2FFF);
  for (int i = 0; i < 7; ++i) icsp_.Command(kIncrement);
  icsp_.Command(kBeginProgramming);
  WaitUs(4000);
  icsp_.Exit();
  port_.Close();  // the state goes to the file and comes back with the next run
  port_.Open();
  EXPECT_EQ(readCalibration(), std::make_pair(0x3480u, 0x2000u));
}

TEST_F(PinChipTest, AWriteHeldShorterThanItsTimeLeavesTheWordAndIsReported) {
  Target("PIC16F84A");
  icsp_.EnterHighVoltage();
  icsp_.Load(kLoadProgram, 0x1234);
  icsp_.Command(kBeginProgramming);
  WaitUs(2000);  // the part needs 8 ms
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x3FFFu);
  EXPECT_NE(LogText().find("needs 8000 us: not done"), std::string::npos) << LogText();
}

struct Fault {
  const char* name;
  const char* variable;
  const char* value;
  uint32_t deviceId;  // as read through the 14-bit sequence
};

class FaultTest : public PinChipTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(FaultTest, ShowsInWhatTheProgrammerReads) {
  if (std::string(GetParam().variable) == "KORVIA_SIM_TARGET") {
    env_.Set("KORVIA_SIM_TARGET", GetParam().value);
    port_.Open();
  } else {
    env_.Set(GetParam().variable, GetParam().value);
    Target("PIC16F877A");
  }
  icsp_.EnterHighVoltage();
  EXPECT_EQ(ReadDeviceId14(icsp_), GetParam().deviceId);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(Fault{"NoChipLinesFloat", "KORVIA_SIM_TARGET", "", 0x3FFF},
                      Fault{"WrongDeviceId", "KORVIA_SIM_DEVICE_ID", "0x0560", 0x0560},
                      Fault{"VppMissing", "KORVIA_SIM_NO_VPP", "1", 0x3FFF}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PinChipTest, StuckBitsKeepTheirLevel) {
  env_.Set("KORVIA_SIM_STUCK", "CODE:0x0101");
  Target("PIC16F628A");
  icsp_.EnterHighVoltage();
  icsp_.Load(kLoadProgram, 0x0000);
  icsp_.Command(kBeginProgramming);
  WaitUs(5000);
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x0101u);
}

TEST_F(PinChipTest, WithAChipOnTheLinesThePresenceTestStillSeesDataFollowed) {
  Target("PIC16F84A");
  for (uint8_t value : {uint8_t{0x0A}, uint8_t{0x0B}, uint8_t{0x0A}, uint8_t{0x0B}}) {
    port_.Write(value);
    EXPECT_EQ(port_.DataIn(), (value & 1) != 0);
  }
}

TEST_F(PinChipTest, AStateFileThatIsNoHexIsLeftAloneAndTheChipStartsBlank) {
  std::ofstream(State()) << "not a hex file\n";
  Target("PIC16F84A", true);
  icsp_.EnterHighVoltage();
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x3FFFu);
  port_.Close();
  std::ifstream in(State());
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "not a hex file");
  EXPECT_NE(LogText().find("starting blank"), std::string::npos);
}

}  // namespace
}  // namespace korvia::testing
