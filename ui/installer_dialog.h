// korvia-installer's window: Install, Remove and Exit, and an About box. The work itself is
// the installer's; the dialog shows its one message per outcome and stays open.
#pragma once

#include <QDialog>
#include <functional>

#include "installer/access_installer.h"

class QPushButton;

namespace korvia {

class InstallerDialog : public QDialog {
  Q_OBJECT

 public:
  using Runner = std::function<installer::Outcome()>;
  InstallerDialog(Runner install, Runner remove, QWidget* parent = nullptr);

  QPushButton* installButton() const { return install_; }
  QPushButton* removeButton() const { return remove_; }
  QPushButton* exitButton() const { return exit_; }
  QPushButton* aboutButton() const { return about_; }

 private:
  void Run(const Runner& runner);
  void ShowAbout();

  Runner installRunner_;
  Runner removeRunner_;
  QPushButton* install_;
  QPushButton* remove_;
  QPushButton* exit_;
  QPushButton* about_;
};

// The installer's message box: plain, one OK button, titled with the installer's name.
void ShowInstallerMessage(QWidget* parent, const std::string& text, bool failed);

}  // namespace korvia
