// TResetForm: the connection window shown while a serial programmer that did not answer is
// called again. Only drawing and the Cancel button live here; the retrying is the core's
// (RetryConnection).
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace korvia {

class TResetForm : public QDialog {
  Q_OBJECT

 public:
  explicit TResetForm(QWidget* parent = nullptr);

  // Shows the window (not modal) centred on the screen; Cancel, Escape and the close box run
  // `onCancel`. The window stays up until the retry closes it.
  void Open(const QString& caption, std::function<void()> onCancel);

  QPushButton* CancelButton() const { return cancelButton_; }

 protected:
  void reject() override;

 private:
  QPushButton* cancelButton_ = nullptr;
  std::function<void()> onCancel_;
};

}  // namespace korvia
