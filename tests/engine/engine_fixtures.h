// The programmer engine against an in-process simulator: a transport that hands every command
// straight to a ProgrammerSimulator (recording both directions, with faults on request), a host
// whose window events can press Cancel, a bench that wires them up, and a readable form of the
// command log.
#pragma once

#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/messages.h"
#include "engine/protocol/programmer_engine.h"
#include "engine/protocol/programmer_protocol.h"
#include "engine/protocol/programmer_transport.h"
#include "sim/programmer_sim.h"
#include "sim/sim_chip.h"
#include "tests/sim/sim_fixtures.h"
#include "tests/support/scripted_host.h"

namespace korvia::testing {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// A host whose event processing can act at a chosen moment, as a click on Cancel would.
class EventHost : public ScriptedHost {
 public:
  void ProcessMessages() override {
    ScriptedHost::ProcessMessages();
    if (onEvents) onEvents(processed);
  }
  std::function<void(int processedSoFar)> onEvents;
};

// The transport of a programmer that answers at once: each SendBytes is one command, handed to
// the simulator; its answer waits to be received. Nothing waits, so a missing byte is lost at
// once, reported as the serial transport reports it.
class SimTransport : public ProgrammerTransport {
 public:
  SimTransport(AppContext& ctx, sim::ProgrammerSimulator& sim) : ctx_(ctx), sim_(sim) {}

  bool Attention() override {
    lostReported_ = false;
    pending_.clear();
    const uint8_t attention = kCmdAttention;
    if (!SendBytes(std::span(&attention, 1))) return false;
    // No answer: the user gave up in the connection window.
    const bool answered = !pending_.empty() && pending_.back() == kAttentionReply;
    pending_.clear();
    return answered;
  }

  bool SendBytes(std::span<const uint8_t> bytes) override {
    commands.emplace_back(bytes.begin(), bytes.end());
    if (onSend) onSend(commands.back());
    if (silentAfterCommands >= 0 && static_cast<int>(commands.size()) > silentAfterCommands) {
      return true;  // the programmer has gone quiet
    }
    Bytes reply;
    sim_.Receive(bytes, reply);
    if (tamper) tamper(commands.back(), reply);
    received.insert(received.end(), reply.begin(), reply.end());
    pending_.insert(pending_.end(), reply.begin(), reply.end());
    return true;
  }

  int ReceiveByte() override {
    if (pending_.empty()) {
      if (!lostReported_) ShowError(ctx_, "Lost communication with programmer.");
      lostReported_ = true;
      return -1;
    }
    const int byte = pending_.front();
    pending_.pop_front();
    return byte;
  }

  bool ReceiveBytes(std::span<uint8_t> bytes) override {
    for (uint8_t& byte : bytes) {
      const int value = ReceiveByte();
      if (value < 0) return false;
      byte = static_cast<uint8_t>(value);
    }
    return true;
  }

  int ProductId() const override { return productId; }

  std::vector<Bytes> commands;  // everything sent, one entry per command
  Bytes received;               // everything the programmer answered
  int productId = 0;
  int silentAfterCommands = -1;  // commands answered before the programmer falls silent
  std::function<void(const Bytes& command)> onSend;
  // May change the programmer's answer to a command before the program sees it.
  std::function<void(const Bytes& command, Bytes& reply)> tamper;

 private:
  AppContext& ctx_;
  sim::ProgrammerSimulator& sim_;
  std::deque<uint8_t> pending_;
  bool lostReported_ = false;
};

// A description from the shipped device library.
inline DeviceRecord LibraryDevice(const std::string& name) {
  std::ifstream in(std::string(KORVIA_TEST_SOURCE_DIR) + "/devices/" + name + ".qdf");
  std::stringstream text;
  text << in.rdbuf();
  return ParseDevice(text.str());
}

inline std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// The command log in a form a test can compare: "S CODE" / "I DID" for a setup block and its
// 'p' (the idle form with I; "/mask" when the mask is not the region's own), "a 2007", "w 3FFF"
// with one value per word, "r 2" and "b 128" with their count byte, "e", "x", "*".
inline Lines Describe(const std::vector<Bytes>& commands, const DeviceRecord& device) {
  const std::size_t wordBytes = device.CoreType >= 24 ? 3 : 2;
  Lines lines;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Bytes& c = commands[i];
    if (c.empty()) continue;
    switch (c[0]) {
      case kCmdAddress: {
        if (c.size() < 4) break;
        const uint32_t address = c[1] | (c[2] << 8) | (c[3] << 16);
        const bool setup = address == static_cast<uint32_t>(kSetupAddress) &&
                           i + 2 < commands.size() && commands[i + 1].size() == 18 &&
                           commands[i + 1][0] == kCmdWrite && commands[i + 2][0] == kCmdStart;
        if (!setup) {
          lines.push_back("a " + Hex(address));
          continue;
        }
        const Bytes& block = commands[i + 1];
        const auto type = static_cast<RegionType>(block[2 + 8]);
        std::string line = (block[2 + 6] & 0x80) != 0 ? "I " : "S ";
        line += RegionTypeName(type);
        const uint32_t mask = block[2] | (block[3] << 8);
        int region = 0;
        if (FindRegion(device, region, type) &&
            mask != (static_cast<uint32_t>(device.Regions[region].Mask) & 0xFFFF)) {
          line += "/" + Hex(mask);
        }
        lines.push_back(line);
        i += 2;
        continue;
      }
      case kCmdWrite: {
        std::string line = "w";
        for (std::size_t at = 2; at + wordBytes <= c.size(); at += wordBytes) {
          uint32_t word = 0;
          for (std::size_t b = 0; b < wordBytes; ++b) word |= uint32_t{c[at + b]} << (8 * b);
          line += " " + Hex(word);
        }
        lines.push_back(line);
        continue;
      }
      case kCmdRead:
      case kCmdBlankCheck:
        lines.push_back(std::string(1, static_cast<char>(c[0])) + " " +
                        std::to_string(c.size() > 1 ? c[1] : 0));
        continue;
      default:
        lines.push_back(std::string(1, static_cast<char>(c[0])));
        continue;
    }
  }
  return lines;
}

// The engine, its command layer and an in-process programmer holding a chip of the device.
class Bench {
 public:
  explicit Bench(const std::string& deviceText, sim::SimSettings settings = {})
      : chip(ParseDevice(deviceText)),
        sim(chip, settings),
        transport(ctx, sim),
        protocol(ctx, transport, nullptr),
        engine(ctx, protocol) {
    ctx.selected.device = chip.Device();
    ctx.programmer.PortValue = 8;  // COM1
  }

  Lines Log() const { return Describe(transport.commands, ctx.selected.device); }
  void ClearLog() { transport.commands.clear(); }

  sim::ChipRegion& Region(RegionType type) { return *chip.OfType(type); }
  uint32_t& Word(RegionType type, int32_t index) {
    return Region(type).words[static_cast<std::size_t>(index)];
  }
  const RegionRecord& Record(RegionType type) {
    int index = 0;
    FindRegion(ctx.selected.device, index, type);
    return ctx.selected.device.Regions[static_cast<std::size_t>(index)];
  }

  EventHost host;
  AppContext ctx{host};
  sim::SimChip chip;
  sim::ProgrammerSimulator sim;
  SimTransport transport;
  ProgrammerProtocol protocol;
  ProgrammerEngine engine;
};

}  // namespace korvia::testing
