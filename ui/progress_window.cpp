#include "ui/progress_window.h"

#include <QFrame>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace korvia {

EngineProgressWindow::EngineProgressWindow(bool& cancelFlag, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowStaysOnTopHint),
      cancel_(cancelFlag) {
  setObjectName("ProgressForm");
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  bar_ = new QProgressBar(frame);
  bar_->setObjectName("ProgressBar");
  bar_->setRange(0, 100);
  bar_->setMinimumWidth(260);
  cancelButton_ = new QPushButton("Cancel", frame);
  cancelButton_->setObjectName("CancelBtn");
  cancelButton_->setDefault(true);
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel_ = true; });
  auto* inner = new QVBoxLayout(frame);
  inner->addWidget(bar_);
  inner->addWidget(cancelButton_, 0, Qt::AlignHCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  setFixedSize(sizeHint());
}

void EngineProgressWindow::Start(const QString& caption) {
  setWindowTitle(caption);
  bar_->setValue(0);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
  repaint();
}

void EngineProgressWindow::SetPosition(int percent) {
  bar_->setValue(percent);
}

void EngineProgressWindow::SetCancelEnabled(bool enabled) {
  cancelButton_->setEnabled(enabled);
}

void EngineProgressWindow::reject() {
  if (cancelButton_->isEnabled()) cancel_ = true;
}

}  // namespace korvia
