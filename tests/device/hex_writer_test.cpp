#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "device/hex_file.h"
#include "tests/support/hex_test_support.h"

namespace korvia::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + " <no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string WriteAndLoad(HexFixture& f, bool forRambler = false) {
  const std::string path = f.Path("out.hex");
  EXPECT_TRUE(WriteHexFile(f.ctx, path, false, forRambler));
  return ReadText(path);
}

// A device with one region, to look at the records of a single region.
std::string OneRegionDevice(int coreType, const char* type, const char* address, int size,
                            const char* mask = "0xFFFF") {
  return "CoreType=" + std::to_string(coreType) + "\nRegion=" + type + "\nAddress=" + address +
         "\nSize=" + std::to_string(size) + "\nMask=" + mask + "\n";
}

struct LayoutCase {
  const char* name;
  std::string device;
  std::vector<std::pair<int32_t, int32_t>> words;  // image address, value
  std::vector<std::string> lines;
};

class HexLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HexLayoutTest, WritesRecordsOfTheCoreFamily) {
  const LayoutCase& c = GetParam();
  HexFixture f(c.device.c_str());
  ASSERT_TRUE(f.loaded);
  for (const auto& [address, value] : c.words)
    ASSERT_TRUE(f.ctx.selected.image.WriteWord(address, value));
  EXPECT_EQ(Lines(WriteAndLoad(f)), c.lines);
  EXPECT_TRUE(f.host.messages.empty());
}

std::vector<std::pair<int32_t, int32_t>> Run(int32_t first, int count, int32_t value) {
  std::vector<std::pair<int32_t, int32_t>> words;
  for (int i = 0; i < count; ++i) words.emplace_back(first + i, value + i);
  return words;
}

INSTANTIATE_TEST_SUITE_P(
    Regions, HexLayoutTest,
    ::testing::Values(
        LayoutCase{"TwoWords",
                   OneRegionDevice(14, "CODE", "0", 1024, "0x3FFF"),
                   {{0, 0x2800}, {1, 0x3FFF}},
                   {":020000040000FA", ":040000000028FF3F96", ":00000001FF"}},
        LayoutCase{"EmptyRegionWritesNothing",
                   OneRegionDevice(14, "CODE", "0", 1024),
                   {},
                   {":00000001FF"}},
        LayoutCase{
            "RunSplitsAtEightWordBoundaries",
            OneRegionDevice(14, "CODE", "0", 1024),
            Run(4, 20, 0x100),
            {":020000040000FA", Record(0, 0x08, {0x00, 0x01, 0x01, 0x01, 0x02, 0x01, 0x03, 0x01}),
             Record(0, 0x10,
                    {0x04, 0x01, 0x05, 0x01, 0x06, 0x01, 0x07, 0x01, 0x08, 0x01, 0x09, 0x01, 0x0A,
                     0x01, 0x0B, 0x01}),
             Record(0, 0x20,
                    {0x0C, 0x01, 0x0D, 0x01, 0x0E, 0x01, 0x0F, 0x01, 0x10, 0x01, 0x11, 0x01, 0x12,
                     0x01, 0x13, 0x01}),
             ":00000001FF"}},
        LayoutCase{"NoDataEndsRecord",
                   OneRegionDevice(14, "CODE", "0", 16),
                   {{0, 0x0102}, {2, 0x0304}},
                   {":020000040000FA", Record(0, 0, {0x02, 0x01}), Record(0, 4, {0x04, 0x03}),
                    ":00000001FF"}},
        LayoutCase{"SecondBlockGetsItsOwnExtendedAddress",
                   OneRegionDevice(14, "CODE", "0x7FFF", 2),
                   {{0x7FFF, 0x1111}, {0x8000, 0x2222}},
                   {":020000040000FA", Record(0, 0xFFFE, {0x11, 0x11}), ExtendedAddress(1),
                    Record(0, 0, {0x22, 0x22}), ":00000001FF"}},
        LayoutCase{"Core18ConfigurationBytes",
                   OneRegionDevice(18, "CONFIG", "0x180000", 7),
                   {{0x180000, 0x0C00}, {0x180002, 0x1F1E}},
                   {ExtendedAddress(0x30), Record(0, 0, {0x00, 0x0C}), Record(0, 4, {0x1E, 0x1F}),
                    ":00000001FF"}},
        LayoutCase{"Core18DataPairsFillTheMissingByte",
                   OneRegionDevice(18, "DATA", "0x780000", 256, "0xFF"),
                   {{0x780000, 0x11},
                    {0x780001, 0x22},
                    {0x780003, 0x44},
                    {0x78000F, 0xFF},
                    {0x780010, 0x55}},
                   {ExtendedAddress(0xF0), Record(0, 0, {0x11, 0x22, 0xFF, 0x44}),
                    Record(0, 0x0E, {0xFF, 0xFF}), Record(0, 0x10, {0x55, 0xFF}), ":00000001FF"}},
        LayoutCase{
            "Core30FourBytesPerWord",
            OneRegionDevice(30, "CODE", "0", 0x8000, "0xFFFFFF"),
            {{0, 0x7F042800}, {1, 0x123456}, {5, 0xABCDEF}},
            {":020000040000FA", Record(0, 0, {0x00, 0x28, 0x04, 0x00, 0x56, 0x34, 0x12, 0x00}),
             Record(0, 0x14, {0xEF, 0xCD, 0xAB, 0x00}), ":00000001FF"}},
        LayoutCase{"Core30BlockOf16KWords",
                   OneRegionDevice(30, "CODE", "0x3FFF", 2, "0xFFFFFF"),
                   {{0x3FFF, 0x010203}, {0x4000, 0x040506}},
                   {":020000040000FA", Record(0, 0xFFFC, {0x03, 0x02, 0x01, 0x00}),
                    ExtendedAddress(1), Record(0, 0, {0x06, 0x05, 0x04, 0x00}), ":00000001FF"}},
        LayoutCase{"Core30Configuration",
                   OneRegionDevice(30, "CONFIG", "0x7C0000", 6),
                   {{0x7C0001, 0xC703}},
                   {ExtendedAddress(0x1F0), Record(0, 4, {0x03, 0xC7, 0x00, 0x00}), ":00000001FF"}},
        LayoutCase{"RegionLargerThanTheMap",
                   OneRegionDevice(14, "CODE", "0", 0x7FFFFFFF),
                   {{0x10000, 0x0C0D}, {0x1FFFF, 0x0A0B}},
                   {ExtendedAddress(2), Record(0, 0, {0x0D, 0x0C}), ExtendedAddress(3),
                    Record(0, 0xFFFE, {0x0B, 0x0A}), ":00000001FF"}}),
    CaseName<LayoutCase>);

// Region order CODE, DID, CONFIG: without the device ID saved, writing stops at the DID region.
const char* const kDidBeforeConfig = R"(CoreType=14
Region=CODE
Size=16
Region=DID
Address=0x2006
Size=1
Region=CONFIG
Address=0x2007
Size=1
)";

TEST(HexWriter, DeviceIdRegionEndsTheFileUnlessSaved) {
  HexFixture f(kDidBeforeConfig);
  f.ctx.selected.image.WriteWord(0, 0x0102);
  f.ctx.selected.image.WriteWord(0x2006, 0x0560);
  f.ctx.selected.image.WriteWord(0x2007, 0x3FF1);
  EXPECT_EQ(
      Lines(WriteAndLoad(f)),
      (std::vector<std::string>{":020000040000FA", Record(0, 0, {0x02, 0x01}), ":00000001FF"}));

  f.ctx.options.SaveDeviceID = true;
  EXPECT_EQ(Lines(WriteAndLoad(f)),
            (std::vector<std::string>{";Processor=TESTDEV", ":020000040000FA",
                                      Record(0, 0, {0x02, 0x01}), ":020000040000FA",
                                      Record(0, 0x400C, {0x60, 0x05}), ":020000040000FA",
                                      Record(0, 0x400E, {0xF1, 0x3F}), ":00000001FF"}));
}

// Every data word of the device's regions comes back, apart from the two documented changes:
// the fourth byte of a 24-bit word is written as 00, and the missing partner of a byte in the
// CoreType 18 data EEPROM comes back as FF.
TEST(HexWriter, WrittenFileReadsBackToTheSameWords) {
  for (const char* device : {kCore14Device, kCore18Device, kCore30Device}) {
    HexFixture f(device);
    f.ctx.options.SaveDeviceID = true;
    uint32_t seed = 12345;
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int r = 0; r < f.ctx.selected.device.RegionCount; ++r) {
      const RegionRecord& region = f.ctx.selected.device.Regions[static_cast<std::size_t>(r)];
      for (int32_t i = 0; i < region.Size; ++i) {
        seed = seed * 1103515245 + 12345;
        const int32_t address = region.Address + i;
        if ((seed >> 28) < 3) {  // leave holes
          expected.emplace_back(address, NoData);
          continue;
        }
        const int32_t value = static_cast<int32_t>((seed >> 4) & region.Mask) | 0x5A000000;
        f.ctx.selected.image.WriteWord(
            address, f.ctx.selected.device.CoreType >= 24 ? value : value & 0xFFFF);
        expected.emplace_back(
            address, f.ctx.selected.device.CoreType >= 24 ? value & 0xFFFFFF : value & 0xFFFF);
      }
    }
    const std::string path = f.Path("round.hex");
    ASSERT_TRUE(WriteHexFile(f.ctx, path, false, false));
    ASSERT_TRUE(ReadHexFile(f.ctx, path));
    EXPECT_TRUE(f.host.messages.empty());
    const bool byteData = f.ctx.selected.device.CoreType == 18;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      auto [address, value] = expected[k];
      if (byteData && address >= 0x780000 && value == NoData) {
        // A hole reads back as FF when its pair partner holds data.
        const std::size_t partner = ((address - 0x780000) % 2 == 0) ? k + 1 : k - 1;
        if (partner < expected.size() && expected[partner].second != NoData) value = 0xFF;
      }
      ASSERT_EQ(f.ctx.selected.image.ReadWord(address), value)
          << "core " << f.ctx.selected.device.CoreType << std::hex << " address 0x" << address;
    }
  }
}

TEST(HexWriter, RamblerHeaderCarriesDeviceAndOptions) {
  const char* device = R"(CoreType=14
DeviceID=0x1234
PowerUp=1
VddMax=200
VppVolt=210
Region=CODE
Algorithm=7
Address=0
Start=0
Size=0x400
Mask=0x3FFF
BlockSize=0x104
EraseBlockSize=32
ProgCount=25
ProgMult=3
ProgTime=0x1234
EraseTime=0x5678
Region=CONFIG
Address=0x2007
Start=0x12345678
Size=1
Region=CONFIG
Address=0x2008
Size=2
ConfigLoc=0
ConfigBase=0x3FFF
ConfigMask=0x3F7F
ConfigLoc=7
ConfigBase=0x1111
ConfigMask=0x2222
ConfigLoc=8
ConfigBase=0x7777
)";
  HexFixture f(device);
  ProgramOptions options;
  options.ProgramFast = true;
  options.LowVoltageErase = false;
  options.VerifyDeviceID = true;
  options.EraseBeforeProgramming = false;
  options.BlankCheck = true;
  options.VerifyAfterProgramming = true;
  options.EraseConfiguration = false;
  options.BlankCheckConfiguration = true;
  const RamblerHeader h = BuildRamblerHeader(f.ctx.selected.device, options);

  auto u16 = [&](std::size_t o) { return h[o] | h[o + 1] << 8; };
  auto u32 = [&](std::size_t o) { return static_cast<uint32_t>(u16(o) | u16(o + 2) << 16); };
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[1], 0);
  EXPECT_EQ(u16(2), 0x1234);
  EXPECT_EQ(h[4], 14);
  EXPECT_EQ(h[5], 7);
  EXPECT_EQ(h[6], 1);
  EXPECT_EQ(h[7], 0x01 | 0x04 | 0x10 | 0x40);
  EXPECT_EQ(h[8], 210);
  EXPECT_EQ(h[9], 200);
  // CODE (type 0).
  EXPECT_EQ(u32(12), 0u);
  EXPECT_EQ(u32(60), 0x400u);
  EXPECT_EQ(u16(84), 0x3FFF);
  EXPECT_EQ(h[96], 0x01 | 0x02 | 0x04 | 0x08 | 0x10);
  EXPECT_EQ(h[102], 0x04);
  EXPECT_EQ(h[108], 32);
  EXPECT_EQ(h[114], 25);
  EXPECT_EQ(h[120], 3);
  EXPECT_EQ(u16(126), 0x1234);
  EXPECT_EQ(u16(138), 0x5678);
  // CONFIG (type 3): the second CONFIG region's values win.
  EXPECT_EQ(u32(12 + 12), 0x2008u);
  EXPECT_EQ(u32(36 + 12), 0u);
  EXPECT_EQ(u32(60 + 12), 2u);
  EXPECT_EQ(u16(84 + 6), 0xFFFF);
  EXPECT_EQ(h[96 + 3], 0x02 | 0x04 | 0x08 | 0x10);
  // DATA (type 1) is absent.
  EXPECT_EQ(u32(12 + 4), 0u);
  EXPECT_EQ(u16(84 + 2), 0);
  EXPECT_EQ(h[96 + 1], 0);
  // Configuration words 0-7 only.
  EXPECT_EQ(u16(150), 0x3FFF);
  EXPECT_EQ(u16(166), 0x3F7F);
  EXPECT_EQ(u16(150 + 14), 0x1111);
  EXPECT_EQ(u16(166 + 14), 0x2222);
  for (std::size_t o = 182; o < kRamblerHeaderSize; ++o) ASSERT_EQ(h[o], 0) << o;
}

TEST(HexWriter, RamblerFileStartsWithHeaderLinesAndProcessor) {
  HexFixture f(kCore14Device);
  f.ctx.selected.image.WriteWord(0, 0x2800);
  const std::vector<std::string> lines = Lines(WriteAndLoad(f, true));
  ASSERT_EQ(lines.size(), 16u + 1 + 2 + 1);
  const RamblerHeader header = BuildRamblerHeader(f.ctx.selected.device, f.ctx.options);
  for (std::size_t j = 0; j < 16; ++j) {
    ASSERT_EQ(lines[j].size(), 35u);
    ASSERT_EQ(lines[j][0], ';');
    unsigned sum = 0;
    for (std::size_t b = 0; b < 17; ++b) {
      const unsigned byte =
          static_cast<unsigned>(std::stoul(lines[j].substr(1 + 2 * b, 2), nullptr, 16));
      if (b < 16) {
        EXPECT_EQ(byte, header[16 * j + b]) << "line " << j << " byte " << b;
      }
      sum += byte;
    }
    EXPECT_EQ(sum & 0xFF, 0u) << "line " << j;
  }
  EXPECT_EQ(lines[16], ";Processor=TESTDEV");
  EXPECT_EQ(lines[17], ":020000040000FA");
  EXPECT_EQ(lines.back(), ":00000001FF");
}

TEST(HexWriter, AsksBeforeReplacingAnExistingFile) {
  HexFixture f(kCore14Device);
  f.ctx.selected.image.WriteWord(0, 0x2800);
  const std::string path = f.dir.Write("old.hex", "old contents").string();

  f.host.answers = {false};
  EXPECT_FALSE(WriteHexFile(f.ctx, path, true, false));
  EXPECT_EQ(ReadText(path), "old contents");

  f.host.answers = {true};
  EXPECT_TRUE(WriteHexFile(f.ctx, path, true, false));
  EXPECT_NE(ReadText(path).find(":020000000028D6"), std::string::npos);
  EXPECT_EQ(f.host.Texts(MessageKind::Question),
            std::vector<std::string>(2, "File already exists. Overwrite?"));

  // Save replaces without asking; a new name is not asked about.
  f.host.messages.clear();
  EXPECT_TRUE(WriteHexFile(f.ctx, path, false, false));
  EXPECT_TRUE(WriteHexFile(f.ctx, f.Path("new.hex"), true, false));
  EXPECT_TRUE(f.host.messages.empty());
}

TEST(HexWriter, LinkedFileIsWrittenThroughTheLinkAndKeepsItsMode) {
  HexFixture f(kCore14Device);
  f.ctx.selected.image.WriteWord(0, 0x2800);
  const fs::path real = f.dir.Write("real.hex", "old");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path link = f.dir.Path() / "link.hex";
  fs::create_symlink("real.hex", link);

  ASSERT_TRUE(WriteHexFile(f.ctx, link.string(), false, false));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_NE(ReadText(real).find(":020000000028D6"), std::string::npos);
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.Path()), fs::directory_iterator()), 3)
      << "only the device file, the file and the link";
}

TEST(HexWriter, MissingFolderCannotBeOpened) {
  HexFixture f(kCore14Device);
  const std::string path = f.Path("no/such/folder/out.hex");
  EXPECT_FALSE(WriteHexFile(f.ctx, path, true, false));
  EXPECT_EQ(f.host.Texts(MessageKind::Error),
            std::vector<std::string>{"Unable to open file " + path + "."});
}

TEST(HexWriter, FullDeviceIsReportedAsAFailedWrite) {
  HexFixture f(kCore14Device);
  for (int32_t i = 0; i < 1024; ++i) f.ctx.selected.image.WriteWord(i, 0x3FFF);
  EXPECT_FALSE(WriteHexFile(f.ctx, "/dev/full", false, false));
  EXPECT_EQ(f.host.Texts(MessageKind::Error),
            std::vector<std::string>{"Unable to write file /dev/full."});
  EXPECT_TRUE(fs::exists("/dev/full"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A write that fails half way, as on a full disk: the file size limit stops it at 200 bytes.
TEST(HexWriter, FailedWriteKeepsTheOldFileAndLeavesNoScratchFile) {
  HexFixture f(kCore14Device);
  for (int32_t i = 0; i < 1024; ++i) f.ctx.selected.image.WriteWord(i, 0x3FFF);
  const std::string path = f.dir.Write("keep.hex", ":00000001FF\r\n").string();

  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 200;
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WriteHexFile(f.ctx, path, false, false);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(f.host.Texts(MessageKind::Error),
            std::vector<std::string>{"Unable to write file " + path + "."});
  EXPECT_EQ(ReadText(path), ":00000001FF\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.Path()), fs::directory_iterator()), 2)
      << "only the device file and the old file";
}

std::vector<std::string> DirectoryNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A save killed half way (the file size limit's signal, as a crash) leaves its scratch file; the
// next save to that name clears it. Names too long to carry the scratch suffix get a hashed
// scratch name, cleared the same way.
TEST(HexWriter, AScratchFileLeftByACrashIsClearedByTheNextSave) {
  for (const std::string& name : {std::string("keep.hex"), std::string(246, 'n') + ".hex"}) {
    HexFixture f(kCore14Device);
    for (int32_t i = 0; i < 1024; ++i) f.ctx.selected.image.WriteWord(i, 0x3FFF);
    const std::string path = f.dir.Write(name, "old contents").string();
    const std::vector<std::string> before = DirectoryNames(f.dir.Path());

    const pid_t child = fork();
    if (child == 0) {
      struct rlimit small {
        200, 200
      };
      setrlimit(RLIMIT_FSIZE, &small);
      signal(SIGXFSZ, SIG_DFL);
      WriteHexFile(f.ctx, path, false, false);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save did not crash";
    EXPECT_EQ(ReadText(path), "old contents");
    EXPECT_EQ(DirectoryNames(f.dir.Path()).size(), before.size() + 1) << "a scratch file is left";

    ASSERT_TRUE(WriteHexFile(f.ctx, path, false, false));
    EXPECT_EQ(DirectoryNames(f.dir.Path()), before) << "name of " << name.size() << " characters";
    EXPECT_EQ(Lines(ReadText(path)).back(), ":00000001FF");
  }
}

// Two saves of one file at the same moment: the second finds the first one's scratch file in use,
// leaves it alone and still saves.
TEST(HexWriter, AScratchFileInUseIsLeftToItsSave) {
  HexFixture f(kCore14Device);
  f.ctx.selected.image.WriteWord(0, 0x2800);
  const std::string path = f.dir.Write("busy.hex", "old contents").string();
  const std::vector<std::string> before = DirectoryNames(f.dir.Path());
  ASSERT_TRUE(WriteHexFile(f.ctx, path, false, false));
  const std::string expected = ReadText(path);
  f.dir.Write("busy.hex", "old contents");

  // The other save: a scratch file next to the target, held open and locked.
  const std::vector<std::string> withTarget = DirectoryNames(f.dir.Path());
  const int other = open((f.dir.Path() / ".busy.hex.korvia-new").c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(write(other, "partial", 7), 7);
  const std::vector<std::string> withOther = DirectoryNames(f.dir.Path());
  ASSERT_EQ(withOther.size(), withTarget.size() + 1) << "the scratch name is not the one assumed";

  EXPECT_TRUE(WriteHexFile(f.ctx, path, false, false));
  EXPECT_EQ(ReadText(path), expected);
  EXPECT_EQ(DirectoryNames(f.dir.Path()), withOther) << "nothing of this save is left";
  EXPECT_EQ(ReadText(f.dir.Path() / ".busy.hex.korvia-new"), "partial");
  close(other);
  EXPECT_EQ(before, withTarget);
}

TEST(HexWriter, ReplacingKeepsModeAndOwnerAndBreaksHardLinks) {
  HexFixture f(kCore14Device);
  f.ctx.selected.image.WriteWord(0, 0x2800);
  const fs::path path = f.dir.Write("shared.hex", "old contents");
  const fs::path other = f.dir.Path() / "other-name.hex";
  fs::create_hard_link(path, other);
  ASSERT_EQ(chmod(path.c_str(), 02640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), 02640), 0);  // chown dropped the set-group-ID bit
  }

  ASSERT_TRUE(WriteHexFile(f.ctx, path.string(), false, false));
  struct stat saved {};
  ASSERT_EQ(stat(path.c_str(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 07777, 02640u);
  if (root) {
    EXPECT_EQ(saved.st_uid, 65534u) << "root saving a user's file leaves it the user's";
    EXPECT_EQ(saved.st_gid, 65534u);
  }
  EXPECT_NE(ReadText(path).find(":020000000028D6"), std::string::npos);
  // Replaced under its own name, never written in place: the other name keeps the old file.
  EXPECT_EQ(ReadText(other), "old contents");
  EXPECT_EQ(saved.st_nlink, 1u);
}

// Runs `body` in a child process, as an unprivileged user when the tests run as root (root
// ignores permission bits), with `dir` writable for everyone or for no one meanwhile. Returns the
// child's exit code.
int RunUnprivileged(const fs::path& dir, bool writableFolder, const std::function<int()>& body) {
  const bool root = geteuid() == 0;
  chmod(dir.c_str(), writableFolder ? 0777 : 0555);
  const pid_t child = fork();
  if (child == 0) {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(dir.c_str(), 0700);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// 0 when the write failed with "Unable to open file PATH.", 1 when it was written, 2 otherwise.
int RefusedWrite(HexFixture& f, const std::string& path) {
  const bool written = WriteHexFile(f.ctx, path, false, false);
  const bool reported = f.host.Texts(MessageKind::Error) ==
                        std::vector<std::string>{"Unable to open file " + path + "."};
  return written ? 1 : reported ? 0 : 2;
}

// Even a file the user may write: saving in place could leave it half written.
TEST(HexWriter, ReadOnlyFolderKeepsTheOldFile) {
  for (const mode_t mode : {0644, 0666}) {
    HexFixture f(kCore14Device);
    f.ctx.selected.image.WriteWord(0, 0x2800);
    const std::string path = f.dir.Write("keep.hex", "old contents").string();
    chmod(path.c_str(), mode);
    EXPECT_EQ(RunUnprivileged(f.dir.Path(), false, [&] { return RefusedWrite(f, path); }), 0)
        << "1: written anyway, 2: wrong message, 100: could not drop privileges";
    EXPECT_EQ(ReadText(path), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.Path()), fs::directory_iterator()), 2);
  }
}

// A write-protected file stays protected, although its folder would allow replacing it.
TEST(HexWriter, ReadOnlyFileIsNotReplaced) {
  HexFixture f(kCore14Device);
  f.ctx.selected.image.WriteWord(0, 0x2800);
  const std::string path = f.dir.Write("protected.hex", "old contents").string();
  chmod(path.c_str(), 0444);
  EXPECT_EQ(RunUnprivileged(f.dir.Path(), true, [&] { return RefusedWrite(f, path); }), 0)
      << "1: written anyway, 2: wrong message, 100: could not drop privileges";
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.Path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace korvia::testing
