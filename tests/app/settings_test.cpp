#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "app/startup.h"
#include "device/memory_image.h"
#include "tests/app/fakes.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

using Texts = std::vector<std::string>;
const std::string kUsingDefaults = "Unable to open Korvia.ini.\nUsing defaults.";

// A device whose configuration region holds `words` words at 0x2007.
DeviceRecord DeviceWithConfig(int32_t words) {
  DeviceRecord device;
  device.RegionCount = 1;
  device.Regions[0].Type = RegionType::CONFIG;
  device.Regions[0].Address = 0x2007;
  device.Regions[0].Size = words;
  for (ConfigWord& word : device.Config) word.ConfigMask = 0x3FFF;
  device.Config[1].ConfigMask = 0x0FF0;
  return device;
}

class SettingsTest : public ::testing::Test {
 protected:
  Settings Load(const std::string& text) {
    Settings s;
    EXPECT_EQ(LoadSettings(dir.Write("Korvia.ini", text).string(), s), SettingsRead::Read);
    return s;
  }
  testing::TempDir dir;
};

TEST_F(SettingsTest, EveryFieldSurvivesAWriteAndARead) {
  const std::vector<std::pair<const char*, std::function<void(Settings&)>>> changes{
      {"main window",
       [](Settings& s) {
         s.windows.MainPlace = {-5, 700};
       }},
      {"config geometry",
       [](Settings& s) { s.windows.ConfigGeometry = {310, 12, 140, 520, 99, false}; }},
      {"memory bounds",
       [](Settings& s) {
         s.windows.MemoryBounds = {1, 2, 640, 480};
       }},
      {"memory hidden", [](Settings& s) { s.windows.MemoryVisible = false; }},
      {"serial window",
       [](Settings& s) {
         s.windows.SerialNumberPlace = {41, 141};
         s.windows.SerialNumberVisible = true;
       }},
      {"count window",
       [](Settings& s) {
         s.windows.CountPlace = {61, 161};
         s.windows.CountVisible = true;
       }},
      {"volts window",
       [](Settings& s) {
         s.windows.VoltsPlace = {81, 181};
         s.windows.VoltsVisible = true;
       }},
      {"serial fields",
       [](Settings& s) { s.serialNumber = {"-4660", "25", "3f0", 3, "a5", true, true, false}; }},
      {"serial texts keep blanks", [](Settings& s) { s.serialNumber.SerialNumber = " 12 "; }},
      {"every option flipped",
       [](Settings& s) {
         for (const OptionInfo& option : AllOptions()) {
           s.options.*option.field = !(s.options.*option.field);
         }
       }},
      {"port",
       [](Settings& s) {
         s.PortValue = 66;
         s.AutoPort = false;
       }},
      {"stay on top off", [](Settings& s) { s.windows.StayOnTop = false; }},
      {"device and words",
       [](Settings& s) {
         s.Device = "PIC18F452";
         s.configWords = {0x2700, 0x0F0F, 0x0000, 0x3FFF, 0x1, 0x2, 0x3, 0x4};
       }},
      {"recent files",
       [](Settings& s) {
         s.recentFiles = {"/a/one.hex", "/b c/two.hex", "/d/three.hex", "/e/four.hex"};
       }},
      {"two recent files",
       [](Settings& s) {
         s.recentFiles = {"/x.hex", "/y.hex", "", ""};
       }},
  };
  for (const auto& [what, change] : changes) {
    Settings written;
    change(written);
    const std::string text = FormatSettings(written, "4.40 beta");
    ASSERT_TRUE(SaveSettings(dir.Dir() + "Korvia.ini", written, "4.40 beta")) << what;
    Settings read;
    ASSERT_EQ(LoadSettings(dir.Dir() + "Korvia.ini", read), SettingsRead::Read) << what;
    EXPECT_EQ(FormatSettings(read, "4.40 beta"), text) << what;
    EXPECT_EQ(read.serialNumber, written.serialNumber) << what;
    EXPECT_EQ(read.options, written.options) << what;
    EXPECT_EQ(read.recentFiles, written.recentFiles) << what;
  }
}

TEST_F(SettingsTest, KnownStateGivesTheExactFileText) {
  testing::ScriptedHost host;
  AppContext ctx(host);
  ctx.selected.device = DeviceWithConfig(2);
  ctx.selected.image.WriteWord(0x2007, 0x3F3A);  // word 1 stays empty: its mask is written
  ctx.selected.deviceBoxText = "PIC16F877A";
  ctx.programmer.PortValue = 8;
  ctx.programmer.AutoPort = false;
  ctx.options.BlankCheck = true;
  ctx.windows.MainPlace = {10, 20};
  ctx.windows.MemoryBounds = {20, 120, 500, 300};
  ctx.serialNumber.SerialNumber = "4660";
  ctx.files.recentFiles = {"/home/u/blink.hex", "/home/u/old.hex", "", ""};
  EXPECT_EQ(FormatSettings(SettingsOf(ctx), ctx.ProgramVersion),
            "; Korvia.ini - 4.40 beta\r\n\r\n"
            "[Main]\r\nLeft=10\r\nTop=20\r\n\r\n"
            "[Config]\r\nHeight=204\r\nLeft=0\r\nTop=100\r\nWidth=400\r\nSplitter=240\r\n"
            "Visible=1\r\n\r\n"
            "[Memory]\r\nHeight=300\r\nLeft=20\r\nTop=120\r\nWidth=500\r\nVisible=1\r\n\r\n"
            "[SerialNumber]\r\nLeft=40\r\nTop=140\r\nSerialNumber=4660\r\nIncrementBy=1\r\n"
            "StartingAddress=0\r\nNumberLocations=1\r\nPrefixByte=0\r\nMSBFirst=0\r\n"
            "AddPrefix=0\r\nVisible=0\r\nAuditLog=1\r\n\r\n"
            "[Count]\r\nLeft=60\r\nTop=160\r\nVisible=0\r\n\r\n"
            "[Volt]\r\nLeft=80\r\nTop=180\r\nVisible=0\r\n\r\n"
            "[Options]\r\nUpdateConfiguration=1\r\nRereadFile=0\r\nEraseBeforeProgramming=1\r\n"
            "BlankCheck=1\r\nVerifyAfterProgramming=1\r\nGoAfterProgramming=1\r\n"
            "VerifyDeviceID=1\r\nLowVoltageErase=0\r\nProgramFast=0\r\nReopenLast=0\r\n"
            "SaveDeviceID=0\r\nDisableCompletion=0\r\nMultipleInstances=0\r\nProgramCode=1\r\n"
            "ProgramCalibration=0\r\nProgramData=1\r\nProgramUserID=1\r\n"
            "ProgramConfiguration=1\r\nProgramSerialNumber=0\r\nVerifyCode=1\r\n"
            "VerifyCalibration=1\r\nVerifyData=1\r\nVerifyUserID=1\r\nVerifyConfiguration=1\r\n"
            "ReadCode=1\r\nReadCalibration=1\r\nReadData=1\r\nReadUserID=1\r\n"
            "ReadConfiguration=1\r\nReadDeviceID=1\r\nBlankCheckCode=1\r\n"
            "BlankCheckCalibration=0\r\nBlankCheckData=0\r\nBlankCheckUserID=0\r\n"
            "BlankCheckConfiguration=0\r\nEraseCode=1\r\nEraseCalibration=0\r\nEraseData=1\r\n"
            "EraseUserID=0\r\nEraseConfiguration=1\r\nQuarnPort=8\r\nAutoPortDetect=0\r\n"
            "StayOnTop=1\r\nInvertPortValue=0\r\n\r\n"
            "[Device]\r\nDevice=PIC16F877A\r\nConfig0=0x3F3A\r\nConfig1=0x0FF0\r\n\r\n"
            "[Files]\r\n/home/u/blink.hex\r\n/home/u/old.hex\r\n\r\n");
}

TEST_F(SettingsTest, ValuesFollowTheFileRules) {
  const struct {
    std::string text;
    std::function<bool(const Settings&)> holds;
  } cases[] = {
      {"[Config]\nWidth=$190\n",
       [](const Settings& s) { return s.windows.ConfigGeometry.Width == 400; }},
      {"[Config]\nWidth=0x190\n",
       [](const Settings& s) { return s.windows.ConfigGeometry.Width == 400; }},
      {"[Config]\nWidth=190h\n",
       [](const Settings& s) { return s.windows.ConfigGeometry.Width == 400; }},
      {"[Config]\nWidth=190\n",
       [](const Settings& s) { return s.windows.ConfigGeometry.Width == 190; }},
      {"[main]\r\n   left=5\r\n", [](const Settings& s) { return s.windows.MainPlace.Left == 5; }},
      {"[Main]\nLeft =5\n", [](const Settings& s) { return s.windows.MainPlace.Left == 0; }},
      // Options before [Main]: the [Main] entries right after them are passed over.
      {"[Options]\nBlankCheck=1\n[Main]\nLeft=7\n",
       [](const Settings& s) { return s.options.BlankCheck && s.windows.MainPlace.Left == 0; }},
      // Text values are what follows the key's '=', blanks included.
      {"[Device]\n  Device=PIC18F452 \n",
       [](const Settings& s) { return s.Device == "PIC18F452 "; }},
      {"[SerialNumber]\nSerialNumber=\nPrefixByte=3f\n",
       [](const Settings& s) {
         return s.serialNumber.SerialNumber.empty() && s.serialNumber.PrefixByte == "3f";
       }},
      // Any line end, and a byte-order mark, as an editor may leave them.
      {"\xEF\xBB\xBF[Main]\rLeft=3\rTop=4\n[Count]\r\nLeft=5\n",
       [](const Settings& s) {
         return s.windows.MainPlace.Left == 3 && s.windows.MainPlace.Top == 4 &&
                s.windows.CountPlace.Left == 5;
       }},
      // Only Config0 ... Config7 come back.
      {"[Device]\nConfig0=0x10\nConfig7=7\nConfig8=8\nConfig11=0x11\n",
       [](const Settings& s) {
         return s.configWords.size() == 8 && s.configWords[0] == 0x10 && !s.configWords[1] &&
                s.configWords[7] == 7;
       }},
      {"[Files]\n/1.hex\n/2.hex\n/3.hex\n/4.hex\n\n",
       [](const Settings& s) { return s.recentFiles[3] == "/4.hex"; }},
      {"[Files]\n/1.hex\n/2.hex\n",
       [](const Settings& s) { return s.recentFiles[1] == "/2.hex" && s.recentFiles[2].empty(); }},
      // A line past the longest one cannot be a file name (names are at most 250 characters).
      {"[Files]\n/" + std::string(300, 'a') + "\n/b.hex\n",
       [](const Settings& s) { return s.recentFiles[0] == "/b.hex"; }},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.holds(Load(c.text))) << c.text;
  }
}

TEST_F(SettingsTest, TwelveConfigurationWordsAreWrittenAndEightReadBack) {
  testing::ScriptedHost host;
  AppContext ctx(host);
  ctx.selected.device = DeviceWithConfig(12);
  for (int i = 0; i < 12; ++i) ctx.selected.image.WriteWord(0x2007 + i, 0x100 + i);
  const Settings written = SettingsOf(ctx);
  ASSERT_EQ(written.configWords.size(), 12u);
  const std::string text = FormatSettings(written, "v");
  EXPECT_NE(text.find("Config11=0x010B\r\n"), std::string::npos);
  EXPECT_EQ(Load(text).configWords.size(), 8u);

  // A damaged description's region of two thousand million words gives the table's words only.
  ctx.selected.device.Regions[0].Size = 0x7FFFFFF0;
  EXPECT_EQ(SettingsOf(ctx).configWords.size(), static_cast<std::size_t>(kMaxConfigWords));
}

// A file that cannot be read, or only in part, changes nothing and says so once.
TEST_F(SettingsTest, UnusableFileGivesTheMessageAndChangesNothing) {
  const std::string whole = FormatSettings(Settings{}, "4.40 beta");
  using Make = std::function<void(const testing::TempDir&, const std::string&)>;
  const struct {
    const char* what;
    Make make;
  } cases[] = {
      {"missing", [](const testing::TempDir&, const std::string&) {}},
      {"empty", [](const testing::TempDir& d, const std::string&) { d.Write("Korvia.ini", ""); }},
      {"binary",
       [](const testing::TempDir& d, const std::string&) {
         d.Write("Korvia.ini", std::string("[Main]\r\nLeft=9\r\n\0\x01\x02", 19));
       }},
      {"cut inside a line",
       [&whole](const testing::TempDir& d, const std::string&) {
         d.Write("Korvia.ini", whole.substr(0, whole.find("QuarnPort=") + 5));
       }},
      {"a directory", [](const testing::TempDir&,
                         const std::string& path) { std::filesystem::create_directory(path); }},
      {"unreadable",
       [](const testing::TempDir& d, const std::string& path) {
         d.Write("Korvia.ini", "[Main]\r\nLeft=9\r\n");
         chmod(path.c_str(), 0);
       }},
  };
  for (const auto& c : cases) {
    if (std::string(c.what) == "unreadable" && geteuid() == 0) continue;  // root reads anyway
    testing::TempDir own;
    const std::string path = own.Dir() + "Korvia.ini";
    c.make(own, path);
    testing::ScriptedHost host;
    AppContext ctx(host);
    ctx.settingsFile.path = path;
    ctx.options.ProgramFast = true;  // a state that is not the file's
    const std::string before = FormatSettings(SettingsOf(ctx), "v");
    EXPECT_FALSE(ReadSettings(ctx)) << c.what;
    EXPECT_EQ(host.Texts(MessageKind::Info), Texts{kUsingDefaults}) << c.what;
    EXPECT_EQ(FormatSettings(SettingsOf(ctx), "v"), before) << c.what;
  }
}

TEST_F(SettingsTest, UnwritableLocationIsReportedOnce) {
  testing::ScriptedHost host;
  AppContext ctx(host);
  dir.Write("file", "");
  ctx.settingsFile.path = dir.Dir() + "file/Korvia.ini";  // under a file: never a directory
  EXPECT_FALSE(WriteSettings(ctx));
  EXPECT_FALSE(WriteSettings(ctx));
  EXPECT_EQ(host.Texts(MessageKind::Error),
            Texts{"Unable to write " + ctx.settingsFile.path + ".\nSettings will not be kept."});
}

TEST_F(SettingsTest, WritableProgramDirectoryKeepsTheFileElseTheUsersConfigDirectory) {
  EXPECT_EQ(SettingsFilePath(dir.Dir()), dir.Dir() + "Korvia.ini");
  const std::string missing = dir.Dir() + "no/such/dir/";
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = oldXdg != nullptr ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(SettingsFilePath(missing), "/cfg/korvia/Korvia.ini");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as XDG says
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(SettingsFilePath(missing), "/home/someone/.config/korvia/Korvia.ini");
  if (oldXdg != nullptr) {
    setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

// --- start-up -----------------------------------------------------------------------------------

class StartupRestoreTest : public ::testing::Test {
 protected:
  StartupRestoreTest() {
    dir.Write("PIC16F84A.qdf", "CoreType=14\nRegion=CODE\nSize=1024\n");
    dir.Write("PIC16F877A.qdf",
              "CoreType=14\nDeviceID=0x0E20\nRegion=CODE\nSize=8192\n"
              "Region=CONFIG\nAddress=0x2007\nSize=1\nConfigLoc=0\nConfigBase=0x3FFF\n"
              "ConfigMask=0x3FFF\n");
    dir.Write("blink.hex", ":02000000FE3FC1\n:00000001FF\n");
  }
  bool Start(std::vector<std::string> words = {}) {
    ctx.links = &links;
    return RunStartup(ctx, dir.Dir() + "korvia", words);
  }
  testing::TempDir dir;
  testing::ScriptedHost host;
  AppContext ctx{host};
  testing::FakeLinks links{ctx};
};

TEST_F(StartupRestoreTest, StartRestoresWhatTheLastRunSaved) {
  Settings saved;
  saved.Device = "PIC16F877A";
  saved.configWords = {0x3F32};
  saved.PortValue = 9;
  saved.AutoPort = false;
  saved.InvertPortValue = true;
  saved.options.ReopenLast = true;
  saved.options.BlankCheck = true;
  saved.windows.MemoryBounds = {5, 6, 700, 400};
  saved.windows.CountVisible = true;
  saved.serialNumber.SerialNumber = "77";
  saved.recentFiles = {dir.Dir() + "blink.hex", "/gone.hex", "", ""};
  ASSERT_TRUE(SaveSettings(dir.Dir() + "Korvia.ini", saved, "4.40 beta"));

  ASSERT_TRUE(Start());
  EXPECT_EQ(ctx.settingsFile.path, dir.Dir() + "Korvia.ini");
  EXPECT_EQ(ctx.selected.deviceBoxText, "PIC16F877A");
  EXPECT_EQ(ctx.selected.device.DeviceID, 0x0E20);
  EXPECT_EQ(ctx.programmer.PortValue, 9);
  EXPECT_FALSE(ctx.programmer.AutoPort);
  EXPECT_FALSE(ctx.programmer.InvertPortValue);  // start-up clears it
  EXPECT_TRUE(ctx.options.BlankCheck);
  EXPECT_EQ(ctx.windows.MemoryBounds.Width, 700);
  EXPECT_TRUE(ctx.windows.CountVisible);
  EXPECT_EQ(ctx.serialNumber.SerialNumber, "77");
  // Reopen Last Used File: the first recent file is open and stays first.
  EXPECT_EQ(ctx.files.currentFile, dir.Dir() + "blink.hex");
  EXPECT_EQ(ctx.files.recentFiles[1], "/gone.hex");
  EXPECT_EQ(ctx.selected.image.ReadWord(0), 0x3FFE);
  EXPECT_TRUE(host.Texts(MessageKind::Error).empty());

  // The next save says InvertPortValue=0 although -i was in force through start-up.
  ASSERT_TRUE(WriteSettings(ctx));
  Settings again;
  ASSERT_EQ(LoadSettings(ctx.settingsFile.path, again), SettingsRead::Read);
  EXPECT_FALSE(again.InvertPortValue);
  EXPECT_EQ(again.PortValue, 9);
}

TEST_F(StartupRestoreTest, CommandLineWinsOverTheSavedSettings) {
  Settings saved;
  saved.Device = "PIC16F877A";
  saved.options.ReopenLast = true;
  saved.recentFiles = {dir.Dir() + "blink.hex", "", "", ""};
  ASSERT_TRUE(SaveSettings(dir.Dir() + "Korvia.ini", saved, "4.40 beta"));
  ASSERT_TRUE(Start({"-dPIC16F84A", "-a8"}));
  EXPECT_EQ(ctx.selected.deviceBoxText, "PIC16F84A");
  EXPECT_EQ(ctx.programmer.PortValue, 8);
  EXPECT_EQ(ctx.files.currentFile, dir.Dir() + "blink.hex");  // no file named: the last one
}

TEST_F(StartupRestoreTest, SavedConfigurationWordsReachTheDevicesConfigurationRegion) {
  dir.Write("Korvia.ini", "[Device]\r\nDevice=PIC16F877A\r\nConfig0=0x3F32\r\n");
  int decodes = 0;
  struct CountingHost : testing::ScriptedHost {
    int* decodes;
    int32_t seen = 0;
    AppContext* ctx = nullptr;
    void ConfigurationChanged() override {
      ++*decodes;
      if (seen == 0) seen = ctx->selected.image.ReadWord(0x2007);
    }
  } counting;
  counting.decodes = &decodes;
  AppContext context(counting);
  counting.ctx = &context;
  testing::FakeLinks fake(context);
  context.links = &fake;
  ASSERT_TRUE(RunStartup(context, dir.Dir() + "korvia", {}));
  // The window took the saved word before File > New emptied the image.
  EXPECT_EQ(counting.seen, 0x3F32);
  EXPECT_GE(decodes, 1);
  EXPECT_TRUE(counting.Texts(MessageKind::Info).size() == 1);  // the notice, no settings message
}

TEST_F(StartupRestoreTest, FirstStartSaysItUsesTheDefaults) {
  ASSERT_TRUE(Start());
  const Texts infos = host.Texts(MessageKind::Info);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0], kUsingDefaults);
  EXPECT_EQ(ctx.selected.deviceBoxText, "PIC16F84A");
}

}  // namespace
}  // namespace korvia
