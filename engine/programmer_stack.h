// Everything behind the Program menu for one front end: the serial and USB transports, the
// programmer command layer, the boot-loader engine, the programmer engine, the parallel-port engine
// on the port link's lines and the entry point, wired into the context.
#pragma once

#include <memory>

#include "app/app_context.h"
#include "engine/engine_entry.h"
#include "engine/parallel/parallel_engine.h"
#include "engine/protocol/boot_loader.h"
#include "engine/protocol/programmer_engine.h"
#include "engine/protocol/programmer_protocol.h"
#include "engine/protocol/serial_transport.h"
#include "engine/protocol/usb_transport.h"

namespace korvia {

class UsbLinkList;

struct ProgrammerStack {
  // `usb` is the front end's list of USB links; without one, USB ports have no programmer.
  ProgrammerStack(AppContext& ctx, PortLink& link, UsbLinkList* usb = nullptr)
      : transport(ctx),
        loaderTransport(ctx, "Lost communication with target."),
        usbTransport(usb != nullptr ? std::make_unique<UsbTransport>(ctx, *usb) : nullptr),
        protocol(ctx, transport, usbTransport.get()),
        loaderWire(ctx, loaderTransport, usbTransport.get()),
        loader(ctx, loaderWire),
        programmer(ctx, protocol),
        lines(link),
        parallel(ctx, lines, clock),
        entry(ctx, programmer, &parallel) {
    protocol.SetLoaderConnect([this] { return loader.BeginCommand(); });
    programmer.SetLoader(loader);
    ctx.engine = &entry;
  }
  ProgrammerStack(const ProgrammerStack&) = delete;
  ProgrammerStack& operator=(const ProgrammerStack&) = delete;

  SerialTransport transport;
  SerialTransport loaderTransport;  // a boot loader's bytes: a lost one is a lost target
  std::unique_ptr<UsbTransport> usbTransport;
  ProgrammerProtocol protocol;
  ProgrammerProtocol loaderWire;
  BootLoader loader;
  ProgrammerEngine programmer;
  PortLinkLines lines;
  SteadyIcspClock clock;
  ParallelEngine parallel;
  EngineEntry entry;
};

}  // namespace korvia
