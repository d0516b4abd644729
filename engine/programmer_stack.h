// Everything behind the Program menu for one front end: the serial transport, the programmer
// command layer, the programmer engine, the parallel-port engine on the port link's lines and the
// entry point, wired into the context.
#pragma once

#include "app/app_context.h"
#include "engine/engine_entry.h"
#include "engine/parallel/parallel_engine.h"
#include "engine/protocol/programmer_engine.h"
#include "engine/protocol/programmer_protocol.h"
#include "engine/protocol/serial_transport.h"

namespace korvia {

struct ProgrammerStack {
  ProgrammerStack(AppContext& ctx, PortLink& link)
      : transport(ctx),
        protocol(ctx, transport, nullptr),
        programmer(ctx, protocol),
        lines(link),
        parallel(ctx, lines, clock),
        entry(ctx, programmer, &parallel) {
    ctx.engine = &entry;
  }
  ProgrammerStack(const ProgrammerStack&) = delete;
  ProgrammerStack& operator=(const ProgrammerStack&) = delete;

  SerialTransport transport;
  ProgrammerProtocol protocol;
  ProgrammerEngine programmer;
  PortLinkLines lines;
  SteadyIcspClock clock;
  ParallelEngine parallel;
  EngineEntry entry;
};

}  // namespace korvia
