// The programmer transport over a COM port: the attention handshake (with the connection window
// while the programmer is silent), whole-buffer writes, and byte reads that give up after 2 s.
#pragma once

#include <string>

#include "engine/protocol/programmer_transport.h"

namespace korvia {

struct AppContext;

inline constexpr int kAttentionWaitMs = 100;
inline constexpr int kByteTimeoutMs = 2000;

class SerialTransport : public ProgrammerTransport {
 public:
  // `lostMessage` is what a lost byte says: the programmer's text, or the boot loader's.
  explicit SerialTransport(AppContext& ctx,
                           std::string lostMessage = "Lost communication with programmer.");

  bool Attention() override;
  bool SendBytes(std::span<const uint8_t> bytes) override;
  int ReceiveByte() override;
  bool ReceiveBytes(std::span<uint8_t> bytes) override;

 private:
  void ReportLost();

  AppContext& ctx_;
  std::string lostMessage_;
  // Once the link is lost within a command, later failures of the same command stay quiet.
  bool lostReported_ = false;
};

}  // namespace korvia
