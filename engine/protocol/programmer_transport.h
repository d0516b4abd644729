// How bytes reach a programmer: a serial port or a USB link. The command layer above is the same
// for both; only these calls differ.
#pragma once

#include <cstdint>
#include <span>

namespace korvia {

class ProgrammerTransport {
 public:
  virtual ~ProgrammerTransport() = default;

  // Wakes the programmer before identification: the attention handshake on a serial port (with
  // the connection window while it does not answer), the link check on USB. False when there is
  // no programmer to talk to; any message has been shown.
  virtual bool Attention() = 0;

  // True when every byte was accepted.
  virtual bool SendBytes(std::span<const uint8_t> bytes) = 0;

  // One received byte 0-255, or -1 after the failure has been reported.
  virtual int ReceiveByte() = 0;

  // `bytes.size()` received bytes; false after the failure has been reported.
  virtual bool ReceiveBytes(std::span<uint8_t> bytes) = 0;

  // The USB product ID of the programmer behind the link; 0 for a serial port.
  virtual int ProductId() const { return 0; }
};

}  // namespace korvia
