// The engines' progress window: a caption, a bar from 0 to 100 and Cancel, which sets the
// program-wide cancel flag that the engines poll between words and blocks.
#pragma once

#include <QDialog>

class QProgressBar;
class QPushButton;

namespace korvia {

class EngineProgressWindow : public QDialog {
  Q_OBJECT

 public:
  // `cancelFlag` is the program-wide cancel flag.
  EngineProgressWindow(bool& cancelFlag, QWidget* parent = nullptr);

  void Start(const QString& caption);
  void SetPosition(int percent);
  // While a firmware update rewrites a programmer there is nothing Cancel could safely stop.
  void SetCancelEnabled(bool enabled);

 protected:
  void reject() override;  // Escape and the close button cancel too

 private:
  bool& cancel_;
  QProgressBar* bar_;
  QPushButton* cancelButton_;
};

}  // namespace korvia
