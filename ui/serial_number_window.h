// The Serial Number window: the number to give the next programmed part, how much to add after
// each good part, and where its bytes go. The fields are the core's (AppContext::serialNumber);
// the window edits them and shows them again when a good part moved the number on.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace korvia {

struct AppContext;

class TSNForm : public QWidget {
  Q_OBJECT

 public:
  explicit TSNForm(AppContext& ctx, QWidget* parent = nullptr);

  // Shows the core's fields and the Program > Serial Number option.
  void SyncFields();

 signals:
  // The Enable Serial Number box changed the option.
  void EnableChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* AddHexField(const char* name, const char* hint, const char* buttonsName,
                         unsigned maxValue);
  void Store();

  AppContext& ctx_;
  QSpinBox* serialNumber_;
  QLabel* serialHex_;
  QSpinBox* incrementBy_;
  QLabel* incrementHex_;
  QLineEdit* startingAddress_;
  QSpinBox* numberLocations_;
  QCheckBox* addPrefix_;
  QLineEdit* prefixByte_;
  QRadioButton* lsbFirst_;
  QRadioButton* msbFirst_;
  QCheckBox* enable_;
  bool syncing_ = false;
};

}  // namespace korvia
