// USB arrival and removal on the Qt event loop: one socket notifier per event source of the USB
// system (the udev monitor on hidraw, the simulator sockets' watch); no polling thread.
#pragma once

#include <QObject>

namespace korvia {

class UsbSystem;

class UsbEventNotifier : public QObject {
  Q_OBJECT

 public:
  UsbEventNotifier(UsbSystem& usb, QObject* parent = nullptr);

 signals:
  // The list of USB links may have changed.
  void linksChanged();
};

}  // namespace korvia
