// Turns the serial library's event-thread messages (link/sio_window.h) into a Qt signal on the
// window thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "link/sio_window.h"

namespace korvia {

class SioMessageNotifier : public QObject {
  Q_OBJECT

 public:
  explicit SioMessageNotifier(QObject* parent = nullptr);

  // The window to hand to SioMessage.
  SioWindow* Window() { return &window_; }

 signals:
  void messagePosted(unsigned message, int wParam, int lParam);

 private:
  void Deliver();

  SioWindow window_;
  QSocketNotifier notifier_;
};

}  // namespace korvia
