#include "link/serial_ports.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/sim/sim_process.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {
namespace {

class SerialPortsTest : public ::testing::Test {
 protected:
  SerialPortsTest() {
    std::filesystem::create_directories(dir_.Path() / "dev");
    std::filesystem::create_directories(dir_.Path() / "sys");
  }
  void Device(const std::string& name) { dir_.Write("dev/" + name, ""); }
  void Sys(const std::string& name, const std::string& file, const std::string& value) {
    std::filesystem::create_directories(dir_.Path() / "sys" / name);
    dir_.Write("sys/" + name + "/" + file, value + "\n");
  }
  std::vector<std::string> Scan() {
    std::vector<std::string> names;
    for (const std::string& path :
         ScanSerialDevices((dir_.Path() / "dev").string(), (dir_.Path() / "sys").string())) {
      names.push_back(std::filesystem::path(path).filename().string());
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(SerialPortsTest, UsbAdaptersComeFirstEachFamilyInNumericOrder) {
  for (const char* name : {"ttyS1", "ttyACM0", "ttyUSB10", "ttyS0", "ttyUSB2", "ttyUSB0", "tty0",
                           "ttyUSBx", "ttyS", "ttyAMA0"}) {
    Device(name);
  }
  EXPECT_EQ(Scan(), (std::vector<std::string>{"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0",
                                              "ttyS1"}));
}

TEST_F(SerialPortsTest, LeavesOutPortsWithoutAUartAndTheSystemConsole) {
  for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyUSB0"}) Device(name);
  Sys("ttyS0", "type", "4");
  Sys("ttyS0", "console", "Y");
  Sys("ttyS1", "type", "0");
  Sys("ttyS2", "type", "4");
  Sys("ttyS2", "console", "N");
  Sys("ttyUSB0", "console", "Y");
  EXPECT_EQ(Scan(), (std::vector<std::string>{"ttyS2", "ttyS3"}));
}

TEST_F(SerialPortsTest, TheEnvironmentOverridesOnePortAndCanTurnTheScanOff) {
  ScopedEnv env;
  env.IsolateSerialPorts();
  env.Set("KORVIA_COM3", "/dev/pts/7");
  env.Set("KORVIA_COM32", "/dev/pts/9");
  EXPECT_EQ(SerialDevicePath(2), "/dev/pts/7");
  EXPECT_EQ(SerialDevicePath(31), "/dev/pts/9");
  EXPECT_EQ(SerialDevicePath(0), "");
  EXPECT_EQ(SerialDevicePath(32), "");
  EXPECT_EQ(SerialDevicePath(-1), "");

  // With the scan on, an overridden port keeps its device and the others take the scan's.
  env.Set("KORVIA_COM_SCAN", "1");
  const std::vector<std::string> scanned = ScanSerialDevices();
  EXPECT_EQ(SerialDevicePath(2), "/dev/pts/7");
  EXPECT_EQ(SerialDevicePath(0), scanned.empty() ? "" : scanned[0]);
}

}  // namespace
}  // namespace korvia::testing
