#include "engine/protocol/usb_transport.h"

#include "app/app_context.h"
#include "app/messages.h"
#include "app/port_value.h"
#include "link/usb_hid.h"

namespace korvia {
namespace {

constexpr const char* kNoLongerConnected = "Programmer no longer connected.";
constexpr const char* kLostCommunication = "Lost communication with programmer.";
// A programmer answering every empty report would otherwise keep the flush going for ever;
// stale replies are never more than a few.
constexpr int kMostFlushReports = 256;

}  // namespace

UsbTransport::UsbTransport(AppContext& ctx, UsbLinkList& links) : ctx_(ctx), links_(links) {}

TUSBHID* UsbTransport::Link() const {
  if (!IsUsbPort(ctx_.programmer.PortValue)) return nullptr;
  return links_.Link(static_cast<std::size_t>(ctx_.programmer.PortValue - kFirstUsbPort));
}

int UsbTransport::ProductId() const {
  const TUSBHID* link = Link();
  return link != nullptr ? link->ProductId() : 0;
}

bool UsbTransport::Attention() {
  FlushUsbLink();
  return true;
}

bool UsbTransport::SendUsbReport(int count) {
  TUSBHID* link = Link();
  if (link == nullptr) {
    ShowError(ctx_, kNoLongerConnected);
    return false;
  }
  link->OutputValues[0] = count;
  if (!link->WriteAllReports()) {
    ShowError(ctx_, kLostCommunication);
    return false;
  }
  return true;
}

bool UsbTransport::SendUsbBytes(std::span<const uint8_t> bytes) {
  int value = 1;
  for (uint8_t byte : bytes) {
    if (value == kHidValueCount) {
      if (!SendUsbReport(kReportPayload)) return false;
      value = 1;
    }
    TUSBHID* link = Link();
    if (link == nullptr) {
      ShowError(ctx_, kNoLongerConnected);
      return false;
    }
    link->OutputValues[static_cast<std::size_t>(value++)] = byte;
  }
  return SendUsbReport(value - 1);
}

bool UsbTransport::ReceiveUsbBytes(std::span<uint8_t> bytes) {
  TUSBHID* link = Link();
  if (link == nullptr) {
    ShowError(ctx_, kNoLongerConnected);
    return false;
  }
  if (bytes.size() > kHidValueCount) return false;
  if (!link->ReadAllReports()) {
    ShowError(ctx_, kLostCommunication);
    return false;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(link->InputValues[i] & 0xFF);
  }
  return true;
}

int UsbTransport::ReceiveByte() {
  if (Link() == nullptr) return -1;
  uint8_t byte = 0;
  return ReceiveUsbBytes(std::span(&byte, 1)) ? byte : -1;
}

void UsbTransport::FlushUsbLink() {
  TUSBHID* link = Link();
  if (link == nullptr || link->Agent() == nullptr) return;
  HidAgent& agent = *link->Agent();
  agent.TimeOut = kFlushTimeoutMs;
  int reports = 0;
  do {
    link->OutputValues[0] = 0;
    link->WriteAllReports();
  } while (link->ReadAllReports() && ++reports < kMostFlushReports);
  agent.TimeOut = kReportTimeoutMs;
}

}  // namespace korvia
