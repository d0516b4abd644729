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
    env_.Set("KORVIA_SIM_CLOCK", "manual");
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
        port_.Wait(m.writeUs);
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
    port_.Wait(GetParam().eraseUs);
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
    port_.Wait(8000);
    EXPECT_EQ(icsp_.Read(kReadData) & 0xFF, byte);
    icsp_.Command(kIncrement);
  }
  icsp_.Command(kBulkEraseData);
  port_.Wait(10000);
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
  port_.Wait(10000);
  icsp_.Exit();
  EXPECT_EQ(readCalibration(), std::make_pair(0x3FFFu, 0x3000u));

  icsp_.EnterHighVoltage();
  for (int i = 0; i < 0x3FF; ++i) icsp_.Command(kIncrement);
  icsp_.Load(kLoadProgram, 0x3480);
  icsp_.Command(kBeginProgramming);
  port_.Wait(4000);
  icsp_.Load(kLoadConfig, 0x2FFF);
  for (int i = 0; i < 7; ++i) icsp_.Command(kIncrement);
  icsp_.Command(kBeginProgramming);
  port_.Wait(4000);
  icsp_.Exit();
  port_.Close();  // the state goes to the file and comes back with the next run
  port_.Open();
  EXPECT_EQ(readCalibration(), std::make_pair(0x3480u, 0x2000u));
}

TEST_F(PinChipTest, AWriteHeldShorterThanItsTimeLeavesTheWordAndIsReported) {
  Target("PIC16F84A");
  icsp_.EnterHighVoltage();
  // The part needs 8 ms; the read follows 7.99 ms after Begin Programming.
  icsp_.Load(kLoadProgram, 0x1234);
  icsp_.Command(kBeginProgramming);
  port_.Wait(7990);
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x3FFFu);
  EXPECT_EQ(LogText(), "write at 0 held 7990 us, needs 8000 us: not done\n");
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
  port_.Wait(5000);
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x0101u);
}

TEST_F(PinChipTest, WithAChipOnTheLinesThePresenceTestStillSeesDataFollowed) {
  Target("PIC16F84A");
  for (uint8_t value : {uint8_t{0x0A}, uint8_t{0x0B}, uint8_t{0x0A}, uint8_t{0x0B}}) {
    port_.Write(value);
    EXPECT_EQ(port_.DataIn(), (value & 1) != 0);
  }
}

struct LeftLines {
  const char* name;
  const char* device;
  uint8_t last;        // the lines written last, after an entry into programming mode
  const char* logged;  // what closing the driver reports
};

class LinesLeftTest : public PinChipTest, public ::testing::WithParamInterface<LeftLines> {};

// The data register keeps its value when the program lets go of the port: closing the driver
// with the chip still held up by the programmer's lines is reported.
TEST_P(LinesLeftTest, ClosingTheDriverReportsATargetTheLinesStillHoldUp) {
  Target(GetParam().device);
  icsp_.EnterHighVoltage();
  port_.Write(GetParam().last);
  port_.Close();
  EXPECT_EQ(LogText(), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LinesLeftTest,
    ::testing::Values(LeftLines{"InProgrammingMode", "PIC16F84A", kMclrVpp,
                                "driver closed with the target in programming mode (lines 10)\n"},
                      LeftLines{"PoweredInReset", "PIC16F84A", kMclrLow,
                                "driver closed with the target powered (lines 08)\n"},
                      LeftLines{
                          "VppWithoutSupply", "PIC16F84A", kMclrVpp | kSupplyOff,
                          "driver closed with the target at the programming voltage (lines 14)\n"},
                      LeftLines{"PoweredDown", "PIC16F84A", kMclrLow | kSupplyOff, ""},
                      LeftLines{"ReleasedWithoutSupply", "PIC16F84A", kMclrVdd | kSupplyOff, ""},
                      // A 3.3 V part never takes the programmer's 5 V: its board powers it.
                      LeftLines{"BoardPoweredInReset", "PIC16LF722", kMclrLow, ""}),
    [](const auto& param) { return std::string(param.param.name); });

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

// ---- PIC18 (core type 18), DS39622K ------------------------------------------------------------

constexpr int kTblrdPostInc = 0x9, kTblwt = 0xC, kTblwtPostInc2 = 0xD, kTblwtStart = 0xF,
              kShiftOutTablat = 0x2;

class Pic18Test : public PinChipTest {
 protected:
  uint32_t DeviceId() {
    icsp_.TablePointer(0x3FFFFE);
    const uint32_t low = icsp_.TableRead(kTblrdPostInc);
    return low | (static_cast<uint32_t>(icsp_.TableRead(kTblrdPostInc)) << 8);
  }
  // One write buffer of 16 words at `address`, programmed with P9 = `pulseUs`.
  void ProgramRow(uint32_t address, uint16_t first, double pulseUs = 1000) {
    icsp_.Instruction(0x8EA6);  // BSF EECON1, EEPGD
    icsp_.Instruction(0x9CA6);  // BCF EECON1, CFGS
    icsp_.Instruction(0x84A6);  // BSF EECON1, WREN
    icsp_.TablePointer(address);
    for (uint16_t i = 0; i < 15; ++i) icsp_.Table(kTblwtPostInc2, static_cast<uint16_t>(first + i));
    icsp_.Table(kTblwtStart, static_cast<uint16_t>(first + 15));
    icsp_.HeldNop(pulseUs, 100);
  }
  std::vector<uint16_t> ReadWords(uint32_t address, int count) {
    icsp_.TablePointer(address);
    std::vector<uint16_t> words;
    for (int i = 0; i < count; ++i) {
      const uint16_t low = icsp_.TableRead(kTblrdPostInc);
      words.push_back(static_cast<uint16_t>(low | (icsp_.TableRead(kTblrdPostInc) << 8)));
    }
    return words;
  }
  static std::vector<uint16_t> Counting(uint16_t first, int count) {
    std::vector<uint16_t> words;
    for (int i = 0; i < count; ++i) words.push_back(static_cast<uint16_t>(first + i));
    return words;
  }
  void BulkErase(std::vector<std::pair<uint32_t, uint16_t>> writes) {
    for (const auto& [address, code] : writes) {
      icsp_.TablePointer(address);
      icsp_.Table(kTblwt, code);
    }
    icsp_.Instruction(0);
    icsp_.ErasingNop(5000);
  }
};

TEST_F(Pic18Test, ProgramsARowThroughTheBufferAndErasesWithTheTwoByteCode) {
  Target("PIC18F4550");
  icsp_.EnterHighVoltage();
  EXPECT_EQ(DeviceId() & 0xFFE0, 0x1200u);
  ProgramRow(0x0800, 0x1100);
  EXPECT_EQ(ReadWords(0x0800, 16), Counting(0x1100, 16));

  // 3C0004h takes the low byte of a 16-bit write: the block bits in 3C0005h stay clear and
  // block 0 (800h-1FFFh) survives.
  BulkErase({{0x3C0004, 0x3F8F}});
  EXPECT_EQ(ReadWords(0x0800, 16), Counting(0x1100, 16));
  // The published sequence writes 3C0005h, then 3C0004h.
  BulkErase({{0x3C0005, 0x3F3F}, {0x3C0004, 0x8F8F}});
  EXPECT_EQ(ReadWords(0x0800, 16), std::vector<uint16_t>(16, 0xFFFF));
  EXPECT_EQ(LogText(), "");
}

TEST_F(Pic18Test, AProgrammingPulseShorterThanP9WritesNothing) {
  Target("PIC18F4550");
  icsp_.EnterHighVoltage();
  ProgramRow(0, 0x2200, 999);  // the part needs 1 ms
  EXPECT_EQ(ReadWords(0, 16), std::vector<uint16_t>(16, 0xFFFF));
  EXPECT_NE(LogText().find("held 999 us, needs 1000 us: not done"), std::string::npos) << LogText();
}

struct DischargeCase {
  const char* part;
  double lowUs;
  bool cutShort;
};

class Pic18DischargeTest : public Pic18Test, public ::testing::WithParamInterface<DischargeCase> {};

TEST_P(Pic18DischargeTest, TheDischargeAfterAPulseIsTheOneThePartNeeds) {
  const DischargeCase& c = GetParam();
  Target(c.part);
  icsp_.EnterHighVoltage();
  icsp_.Instruction(0x8EA6);  // BSF EECON1, EEPGD
  icsp_.Instruction(0x9CA6);  // BCF EECON1, CFGS
  icsp_.Instruction(0x84A6);  // BSF EECON1, WREN
  icsp_.TablePointer(0);
  icsp_.Table(kTblwtStart, 0x3300);
  icsp_.HeldNop(1000, c.lowUs);
  EXPECT_EQ(LogText().find("discharged") != std::string::npos, c.cutShort) << LogText();
  EXPECT_EQ(ReadWords(0, 1)[0], c.cutShort ? 0xFFFF : 0x3300);
}

INSTANTIATE_TEST_SUITE_P(Parts, Pic18DischargeTest,
                         ::testing::Values(DischargeCase{"PIC18F4550", 100, false},
                                           DischargeCase{"PIC18F14K22", 100, false},
                                           DischargeCase{"PIC18F45K22", 150, true},
                                           DischargeCase{"PIC18F45K22", 200, false},
                                           DischargeCase{"PIC18F25K50", 150, true},
                                           DischargeCase{"PIC18F46K20", 150, true}),
                         [](const auto& param) {
                           return std::string(param.param.part) + "Low" +
                                  std::to_string(static_cast<int>(param.param.lowUs));
                         });

TEST_F(Pic18Test, DataEepromAndConfigurationBytes) {
  Target("PIC18F4550");
  icsp_.EnterHighVoltage();
  icsp_.Instruction(0x9EA6);  // BCF EECON1, EEPGD
  icsp_.Instruction(0x9CA6);  // BCF EECON1, CFGS
  icsp_.Instruction(0x0E07);  // MOVLW 7
  icsp_.Instruction(0x6EA9);  // MOVWF EEADR
  icsp_.Instruction(0x0E5A);
  icsp_.Instruction(0x6EA8);  // MOVWF EEDATA
  icsp_.Instruction(0x84A6);  // BSF EECON1, WREN
  icsp_.Instruction(0x82A6);  // BSF EECON1, WR
  icsp_.Instruction(0);
  icsp_.Instruction(0);
  port_.Wait(5000);
  icsp_.Instruction(0x94A6);  // BCF EECON1, WREN
  icsp_.Instruction(0x80A6);  // BSF EECON1, RD
  icsp_.Instruction(0x50A8);  // MOVF EEDATA, W
  icsp_.Instruction(0x6EF5);  // MOVWF TABLAT
  icsp_.Instruction(0);
  EXPECT_EQ(icsp_.TableRead(kShiftOutTablat), 0x5A);

  // CONFIG2H (300003h) from the high byte of the operand: one byte per write.
  icsp_.Instruction(0x8EA6);
  icsp_.Instruction(0x8CA6);  // BSF EECON1, CFGS
  icsp_.TablePointer(0x300003);
  icsp_.Table(kTblwtStart, 0x1E00);
  icsp_.HeldNop(5000, 100);
  icsp_.TablePointer(0x300002);
  EXPECT_EQ(icsp_.TableRead(kTblrdPostInc), 0xFF);  // CONFIG2L keeps its erased value
  EXPECT_EQ(icsp_.TableRead(kTblrdPostInc), 0x1E);
}

struct KeyCase {
  const char* name;
  uint32_t key;
  uint32_t deviceId;  // 0xFFFF: not in programming mode, the lines float
};

class Pic18KeyTest : public Pic18Test, public ::testing::WithParamInterface<KeyCase> {};

// A programmer idles with MCLR low and the clock high, so a clock edge in reset comes before
// the entry pulse: it is no key and is not reported; a whole wrong key is.
TEST_P(Pic18KeyTest, JPartsEnterOnlyWithThePublishedKey) {
  Target("PIC18F45J10");
  icsp_.Lines(kMclrLow);
  icsp_.Clock(true);
  icsp_.EnterWithKey(GetParam().key);
  const bool enters = GetParam().deviceId != 0xFFFF;
  EXPECT_EQ(DeviceId() & (enters ? 0xFFE0 : 0xFFFF), GetParam().deviceId);
  char refused[64];
  std::snprintf(refused, sizeof refused, "entry key %08X refused\n", GetParam().key);
  EXPECT_EQ(LogText(), enters ? "" : refused);
}

INSTANTIATE_TEST_SUITE_P(Keys, Pic18KeyTest,
                         ::testing::Values(KeyCase{"Mchp", 0x4D434850, 0x1C20},
                                           KeyCase{"DsPicKey", 0x4D434851, 0xFFFF},
                                           KeyCase{"Garbled", 0x0089, 0xFFFF}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- dsPIC30F (core type 30), DS70102; dsPIC33F (33), DS70152E ---------------------------------

class DsPicTest : public PinChipTest {
 protected:
  static uint32_t Mov(uint16_t literal, int w) { return 0x200000u | (literal << 4) | w; }

  void TablePage(uint16_t page, uint16_t offset) {
    icsp_.Six(Mov(page, 0));
    icsp_.Six(0x880190);  // MOV W0, TBLPAG
    icsp_.Six(Mov(offset, 6));
    icsp_.Six(Mov(0x784, 7));  // W7 = &VISI
    icsp_.Six(0);
  }
  uint32_t ReadWord() {
    icsp_.Six(0xBA0B96);  // TBLRDL [W6], [W7]
    icsp_.Six(0);
    icsp_.Six(0);
    const uint32_t low = icsp_.RegOut();
    icsp_.Six(0xBA8BB6);  // TBLRDH [W6++], [W7]
    icsp_.Six(0);
    icsp_.Six(0);
    return low | (static_cast<uint32_t>(icsp_.RegOut() & 0xFF) << 16);
  }
  void Latch(uint32_t word) {
    icsp_.Six(Mov(static_cast<uint16_t>(word), 0));
    icsp_.Six(Mov(static_cast<uint16_t>(word >> 16), 1));
    icsp_.Six(0xBB0B80);  // TBLWTL W0, [W7]
    icsp_.Six(0);
    icsp_.Six(0);
    icsp_.Six(0xBB9B81);  // TBLWTH W1, [W7++]
    icsp_.Six(0);
    icsp_.Six(0);
  }
  // NVMCON, the 55h/AAh key and WR; externally timed parts end the cycle by clearing WR.
  void Nvm(uint16_t nvmcon, double us, bool clearWr) {
    icsp_.Six(Mov(nvmcon, 10));
    icsp_.Six(0x883B0A);  // MOV W10, NVMCON
    icsp_.Six(Mov(0x55, 8));
    icsp_.Six(0x883B38);  // MOV W8, NVMKEY
    icsp_.Six(Mov(0xAA, 9));
    icsp_.Six(0x883B39);  // MOV W9, NVMKEY
    icsp_.Six(0xA8E761);  // BSET NVMCON, #WR
    icsp_.Six(0);
    icsp_.Six(0);
    port_.Wait(us);
    if (clearWr) icsp_.Six(0xA9E761);  // BCLR NVMCON, #WR
    icsp_.Six(0);
    icsp_.Six(0);
  }
  uint32_t DeviceId() {
    TablePage(0xFF, 0);
    return ReadWord() & 0xFFFF;
  }
};

TEST_F(DsPicTest, Dspic30ProgramsARowOnlyWhileWrIsHeldAndErasesAll) {
  Target("dsPIC30F2010");
  icsp_.EnterHighVoltage();
  EXPECT_EQ(DeviceId(), 0x0040u);

  auto programRow = [&](double us) {
    icsp_.Six(Mov(0, 0));
    icsp_.Six(0x880190);
    icsp_.Six(Mov(0, 7));  // latches from program address 0
    for (uint32_t i = 0; i < 32; ++i) Latch(0x123400 + i);
    Nvm(0x4001, us, true);
  };
  programRow(500);  // the row needs 2 ms
  TablePage(0, 0);
  EXPECT_EQ(ReadWord(), 0xFFFFFFu);
  EXPECT_NE(LogText().find("NVMCON 4001 held"), std::string::npos) << LogText();

  programRow(2000);
  TablePage(0, 0);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(ReadWord(), 0x123400 + i);

  Nvm(0x407F, 10000, true);
  TablePage(0, 0);
  EXPECT_EQ(ReadWord(), 0xFFFFFFu);
}

TEST_F(DsPicTest, Dspic33EntersWithItsKeyAndFiveClocksAndWritesSelfTimed) {
  Target("dsPIC33FJ32GP202");
  icsp_.EnterWithKey(0x4D434851, 5);
  EXPECT_EQ(DeviceId(), 0x0F0Du);
  icsp_.Six(Mov(0, 0));
  icsp_.Six(0x880190);
  icsp_.Six(Mov(0x10, 7));
  Latch(0x00ABCD);
  Nvm(0x4003, 2000, false);
  TablePage(0, 0x10);
  EXPECT_EQ(ReadWord(), 0x00ABCDu);
  EXPECT_EQ(LogText(), "");

  icsp_.Exit();
  icsp_.EnterWithKey(0x4D434850, 5);  // the PIC18 key
  EXPECT_EQ(DeviceId(), 0xFFFFu);
  EXPECT_NE(LogText().find("entry key 4D434850 refused"), std::string::npos) << LogText();
}

// ---- baseline (12), parity-framed (15) and PIC17 (17) ------------------------------------------

std::string Region(const char* type, int start, int size, int mask, int algorithm, int progUs) {
  std::ostringstream text;
  text << "Region=" << type << "\n  Name=\"" << type << "\"\n  Address=" << start
       << "\n  Start=" << start << "\n  Size=" << size << "\n  Mask=" << mask
       << "\n  BlockSize=1\n  EraseBlockSize=1\n  Algorithm=" << algorithm
       << "\n  ProgCount=1\n  ProgMult=0\n  ProgTime=" << progUs << "\n  EraseTime=10000\n";
  return text.str();
}

// A 12F508-like part (DS41227): 511 words of code, OSCCAL at 1FFh, user IDs at 200h; the
// configuration word is where the PC stands after entry, one increment before address 0.
TEST_F(PinChipTest, BaselineStartsAtTheConfigurationWordAndErasesOsccalWithTheCode) {
  const std::string device = Fixture("baseline", "CoreType=12\nDeviceID=0\nVddMax=194\n" +
                                                     Region("CODE", 0, 511, 0xFFF, 10, 2000) +
                                                     Region("CALIB", 0x1FF, 1, 0xFFF, 10, 2000) +
                                                     Region("UID", 0x200, 4, 0xFFF, 10, 2000) +
                                                     Region("CONFIG", 0, 1, 0xFFF, 10, 2000));
  Target(device);
  icsp_.EnterHighVoltage();
  icsp_.Load(kLoadProgram, 0x0FEA);  // the configuration word
  icsp_.Command(kBeginProgramming);
  port_.Wait(2000);
  icsp_.Command(0x0E);  // End Programming
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x0FEAu);
  icsp_.Command(kIncrement);
  icsp_.Load(kLoadProgram, 0x0A05);
  icsp_.Command(kBeginProgramming);
  port_.Wait(2000);
  icsp_.Command(0x0E);
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x0A05u);
  for (int i = 0; i < 0x1FF; ++i) icsp_.Command(kIncrement);
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x0C50u);  // factory OSCCAL: MOVLW 50h
  icsp_.Exit();

  icsp_.EnterHighVoltage();
  icsp_.Command(kBulkEraseProgram);
  port_.Wait(10000);
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x0FFFu);
  icsp_.Command(kIncrement);
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x0FFFu);
  for (int i = 0; i < 0x1FF; ++i) icsp_.Command(kIncrement);
  EXPECT_EQ(icsp_.Read(kReadProgram), 0x0FFFu);
}

// DS41207D (16F54): every command is two don't-care bits and four that count ("x x 1 0 0 0"
// is Begin Programming), so each spelling of the don't-care bits programs and reads alike.
TEST_F(PinChipTest, Pic16f54CommandsIgnoreTheirTwoDontCareBits) {
  Target("PIC16F54");
  icsp_.EnterHighVoltage();
  icsp_.Command(kIncrement);  // from the configuration word to address 0
  for (const int dontCare : {0x00, 0x10, 0x20, 0x30}) {
    const auto value = static_cast<uint32_t>(0x0A00 | dontCare);
    icsp_.Load(kLoadProgram | dontCare, value);
    icsp_.Command(kBeginProgramming | dontCare);
    port_.Wait(2000);
    icsp_.Command(0x0E | dontCare);  // End Programming
    EXPECT_EQ(icsp_.Read(kReadProgram | dontCare), value) << dontCare;
    icsp_.Command(kIncrement | dontCare);
  }
  EXPECT_EQ(LogText(), "");
}

// Core type 15 frames each data word with a start bit, even parity, inverted odd parity, 14 data
// bits and a stop bit; a word whose parity does not match is not taken.
TEST_F(PinChipTest, ParityFramedWordsAreTakenOnlyWithTheirParity) {
  const std::string device = Fixture(
      "parity", "CoreType=15\nDeviceID=0\nVddMax=194\n" + Region("CODE", 0, 256, 0x3FFF, 9, 3000));
  Target(device);
  auto frame = [](uint32_t value, bool spoil) {
    uint32_t even = 0;
    uint32_t odd = 1;
    for (int b = 0; b < 14; b += 2) even ^= (value >> b) & 1;
    for (int b = 1; b < 14; b += 2) odd ^= (value >> b) & 1;
    return (value << 3) | (odd << 2) | ((even ^ (spoil ? 1u : 0u)) << 1);
  };
  icsp_.EnterHighVoltage();
  for (const bool spoil : {true, false}) {
    icsp_.Command(kLoadProgram);
    icsp_.Send(frame(0x1ABC, spoil), 18);
    icsp_.Command(kBeginProgramming);
    port_.Wait(3000);
    icsp_.Command(kReadProgram);
    const uint32_t read = icsp_.Receive(18);
    EXPECT_EQ((read >> 3) & 0x3FFF, spoil ? 0x3FFFu : 0x1ABCu);
    EXPECT_EQ(read & 0x6, frame((read >> 3) & 0x3FFF, false) & 0x6);
  }
  EXPECT_NE(LogText().find("parity"), std::string::npos);
}

// PIC17C752 one-time-programmable EPROM: 8-bit commands, 16-bit words; a pulse clears bits,
// configuration bits one per address from FE00h.
TEST_F(PinChipTest, Pic17PulsesClearBitsAndConfigurationBitsHaveAnAddressEach) {
  Target("PIC17C752");
  icsp_.EnterHighVoltage();
  auto command = [&](uint32_t c) { icsp_.Send(c, 8); };
  auto pulse = [&](uint16_t value, double us) {
    command(0x02);
    icsp_.Send(value, 16);
    command(0x08);
    port_.Wait(us);
    command(0x0E);
  };
  command(0x00);
  pulse(0xC3A5, 30);  // shorter than the 100 us pulse: nothing
  command(0x04);
  EXPECT_EQ(icsp_.Receive(16), 0xFFFFu);
  pulse(0xC3A5, 100);
  command(0x04);
  EXPECT_EQ(icsp_.Receive(16), 0xC3A5u);

  command(0x0A);
  icsp_.Send(0xFE04, 16);
  pulse(0, 100);  // clears configuration bit 4
  command(0x04);
  EXPECT_EQ(icsp_.Receive(16), 0xEFu);
  command(0x0A);
  icsp_.Send(0xFE08, 16);
  command(0x04);
  EXPECT_EQ(icsp_.Receive(16), 0xFFu);
}

}  // namespace
}  // namespace korvia::testing
