// Everything behind the Program menu for one front end: the serial transport, the programmer
// command layer, the programmer engine and the entry point, wired into the context.
#pragma once

#include "app/app_context.h"
#include "engine/engine_entry.h"
#include "engine/protocol/programmer_engine.h"
#include "engine/protocol/programmer_protocol.h"
#include "engine/protocol/serial_transport.h"

namespace korvia {

struct ProgrammerStack {
  explicit ProgrammerStack(AppContext& ctx)
      : transport(ctx),
        protocol(ctx, transport, nullptr),
        programmer(ctx, protocol),
        entry(ctx, programmer) {
    ctx.engine = &entry;
  }
  ProgrammerStack(const ProgrammerStack&) = delete;
  ProgrammerStack& operator=(const ProgrammerStack&) = delete;

  SerialTransport transport;
  ProgrammerProtocol protocol;
  ProgrammerEngine programmer;
  EngineEntry entry;
};

}  // namespace korvia
