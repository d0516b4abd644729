// The boot-loader engine against the in-process simulator acting as each kind of loader: the
// USB loader at the bottom of code memory, the three programmers' own loaders at the top, and a
// loader resident in a target whose type encodes the device ID.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "engine/protocol/boot_loader.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/paths.h"

namespace korvia::testing {
namespace {

// The engines with a loader behind the programmer engine, as the program wires them.
struct LoaderBench {
  // `ownChip`: the loader is a programmer's own and `device` is the programmer's chip.
  LoaderBench(const std::string& device, int type, int32_t loaderStart, bool ownChip,
              int firmwareVersion = 0x58)
      : target(LibraryDevice(ownChip ? "PIC16F84A" : device)),
        firmware(ownChip ? std::make_unique<sim::SimChip>(LibraryDevice(device)) : nullptr),
        sim(target, Settings(type, loaderStart, firmwareVersion), firmware.get()),
        transport(ctx, sim),
        protocol(ctx, transport, nullptr),
        loader(ctx, protocol),
        engine(ctx, protocol) {
    ctx.selected.device = (ownChip ? firmware.get() : &target)->Device();
    ctx.programmer.PortValue = 8;
    // The programmers' own loaders are reached only by a firmware update.
    ctx.programmer.FirmwareUpdateActive = ownChip;
    protocol.SetLoaderConnect([this] { return loader.BeginCommand(); });
    engine.SetLoader(loader);
  }

  static sim::SimSettings Settings(int type, int32_t loaderStart, int firmwareVersion) {
    sim::SimSettings settings;
    settings.programmerType = type;
    settings.loaderStart = loaderStart;
    settings.firmwareVersion = firmwareVersion;
    return settings;
  }

  const RegionRecord& Code() {
    FindRegion(ctx.selected.device, ctx.selected.CurrentRegion, RegionType::CODE);
    return ctx.selected.device.Regions[static_cast<std::size_t>(ctx.selected.CurrentRegion)];
  }
  void PutCode(int32_t index, int32_t value) {
    ctx.selected.image.WriteWord(RegionWordAddress(Code(), index), value);
  }
  int32_t CodeWord(int32_t index) {
    return ctx.selected.image.ReadWord(RegionWordAddress(Code(), index));
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const auto& m : host.messages) {
      if (m.kind == MessageKind::Error) errors.push_back(m.text);
    }
    return errors;
  }

  EventHost host;
  AppContext ctx{host};
  sim::SimChip target;
  std::unique_ptr<sim::SimChip> firmware;
  sim::ProgrammerSimulator sim;
  SimTransport transport;
  ProgrammerProtocol protocol;
  BootLoader loader;
  ProgrammerEngine engine;
};

struct LoaderCase {
  const char* name;
  const char* device;
  int type;
  int32_t loaderStart;
  bool ownChip;
  int programmerType;  // as the identification sets it
  int32_t firstWord;   // where user code may start
  int32_t loaderWord;  // a word of the loader's own code; -1: none inside the region
  const char* infoTitle;
};

class LoaderTypes : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderTypes, ErasesProgramsVerifiesReadsAndGuardsItsOwnCode) {
  const LoaderCase& c = GetParam();
  LoaderBench bench(c.device, c.type, c.loaderStart, c.ownChip);
  ASSERT_TRUE(bench.engine.BeginCommand()) << ::testing::PrintToString(bench.Errors());
  EXPECT_TRUE(bench.ctx.programmer.LoaderMode);
  EXPECT_EQ(bench.ctx.programmer.ProgrammerType, c.programmerType);

  ASSERT_TRUE(bench.engine.EraseDevice(true)) << ::testing::PrintToString(bench.Errors());
  bench.ctx.options.BlankCheckData = true;
  EXPECT_TRUE(bench.engine.BlankCheckDevice(true)) << ::testing::PrintToString(bench.Errors());

  const std::vector<int32_t> words{0x1234, 0x0ABC, 0x2F00, 0x0001, 0x3FFE};
  for (std::size_t i = 0; i < words.size(); ++i) {
    bench.PutCode(c.firstWord + static_cast<int32_t>(i) * 37, words[i]);
  }
  ASSERT_TRUE(bench.engine.ProgramDevice()) << ::testing::PrintToString(bench.Errors());
  EXPECT_TRUE(bench.engine.VerifyDevice()) << ::testing::PrintToString(bench.Errors());
  EXPECT_FALSE(bench.engine.BlankCheckDevice(false));

  bench.ctx.selected.image.Clear();
  ASSERT_TRUE(bench.engine.ReadDevice());
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(bench.CodeWord(c.firstWord + static_cast<int32_t>(i) * 37), words[i]) << i;
  }
  if (c.firstWord > 0) {
    // The USB loader's own code below LoaderStart is not read.
    EXPECT_EQ(bench.CodeWord(c.firstWord - 1), NoData);
  }

  bench.host.messages.clear();
  ASSERT_TRUE(bench.engine.ShowTargetInfo());
  ASSERT_EQ(bench.host.messages.size(), 1u);
  EXPECT_EQ(bench.host.messages[0].text,
            Format("%s\n\nTarget firmware version is 5.8.\n\nTarget Device ID is %04lX.\n\n"
                   "User code status: OK\n",
                   c.infoTitle, static_cast<long>(bench.loader.LoaderDeviceID)));
  EXPECT_TRUE(bench.Errors().empty()) << ::testing::PrintToString(bench.Errors());

  if (c.loaderWord < 0) return;
  bench.ctx.selected.image.Clear();
  bench.PutCode(c.loaderWord, 0x0000);
  EXPECT_FALSE(bench.engine.ProgramDevice());
  const int32_t block = c.loaderWord - c.loaderWord % bench.Code().BlockSize;
  const long at =
      DisplayAddress(bench.ctx.selected.device, bench.ctx.selected.CurrentRegion, block);
  EXPECT_EQ(bench.Errors(), (std::vector<std::string>{"Cannot program over Loader.",
                                                      Format("Code loading error at %04lX.", at)}));
}

INSTANTIATE_TEST_SUITE_P(
    Loaders, LoaderTypes,
    ::testing::Values(LoaderCase{"usb_loader", "PIC18F4550", 239, 0x800, false, kUsbBootLoader,
                                 0x800, 0x7F0, "Orvane USB Loader"},
                      LoaderCase{"serial_programmer", "PIC18F252", 254, 0x3800, true,
                                 kSerialProgrammer, 0, 0x3800, "Orvane Loader"},
                      LoaderCase{"usb_programmer", "PIC18F2550", 253, 0x3000, true, kUsbProgrammer,
                                 0, 0x3000, "Orvane Loader"},
                      LoaderCase{"r7_programmer", "PIC18F2550", 252, 0x3000, true, kR7Programmer, 0,
                                 0x3008, "Orvane Loader"},
                      LoaderCase{"target_loader", "PIC16F877A", 0xE2, 0x1F00, false, 0xE2, 0, -1,
                                 "Orvane Loader"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BootLoader, TopLoaderErasesDownwardsAndPointsTheResetVectorAtItself) {
  LoaderBench bench("PIC16F877A", 0xE2, 0x1F00, false);
  ASSERT_TRUE(bench.engine.BeginCommand());
  bench.ctx.options.EraseData = false;
  bench.transport.commands.clear();
  ASSERT_TRUE(bench.engine.EraseDevice(true));
  // Replays the log with the loader's pointer: erase rows, and the last word written at each
  // address of the protected first block.
  std::vector<std::string> rows;
  std::map<uint32_t, std::string> firstBlock;
  uint32_t pointer = 0;
  const Lines log = Describe(bench.transport.commands, bench.ctx.selected.device);
  for (const std::string& line : log) {
    if (line.rfind("a ", 0) == 0) {
      pointer = static_cast<uint32_t>(std::stoul(line.substr(2), nullptr, 16));
    } else if (line == "e") {
      rows.push_back(Hex(pointer));
    } else if (line.rfind("w ", 0) == 0) {
      if (pointer >= 0x8000 && pointer < 0x8004) firstBlock[pointer] = line.substr(2);
      ++pointer;
    } else if (line.rfind("r ", 0) == 0) {
      pointer += static_cast<uint32_t>(std::stoul(line.substr(2))) / 2;
    }
  }
  // From LoaderEnd (0x3000) down in erase blocks of 8 words to 0 (the user ID is not selected).
  ASSERT_EQ(rows.size(), 0x3000u / 8);
  EXPECT_EQ(rows.front(), "2FF8");
  EXPECT_EQ(rows[1], "2FF0");
  EXPECT_EQ(rows.back(), "0000");
  // movlw high LoaderStart, movwf PCLATH, goto LoaderStart, and the status word cleared.
  EXPECT_EQ(firstBlock,
            (std::map<uint32_t, std::string>{
                {0x8000, "301F"}, {0x8001, "008A"}, {0x8002, "2F00"}, {0x8003, "3FFF"}}));
}

TEST(BootLoader, ConnectionRefusals) {
  {
    LoaderBench bench("PIC16F877A", 0xE2, 0, false, 0x2F);
    EXPECT_FALSE(bench.engine.BeginCommand());
    EXPECT_EQ(bench.Errors(), std::vector<std::string>{"Target version not supported."});
  }
  {
    LoaderBench bench("PIC16F877A", 0xE4, 0, false);
    EXPECT_FALSE(bench.engine.BeginCommand());
    EXPECT_EQ(bench.Errors(),
              std::vector<std::string>{"Incorrect target device selected for loader."});
    // The loader is told to run its user code.
    EXPECT_EQ(Describe(bench.transport.commands, bench.ctx.selected.device).back(), "g");
  }
  {
    // The firmware update's first look: the programmer's loader with another device selected.
    LoaderBench bench("PIC18F2550", 253, 0x3000, true);
    bench.ctx.selected.device = LibraryDevice("PIC16F84A");
    EXPECT_FALSE(bench.engine.BeginCommand());
    bench.host.messages.clear();
    bench.loader.SetIdentifyOnly(true);
    EXPECT_TRUE(bench.engine.BeginCommand());
    EXPECT_EQ(bench.ctx.programmer.ProgrammerType, kUsbProgrammer);
    EXPECT_TRUE(bench.Errors().empty());
  }
}

TEST(BootLoader, VerifyAsksAtADifferenceAndStopsOnNo) {
  LoaderBench bench("PIC16F877A", 0xE2, 0x1F00, false);
  ASSERT_TRUE(bench.engine.BeginCommand());
  bench.PutCode(0x10, 0x1234);
  bench.PutCode(0x11, 0x0567);
  ASSERT_TRUE(bench.engine.ProgramDevice());
  bench.target.OfType(RegionType::CODE)->words[0x11] = 0x0467;
  bench.host.answers = {false};
  EXPECT_FALSE(bench.engine.VerifyDevice());
  ASSERT_EQ(bench.host.messages.size(), 1u);
  EXPECT_EQ(bench.host.messages[0].text,
            "Code verify error at 0011.\n0467 should be 0567.\nContinue verifying?");
}

TEST(BootLoader, StatusInvalidBeforeProgramming) {
  LoaderBench bench("PIC18F4550", 239, 0x800, false);
  ASSERT_TRUE(bench.engine.BeginCommand());
  ASSERT_TRUE(bench.engine.ShowTargetInfo());
  ASSERT_FALSE(bench.host.messages.empty());
  EXPECT_TRUE(bench.host.messages.back().text.ends_with("User code status: Invalid/none\n"));
}

TEST(BootLoader, WholeEmptyBlockInsideTheLoaderIsNotSent) {
  LoaderBench bench("PIC18F4550", 239, 0x800, false);
  ASSERT_TRUE(bench.engine.BeginCommand());
  bench.PutCode(0x800, 0x1111);
  bench.transport.commands.clear();
  EXPECT_TRUE(bench.engine.ProgramDevice());
  for (const std::string& line : Describe(bench.transport.commands, bench.ctx.selected.device)) {
    EXPECT_NE(line, "a 0000");
  }
}

}  // namespace
}  // namespace korvia::testing
