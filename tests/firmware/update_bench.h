// A programmer on COM1 whose own chip the in-process simulator holds, with the engines wired as
// the program wires them, for the firmware update's tests.
#pragma once

#include <string>

#include "app/firmware_update.h"
#include "device/device_file.h"
#include "engine/engine_entry.h"
#include "engine/protocol/boot_loader.h"
#include "tests/app/fakes.h"
#include "tests/engine/engine_fixtures.h"

namespace korvia::testing {

// A programmer of `type` on COM1 whose own chip is `chip`; PIC16F84A selected.
template <typename HostType>
struct UpdateBench {
  UpdateBench(int type, const std::string& chip)
      : target(LibraryDevice("PIC16F84A")),
        firmware(LibraryDevice(chip)),
        sim(target, Settings(type), &firmware),
        transport(ctx, sim),
        protocol(ctx, transport, nullptr),
        loader(ctx, protocol),
        engine(ctx, protocol),
        entry(ctx, engine),
        links(ctx) {
    protocol.SetLoaderConnect([this] { return loader.BeginCommand(); });
    engine.SetLoader(loader);
    ctx.engine = &entry;
    ctx.links = &links;
    ctx.ProgramDirectory = std::string(KORVIA_TEST_BIN_DIR) + "/";
    ctx.programmer.AutoPort = false;
    ctx.programmer.PortValue = 8;
    ctx.selected.deviceBoxText = "PIC16F84A";
    OpenDeviceFile(ctx, false);
  }

  static sim::SimSettings Settings(int type) {
    sim::SimSettings settings;
    settings.programmerType = type;
    settings.loaderStart = 0x3000;
    return settings;
  }

  bool Update() { return UpdateProgrammerFirmware(ctx, protocol, loader); }
  std::vector<std::string> Texts(MessageKind kind) const {
    std::vector<std::string> texts;
    for (const auto& m : host.messages) {
      if (m.kind == kind) texts.push_back(m.text);
    }
    return texts;
  }
  uint32_t FirmwareWord(int32_t index) {
    return firmware.OfType(RegionType::CODE)->words[static_cast<std::size_t>(index)];
  }
  bool LoaderCommandSent() const {
    for (const Bytes& c : transport.commands) {
      if (!c.empty() && c[0] == kCmdEnterLoader) return true;
    }
    return false;
  }

  HostType host;
  AppContext ctx{host};
  sim::SimChip target;
  sim::SimChip firmware;
  sim::ProgrammerSimulator sim;
  SimTransport transport;
  ProgrammerProtocol protocol;
  BootLoader loader;
  ProgrammerEngine engine;
  EngineEntry entry;
  FakeLinks links;
};

}  // namespace korvia::testing
