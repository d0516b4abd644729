// The bit-level programming on recorded lines: what goes out on the clock and data lines for each
// core's framing, entry keys, word and block writes and erase codes, how long the holds last,
// and how the operations report what the lines answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/parallel/target_detection.h"
#include "tests/engine/parallel_fixtures.h"

namespace korvia::testing {
namespace {

using Strings = std::vector<std::string>;

// The line pattern of programming mode: programming voltage on, clock and data low.
constexpr uint8_t kProgramming = 0x10;

std::string BitString(const std::vector<Pulse>& pulses) {
  std::string text;
  for (const Pulse& p : pulses) text += p.in ? 'r' : static_cast<char>('0' + p.bit);
  return text;
}

struct FramingCase {
  const char* name;
  int core;
  std::function<void(Icsp&)> send;
  std::string bits;  // data on each clock, first sent first
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, ClocksTheBitsOfEachCore) {
  LineBench bench;
  bench.ctx.selected.device.CoreType = GetParam().core;
  bench.icsp().SetPattern(kProgramming);
  GetParam().send(bench.icsp());
  EXPECT_EQ(BitString(Pulses(bench.lines.events)), GetParam().bits);
}

INSTANTIATE_TEST_SUITE_P(
    Cores, Framing,
    ::testing::Values(
        // 14-bit data: a 0 start bit, 14 data bits, and bit 14 of the value as the stop bit.
        FramingCase{"core14_data", 14, [](Icsp& i) { i.SendBits(16, 0x2001); }, "0100000000000010"},
        FramingCase{"core14_command", 14, [](Icsp& i) { i.SendCommand(6); }, "011000"},
        FramingCase{"core12_command", 12, [](Icsp& i) { i.SendCommand(9); }, "100100"},
        // Core 15: start, even parity, odd parity (inverted), 14 data bits, stop.
        FramingCase{"core15_parity", 15, [](Icsp& i) { i.SendBits(16, 0x0003); },
                    "010110000000000000"},
        FramingCase{"core17_command", 17, [](Icsp& i) { i.SendCommand(0x0A); }, "01010000"},
        FramingCase{"core18_table_write", 18, [](Icsp& i) { i.SendCommandData(13, 0xA5C3); },
                    "1011"
                    "1100001110100101"},
        FramingCase{"core33_six", 33, [](Icsp& i) { i.SendInstruction(0x883B0A); },
                    "0000"
                    "010100001101110000010001"},
        // Keys go most significant bit first.
        FramingCase{"key", 18, [](Icsp& i) { i.SendKey(0x4D43); }, "0100110101000011"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(IcspReceive, ReturnsTheWordEachCoreClocksOut) {
  struct Case {
    int core;
    int count;
    uint32_t driven;  // bits on data in, first read lowest
    uint32_t expected;
  };
  for (const Case& c : {
           Case{14, 16, 0x1234u << 1 | 0x8000u, 0x1234u | 0x4000u},  // start bit dropped
           Case{18, 16, 0x5A00u, 0x5A00u},                           // 8 idle clocks, then a byte
           Case{33, 24, 0xBEEFu << 8, 0xBEEFu},                      // last 16 of 24 clocks
       }) {
    LineBench bench;
    bench.ctx.selected.device.CoreType = c.core;
    bench.icsp().SetPattern(kProgramming);
    bench.lines.Drive(c.driven, c.count);
    EXPECT_EQ(bench.icsp().ReceiveBits(c.count), c.expected) << "core " << c.core;
    const std::vector<Pulse> pulses = Pulses(bench.lines.events);
    ASSERT_EQ(pulses.size(), static_cast<std::size_t>(c.count));
    for (const Pulse& p : pulses) EXPECT_TRUE(p.in);
  }
}

// The entry keys are the chip maker's published ones, not the text's garbled values.
TEST(IcspEntry, SendsThePublishedKeyForEachKeyedFamily) {
  struct Case {
    const char* device;
    int algorithm;
    uint32_t key;
  };
  for (const Case& c :
       {Case{"PIC18F45J10", 13, 0x4D434850}, Case{"PIC18F45J10", 17, 0x4D434850},
        Case{"dsPIC33FJ32GP202", 33, 0x4D434851}, Case{"dsPIC33FJ32GP202", 24, 0x4D434851},
        Case{"dsPIC30F1010", 31, 0x4D434851}}) {
    LineBench bench;
    ASSERT_TRUE(bench.Load(c.device));
    bench.Select(RegionType::CODE);
    bench.ctx.selected.device.Regions[static_cast<std::size_t>(bench.ctx.selected.CurrentRegion)]
        .Algorithm = c.algorithm;
    bench.icsp().EnterProgrammingMode();
    const std::vector<Pulse> pulses = Pulses(bench.lines.events);
    ASSERT_GE(pulses.size(), 32u) << c.device;
    uint32_t key = 0;
    for (int i = 0; i < 32; ++i) key = key << 1 | static_cast<uint32_t>(pulses[i].bit);
    EXPECT_EQ(key, c.key) << c.device << " algorithm " << c.algorithm;
  }
}

// Each way into programming mode switches the supply and programming-voltage lines in its order
// and leaves the pattern that clocks and data are then written over.
TEST(IcspEntry, LeavesTheLinePatternOfItsCase) {
  struct Case {
    const char* device;
    std::vector<uint8_t> writes;
    uint8_t pattern;
  };
  for (const Case& c : {
           Case{"PIC16F84A", {0x08, 0x18, 0x10}, 0x10},    // supply first, Vdd 5 V
           Case{"PIC12F675", {0x0C, 0x14, 0x10}, 0x10},    // programming voltage first
           Case{"PIC18F45K20", {0x0C, 0x1C, 0x14}, 0x14},  // low-voltage part, long rise
           Case{"dsPIC30F2010", {0x08, 0x18, 0x10, 0x08, 0x18, 0x10}, 0x10},  // two pulses
       }) {
    LineBench bench;
    ASSERT_TRUE(bench.Load(c.device));
    bench.Select(RegionType::CODE);
    bench.icsp().EnterProgrammingMode();
    std::vector<uint8_t> writes;
    for (const LineEvent& e : bench.lines.events) writes.push_back(e.value);
    EXPECT_EQ(writes, c.writes) << c.device;
    EXPECT_EQ(bench.icsp().Pattern(), c.pattern) << c.device;
  }
}

// ---- 14-bit core: commands of a word and block write ----

struct MidRangeBench : LineBench {
  // Programs block `start` of the region and returns the commands after entering programming.
  Strings Program(RegionType type, int32_t start, bool expectOk = true) {
    Select(type);
    icsp().BeginRegion();
    const std::size_t from = lines.events.size();
    EXPECT_EQ(icsp().ProgramChipBlock(start), expectOk);
    return MidRangeCommands(Pulses(lines.events, from));
  }
};

TEST(MidRange, WritesAWordWithLoadProgramAndReadBack) {
  MidRangeBench bench;
  ASSERT_TRUE(bench.Load("PIC16F84A"));
  bench.ctx.selected.image.WriteWord(2, 0x1234);
  bench.lines.Drive(0x1234u << 1, 16);
  EXPECT_EQ(bench.Program(RegionType::CODE, 2),
            (Strings{"inc", "inc", "load 1234", "begin-erase-prog", "read 1234"}));
}

TEST(MidRange, WritesEightWordsThenProgramsOnlyAndEnds) {
  MidRangeBench bench;
  ASSERT_TRUE(bench.Load("PIC16F877A"));
  for (int32_t i = 8; i < 15; ++i)
    bench.ctx.selected.image.WriteWord(i, 0x100 + i);  // word 15 empty
  bench.lines.Drive(0x3FFFu << 1, 16);                 // the padded last word reads back erased
  const Strings commands = bench.Program(RegionType::CODE, 8);
  Strings expected(8, "inc");
  for (int32_t i = 8; i < 15; ++i) {
    expected.push_back("load " + Hex4(0x100 + i));
    expected.push_back("inc");
  }
  expected.pop_back();
  expected.insert(expected.end(), {"inc", "load 3FFF", "begin-prog", "end-prog", "read 3FFF"});
  EXPECT_EQ(commands, expected);
}

TEST(MidRange, LeavesAnEmptyBlockAlone) {
  MidRangeBench bench;
  ASSERT_TRUE(bench.Load("PIC16F877A"));
  EXPECT_TRUE(bench.Program(RegionType::CODE, 16).empty());
}

TEST(MidRange, ConfigurationWordKeepsItsBaseOutsideTheMaskAndHoldsItsProgrammingTime) {
  MidRangeBench bench;
  ASSERT_TRUE(bench.Load("PIC16F877A"));
  bench.Select(RegionType::CONFIG);
  const RegionRecord& region =
      bench.ctx.selected.device.Regions[static_cast<std::size_t>(bench.ctx.selected.CurrentRegion)];
  bench.ctx.selected.image.WriteWord(region.Address, 0x0000);
  const int32_t expected = 0x3FFF & ~0x2FCF;  // ConfigBase bits outside ConfigMask
  bench.lines.Drive(static_cast<uint32_t>(expected) << 1, 16);
  const Strings commands = bench.Program(RegionType::CONFIG, 0);
  EXPECT_EQ(commands,
            (Strings{"inc", "inc", "inc", "inc", "inc", "inc", "inc", "load " + Hex4(expected),
                     "begin-erase-prog", "read " + Hex4(expected)}));
  // Between Begin Erase/Programming and the read the lines rest for the programming time.
  const std::vector<Pulse> pulses = Pulses(bench.lines.events);
  int64_t longestRest = 0;
  for (std::size_t i = 1; i < pulses.size(); ++i) {
    longestRest = std::max(longestRest, pulses[i].atNs - pulses[i - 1].atNs);
  }
  EXPECT_GE(longestRest, static_cast<int64_t>(region.ProgTime) * 1000);
}

// The baseline 16F54's PC stands on its configuration word (0FFFh) after entry: the word is
// loaded there, with no increment that would carry the PC into program memory.
TEST(MidRange, BaselineConfigurationWordIsWrittenWhereThePcStarts) {
  MidRangeBench bench;
  ASSERT_TRUE(bench.Load("PIC16F54"));
  bench.ctx.selected.image.WriteWord(0xFFF, 0x0FFA);
  bench.lines.Drive(0x0FFAu << 1, 16);
  EXPECT_EQ(bench.Program(RegionType::CONFIG, 0),
            (Strings{"load 0FFA", "begin-prog", "cmd 14", "read 0FFA"}));
}

TEST(MidRange, ReadBackMismatchFailsTheWord) {
  MidRangeBench bench;
  ASSERT_TRUE(bench.Load("PIC16F84A"));
  bench.ctx.selected.image.WriteWord(0, 0x0000);
  bench.lines.floating = 1;  // a bit stuck high
  bench.Program(RegionType::CODE, 0, false);
}

// ---- PIC18 ----

TEST(Pic18, WritesABlockThroughTheTablePointerAndHoldsTheLastClock) {
  LineBench bench;
  ASSERT_TRUE(bench.Load("PIC18F4550"));
  for (int32_t i = 16; i < 32; ++i) bench.ctx.selected.image.WriteWord(i, 0x1000 + i);
  bench.Select(RegionType::CODE);
  const RegionRecord& region = bench.ctx.selected.device.Regions[0];
  bench.icsp().BeginRegion();
  bench.lines.Drive(0x1F00, 16);  // low byte of word 31
  bench.lines.Drive(0x1000, 16);  // high byte
  const std::size_t from = bench.lines.events.size();
  ASSERT_TRUE(bench.icsp().ProgramChipBlock(16));
  Strings expected{"i 6AF8", "i 6AF7", "i 0E20", "i 6EF6"};
  for (int32_t i = 16; i < 31; ++i) expected.push_back("tw+2 " + Hex4(0x1000 + i));
  expected.push_back("twp 101F");
  expected.push_back("i 0000 held=" + std::to_string(region.ProgTime) + "us");
  expected.insert(expected.end(), {"i 6AF8", "i 6AF7", "i 0E3E", "i 6EF6", "tr+ 1F", "tr+ 10"});
  EXPECT_EQ(Pic18Commands(Pulses(bench.lines.events, from)), expected);
}

// The last code block of a J part ends on its flash configuration words (3FF8h on): their
// latches get all ones, loaded first, and the block is started and read back at the last code
// word, so the write can change no configuration word.
TEST(Pic18, JPartLastCodeBlockLeavesTheConfigurationWordsAlone) {
  LineBench bench;
  ASSERT_TRUE(bench.Load("PIC18F24J10"));  // code words 0-1FFBh, configuration 1FFCh-1FFEh
  for (int32_t i = 0x1FE0; i < 0x1FFC; ++i) bench.ctx.selected.image.WriteWord(i, i);
  bench.Select(RegionType::CODE);
  bench.icsp().BeginRegion();
  bench.lines.Drive(0xFB00, 16);  // word 1FFBh read back, low byte
  bench.lines.Drive(0x1F00, 16);  // and high byte
  const std::size_t from = bench.lines.events.size();
  ASSERT_TRUE(bench.icsp().ProgramChipBlock(0x1FE0));
  Strings expected{"i 6AF8", "i 0E3F", "i 6EF7", "i 0EF8", "i 6EF6"};
  for (int i = 0; i < 4; ++i) expected.push_back("tw+2 FFFF");
  expected.insert(expected.end(), {"i 6AF8", "i 0E3F", "i 6EF7", "i 0EC0", "i 6EF6"});
  for (int32_t i = 0x1FE0; i < 0x1FFB; ++i) expected.push_back("tw+2 " + Hex4(i));
  expected.insert(expected.end(), {"twp 1FFB", "i 0000 held=3400us", "i 6AF8", "i 0E3F", "i 6EF7",
                                   "i 0EF6", "i 6EF6", "tr+ FB", "tr+ 1F"});
  EXPECT_EQ(Pic18Commands(Pulses(bench.lines.events, from)), expected);
}

TEST(Pic18, AddressesEepromAboveByteTwoFiftyFiveThroughEeadrh) {
  LineBench bench;
  ASSERT_TRUE(bench.Load("PIC18F4550"));
  bench.Select(RegionType::DATA);
  bench.ctx.selected.device.Regions[static_cast<std::size_t>(bench.ctx.selected.CurrentRegion)]
      .Size = 1024;
  bench.icsp().SetPattern(kProgramming);
  bench.icsp().SetTablePointer(0x2FF);
  EXPECT_EQ(Pic18Commands(Pulses(bench.lines.events)),
            (Strings{"i 0EFF", "i 6EA9", "i 0E02", "i 6EAA"}));
}

TEST(Pic18, ChipEraseWritesTheCodeAsTwoBytes) {
  LineBench bench;
  ASSERT_TRUE(bench.Load("PIC18F4550"));
  bench.ctx.options.VerifyDeviceID = false;
  ASSERT_TRUE(bench.engine.EraseDevice(true));
  const Strings commands = Pic18Commands(Pulses(bench.lines.events));
  const Strings chipErase{"i 0E3C", "i 6EF8", "i 6AF7", "i 0E05", "i 6EF6",  "tw FFFF", "i 0E3C",
                          "i 6EF8", "i 6AF7", "i 0E04", "i 6EF6", "tw 8787", "i 0000",  "i 0000"};
  EXPECT_NE(std::search(commands.begin(), commands.end(), chipErase.begin(), chipErase.end()),
            commands.end());
}

TEST(Pic18, LowVoltageRowEraseHoldsTheNopRightAfterTheWriteBit) {
  LineBench bench;
  ASSERT_TRUE(bench.Load("PIC18F4550"));
  bench.ctx.options.VerifyDeviceID = false;
  bench.ctx.options.LowVoltageErase = true;
  bench.ctx.options.EraseData = false;
  bench.ctx.options.EraseConfiguration = false;
  ASSERT_TRUE(bench.engine.EraseDevice(true));
  const Strings commands = Pic18Commands(Pulses(bench.lines.events));
  const int hold = bench.ctx.selected.device.Regions[0].ProgTime;
  const Strings row{"i 88A6", "i 82A6", "i 0000 held=" + std::to_string(hold) + "us"};
  int rows = 0;
  for (auto it = commands.begin();
       (it = std::search(it, commands.end(), row.begin(), row.end())) != commands.end(); ++it) {
    ++rows;
  }
  EXPECT_EQ(rows, 16384 / bench.ctx.selected.device.Regions[0].EraseBlockSize);
}

// ---- Timing ----

TEST(IcspTiming, HoldsAtLeastTheTimeAskedAndSleepsOnlyThroughLongOnes) {
  for (int64_t us : {0, 1, 20, 999, 2000, 2999, 3000, 8000}) {
    VirtualClock clock;
    IcspTiming timing(clock);
    ASSERT_TRUE(timing.Calibrate());
    const int64_t start = clock.now;
    timing.DelayMicroseconds(us);
    EXPECT_GE(clock.now - start, us * 1000) << us;
    EXPECT_LT(clock.now - start, us * 1000 + 1000) << us;
    EXPECT_EQ(clock.sleeps.empty(), us * 1000 < IcspTiming::kSleepFromNs) << us;
    EXPECT_EQ(timing.RequiredNanoseconds(), us * 1000);
  }
}

TEST(IcspTiming, AStuckClockIsReportedAndWaitsStillEnd) {
  LineBench bench;
  StuckClock stuck;
  ParallelEngine engine(bench.ctx, bench.lines, stuck);
  ASSERT_TRUE(engine.BeginCommand());
  EXPECT_EQ(bench.host.Texts(MessageKind::Error), Strings{"Bad timing calibrate."});
  const int64_t before = stuck.reads;
  engine.Primitives().DelayMicroseconds(100);
  EXPECT_LE(stuck.reads - before, 100 * IcspTiming::kStuckClockReadsPerUs + 1);
}

// ---- Operations on lines that answer as scripted ----

struct IdBench : LineBench {
  // Answers every 14-bit read frame with `id`.
  void AnswerId(uint32_t id) {
    lines.answer = [this, id]() mutable {
      const int bit = static_cast<int>(((id << 1) >> (readBit_ % 16)) & 1);
      ++readBit_;
      return bit;
    };
  }
  int readBit_ = 0;
};

TEST(ParallelOperations, DeviceIdCheckAndTargetInformation) {
  struct Case {
    uint32_t id;
    bool matches;
  };
  for (const Case& c : {Case{0x0563, true}, Case{0x1063, false}}) {
    IdBench bench;
    ASSERT_TRUE(bench.Load("PIC16F84A"));
    bench.AnswerId(c.id);
    EXPECT_EQ(bench.engine.CheckTargetDeviceID(), c.matches);
    EXPECT_EQ(bench.host.Texts(MessageKind::Error),
              c.matches ? Strings{} : Strings{"Target device does not match selected device."});
    EXPECT_EQ(bench.lines.events.back().value, c.matches ? 0x0F : 0x1F);
    bench.host.messages.clear();
    EXPECT_TRUE(bench.engine.ShowTargetInfo());
    EXPECT_EQ(bench.host.Texts(MessageKind::Info),
              Strings{"Orvane QUARN Programmer\n\nTarget Device ID is " + Hex4(c.id) + ".\n\n" +
                      (c.matches ? "Target device matches selected device."
                                 : "Target device does not match selected device.")});
  }
}

TEST(ParallelOperations, ReportFailuresWithTheRegionAndAddress) {
  IdBench bench;
  ASSERT_TRUE(bench.Load("PIC16F84A"));
  bench.ctx.options.VerifyDeviceID = false;
  bench.ctx.selected.image.WriteWord(3, 0x1234);
  bench.lines.floating = 1;  // nothing drives data in: every bit reads 1

  EXPECT_FALSE(bench.engine.ProgramDevice());
  EXPECT_FALSE(bench.engine.VerifyDevice());  // answered No
  bench.lines.floating = 0;
  EXPECT_FALSE(bench.engine.BlankCheckDevice(true));
  EXPECT_EQ(bench.host.Texts(MessageKind::Error),
            (Strings{"Code programming error at 0003.", "Code not blank at 0000 = 0000."}));
  EXPECT_EQ(bench.host.Texts(MessageKind::Question),
            Strings{"Code verify error at 0003.\n3FFF should be 1234.\nContinue verifying?"});
  EXPECT_FALSE(bench.host.progressShown);
}

class CancellingHost : public ScriptedHost {
 public:
  void ProcessMessages() override {
    ScriptedHost::ProcessMessages();
    if (processed == cancelAt) *cancel = true;
  }
  bool* cancel = nullptr;
  int cancelAt = 3;
};

TEST(ParallelOperations, CancelLeavesTheTargetPoweredAndSaysSo) {
  CancellingHost host;
  AppContext ctx(host);
  host.cancel = &ctx.cancel;
  ctx.ProgramDirectory = BinDir() + "/";
  ctx.selected.deviceBoxText = "PIC16F84A";
  ASSERT_TRUE(OpenDeviceFile(ctx, true));
  ctx.options.VerifyDeviceID = false;
  VirtualClock clock;
  TraceLines lines(clock);
  lines.floating = 1;
  ParallelEngine engine(ctx, lines, clock);
  EXPECT_FALSE(engine.ReadDevice());
  EXPECT_EQ(host.Texts(MessageKind::Info), Strings{"Operation cancelled."});
  EXPECT_EQ(lines.events.back().value, 0x0F);
  EXPECT_FALSE(host.progressShown);
}

TEST(TargetDetection, NoChipOnTheLinesCannotBeRead) {
  for (int floating : {0, 1}) {
    LineBench bench;
    ListDeviceFiles(bench.ctx);
    ASSERT_TRUE(bench.Load("PIC16F84A"));
    bench.ctx.engine = &bench.engine;
    bench.lines.floating = floating;
    EXPECT_FALSE(DetermineTargetDevice(bench.ctx));
    EXPECT_EQ(bench.host.Texts(MessageKind::Error), Strings{"Cannot read target Device ID."});
    EXPECT_EQ(bench.ctx.selected.deviceBoxText, "PIC16F84A");
    EXPECT_EQ(bench.ctx.selected.device.CoreType, 14);
  }
}

}  // namespace
}  // namespace korvia::testing
