// The programmer transport over a USB link: bytes framed into 64-value reports, the link found
// again by the port value on every call (a link can go away between two commands).
#pragma once

#include "engine/protocol/programmer_transport.h"

namespace korvia {

struct AppContext;
class TUSBHID;
class UsbLinkList;

inline constexpr int kFlushTimeoutMs = 10;
inline constexpr int kReportTimeoutMs = 2000;
inline constexpr int kReportPayload = 63;

class UsbTransport : public ProgrammerTransport {
 public:
  UsbTransport(AppContext& ctx, UsbLinkList& links);

  // The link check belongs to the caller (IdentifyProgrammer); this discards stale replies.
  bool Attention() override;
  bool SendBytes(std::span<const uint8_t> bytes) override { return SendUsbBytes(bytes); }
  int ReceiveByte() override;
  bool ReceiveBytes(std::span<uint8_t> bytes) override { return ReceiveUsbBytes(bytes); }
  int ProductId() const override;

  // An n-byte message travels in ceil(n / 63) output reports (one with count 0 when n is 0);
  // value 0 of each carries its count.
  bool SendUsbBytes(std::span<const uint8_t> bytes);
  bool SendUsbReport(int count);
  // Exactly one input report; its first bytes.size() values (at most 64) are the bytes.
  bool ReceiveUsbBytes(std::span<uint8_t> bytes);
  // Sends empty reports while replies keep coming, each read waiting 10 ms.
  void FlushUsbLink();

 private:
  TUSBHID* Link() const;

  AppContext& ctx_;
  UsbLinkList& links_;
};

}  // namespace korvia
