// The Qt side of the links: the connection window driven by the core's retry over a real silent
// port, and the serial event thread's messages arriving as a signal.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "engine/protocol/connection_retry.h"
#include "link/port_library.h"
#include "link/sio.h"
#include "link/usb_system.h"
#include "tests/sim/sim_process.h"
#include "ui/qt_host.h"
#include "ui/reset_window.h"
#include "ui/sio_notifier.h"
#include "ui/usb_notifier.h"

namespace korvia::testing {
namespace {

class QtLinkTest : public ::testing::Test {
 protected:
  QtLinkTest() {
    env_.IsolateSerialPorts();
    env_.Set("KORVIA_COM1", pty_.Path());
  }

  ScopedEnv env_;
  PtyPair pty_;
};

TResetForm* FindResetForm() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* form = qobject_cast<TResetForm*>(widget)) return form;
  }
  return nullptr;
}

int CountResetForms() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    count += qobject_cast<TResetForm*>(widget) != nullptr;
  return count;
}

TEST_F(QtLinkTest, TheConnectionWindowRetriesUntilItsCancelIsClicked) {
  QtHost host;
  AppContext ctx(host);
  SioSerialIo serial;
  DlPortIoLibrary library;
  PortLink link(ctx, library);
  ctx.serial = &serial;
  ctx.programmer.PortValue = 8;
  ASSERT_TRUE(link.OpenLink());

  QStringList seen;
  QTimer::singleShot(300, [&] {
    TResetForm* form = FindResetForm();
    ASSERT_NE(form, nullptr);
    seen << form->windowTitle();
    for (const char* label : {"Label1", "Label2", "Label3"}) {
      seen << form->findChild<QLabel*>(label)->text();
    }
    seen << (form->isVisible() ? "visible" : "hidden") << (form->isModal() ? "modal" : "modeless");
    QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
  });
  EXPECT_FALSE(RetryConnection(ctx));
  EXPECT_EQ(seen, (QStringList{"Korvia - Connect", "Unable to communicate.", "Check cables and",
                               "check or cycle power.", "visible", "modeless"}));
  EXPECT_FALSE(FindResetForm()->isVisible());
  const std::string sent = pty_.Receive();
  EXPECT_GE(sent.size(), 2u);  // called again every 50 ms; a loaded machine may manage fewer
  EXPECT_EQ(sent.find_first_not_of('*'), std::string::npos);

  // The same window serves the next retry, and Escape cancels it as well.
  QTimer::singleShot(60, [] { QTest::keyClick(FindResetForm(), Qt::Key_Escape); });
  EXPECT_FALSE(RetryConnection(ctx));
  EXPECT_EQ(CountResetForms(), 1);
  link.CloseLink();
}

TEST_F(QtLinkTest, SerialEventsArriveAsASignal) {
  ASSERT_EQ(SioReset(0, 256, 256), 0);
  SioMessageNotifier notifier;
  QSignalSpy spy(&notifier, &SioMessageNotifier::messagePosted);
  ASSERT_EQ(SioMessage(0, notifier.Window(), 0x0465, kSioEventRxChar), 0);
  pty_.Send("x");
  ASSERT_TRUE(spy.wait(2000));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toUInt(), 0x0465u);
  EXPECT_EQ(spy.at(0).at(1).toInt(), 1);
  EXPECT_EQ(spy.at(0).at(2).toInt(), 0);
  EXPECT_EQ(SioDone(0), 1);
}

// Simulated USB programmers plugged in and out while the event loop runs: links appear in
// arrival order and the one after an unplugged one moves up.
TEST(QtUsbTest, ArrivalAndRemovalReachTheLinksThroughTheEventLoop) {
  TempDir dir;
  const std::string first = (dir.Path() / "first.sock").string();
  const std::string second = (dir.Path() / "second.sock").string();
  ScopedEnv env;
  env.Set("KORVIA_USB_SIM", first + ":" + second);
  std::size_t count = 0;
  UsbSystem usb(count);
  usb.Start();
  UsbEventNotifier notifier(usb);
  EXPECT_EQ(count, 0u);

  auto sim1 = std::make_unique<SimProcess>(
      std::vector<std::string>{"--usb", "--link", first, "--type", "241"});
  ASSERT_TRUE(sim1->Started());
  QTRY_COMPARE_WITH_TIMEOUT(count, std::size_t{1}, 5000);
  SimProcess sim2({"--usb", "--link", second, "--type", "241", "--product-id", "2"});
  ASSERT_TRUE(sim2.Started());
  QTRY_COMPARE_WITH_TIMEOUT(count, std::size_t{2}, 5000);
  EXPECT_EQ(usb.Links().Link(1)->ProductId(), 2);

  sim1.reset();  // unplugged: the second programmer becomes USB1
  QTRY_COMPARE_WITH_TIMEOUT(count, std::size_t{1}, 5000);
  EXPECT_EQ(usb.Links().Link(0)->ProductId(), 2);
}

}  // namespace
}  // namespace korvia::testing
