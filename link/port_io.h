// The programmer port: the port-I/O library bound by ordinal, the parallel and serial links
// opened and closed per command, the two register primitives the parallel engine rests on, and
// automatic detection of the port a programmer answers on. Logic only: the library itself is
// reached through PortIoLibrary and the serial ports through SerialIo (ctx.serial).
#pragma once

#include <cstdint>
#include <string>

#include "app/link_layer.h"
#include "portio/korvia_portio.h"

namespace korvia {

struct AppContext;

// Codes of a failed library load: the library's own (0xFFFF00xx) and the system's.
inline constexpr uint32_t kPortLibraryNoMessage = 0xFFFF0000;
inline constexpr uint32_t kPortLibraryNoSuchPort = 0xFFFF0001;
inline constexpr uint32_t kPortLibraryOsUnsupported = 0xFFFF0030;
inline constexpr uint32_t kSystemFileNotFound = 2;
inline constexpr uint32_t kSystemLibraryNotFound = 1157;
// A load that failed for a reason with no code of its own (a damaged file, a missing
// dependency): the message is the system's text that comes with it.
inline constexpr uint32_t kPortLibraryLoadFailed = 0xFFFFFFFF;
// The whole result of an open_port that found the port held by another program (low byte 0).
inline constexpr uint32_t kPortLibraryPortBusy = KORVIA_PORTIO_PORT_BUSY;

struct PortLibraryError {
  uint32_t code = 0;
  std::string systemText;  // the system's own text, used for codes outside the table
};

// The message for a failed load; empty when the code asks for none.
std::string PortLibraryErrorText(const PortLibraryError& error);
// Shows that message as an error (nothing for a code that asks for none).
void ReportPortLibraryError(AppContext& ctx, const PortLibraryError& error);

// Parallel-port registers as the program numbers them, the idle pattern and the data-in line.
inline constexpr uint16_t kDataRegister = 0;
inline constexpr uint16_t kStatusRegister = 1;
inline constexpr uint8_t kIdlePattern = 0x1F;
inline constexpr uint8_t kDataInBit = 0x40;

// The port-I/O library: loaded by name from a directory, its six used entry points looked up by
// ordinal. An entry point the library lacks behaves as a failing call.
class PortIoLibrary {
 public:
  virtual ~PortIoLibrary() = default;

  // Loads the library from `directory` (ends in '/'); false with `error` set when it cannot.
  virtual bool Load(const std::string& directory, PortLibraryError& error) = 0;
  virtual void Unload() = 0;
  virtual bool IsLoaded() const = 0;

  virtual uintptr_t OpenDriver() = 0;                           // ordinal 3: 0 = failure
  virtual void CloseDriver(uintptr_t handle) = 0;               // ordinal 10
  virtual uint32_t OpenPort(int port, int mode) = 0;            // ordinal 4: low byte != 0 = ok
  virtual uint32_t ClosePort() = 0;                             // ordinal 1
  virtual void WriteRegister(uint16_t reg, uint8_t value) = 0;  // ordinal 12
  virtual void ReadRegister(uint16_t reg, uint8_t& value) = 0;  // ordinal 8

  // The library's own register write, which a loaded library sets so that each clock edge
  // calls it directly; null where writes must go through WriteRegister.
  KorviaPortioWriteRegisterFn DirectWrite() const { return directWrite_; }

 protected:
  KorviaPortioWriteRegisterFn directWrite_ = nullptr;
};

class PortLink final : public LinkLayer {
 public:
  PortLink(AppContext& ctx, PortIoLibrary& library);
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  bool LoadPortLibrary();
  void UnloadPortLibrary();
  // True at once when the driver is open or the port is not parallel.
  bool OpenDriver();
  void CloseDriver() override;
  bool DriverOpen() const { return driverOpen_; }

  bool OpenLink() override;
  bool CloseLink() override;
  bool LinkBusy() const override { return busy_; }
  std::string LinkDevice() const override { return busyDevice_; }

  // Register access with the invert rule: while InvertPortValue is set a data-register write
  // flips bits 0-4 and a status-register read flips bit 6. A data-register write of the value
  // the register already holds is not passed on.
  uint8_t ReadPortRegister(uint16_t reg);
  // Here in the header: the parallel engine calls it for every clock edge.
  void WritePortRegister(uint16_t reg, uint8_t value) {
    if (reg == kDataRegister) {
      if (invertPortValue_) value ^= kIdlePattern;
      // The lines already stand at this value: writing it again changes nothing on the wire
      // and costs a port access per clock bit whose data repeats the previous one.
      if (value == lastData_) return;
      lastData_ = value;
    }
    if (const auto write = library_.DirectWrite()) {
      write(reg, value);
      return;
    }
    library_.WriteRegister(reg, value);
  }

  // Presence tests on the open port. The parallel one accepts a programmer whose data-in line
  // is inverted, and remembers it: the engine then reads the target through the inversion.
  bool ParallelProgrammerPresent();
  bool DataInInverted() const { return dataInInverted_; }
  bool SerialProgrammerPresent();

  bool DetectProgrammerPort(bool showMessages) override;
  // Whether the last detection could open any port at all.
  bool DetectionOpenedAPort() const { return openedAPort_; }

 private:
  AppContext& ctx_;
  PortIoLibrary& library_;
  const bool& invertPortValue_;  // ctx_.programmer.InvertPortValue
  bool driverOpen_ = false;
  uintptr_t driverHandle_ = 0;
  bool openedAPort_ = false;
  bool dataInInverted_ = false;
  // The data register's value as last written, or kDataUnknown after the port or driver was
  // opened or closed; a write of the same value is left out.
  static constexpr int kDataUnknown = -1;
  int lastData_ = kDataUnknown;
  bool busy_ = false;       // the last OpenLink found the port held by another program
  std::string busyDevice_;  // and the device it stands for, when known
};

}  // namespace korvia
