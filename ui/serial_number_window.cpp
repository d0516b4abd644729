#include "ui/serial_number_window.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

#include "app/app_context.h"
#include "app/serial_number.h"

namespace korvia {
namespace {

QLabel* Caption(const char* text, QWidget* parent) {
  return new QLabel(text, parent);
}

// Two captions one above the other, as the window's narrow left column shows them.
QWidget* TwoLineCaption(const char* first, const char* second, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Caption(first, box));
  layout->addWidget(Caption(second, box));
  return box;
}

}  // namespace

TSNForm::TSNForm(AppContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint), ctx_(ctx) {
  setObjectName("SNForm");
  setWindowTitle(QString::fromStdString(ctx_.ProgramName + " - Serial Number"));
  auto* group = new QGroupBox(this);
  group->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(group);

  auto decimalField = [&](const char* name, const char* hint, QLabel*& hexLabel,
                          const char* hexName, const char* hexHint) {
    auto* box = new QSpinBox(group);
    box->setObjectName(name);
    box->setToolTip(hint);
    box->setRange(INT_MIN, INT_MAX);
    box->findChild<QLineEdit*>()->installEventFilter(this);
    hexLabel = new QLabel("0x0", group);
    hexLabel->setObjectName(hexName);
    hexLabel->setToolTip(hexHint);
    hexLabel->setMinimumWidth(hexLabel->fontMetrics().horizontalAdvance("0xffffffff"));
    connect(box, &QSpinBox::valueChanged, this, [this] { Store(); });
    return box;
  };
  serialNumber_ = decimalField("SerialNumber", "Serial Number in Decimal", serialHex_,
                               "SNHexStaticText", "Serial Number in Hex");
  incrementBy_ = decimalField("IncrementBy", "Increment By in Decimal", incrementHex_,
                              "IBHexStaticText", "Increment By in Hex");
  startingAddress_ = AddHexField("StartingAddress", "Starting Address in Hex",
                                 "CSpinStartingAddress", kMaxStartingAddress);
  numberLocations_ = new QSpinBox(group);
  numberLocations_->setObjectName("NumberLocations");
  numberLocations_->setToolTip("Number of Locations in Decimal");
  numberLocations_->setRange(kMinNumberLocations, kMaxNumberLocations);
  connect(numberLocations_, &QSpinBox::valueChanged, this, [this] { Store(); });
  addPrefix_ = new QCheckBox("Add Prefix", group);
  addPrefix_->setObjectName("AddPrefix");
  connect(addPrefix_, &QCheckBox::toggled, this, [this] { Store(); });
  prefixByte_ = AddHexField("PrefixByte", "Prefix Byte in Hex", "CSpinPrefixByte", kMaxPrefixByte);
  lsbFirst_ = new QRadioButton("LSB First", group);
  lsbFirst_->setObjectName("LSBFirst");
  msbFirst_ = new QRadioButton("MSB First", group);
  msbFirst_->setObjectName("MSBFirst");
  connect(msbFirst_, &QRadioButton::toggled, this, [this] { Store(); });
  enable_ = new QCheckBox("Enable Serial Number", group);
  enable_->setObjectName("EnableSerialNumber");
  connect(enable_, &QCheckBox::clicked, this, [this](bool checked) {
    ctx_.options.ProgramSerialNumber = checked;
    emit EnableChanged();
  });

  auto withButtons = [group](QLineEdit* field) {
    auto* row = new QWidget(group);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(field);
    layout->addWidget(field->property("buttons").value<QWidget*>());
    return row;
  };
  grid->addWidget(Caption("Serial Number", group), 0, 0);
  grid->addWidget(serialNumber_, 0, 1);
  grid->addWidget(serialHex_, 0, 2);
  grid->addWidget(Caption("Increment By", group), 1, 0);
  grid->addWidget(incrementBy_, 1, 1);
  grid->addWidget(incrementHex_, 1, 2);
  grid->addWidget(TwoLineCaption("Starting", "Address*", group), 2, 0);
  grid->addWidget(withButtons(startingAddress_), 2, 1);
  grid->addWidget(TwoLineCaption("Number of", "Locations", group), 3, 0);
  grid->addWidget(numberLocations_, 3, 1);
  grid->addWidget(addPrefix_, 4, 0);
  grid->addWidget(withButtons(prefixByte_), 4, 1);
  grid->addWidget(Caption("Byte*", group), 4, 2);
  grid->addWidget(lsbFirst_, 5, 0);
  grid->addWidget(msbFirst_, 5, 1);
  grid->addWidget(enable_, 6, 0, 1, 3);
  grid->addWidget(Caption("*Values are Hexadecimal", group), 7, 0, 1, 3);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  SyncFields();
  setFixedSize(sizeHint());
}

QLineEdit* TSNForm::AddHexField(const char* name, const char* hint, const char* buttonsName,
                                unsigned maxValue) {
  auto* field = new QLineEdit(this);
  field->setObjectName(name);
  field->setToolTip(hint);
  field->setMaxLength(8);
  field->installEventFilter(this);
  field->setProperty("max", maxValue);
  connect(field, &QLineEdit::textEdited, this, [this] { Store(); });

  auto* buttons = new QWidget(this);
  buttons->setObjectName(buttonsName);
  auto* column = new QVBoxLayout(buttons);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (const auto& [arrow, step, buttonName] :
       {std::tuple{Qt::UpArrow, 1, "Up"}, std::tuple{Qt::DownArrow, -1, "Down"}}) {
    auto* button = new QToolButton(buttons);
    button->setObjectName(buttonName);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFixedSize(16, 11);
    connect(button, &QToolButton::clicked, this, [this, field, step, maxValue] {
      field->setText(
          QString::fromStdString(StepHexField(field->text().toStdString(), step, maxValue)));
      Store();
    });
    column->addWidget(button);
  }
  field->setProperty("buttons", QVariant::fromValue(static_cast<QWidget*>(buttons)));
  return field;
}

void TSNForm::SyncFields() {
  syncing_ = true;
  const SerialNumberFields& f = ctx_.serialNumber;
  serialNumber_->setValue(DecimalField(f.SerialNumber));
  incrementBy_->setValue(DecimalField(f.IncrementBy));
  startingAddress_->setText(QString::fromStdString(f.StartingAddress));
  numberLocations_->setValue(ClampedLocations(f.NumberLocations));
  addPrefix_->setChecked(f.AddPrefix);
  prefixByte_->setText(QString::fromStdString(f.PrefixByte));
  (f.MSBFirst ? msbFirst_ : lsbFirst_)->setChecked(true);
  enable_->setChecked(ctx_.options.ProgramSerialNumber);
  serialHex_->setText(QString::fromStdString(HexLabel(f.SerialNumber)));
  incrementHex_->setText(QString::fromStdString(HexLabel(f.IncrementBy)));
  syncing_ = false;
}

void TSNForm::Store() {
  if (syncing_) return;
  SerialNumberFields& f = ctx_.serialNumber;
  f.SerialNumber = serialNumber_->text().toStdString();
  f.IncrementBy = incrementBy_->text().toStdString();
  f.StartingAddress = startingAddress_->text().toStdString();
  f.NumberLocations = numberLocations_->value();
  f.AddPrefix = addPrefix_->isChecked();
  f.PrefixByte = prefixByte_->text().toStdString();
  f.MSBFirst = msbFirst_->isChecked();
  serialHex_->setText(QString::fromStdString(HexLabel(f.SerialNumber)));
  incrementHex_->setText(QString::fromStdString(HexLabel(f.IncrementBy)));
}

bool TSNForm::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  const bool hexField = field == startingAddress_ || field == prefixByte_;
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (text.size() != 1 || !text[0].isPrint()) return QWidget::eventFilter(watched, event);
    const QChar c = hexField ? text[0].toLower() : text[0];
    const bool allowed = c == '-' || c.isDigit() || (hexField && c >= 'a' && c <= 'f');
    if (!allowed) return true;
    if (hexField && c != text[0]) {
      field->insert(QString(c));  // typed in upper case, kept in lower case
      Store();
      return true;
    }
  } else if (event->type() == QEvent::FocusOut && hexField) {
    // Leaving the field holds the value to its range.
    const auto max = field->property("max").toUInt();
    field->setText(QString::fromStdString(StepHexField(field->text().toStdString(), 0, max)));
    Store();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace korvia
