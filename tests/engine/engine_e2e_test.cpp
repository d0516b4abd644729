// The programmer engine end to end: the real serial library, connection timer, serial transport
// and programmer stack in this process, korvia-sim on a pseudo-terminal mapped as COM1, every
// operation inside the command bracket as the commands run it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app_context.h"
#include "app/operation_bracket.h"
#include "device/device_file.h"
#include "engine/programmer_stack.h"
#include "engine/protocol/volts.h"
#include "link/port_library.h"
#include "link/sio.h"
#include "tests/engine/family_devices.h"
#include "tests/sim/sim_fixtures.h"
#include "tests/sim/sim_process.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {
namespace {

using T = RegionType;
using Lines = std::vector<std::string>;

constexpr uint32_t kCalibration = 0x0C34;

// korvia-sim holding a chip of one device on COM1, and the program's side of the line.
class Session {
 public:
  explicit Session(const std::string& deviceText, std::vector<std::string> simArgs = {})
      : ctx_(host_), link_(ctx_, library_), stack_(ctx_, link_) {
    env_.IsolateSerialPorts();
    std::vector<std::string> args{"--device", dir_.Write("E2E.qdf", deviceText).string(),
                                  "--calibration", std::to_string(kCalibration)};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    sim_ = std::make_unique<SimProcess>(args);
    env_.Set("KORVIA_COM1", sim_->Path());
    ctx_.serial = &serial_;
    ctx_.links = &link_;
    ctx_.programmer.AutoPort = false;
    ctx_.programmer.PortValue = 8;
    ctx_.selected.device = ParseDevice(deviceText);
  }

  bool Started() const { return sim_->Started(); }

  // One command: the bracket around one engine operation.
  template <typename Operation>
  bool Run(Operation operation) {
    if (!BeginOperation(ctx_)) return false;
    const bool ok = operation(*ctx_.engine);
    EndOperation(ctx_);
    return ok;
  }

  ClockHost& Host() { return host_; }
  AppContext& Ctx() { return ctx_; }
  ProgrammerStack& Stack() { return stack_; }
  SimProcess& Sim() { return *sim_; }

 private:
  ScopedEnv env_;
  TempDir dir_;
  std::unique_ptr<SimProcess> sim_;
  ClockHost host_;
  AppContext ctx_;
  SioSerialIo serial_;
  DlPortIoLibrary library_;
  PortLink link_;
  ProgrammerStack stack_;
};

// Puts a distinct value into every word of the regions that are programmed.
void FillImage(AppContext& ctx) {
  for (int r = 0; r < ctx.selected.device.RegionCount; ++r) {
    const RegionRecord& region = ctx.selected.device.Regions[static_cast<std::size_t>(r)];
    if (region.Type == T::DID || region.Type == T::CALIB) continue;
    for (int32_t i = 0; i < region.Size; ++i) {
      ctx.selected.image.WriteWord(
          RegionWordAddress(region, i),
          static_cast<int32_t>(ProgrammedWord(region.Type, i, static_cast<uint32_t>(region.Mask))));
    }
  }
}

std::vector<int32_t> RegionWords(const AppContext& ctx, const RegionRecord& region) {
  std::vector<int32_t> words;
  for (int32_t i = 0; i < region.Size; ++i) {
    words.push_back(ctx.selected.image.ReadWord(RegionWordAddress(region, i)));
  }
  return words;
}

TEST(EngineEndToEnd, ConnectProgramVerifyReadBlankCheckEraseAndTargetInfo) {
  Session session(MidrangeDevice(7), {"--volts", "208,128,129"});
  ASSERT_TRUE(session.Started());
  AppContext& ctx = session.Ctx();
  FillImage(ctx);
  const MemoryImage programmed = ctx.selected.image;

  EXPECT_TRUE(session.Run([](Engine& e) { return e.ProgramDevice(); }));
  EXPECT_TRUE(session.Run([](Engine& e) { return e.VerifyDevice(); }));
  EXPECT_EQ(ctx.programmer.FirmwareVersion, 0x58);
  EXPECT_EQ(ctx.programmer.ProgrammerType, 240);

  ctx.selected.image.Clear();
  EXPECT_TRUE(session.Run([](Engine& e) { return e.ReadDevice(); }));
  int code = 0;
  ASSERT_TRUE(FindRegion(ctx.selected.device, code, T::CODE));
  const RegionRecord& codeRegion = ctx.selected.device.Regions[static_cast<std::size_t>(code)];
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < codeRegion.Size; ++i) expected.push_back(programmed.ReadWord(i));
  EXPECT_EQ(RegionWords(ctx, codeRegion), expected);
  EXPECT_EQ(ctx.selected.image.ReadWord(0x2006), 0x1060);  // the device ID, read too

  EXPECT_FALSE(session.Run([](Engine& e) { return e.BlankCheckDevice(true); }));
  EXPECT_EQ(session.Host().Texts(MessageKind::Error), Lines{"Code not blank at 0000 = 0A50."});

  EXPECT_TRUE(session.Run([](Engine& e) { return e.EraseDevice(true); }));
  EXPECT_TRUE(session.Run([](Engine& e) { return e.BlankCheckDevice(true); }));

  EXPECT_TRUE(session.Run([](Engine& e) { return e.ShowTargetInfo(); }));
  EXPECT_EQ(session.Host().Texts(MessageKind::Info),
            Lines{"Orvane Serial Programmer\n\nFirmware version is 5.8.\n\nTarget Device ID is "
                  "1060.\n\nTarget device matches selected device."});

  // The voltage block reads over a serial line too; the volts window asks only USB programmers.
  int32_t volts = -1;
  EXPECT_TRUE(session.Run([&](Engine&) {
    volts = session.Stack().protocol.ReadVoltages();
    return volts >= 0;
  }));
  EXPECT_EQ(volts, 208 + 128 * 256 + 129 * 65536);
  EXPECT_EQ(MeasureVoltages(ctx, session.Stack().protocol), 0);
  EXPECT_EQ(session.Host().Texts(MessageKind::Error).size(), 1u);
}

TEST(EngineEndToEnd, AnOldFirmwareConnectsAfterTheNotice) {
  Session session(MidrangeDevice(7), {"--firmware", "0x57", "--type", "241"});
  ASSERT_TRUE(session.Started());
  EXPECT_TRUE(session.Run([](Engine& e) { return e.ShowTargetInfo(); }));
  const Lines info = session.Host().Texts(MessageKind::Info);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].rfind("A newer firmware version is available.", 0), 0u);
  EXPECT_EQ(info[1].rfind("Orvane USB Programmer\n\nFirmware version is 5.7.", 0), 0u);
}

// Each erase algorithm once over the line: program everything, erase, read back.
struct LineErase {
  int algorithm;
  const char* selection;
  bool lowVoltage;
  const char* expect;  // per region: b erased, k as programmed, B ConfigBase, u backup word kept,
                       // m the configuration as programmed with its ConfigMask bits set
  std::string (*device)(int) = FamilyDevice;
};

void PrintTo(const LineErase& c, std::ostream* os) {
  *os << "algorithm " << c.algorithm << ", erase \"" << c.selection << "\""
      << (c.lowVoltage ? ", low voltage" : "") << ", expect " << c.expect;
}

std::string LineEraseName(const ::testing::TestParamInfo<LineErase>& info) {
  std::string name = "A" + std::to_string(info.param.algorithm) + "_" + info.param.selection;
  return info.param.lowVoltage ? name + "_LV" : name;
}

class EraseOverTheLine : public ::testing::TestWithParam<LineErase> {};

TEST_P(EraseOverTheLine, LeavesWhatTheAlgorithmPromises) {
  const LineErase& c = GetParam();
  Session session(c.device(c.algorithm));
  ASSERT_TRUE(session.Started());
  AppContext& ctx = session.Ctx();
  FillImage(ctx);
  ASSERT_TRUE(session.Run([](Engine& e) { return e.ProgramDevice() && e.VerifyDevice(); }));
  ctx.selected.image.Clear();
  ASSERT_TRUE(session.Run([](Engine& e) { return e.ReadDevice(); }));
  const MemoryImage before = ctx.selected.image;

  SelectErase(ctx.options, c.selection);
  ctx.options.LowVoltageErase = c.lowVoltage;
  EXPECT_TRUE(session.Run([](Engine& e) { return e.EraseDevice(true); }));
  ctx.selected.image.Clear();
  ASSERT_TRUE(session.Run([](Engine& e) { return e.ReadDevice(); }));
  EXPECT_TRUE(session.Host().messages.empty()) << session.Host().messages.front().text;

  std::istringstream expect(c.expect);
  for (std::string token; expect >> token;) {
    const T type = token[0] == 'C'   ? T::CODE
                   : token[0] == 'K' ? T::CALIB
                   : token[0] == 'D' ? T::DATA
                   : token[0] == 'U' ? T::UID
                                     : T::CONFIG;
    int index = 0;
    ASSERT_TRUE(FindRegion(ctx.selected.device, index, type)) << token;
    const RegionRecord& region = ctx.selected.device.Regions[static_cast<std::size_t>(index)];
    for (int32_t i = 0; i < region.Size; ++i) {
      const int32_t address = RegionWordAddress(region, i);
      const int32_t was = before.ReadWord(address);
      const ConfigWord& config = ctx.selected.device.ConfigWordAt(i);
      int32_t want = region.Mask;
      switch (token[2]) {
        case 'k':
          want = was;
          break;
        case 'B':
          want = config.ConfigBase & region.Mask;
          break;
        case 'u':
          want = i == 0 ? was : region.Mask;
          break;
        case 'm':
          want = (was | config.ConfigMask) & region.Mask;
          break;
        default:
          break;
      }
      EXPECT_EQ(ctx.selected.image.ReadWord(address), want) << token << " word " << i;
    }
  }
}

const LineErase kLineErases[] = {
    {1, "CDF", false, "C:b D:b U:b F:b"},
    {2, "U", false, "C:b K:b D:b U:b F:b", BaselineDevice},
    {3, "CDF", false, "C:b D:b U:b F:B"},
    {3, "CDUF", true, "C:b D:b U:b F:B"},
    {4, "CDF", false, "C:b D:b U:k F:B"},
    {5, "CDF", false, "C:b K:k D:b U:k F:m"},
    {6, "CDUF", true, "C:b D:b U:b F:b"},
    {7, "C", false, "C:b D:k U:k F:k"},
    {8, "CDF", false, "C:b D:b U:k F:b"},
    {9, "U", false, "C:b D:k U:b F:b"},
    {10, "CU", false, "C:b K:k D:k U:u F:b"},
    {11, "CD", false, "C:b D:b U:k F:k"},
    {12, "CDF", false, "C:b D:b U:b F:b"},
    {13, "C", false, "C:b D:b U:b F:b"},
    {14, "CUF", true, "C:b D:k U:b F:B"},
    {15, "CDU", false, "C:b K:k D:b U:u F:b"},
    {16, "CDUF", false, "C:b D:b U:b F:B"},
    {17, "CDF", false, "C:b D:b U:k F:B"},
    {24, "D", false, "C:k D:b U:k F:k"},
    {25, "CDF", false, "C:b D:b U:b F:b"},
    {26, "C", false, "C:b D:b U:b F:b"},
    {30, "CDF", false, "C:b K:b D:b F:B"},
    {30, "CKDF", true, "C:b K:b D:b F:B"},
    {31, "D", false, "C:k K:k D:b F:k"},
    {33, "CDF", false, "C:b D:b U:b F:b"},
};

INSTANTIATE_TEST_SUITE_P(Algorithms, EraseOverTheLine, ::testing::ValuesIn(kLineErases),
                         LineEraseName);

// Every electrically erasable device of the library: a few words programmed, the usual erase
// (code, data, configuration), and the code and data then blank; at low voltage too.
struct LibraryErase {
  const char* device;
  bool lowVoltage;
};

void PrintTo(const LibraryErase& c, std::ostream* os) {
  *os << c.device << (c.lowVoltage ? ", low voltage" : "");
}

class LibraryDeviceErase : public ::testing::TestWithParam<LibraryErase> {};

TEST_P(LibraryDeviceErase, ErasesBlank) {
  const LibraryErase& c = GetParam();
  std::ifstream in(BinDir() + "/" + c.device + ".qdf");
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty()) << c.device;
  Session session(text.str());
  ASSERT_TRUE(session.Started());
  AppContext& ctx = session.Ctx();
  for (int32_t i = 0; i < 8; ++i) ctx.selected.image.WriteWord(i, 0x0123 + i);
  ASSERT_TRUE(session.Run([](Engine& e) { return e.ProgramDevice(); }));
  ASSERT_FALSE(session.Run([](Engine& e) { return e.BlankCheckDevice(false); }));

  ctx.options.LowVoltageErase = c.lowVoltage;
  ctx.options.BlankCheckData = true;
  EXPECT_TRUE(session.Run([](Engine& e) { return e.EraseDevice(true); }));
  EXPECT_TRUE(session.Run([](Engine& e) { return e.BlankCheckDevice(true); }));
  EXPECT_TRUE(session.Host().messages.empty()) << session.Host().messages.front().text;
}

std::string LibraryEraseName(const ::testing::TestParamInfo<LibraryErase>& info) {
  return std::string(info.param.device) + (info.param.lowVoltage ? "_LV" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Library, LibraryDeviceErase,
    ::testing::Values(LibraryErase{"PIC12F675", false}, LibraryErase{"PIC16F628A", false},
                      LibraryErase{"PIC16F628A", true}, LibraryErase{"PIC16F84A", false},
                      LibraryErase{"PIC16F877A", false}, LibraryErase{"PIC16F877A", true},
                      LibraryErase{"PIC16LF722", false}, LibraryErase{"PIC16LF722", true},
                      LibraryErase{"PIC16HV785", false}, LibraryErase{"PIC18F252", false},
                      LibraryErase{"PIC18F252", true}, LibraryErase{"PIC18F2550", false},
                      LibraryErase{"PIC18F4550", true}, LibraryErase{"PIC18F45K20", false},
                      LibraryErase{"PIC18F45K20", true}, LibraryErase{"PIC18F6310", false},
                      LibraryErase{"PIC18F45J10", false}, LibraryErase{"dsPIC30F2010", false},
                      LibraryErase{"dsPIC30F2010", true}, LibraryErase{"dsPIC30F1010", false},
                      LibraryErase{"dsPIC33FJ32GP202", false}),
    LibraryEraseName);

}  // namespace
}  // namespace korvia::testing
