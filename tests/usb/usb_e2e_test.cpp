// korvia-cli with USB programmers: korvia-sim --usb behind KORVIA_USB_SIM (numbering, foreign
// devices, a lost report, boot loaders, the firmware update and its recovery), a serial boot
// loader on a pseudo-terminal, and, where the machine has /dev/uhid, a real virtual HID device
// reached through hidapi.
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "link/usb_backends.h"
#include "sim/programmer_sim.h"
#include "sim/sim_chip.h"
#include "tests/cli/sim_link.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/sim/sim_process.h"
#include "tests/support/run_process.h"

namespace korvia::testing {
namespace {

const std::string kFirmwareDir = KORVIA_FIRMWARE_DIR;

std::string Fixture(const std::string& name) {
  return SourceDir() + "/tests/fixtures/hex/" + name;
}

// korvia-sim --usb instances on sockets in a scratch directory.
class UsbSims {
 public:
  // Starts one more simulator with these options; its socket path, empty when it did not start.
  std::string Add(std::vector<std::string> options) {
    const std::string path = (dir_.Path() / ("usb" + std::to_string(sims_.size()) + ".sock"));
    options.insert(options.begin(), {"--usb", "--link", path, "--stats"});
    sims_.push_back(std::make_unique<SimProcess>(options));
    return sims_.back()->Started() ? path : std::string();
  }
  SimProcess& Sim(std::size_t i) { return *sims_[i]; }

  ProcessResult Cli(const std::vector<std::string>& words, const std::string& simPaths) {
    std::vector<std::string> argv{BinPath("korvia-cli")};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunProcess(argv, {"KORVIA_USB_SIM=" + simPaths, "KORVIA_COM_SCAN=0"}, 120000);
  }

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<SimProcess>> sims_;
};

TEST(UsbCli, ProgramsAndVerifiesThroughAUsbProgrammer) {
  UsbSims sims;
  const std::string path = sims.Add({"--type", "241", "--device", "PIC16F877A"});
  ASSERT_FALSE(path.empty());
  const std::string hex = Fixture("pic16f877a-inhx32.hex");
  for (const char* verb : {"program", "verify"}) {
    const auto run = sims.Cli({verb, hex, "--device", "PIC16F877A", "--port", "USB1"}, path);
    EXPECT_EQ(run.exitCode, 0) << verb << "\n" << run.err;
  }
  sims.Sim(0).Stop();
  EXPECT_NE(sims.Sim(0).Stderr().find("reports received"), std::string::npos);
}

TEST(UsbCli, LinksAreNumberedAndForeignDevicesLeftOut) {
  UsbSims sims;
  const std::string foreign = sims.Add({"--type", "241", "--product-id", "3"});
  const std::string first = sims.Add({"--type", "241", "--device", "PIC16F84A"});
  const std::string second =
      sims.Add({"--type", "241", "--device", "PIC16F877A", "--product-id", "2"});
  ASSERT_FALSE(foreign.empty() || first.empty() || second.empty());
  const std::string paths = foreign + ":" + first + ":" + second;

  // Product ID 1 is opened before 2: the first programmer is USB1, the R7 (product ID 2) USB2.
  auto run = sims.Cli({"info", "--device", "PIC16F84A", "--port", "USB1"}, paths);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Orvane USB Programmer"), std::string::npos) << run.out;
  run = sims.Cli({"info", "--device", "PIC16F877A", "--port", "USB2"}, paths);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Orvane R7 Programmer"), std::string::npos) << run.out;
  // The voltage block comes over USB: the R7 programmer measures both supplies.
  run = sims.Cli({"voltages", "--device", "PIC16F877A", "--port", "USB2"}, paths);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Measured Vdd: "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("NA"), std::string::npos) << run.out;
  // The product ID 3 device is no programmer: there is no USB3.
  run = sims.Cli({"info", "--port", "USB3"}, paths);
  EXPECT_EQ(run.exitCode, 3);  // programmer or port
  EXPECT_NE(run.err.find("Unable to communicate.  Check USB cable."), std::string::npos) << run.err;
}

TEST(UsbCli, AReportLostMidBlockFailsTheCommand) {
  UsbSims sims;
  // Replies 1-3 identify the programmer and set it up; the 20th is in the middle of programming.
  const std::string path =
      sims.Add({"--type", "241", "--device", "PIC16F877A", "--lose-report", "20"});
  ASSERT_FALSE(path.empty());
  const auto run = sims.Cli(
      {"program", Fixture("pic16f877a-inhx32.hex"), "--device", "PIC16F877A", "--port", "USB1"},
      path);
  EXPECT_EQ(run.exitCode, 3);  // programmer or port
  EXPECT_NE(run.err.find("Error: Lost communication with programmer."), std::string::npos)
      << run.err;
}

TEST(UsbCli, UsbBootLoaderTakesTheSameVerbs) {
  UsbSims sims;
  const std::string path =
      sims.Add({"--type", "239", "--device", "PIC18F4550", "--loader-start", "0x800"});
  ASSERT_FALSE(path.empty());
  TempDir scratch;
  const std::string image = (scratch.Path() / "app.hex").string();
  {
    std::ofstream out(image);
    out << WordsHex(0x800, {0x0E55, 0x6E81, 0xD7FF, 0x0012});
  }
  for (const char* verb : {"erase", "program", "verify"}) {
    std::vector<std::string> words{verb};
    if (std::string(verb) != "erase") words.push_back(image);
    words.insert(words.end(), {"--device", "PIC18F4550", "--port", "USB1"});
    const auto run = sims.Cli(words, path);
    EXPECT_EQ(run.exitCode, 0) << verb << "\n" << run.err;
  }
  const auto info = sims.Cli({"info", "--device", "PIC18F4550", "--port", "USB1"}, path);
  EXPECT_NE(info.out.find("Orvane USB Loader"), std::string::npos) << info.out << info.err;
  EXPECT_NE(info.out.find("User code status: OK"), std::string::npos) << info.out;
}

TEST(UsbCli, FirmwareUpdateFailedHalfWayIsFinishedByTheNextOne) {
  UsbSims sims;
  const std::string path =
      sims.Add({"--type", "241", "--firmware-device", "PIC18F2550", "--lose-report", "700"});
  ASSERT_FALSE(path.empty());
  const std::string file = kFirmwareDir + "/kvup58.hex";
  auto run = sims.Cli({"firmware-update", file, "--port", "USB1", "--yes"}, path);
  EXPECT_EQ(run.exitCode, 3);  // programmer or port
  EXPECT_NE(run.err.find("Error: Update failed.  Please try again."), std::string::npos) << run.err;

  run = sims.Cli({"info", "--port", "USB1"}, path);
  EXPECT_EQ(run.exitCode, 3);  // programmer or port
  EXPECT_NE(run.err.find("Orvane Programmer firmware invalid."), std::string::npos) << run.err;

  run = sims.Cli({"firmware-update", file, "--port", "USB1", "--yes"}, path);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Information: Update complete."), std::string::npos) << run.err;
  run = sims.Cli({"info", "--port", "USB1"}, path);
  EXPECT_EQ(run.exitCode, 0) << run.err;

  // Without --yes nothing is touched.
  run = sims.Cli({"firmware-update", file, "--port", "USB1"}, path);
  EXPECT_EQ(run.exitCode, 2);  // usage: not confirmed
  EXPECT_EQ(run.err.find("Update complete."), std::string::npos);
}

TEST(SerialBootLoader, TargetLoaderOnACom1TakesTheSameVerbs) {
  TempDir scratch;
  const std::string link = (scratch.Path() / "com1").string();
  LinkedSim sim(link, (scratch.Path() / "dump.hex").string());
  // A loader in a PIC16F877A: its type is the device ID over 16.
  ASSERT_TRUE(sim.Start("PIC16F877A", {"--type", "0xE2", "--loader-start", "0x1F00"}));
  MapOnlyCom1(link);
  const std::string hex = Fixture("pic16f877a-inhx32.hex");
  // A loader writes neither user ID nor configuration: only code and data can compare equal.
  for (const char* verb : {"program", "verify"}) {
    const auto run = RunProcess({BinPath("korvia-cli"), verb, hex, "--device", "PIC16F877A",
                                 "--port", "COM1", "--verify-regions", "code,data"},
                                {}, 120000);
    EXPECT_EQ(run.exitCode, 0) << verb << "\n" << run.err;
    // Go after programming ('g') goes out on the port opened again for it, not on a closed one.
    EXPECT_EQ(run.err.find("Error"), std::string::npos) << verb << "\n" << run.err;
  }
}

// ---- a real virtual HID device ----

class UhidProgrammer {
 public:
  // Opens /dev/uhid; `why` says what stands in the way when it cannot.
  bool Open(std::string& why) {
    fd_ = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
      why = std::string("/dev/uhid cannot be opened here: ") + std::strerror(errno);
      return false;
    }
    static const uint8_t kDescriptor[] = {
        0x06, 0x00, 0xFF,                          // usage page 0xFF00
        0x09, 0x01,                                // usage 1
        0xA1, 0x01,                                // collection (application)
        0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  // bytes 0-255
        0x95, 0x40, 0x09, 0x01, 0x81, 0x02,        // 64 input bytes, usage 1
        0x95, 0x40, 0x09, 0x02, 0x91, 0x02,        // 64 output bytes, usage 2
        0xC0};
    uhid_event event{};
    event.type = UHID_CREATE2;
    std::strcpy(reinterpret_cast<char*>(event.u.create2.name), "korvia test programmer");
    event.u.create2.rd_size = sizeof kDescriptor;
    event.u.create2.bus = BUS_USB;
    event.u.create2.vendor = ProgrammerVendorID();
    event.u.create2.product = 1;
    std::memcpy(event.u.create2.rd_data, kDescriptor, sizeof kDescriptor);
    if (write(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
      why = std::string("/dev/uhid refused the device: ") + std::strerror(errno);
      return false;
    }
    serving_ = std::thread([this] { Serve(); });
    return true;
  }
  ~UhidProgrammer() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    if (fd_ >= 0) {
      uhid_event event{};
      event.type = UHID_DESTROY;
      if (write(fd_, &event, sizeof event) < 0) {
      }
      close(fd_);
    }
  }

 private:
  void Serve() {
    sim::SimChip chip(LibraryDevice("PIC16F84A"));
    sim::SimSettings settings;
    settings.programmerType = kUsbProgrammer;
    sim::ProgrammerSimulator programmer(chip, settings);
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      uhid_event event{};
      if (read(fd_, &event, sizeof event) <= 0 || event.type != UHID_OUTPUT) continue;
      const uint8_t* data = event.u.output.data;
      std::size_t size = event.u.output.size;
      if (size == kHidReportSize + 1) {  // a leading report ID 0
        ++data;
        --size;
      }
      if (size == 0) continue;
      std::vector<uint8_t> reply;
      programmer.Receive(std::span(data + 1, std::min<std::size_t>(data[0], size - 1)), reply);
      if (reply.empty()) continue;
      uhid_event input{};
      input.type = UHID_INPUT2;
      input.u.input2.size = kHidReportSize;
      std::memcpy(input.u.input2.data, reply.data(), std::min(reply.size(), kHidReportSize));
      if (write(fd_, &input, sizeof input) < 0) break;
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

TEST(UsbCli, RealHidDeviceThroughHidapi) {
  UhidProgrammer device;
  std::string why;
  if (!device.Open(why)) GTEST_SKIP() << why;
  // Give udev a moment to make the hidraw node.
  ProcessResult run;
  for (int attempt = 0; attempt < 20; ++attempt) {
    run = RunProcess({BinPath("korvia-cli"), "info", "--device", "PIC16F84A", "--port", "USB1"},
                     {"KORVIA_USB_SIM="}, 30000);
    if (run.exitCode == 0) break;
    usleep(100000);
  }
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Orvane USB Programmer"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace korvia::testing
