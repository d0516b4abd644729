// The USB link against fake HID interfaces: numbering and renumbering of the links, foreign
// devices, report framing, the flush, and what the byte transport says when a report is lost or
// the programmer is gone.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>

#include "app/app_context.h"
#include "engine/protocol/usb_transport.h"
#include "link/usb_hid.h"
#include "tests/support/scripted_host.h"

namespace korvia::testing {
namespace {

constexpr int kVendor = 0x4B56;

// What a fake interface saw and will answer.
struct FakeDevice {
  HidDeviceInfo info;
  std::vector<HidReport> written;
  std::deque<HidReport> replies;   // input reports waiting to be read
  std::vector<int> readTimeouts;   // the time-out of every read, in order
  bool answerEveryReport = false;  // each output report gets a reply with its first payload byte
};

class FakeInterface : public HidInterface {
 public:
  explicit FakeInterface(FakeDevice& device) : device_(device) {}
  bool Write(const HidReport& report) override {
    device_.written.push_back(report);
    if (device_.answerEveryReport) {
      HidReport reply{};
      reply[0] = report[1];
      device_.replies.push_back(reply);
    }
    return true;
  }
  HidRead Read(HidReport& report, int timeoutMs) override {
    device_.readTimeouts.push_back(timeoutMs);
    if (device_.replies.empty()) return HidRead::TimedOut;
    report = device_.replies.front();
    device_.replies.pop_front();
    return HidRead::Ok;
  }

 private:
  FakeDevice& device_;
};

class FakeBackend : public HidBackend {
 public:
  FakeDevice& Plug(const std::string& path, int productId, int vendorId = kVendor) {
    auto& device = devices_[path];
    device = std::make_unique<FakeDevice>();
    device->info = {path, static_cast<uint16_t>(vendorId), static_cast<uint16_t>(productId)};
    order_.push_back(path);
    return *device;
  }
  void Unplug(const std::string& path) { std::erase(order_, path); }

  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<HidDeviceInfo> infos;
    for (const auto& path : order_) infos.push_back(devices_[path]->info);
    return infos;
  }
  std::unique_ptr<HidInterface> Open(const HidDeviceInfo& info) override {
    return std::make_unique<FakeInterface>(*devices_.at(info.path));
  }

 private:
  std::map<std::string, std::unique_ptr<FakeDevice>> devices_;
  std::vector<std::string> order_;
};

struct UsbBench {
  UsbBench() {
    agent.AddBackend(backend);
    links.StartHidControl();
  }
  // Product ID of USB1, USB2 ... in order.
  std::vector<int> Numbering() {
    std::vector<int> ids;
    for (std::size_t i = 0; i < links.size(); ++i) ids.push_back(links.Link(i)->ProductId());
    return ids;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const auto& m : host.messages) errors.push_back(m.text);
    return errors;
  }

  ScriptedHost host;
  AppContext ctx{host};
  FakeBackend backend;
  HidAgent agent;
  UsbLinkList links{agent, kVendor, ctx.programmer.UsbLinkCount};
  UsbTransport transport{ctx, links};
};

TEST(UsbLinks, NumberedInAttachOrderAndRenumberedWhenOneIsUnplugged) {
  UsbBench bench;
  FakeDevice& second = bench.backend.Plug("/dev/hidraw3", 2);
  bench.backend.Plug("/dev/hidraw1", 1);
  bench.backend.Plug("/dev/hidraw2", 16);
  bench.links.OpenProgrammerInterfaces();
  // The three product-ID passes run in the order 1, 2, 16.
  EXPECT_EQ(bench.Numbering(), (std::vector<int>{1, 2, 16}));
  EXPECT_EQ(bench.ctx.programmer.UsbLinkCount, 3u);

  // Unplugging USB1 makes USB2 the new USB1, and its reports reach its own interface.
  bench.backend.Unplug("/dev/hidraw1");
  bench.agent.InterfaceRemoved("/dev/hidraw1");
  EXPECT_EQ(bench.Numbering(), (std::vector<int>{2, 16}));
  EXPECT_EQ(bench.ctx.programmer.UsbLinkCount, 2u);
  bench.ctx.programmer.PortValue = 64;
  const uint8_t command[] = {'x'};
  ASSERT_TRUE(bench.transport.SendUsbBytes(command));
  ASSERT_EQ(second.written.size(), 1u);
  EXPECT_EQ(second.written[0][1], 'x');

  // Plugged in again, it comes last.
  FakeDevice& again = bench.backend.Plug("/dev/hidraw1", 1);
  bench.links.Connected();
  EXPECT_EQ(bench.Numbering(), (std::vector<int>{2, 16, 1}));
  bench.ctx.programmer.PortValue = 66;
  ASSERT_TRUE(bench.transport.SendUsbBytes(command));
  ASSERT_EQ(again.written.size(), 1u);
  EXPECT_EQ(again.written[0][1], 'x');
}

TEST(UsbLinks, ForeignDevicesAreNotKept) {
  UsbBench bench;
  bench.backend.Plug("/dev/hidraw0", 3);          // our vendor, not a programmer
  bench.backend.Plug("/dev/hidraw1", 1, 0x1234);  // a programmer's ID, another vendor
  bench.backend.Plug("/dev/hidraw2", 1);
  bench.links.OpenProgrammerInterfaces();
  EXPECT_EQ(bench.Numbering(), std::vector<int>{1});
  // Offered without the product-ID criterion, the first is opened, refused and closed again,
  // so the opened interfaces stay one for one with the links.
  bench.agent.SearchOnPID = false;
  bench.agent.OpenAllMatchingIntfs();
  EXPECT_EQ(bench.Numbering(), std::vector<int>{1});
  EXPECT_EQ(bench.agent.OpenedIntfCount(), 1);
}

TEST(UsbLinks, MessagesTravelIn63ByteReports) {
  struct Case {
    std::size_t bytes;
    std::vector<int> counts;
  };
  for (const Case& c : {Case{0, {0}}, Case{18, {18}}, Case{63, {63}}, Case{64, {63, 1}},
                        Case{98, {63, 35}}, Case{126, {63, 63}}}) {
    UsbBench bench;
    FakeDevice& device = bench.backend.Plug("/dev/hidraw0", 1);
    bench.links.OpenProgrammerInterfaces();
    bench.ctx.programmer.PortValue = 64;
    std::vector<uint8_t> message(c.bytes);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(bench.transport.SendUsbBytes(message));
    std::vector<int> counts;
    std::vector<uint8_t> payload;
    for (const HidReport& report : device.written) {
      counts.push_back(report[0]);
      payload.insert(payload.end(), report.begin() + 1, report.begin() + 1 + report[0]);
    }
    EXPECT_EQ(counts, c.counts) << c.bytes;
    EXPECT_EQ(payload, message) << c.bytes;
  }
}

TEST(UsbLinks, FlushOnAQuietProgrammerSendsOneEmptyReport) {
  UsbBench bench;
  FakeDevice& device = bench.backend.Plug("/dev/hidraw0", 1);
  bench.links.OpenProgrammerInterfaces();
  bench.ctx.programmer.PortValue = 64;
  bench.transport.FlushUsbLink();
  ASSERT_EQ(device.written.size(), 1u);
  EXPECT_EQ(device.written[0][0], 0);
  EXPECT_EQ(device.readTimeouts, std::vector<int>{10});
  EXPECT_EQ(bench.agent.TimeOut, 2000);

  // Two stale replies: drained, one empty report each, and one more that meets silence.
  device.written.clear();
  device.readTimeouts.clear();
  device.replies.resize(2);
  bench.transport.FlushUsbLink();
  EXPECT_EQ(device.written.size(), 3u);
  EXPECT_TRUE(device.replies.empty());

  // A programmer that answers even an empty report cannot keep the flush going for ever.
  device.answerEveryReport = true;
  bench.transport.FlushUsbLink();
  EXPECT_EQ(bench.agent.TimeOut, 2000);
}

TEST(UsbLinks, LostReportsAndVanishedProgrammersAreReported) {
  UsbBench bench;
  FakeDevice& device = bench.backend.Plug("/dev/hidraw0", 1);
  bench.links.OpenProgrammerInterfaces();
  bench.ctx.programmer.PortValue = 64;
  HidReport reply{};
  reply[0] = 0x12;
  reply[1] = 0x34;
  device.replies.push_back(reply);
  std::array<uint8_t, 2> bytes{};
  ASSERT_TRUE(bench.transport.ReceiveUsbBytes(bytes));
  EXPECT_EQ(bytes, (std::array<uint8_t, 2>{0x12, 0x34}));

  // The next reply never comes: one read that waits out the time-out.
  EXPECT_EQ(bench.transport.ReceiveByte(), -1);
  EXPECT_EQ(bench.Errors(), std::vector<std::string>{"Lost communication with programmer."});

  bench.host.messages.clear();
  bench.agent.InterfaceRemoved("/dev/hidraw0");
  const uint8_t command[] = {'x'};
  EXPECT_FALSE(bench.transport.SendUsbBytes(command));
  EXPECT_EQ(bench.Errors(), std::vector<std::string>{"Programmer no longer connected."});
  // A byte asked of a link that is gone fails without a word.
  bench.host.messages.clear();
  EXPECT_EQ(bench.transport.ReceiveByte(), -1);
  EXPECT_TRUE(bench.Errors().empty());
}

}  // namespace
}  // namespace korvia::testing
