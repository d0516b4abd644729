#include "ui/config_window.h"

#include "app/app_context.h"
#include "app/configuration.h"

namespace korvia {

ConfigWindow::ConfigWindow(AppContext& ctx, QWidget* parent)
    : ChoicePanel(
          QString::fromStdString(ctx.ProgramName + " - Configuration"),
          ctx.windows.ConfigGeometry.Width, ctx.windows.ConfigGeometry.Height, [this] { Hide(); },
          [this](int row, int index) {
            ChooseConfiguration(ctx_, static_cast<std::size_t>(row - 1), index);
          },
          parent),
      ctx_(ctx) {
  setObjectName("ConfigWindow");
}

void ConfigWindow::Rebuild() {
  Clear();
  for (const ConfigRow& row : ctx_.selected.config.Rows()) {
    const int number = AddRow(QString::fromStdString(row.Caption));
    for (const ConfigItem& item : row.Items) {
      AddChoice(number, QString::fromStdString(item.ItemName), false);
    }
  }
  SyncChoices();
}

void ConfigWindow::SyncChoices() {
  const auto& rows = ctx_.selected.config.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SelectIndex(static_cast<int>(i) + 1, rows[i].Choice);
  }
}

void ConfigWindow::ApplyConfigGeometry() {
  const ConfigWindowGeometry& g = ctx_.windows.ConfigGeometry;
  SetGeometry({g.Top, g.Left, g.Width, g.Height, g.Splitter});
}

void ConfigWindow::StoreConfigGeometry() {
  const PanelGeometry g = Geometry();
  ConfigWindowGeometry& stored = ctx_.windows.ConfigGeometry;
  stored.Top = g.Top;
  stored.Left = g.Left;
  stored.Width = g.Width;
  stored.Height = g.Height;
  stored.Splitter = g.Splitter;
}

}  // namespace korvia
