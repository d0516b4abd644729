// The About box: program name, version and where to find the maker.
#pragma once

#include <QDialog>

namespace korvia {

inline constexpr const char* kMakerSite = "https://korvia.example/";

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* parent = nullptr);
};

}  // namespace korvia
