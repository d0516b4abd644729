// The Count window: programming attempts and successes, which the user may also type.
#pragma once

#include <QWidget>

class QSpinBox;

namespace korvia {

struct AppContext;

class TCountForm : public QWidget {
  Q_OBJECT

 public:
  explicit TCountForm(AppContext& ctx, QWidget* parent = nullptr);

  // Shows the counters of the core.
  void SyncCounters();

 signals:
  void VisibilityChanged(bool visible);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  AppContext& ctx_;
  QSpinBox* tries_;
  QSpinBox* successes_;
};

}  // namespace korvia
