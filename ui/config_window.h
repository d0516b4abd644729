// The configuration window: one row per configuration group of the selected device, its name and
// a list of its choices. The choices live in the core; the window shows them and passes a pick
// on, which encodes the image at once.
#pragma once

#include "ui/choice_panel.h"

namespace korvia {

struct AppContext;

class ConfigWindow : public ChoicePanel {
  Q_OBJECT

 public:
  explicit ConfigWindow(AppContext& ctx, QWidget* parent = nullptr);

  // New rows for another device.
  void Rebuild();
  // The rows show the core's choices again.
  void SyncChoices();

  void ShowConfigWindow();
  void CloseConfigWindow();
  // The window from the context's geometry, shown when its flag says so; and back.
  void ApplyConfigGeometry();
  void StoreConfigGeometry();

 signals:
  void VisibilityChanged(bool visible);

 private:
  AppContext& ctx_;
};

}  // namespace korvia
