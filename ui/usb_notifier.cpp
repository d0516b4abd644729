#include "ui/usb_notifier.h"

#include <QSocketNotifier>

#include "link/usb_system.h"

namespace korvia {

UsbEventNotifier::UsbEventNotifier(UsbSystem& usb, QObject* parent) : QObject(parent) {
  for (UsbEventSource* source : usb.EventSources()) {
    auto* notifier = new QSocketNotifier(source->Descriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, &usb, source] {
      usb.Deliver(*source);
      emit linksChanged();
    });
  }
}

}  // namespace korvia
