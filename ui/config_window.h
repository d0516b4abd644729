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

  // Place, size and splitter from the context's geometry, and back. Whether it shows is the
  // main window's business (its View item and C button).
  void ApplyConfigGeometry();
  void StoreConfigGeometry();

 private:
  AppContext& ctx_;
};

}  // namespace korvia
