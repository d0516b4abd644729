#include "ui/volts_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/app_context.h"
#include "engine/protocol/volts.h"

namespace korvia {

TVoltForm::TVoltForm(AppContext& ctx, std::function<int()> measure, QWidget* parent)
    : QWidget(parent, Qt::Tool), ctx_(ctx), measure_(std::move(measure)) {
  setObjectName("VoltForm");
  setWindowTitle(QString::fromStdString(ctx_.ProgramName + " - Volts"));
  vddLabel_ = new QLabel("Vdd", this);
  vddLabel_->setObjectName("VddLabel");
  vppLabel_ = new QLabel("Vpp", this);
  vppLabel_->setObjectName("VppLabel");
  vddEdit_ = new QLineEdit(this);
  vddEdit_->setObjectName("VddEdit");
  vddEdit_->setToolTip("Set Vdd");
  vppEdit_ = new QLineEdit(this);
  vppEdit_->setObjectName("VppEdit");
  vppEdit_->setToolTip("Set Vpp");
  for (QLineEdit* edit : {vddEdit_, vppEdit_}) {
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
  }
  auto* read = new QPushButton("Read Actual", this);
  read->setObjectName("ReadButton");
  connect(read, &QPushButton::clicked, this, [this] { ReadActual(); });
  auto* layout = new QGridLayout(this);
  layout->addWidget(vddLabel_, 0, 0);
  layout->addWidget(vddEdit_, 0, 1);
  layout->addWidget(vppLabel_, 1, 0);
  layout->addWidget(vppEdit_, 1, 1);
  layout->addWidget(read, 2, 0, 1, 2);
  ShowNominalVoltages();
}

void TVoltForm::ShowNominalVoltages() {
  const VoltageTexts texts =
      NominalVoltageTexts(ctx_.selected.device.VddMax, ctx_.selected.device.VppVolt);
  vddLabel_->setText(QString::fromStdString(texts.vdd));
  vppLabel_->setText(QString::fromStdString(texts.vpp));
}

void TVoltForm::ReadActual() {
  const int value = measure_();
  if (value == -1) return;  // a failed measurement leaves the fields as they were
  const VoltageTexts texts = MeasuredVoltageTexts(ctx_.programmer.ProgrammerType, value);
  vddEdit_->setText(QString::fromStdString(texts.vdd));
  vppEdit_->setText(QString::fromStdString(texts.vpp));
}

void TVoltForm::showEvent(QShowEvent* event) {
  ctx_.windows.VoltsVisible = true;
  emit VisibilityChanged(true);
  QWidget::showEvent(event);
}

void TVoltForm::closeEvent(QCloseEvent* event) {
  ctx_.windows.VoltsVisible = false;
  emit VisibilityChanged(false);
  QWidget::closeEvent(event);
}

}  // namespace korvia
