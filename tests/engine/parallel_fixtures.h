// The parallel-port engine on recorded lines: every data-register write and status read is kept
// in order, data in comes from a script, and the clock is virtual (it moves only when read or
// slept on), so holds are checked exactly and no test waits.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "device/device_file.h"
#include "engine/parallel/parallel_engine.h"
#include "tests/support/paths.h"
#include "tests/support/scripted_host.h"

namespace korvia::testing {

struct LineEvent {
  bool read = false;
  uint8_t value = 0;  // the byte written, or the status returned
  int64_t atNs = 0;   // the virtual time of the event
};

class VirtualClock : public IcspClock {
 public:
  int64_t Nanoseconds() override { return now += readStep; }
  void Sleep(int64_t ns) override {
    sleeps.push_back(ns);
    now += ns;
  }
  int64_t now = 1'000'000;
  int64_t readStep = 100;  // every read of the clock costs this much
  std::vector<int64_t> sleeps;
};

// A clock that never moves, as on a machine whose timer is broken.
class StuckClock : public IcspClock {
 public:
  int64_t Nanoseconds() override {
    ++reads;
    return 42;
  }
  void Sleep(int64_t) override {}
  int64_t reads = 0;
};

class TraceLines : public ParallelLines {
 public:
  explicit TraceLines(VirtualClock& clock) : clock_(clock) {}
  void WriteData(uint8_t value) override { events.push_back({false, value, clock_.now}); }
  uint8_t ReadStatus() override {
    int bit = floating;
    if (!dataIn.empty()) {
      bit = dataIn.front();
      dataIn.pop_front();
    } else if (answer) {
      bit = answer();
    }
    const auto status = static_cast<uint8_t>(bit != 0 ? 0x40 : 0x00);
    events.push_back({true, status, clock_.now});
    return status;
  }

  // Queues the bits of a value, least significant first, as the target would drive them.
  void Drive(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) dataIn.push_back(static_cast<int>((value >> i) & 1));
  }

  std::vector<LineEvent> events;
  std::deque<int> dataIn;
  std::function<int()> answer;  // data in once the queue is empty
  int floating = 1;             // data in with nothing queued and no answer

 private:
  VirtualClock& clock_;
};

// The data bit on every rising clock edge of the writes from `from` on, and the status bit of
// every read, in order: what a chip on the lines would see and send.
struct Clocked {
  std::vector<int> bits;  // data out, one per rising clock edge
  std::vector<int> ins;   // data in, one per read
};

inline Clocked ClockedBits(const std::vector<LineEvent>& events, std::size_t from = 0) {
  Clocked out;
  int clock = 0;
  for (std::size_t i = from; i < events.size(); ++i) {
    const LineEvent& e = events[i];
    if (e.read) {
      out.ins.push_back((e.value & 0x40) != 0);
      continue;
    }
    const int now = (e.value >> 1) & 1;
    if (now == 1 && clock == 0) out.bits.push_back(e.value & 1);
    clock = now;
  }
  return out;
}

inline uint32_t BitsValue(const std::vector<int>& bits, std::size_t from, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count && from + i < bits.size(); ++i) {
    value |= static_cast<uint32_t>(bits[from + static_cast<std::size_t>(i)]) << i;
  }
  return value;
}

inline std::string Hex4(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// Every clock pulse of a trace: whether the target was read during it, the data bit, and how long
// the clock stayed high.
struct Pulse {
  bool in = false;
  int bit = 0;
  int64_t highNs = 0;
  int64_t atNs = 0;  // when the clock rose
};

inline std::vector<Pulse> Pulses(const std::vector<LineEvent>& events, std::size_t from = 0) {
  std::vector<Pulse> pulses;
  int clock = 0;
  int64_t rose = 0;
  for (std::size_t i = from; i < events.size(); ++i) {
    const LineEvent& e = events[i];
    if (e.read) {
      if (clock == 1 && !pulses.empty()) {
        pulses.back().in = true;
        pulses.back().bit = (e.value & 0x40) != 0;
      }
      continue;
    }
    const int now = (e.value >> 1) & 1;
    if (now == 1 && clock == 0) {
      pulses.push_back({false, e.value & 1, 0, e.atNs});
      rose = e.atNs;
    } else if (now == 0 && clock == 1 && !pulses.empty()) {
      pulses.back().highNs = e.atNs - rose;
    }
    clock = now;
  }
  return pulses;
}

// Reads the pulses as the 14-bit mid-range command set (6-bit commands, 16-bit data frames with
// start and stop bits): "load-config 3FFF", "load 1234", "load-data 00AB", "read 1234",
// "read-data 00AB", "inc", "begin-erase-prog", "begin-prog", "end-prog", "bulk-prog",
// "bulk-data", "chip-erase", "row-erase", or "cmd N".
inline std::vector<std::string> MidRangeCommands(const std::vector<Pulse>& pulses) {
  std::vector<std::string> out;
  std::size_t i = 0;
  auto take = [&](int count) {
    uint32_t v = 0;
    for (int b = 0; b < count && i < pulses.size(); ++b, ++i) {
      v |= static_cast<uint32_t>(pulses[i].bit) << b;
    }
    return v;
  };
  while (i + 6 <= pulses.size()) {
    const uint32_t cmd = take(6);
    auto data = [&] { return Hex4((take(16) >> 1) & 0x3FFF); };
    switch (cmd) {
      case 0:
        out.push_back("load-config " + data());
        break;
      case 2:
        out.push_back("load " + data());
        break;
      case 3:
        out.push_back("load-data " + data());
        break;
      case 4:
        out.push_back("read " + data());
        break;
      case 5:
        out.push_back("read-data " + data());
        break;
      case 6:
        out.push_back("inc");
        break;
      case 8:
        out.push_back("begin-erase-prog");
        break;
      case 9:
        out.push_back("bulk-prog");
        break;
      case 11:
        out.push_back("bulk-data");
        break;
      case 17:
        out.push_back("row-erase");
        break;
      case 23:
        out.push_back("end-prog");
        break;
      case 24:
        out.push_back("begin-prog");
        break;
      case 31:
        out.push_back("chip-erase");
        break;
      default:
        out.push_back("cmd " + std::to_string(cmd));
        break;
    }
  }
  return out;
}

// Reads the pulses as the PIC18 4-bit command set: "i 0E20" (core instruction), "tw 1234"
// (1100 table write), "tw+2 1234" (1101), "twp 1234" (1111, start programming), "tr+ 5A"
// (1001 table read, post-increment), "tr 5A" (1000), "tablat 5A" (0010); a NOP whose fourth
// clock was held shows it as "i 0000 held=Nus".
inline std::vector<std::string> Pic18Commands(const std::vector<Pulse>& pulses) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i + 4 <= pulses.size()) {
    uint32_t cmd = 0;
    for (int b = 0; b < 4; ++b) cmd |= static_cast<uint32_t>(pulses[i + b].bit) << b;
    const int64_t held = pulses[i + 3].highNs;
    i += 4;
    uint32_t operand = 0;
    for (int b = 0; b < 16 && i < pulses.size(); ++b, ++i) {
      operand |= static_cast<uint32_t>(pulses[i].bit) << b;
    }
    std::string text;
    switch (cmd) {
      case 0:
        text = "i " + Hex4(operand);
        break;
      case 2:
        text = "tablat " + Hex4(operand >> 8).substr(2);
        break;
      case 8:
        text = "tr " + Hex4(operand >> 8).substr(2);
        break;
      case 9:
        text = "tr+ " + Hex4(operand >> 8).substr(2);
        break;
      case 12:
        text = "tw " + Hex4(operand);
        break;
      case 13:
        text = "tw+2 " + Hex4(operand);
        break;
      case 15:
        text = "twp " + Hex4(operand);
        break;
      default:
        text = "cmd " + std::to_string(cmd) + " " + Hex4(operand);
        break;
    }
    if (held >= 50'000) text += " held=" + std::to_string(held / 1000) + "us";
    out.push_back(text);
  }
  return out;
}

// One engine on recorded lines with a device from the program directory.
struct LineBench {
  LineBench() : lines(clock), engine(ctx, lines, clock) {
    ctx.ProgramDirectory = BinDir() + "/";
    ctx.selected.deviceBoxText = "PIC16F84A";
  }
  bool Load(const std::string& name) {
    ctx.selected.deviceBoxText = name;
    return OpenDeviceFile(ctx, true);
  }
  void Select(RegionType type) { FindRegion(ctx.selected.device, ctx.selected.CurrentRegion, type); }
  Icsp& icsp() { return engine.Primitives(); }

  ScriptedHost host;
  AppContext ctx{host};
  VirtualClock clock;
  TraceLines lines;
  ParallelEngine engine;
};

}  // namespace korvia::testing
