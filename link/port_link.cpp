#include <array>
#include <cerrno>

#include "app/app_context.h"
#include "app/messages.h"
#include "app/port_value.h"
#include "engine/protocol/serial_wait.h"
#include "link/port_io.h"
#include "link/serial_bytes.h"
#include "link/serial_io.h"

namespace korvia {
namespace {

struct CodeText {
  uint32_t code;
  const char* text;
};

constexpr std::array<CodeText, 16> kLibraryMessages{{
    {0xFFFF0001, "The selected port does not exist!"},
    {kSystemFileNotFound, "The selected port does not exist!"},
    {0xFFFF0002, "The selected port is not currently supported!"},
    {0xFFFF0003, "No Port is currently open!"},
    {0xFFFF0004, "The command used is only valid for serial ports!"},
    {0xFFFF0005, "The command used is only valid for parallel ports!"},
    {0xFFFF0006, "No Data Available on the COM port!"},
    {0xFFFF0010, "Not a valid Baud Rate setting!"},
    {0xFFFF0011, "Not a valid Parity setting!"},
    {0xFFFF0012, "Not a valid Stop Bit setting!"},
    {0xFFFF0020, "Unable to create the timer object!"},
    {0xFFFF0021, "Unable to set the timer object!"},
    {0xFFFF0022, "Timer returned due a timeout (2 seconds)!"},
    {0xFFFF0030, "OS is Unsupported!"},
    {0xFFFF0031, "This command is only for Windows NT/2K/XP!"},
    {kSystemLibraryNotFound, "Unable to load KORVIA.DLL."},
}};

constexpr std::array<int, 3> kParallelPorts{1, 2, 4};
constexpr int kLastDetectedComPort = kFirstComPort + 7;  // COM8
constexpr int kAttentionWaitMs = 100;
constexpr int kParallelSettleMs = 10;

bool IsSerialLinkPort(int value) {
  return value >= kFirstComPort && value < kFirstUsbPort;
}
bool IsParallelLinkPort(int value) {
  return value == 1 || value == 2 || value == 4;
}

}  // namespace

std::string PortLibraryErrorText(const PortLibraryError& error) {
  if (error.code == kPortLibraryNoMessage) return {};
  for (const CodeText& entry : kLibraryMessages) {
    if (entry.code == error.code) return entry.text;
  }
  if (!error.systemText.empty()) return error.systemText;
  return Format("Error 0x%08X.", static_cast<unsigned>(error.code));
}

void ReportPortLibraryError(AppContext& ctx, const PortLibraryError& error) {
  const std::string text = PortLibraryErrorText(error);
  if (!text.empty()) ShowError(ctx, text);
}

bool PortLink::LoadPortLibrary() {
  PortLibraryError error;
  const std::string& directory =
      ctx_.PortLibraryDirectory.empty() ? ctx_.ProgramDirectory : ctx_.PortLibraryDirectory;
  if (library_.Load(directory, error)) return true;
  ReportPortLibraryError(ctx_, error);
  return false;
}

void PortLink::UnloadPortLibrary() {
  library_.Unload();
}

PortLink::PortLink(AppContext& ctx, PortIoLibrary& library)
    : ctx_(ctx), library_(library), invertPortValue_(ctx.programmer.InvertPortValue) {}

bool PortLink::OpenDriver() {
  if (driverOpen_ || ctx_.programmer.PortValue > 4) return true;
  if (!LoadPortLibrary()) return false;
  lastData_ = kDataUnknown;
  driverHandle_ = library_.OpenDriver();
  if (driverHandle_ == 0) {
    ShowError(ctx_, "Unable to access driver.");
    return false;
  }
  driverOpen_ = true;
  return true;
}

void PortLink::CloseDriver() {
  if (!driverOpen_) return;
  library_.CloseDriver(driverHandle_);
  lastData_ = kDataUnknown;
  UnloadPortLibrary();
  driverHandle_ = 0;
  driverOpen_ = false;
}

bool PortLink::OpenLink() {
  const int value = ctx_.programmer.PortValue;
  busy_ = false;
  busyDevice_.clear();
  if (IsParallelLinkPort(value)) {
    if (!OpenDriver()) return false;
    lastData_ = kDataUnknown;  // a port just opened holds whatever it held before
    const uint32_t opened = library_.OpenPort(value, 0);
    if ((opened & 0xFF) == 0) {
      busy_ = opened == kPortLibraryPortBusy;
      return false;
    }
    WritePortRegister(kDataRegister, kIdlePattern);
    return true;
  }
  // Only COM port values reach the serial library: a value of 5 to 7 would give it a negative
  // index, which it takes as "change the defaults" rather than a port.
  if (!IsSerialLinkPort(value) || ctx_.serial == nullptr) return false;
  SerialIo& serial = *ctx_.serial;
  const int index = SerialIndex(ctx_);
  if (serial.SioReset(index, kProgrammerQueueSize, kProgrammerQueueSize) < 0) {
    if (serial.SioWinError() == EBUSY) {
      busy_ = true;
      busyDevice_ = serial.DeviceName(index);
    }
    // A port that opened but could not be set up is still held by the library; release it now,
    // or it stays claimed (and closed to every other program) until the process ends.
    serial.SioDone(index);
    return false;
  }
  serial.SioBaud(index, kProgrammerBaudRate);
  serial.SioDTR(index, 'C');
  return true;
}

bool PortLink::CloseLink() {
  const int value = ctx_.programmer.PortValue;
  if (IsParallelLinkPort(value)) {
    lastData_ = kDataUnknown;
    return (library_.ClosePort() & 0xFF) != 0;
  }
  if (!IsSerialLinkPort(value) || ctx_.serial == nullptr) return false;
  const int index = SerialIndex(ctx_);
  ctx_.serial->SioDTR(index, 'C');
  ctx_.serial->SioDone(index);
  return true;
}

uint8_t PortLink::ReadPortRegister(uint16_t reg) {
  uint8_t value = 0xFF;
  library_.ReadRegister(reg, value);
  if (ctx_.programmer.InvertPortValue && reg == kStatusRegister) value ^= kDataInBit;
  return value;
}

bool PortLink::ParallelProgrammerPresent() {
  WritePortRegister(kDataRegister, 0x0A);
  if (ctx_.serial != nullptr) ctx_.serial->Pause(kParallelSettleMs);
  const uint8_t a = ReadPortRegister(kStatusRegister) & kDataInBit;
  WritePortRegister(kDataRegister, 0x0B);
  const uint8_t b = ReadPortRegister(kStatusRegister) & kDataInBit;
  WritePortRegister(kDataRegister, 0x0A);
  const uint8_t c = ReadPortRegister(kStatusRegister) & kDataInBit;
  WritePortRegister(kDataRegister, 0x0B);
  const uint8_t d = ReadPortRegister(kStatusRegister) & kDataInBit;
  WritePortRegister(kDataRegister, kIdlePattern);
  const bool present = a != b && a == c && b == d;
  if (present) dataInInverted_ = a != 0;  // data 0 out came back as 1
  if (!present) WritePortRegister(kDataRegister, kIdlePattern);
  return present;
}

bool PortLink::SerialProgrammerPresent() {
  ClearSerialInput(ctx_);
  if (!PutSerialByte(ctx_, '*')) return false;
  ctx_.Timer1.Restart(kAttentionWaitMs);
  return WaitForSerialByteValue(ctx_, 'n');
}

bool PortLink::DetectProgrammerPort(bool showMessages) {
  openedAPort_ = false;
  auto tryPort = [this](int value, bool parallel) {
    ctx_.programmer.PortValue = value;
    if (!OpenLink()) return false;
    const bool present = parallel ? ParallelProgrammerPresent() : SerialProgrammerPresent();
    CloseLink();
    if (!present) openedAPort_ = true;
    return present;
  };

  ctx_.programmer.PortValue = 0;
  if (!ctx_.run.SerialOnly && OpenDriver()) {
    for (int value : kParallelPorts) {
      if (tryPort(value, true)) return true;
    }
  }
  for (int value = kFirstComPort; value <= kLastDetectedComPort; ++value) {
    if (tryPort(value, false)) return true;
  }
  if (showMessages) {
    ShowError(ctx_, openedAPort_ ? "Programmer not found.\n" : "Unable to access any ports.\n");
  }
  ctx_.programmer.PortValue = 0;
  return false;
}

}  // namespace korvia
