#include "ui/count_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "app/app_context.h"
#include "app/counters.h"

namespace korvia {

TCountForm::TCountForm(AppContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint), ctx_(ctx) {
  setObjectName("CountForm");
  setWindowTitle(QString::fromStdString(ctx_.ProgramName + " - Count"));
  auto* label1 = new QLabel("Program Tries", this);
  label1->setObjectName("Label1");
  auto* label2 = new QLabel("Program Success", this);
  label2->setObjectName("Label2");
  tries_ = new QSpinBox(this);
  tries_->setObjectName("CSpinEditProgramTries");
  successes_ = new QSpinBox(this);
  successes_->setObjectName("CSpinEditProgramSuccess");
  for (QSpinBox* box : {tries_, successes_}) {
    box->setRange(kCounterMin, kCounterMax);
    box->installEventFilter(this);
    box->findChild<QLineEdit*>()->installEventFilter(this);
  }
  connect(tries_, &QSpinBox::valueChanged, this, [this](int value) { ctx_.counts.tries = value; });
  connect(successes_, &QSpinBox::valueChanged, this,
          [this](int value) { ctx_.counts.successes = value; });
  auto* zero = new QPushButton("ZERO", this);
  zero->setObjectName("ZeroButton");
  connect(zero, &QPushButton::clicked, this, [this] { ZeroButtonClick(ctx_); });

  auto* layout = new QGridLayout(this);
  layout->addWidget(label1, 0, 0);
  layout->addWidget(tries_, 0, 1);
  layout->addWidget(label2, 1, 0);
  layout->addWidget(successes_, 1, 1);
  layout->addWidget(zero, 2, 0, 1, 2);
  setFixedSize(sizeHint());
}

void TCountForm::SyncCounters() {
  const QSignalBlocker blockTries(tries_);
  const QSignalBlocker blockSuccesses(successes_);
  tries_->setValue(ctx_.counts.tries);
  successes_->setValue(ctx_.counts.successes);
}

bool TCountForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Only digits, the minus sign and backspace may be typed into a counter.
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    const bool allowed = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                         (text.size() == 1 && (text[0].isDigit() || text[0] == '-'));
    if (!allowed && !text.isEmpty()) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TCountForm::showEvent(QShowEvent* event) {
  ctx_.windows.CountVisible = true;
  emit VisibilityChanged(true);
  QWidget::showEvent(event);
}

void TCountForm::closeEvent(QCloseEvent* event) {
  ctx_.windows.CountVisible = false;
  emit VisibilityChanged(false);
  QWidget::closeEvent(event);
}

}  // namespace korvia
