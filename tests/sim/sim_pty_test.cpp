// korvia-sim as a program: on a real pseudo-terminal, with its options.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/sim/sim_fixtures.h"
#include "tests/sim/sim_process.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {
namespace {

// The program's end of the simulator's line, raw.
class Line {
 public:
  explicit Line(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings;
    if (fd_ >= 0 && tcgetattr(fd_, &settings) == 0) {
      cfmakeraw(&settings);
      tcsetattr(fd_, TCSANOW, &settings);
    }
  }
  ~Line() {
    if (fd_ >= 0) close(fd_);
  }
  bool Open() const { return fd_ >= 0; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads `count` bytes, waiting up to `ms` for each (long enough for a loaded machine: an
  // answer that comes returns at once).
  std::string Receive(std::size_t count, int ms = 20000) {
    std::string got;
    while (got.size() < count) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, ms) <= 0 || (ready.revents & POLLIN) == 0) break;
      char c;
      if (read(fd_, &c, 1) != 1) break;
      got += c;
    }
    return got;
  }
  // True when the line reports a hang-up within `ms`; bytes still arriving are dropped.
  bool HungUp(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      if (ready.revents & POLLHUP) return true;
      char c;
      if (read(fd_, &c, 1) < 0) return false;
    }
    return false;
  }

 private:
  int fd_ = -1;
};

class SimProgramTest : public ::testing::Test {
 protected:
  SimProgramTest() { device_ = dir_.Write("MID.qdf", kMidrangeDevice).string(); }
  TempDir dir_;
  std::string device_;
};

TEST_F(SimProgramTest, ServesTheProtocolAndReportsAndDumpsAtExit) {
  const std::string dump = (dir_.Path() / "memory.hex").string();
  SimProcess sim({"--device", device_, "--stats", "--dump", dump, "--type", "241"});
  ASSERT_TRUE(sim.Started());
  EXPECT_EQ(sim.Path().rfind("/dev/pts/", 0), 0u) << sim.Path();
  Line line(sim.Path());
  ASSERT_TRUE(line.Open());
  line.Send("*");
  EXPECT_EQ(line.Receive(1), "n");
  line.Send(std::string("a\x00\x00\xFF", 4) + "r\x02");
  EXPECT_EQ(line.Receive(3), std::string("\x00\x58\xF1", 3));

  EXPECT_EQ(sim.Stop(), 0);
  const std::string err = sim.Stderr();
  EXPECT_NE(err.find("7 bytes received"), std::string::npos) << err;
  EXPECT_NE(err.find("* 1, a 1, r 1"), std::string::npos) << err;
  std::ifstream in(dump);
  std::stringstream hex;
  hex << in.rdbuf();
  EXPECT_EQ(hex.str().rfind(":00000001FF\n"), hex.str().size() - 12) << hex.str().substr(0, 80);
  EXPECT_NE(hex.str().find(":10000000FF3FFF3F"), std::string::npos);
}

TEST_F(SimProgramTest, PacesBytesAtTheBaudRateAsked) {
  SimProcess sim({"--device", device_, "--pace=1200"});
  ASSERT_TRUE(sim.Started());
  Line line(sim.Path());
  const auto start = std::chrono::steady_clock::now();
  line.Send(std::string("a\x00\x00\xFF", 4));
  EXPECT_EQ(line.Receive(1), std::string(1, '\0'));
  // Four bytes in and one out at 1200 baud, 8N1: at least 5 x 8.33 ms on the line.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(41));
}

TEST_F(SimProgramTest, EveryTurnaroundTakesTheLatencyAsked) {
  for (const bool paced : {false, true}) {
    std::vector<std::string> args{"--device", device_, "--turnaround-us", "40000"};
    if (paced) args.push_back("--pace");
    SimProcess sim(args);
    ASSERT_TRUE(sim.Started());
    Line line(sim.Path());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
      line.Send("*");
      EXPECT_EQ(line.Receive(1), "n");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120))
        << (paced ? "paced" : "unpaced");
  }
}

TEST_F(SimProgramTest, FaultsSilenceAndHangUp) {
  {
    SimProcess sim({"--device", device_, "--silent"});
    ASSERT_TRUE(sim.Started());
    Line line(sim.Path());
    line.Send("*");
    EXPECT_EQ(line.Receive(1, 300), "");
  }
  {
    // Hangs up right after the sixth byte: 'x' is still read, its answer lost with the line.
    SimProcess sim({"--device", device_, "--hangup-after", "6"});
    ASSERT_TRUE(sim.Started());
    Line line(sim.Path());
    line.Send("*");
    EXPECT_EQ(line.Receive(1), "n");
    line.Send(std::string("a\x00\x00\xFF", 4));
    EXPECT_EQ(line.Receive(1), std::string(1, '\0'));
    line.Send("x");
    EXPECT_TRUE(line.HungUp(20000));
    EXPECT_EQ(sim.Wait(), 0);
  }
}

TEST_F(SimProgramTest, RefusesBadArgumentsAndMissingDevices) {
  const ProcessResult bad = RunProcess({BinPath("korvia-sim"), "--type", "nine"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("bad value for --type: nine"), std::string::npos) << bad.err;
  const ProcessResult missing =
      RunProcess({BinPath("korvia-sim"), "--device", "NOPE", "--device-dir", dir_.Dir()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("NOPE.qdf"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");
}

}  // namespace
}  // namespace korvia::testing
