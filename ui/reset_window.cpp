#include "ui/reset_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace korvia {

TResetForm::TResetForm(QWidget* parent) : QDialog(parent) {
  setObjectName("ResetForm");
  setModal(false);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  int number = 1;
  for (const char* text : {"Unable to communicate.", "Check cables and", "check or cycle power."}) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString("Label%1").arg(number++));
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
  }
  cancelButton_ = new QPushButton("Cancel", this);
  cancelButton_->setObjectName("CancelButton");
  cancelButton_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancelButton_);
  buttons->addStretch();
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(cancelButton_, &QPushButton::clicked, this, &TResetForm::reject);
}

void TResetForm::Open(const QString& caption, std::function<void()> onCancel) {
  onCancel_ = std::move(onCancel);
  setWindowTitle(caption);
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
}

void TResetForm::reject() {
  // A hidden retry could not be cancelled any more, so every way out is the Cancel button.
  if (onCancel_) onCancel_();
}

}  // namespace korvia
