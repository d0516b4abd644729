// The ordinal lookup every port-I/O library exports, shared by the ppdev library and the
// simulator's: the six entry points by the ordinals the program asks for.
#pragma once

#include "portio/korvia_portio.h"

namespace korvia::portio {

struct Entries {
  KorviaPortioOpenDriverFn openDriver;
  KorviaPortioCloseDriverFn closeDriver;
  KorviaPortioOpenPortFn openPort;
  KorviaPortioClosePortFn closePort;
  KorviaPortioReadRegisterFn readRegister;
  KorviaPortioWriteRegisterFn writeRegister;
};

// The entry point of an ordinal, or null for an ordinal the library does not serve.
inline KorviaPortioEntry LookUpOrdinal(const Entries& entries, int ordinal) {
  switch (ordinal) {
    case KORVIA_PORTIO_OPEN_DRIVER:
      return reinterpret_cast<KorviaPortioEntry>(entries.openDriver);
    case KORVIA_PORTIO_CLOSE_DRIVER:
      return reinterpret_cast<KorviaPortioEntry>(entries.closeDriver);
    case KORVIA_PORTIO_OPEN_PORT:
      return reinterpret_cast<KorviaPortioEntry>(entries.openPort);
    case KORVIA_PORTIO_CLOSE_PORT:
      return reinterpret_cast<KorviaPortioEntry>(entries.closePort);
    case KORVIA_PORTIO_READ_REGISTER:
      return reinterpret_cast<KorviaPortioEntry>(entries.readRegister);
    case KORVIA_PORTIO_WRITE_REGISTER:
      return reinterpret_cast<KorviaPortioEntry>(entries.writeRegister);
    default:
      return nullptr;
  }
}

}  // namespace korvia::portio
