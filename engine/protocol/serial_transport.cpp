#include "engine/protocol/serial_transport.h"

#include "app/app_context.h"
#include "app/messages.h"
#include "engine/protocol/connection_retry.h"
#include "engine/protocol/programmer_protocol.h"
#include "engine/protocol/serial_wait.h"
#include "link/serial_bytes.h"

namespace korvia {

SerialTransport::SerialTransport(AppContext& ctx, std::string lostMessage)
    : ctx_(ctx), lostMessage_(std::move(lostMessage)) {}

void SerialTransport::ReportLost() {
  if (lostReported_) return;
  lostReported_ = true;
  ShowError(ctx_, lostMessage_);
}

bool SerialTransport::Attention() {
  lostReported_ = false;
  ClearSerialInput(ctx_);
  if (!PutSerialByte(ctx_, kCmdAttention)) return false;
  ctx_.Timer1.Restart(kAttentionWaitMs);
  if (!WaitForSerialByteValue(ctx_, kAttentionReply) && !RetryConnection(ctx_)) return false;
  ClearSerialInput(ctx_);
  return true;
}

bool SerialTransport::SendBytes(std::span<const uint8_t> bytes) {
  // A write the port refuses means the programmer is gone; say so rather than fail in silence.
  if (PutSerialBytes(ctx_, bytes)) return true;
  ReportLost();
  return false;
}

int SerialTransport::ReceiveByte() {
  ctx_.Timer1.Restart(kByteTimeoutMs);
  const int byte = WaitForSerialByte(ctx_);
  if (byte < 0) ReportLost();
  return byte;
}

bool SerialTransport::ReceiveBytes(std::span<uint8_t> bytes) {
  for (uint8_t& byte : bytes) {
    const int received = ReceiveByte();
    if (received < 0) return false;
    byte = static_cast<uint8_t>(received);
  }
  return true;
}

}  // namespace korvia
