// The Volts window: the supply and programming voltages the device asks for, and on request what
// a USB programmer measures.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

namespace korvia {

struct AppContext;

class TVoltForm : public QWidget {
  Q_OBJECT

 public:
  // `measure` runs the voltage read (the command bracket around the programmer's voltage block).
  TVoltForm(AppContext& ctx, std::function<int()> measure, QWidget* parent = nullptr);

  void ShowNominalVoltages();
  void ReadActual();

 signals:
  void VisibilityChanged(bool visible);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  AppContext& ctx_;
  std::function<int()> measure_;
  QLabel* vddLabel_;
  QLabel* vppLabel_;
  QLineEdit* vddEdit_;
  QLineEdit* vppEdit_;
};

}  // namespace korvia
