#include "ui/sio_notifier.h"

namespace korvia {

SioMessageNotifier::SioMessageNotifier(QObject* parent)
    : QObject(parent), notifier_(window_.Descriptor(), QSocketNotifier::Read) {
  notifier_.setEnabled(window_.Valid());
  connect(&notifier_, &QSocketNotifier::activated, this, &SioMessageNotifier::Deliver);
}

void SioMessageNotifier::Deliver() {
  while (const auto posted = window_.Take()) {
    emit messagePosted(posted->message, posted->wParam, posted->lParam);
  }
}

}  // namespace korvia
