#include "ui/installer_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "installer/installer_command.h"

namespace korvia {

InstallerDialog::InstallerDialog(Runner install, Runner remove, QWidget* parent)
    : QDialog(parent),
      installRunner_(std::move(install)),
      removeRunner_(std::move(remove)),
      install_(new QPushButton(tr("&Install"), this)),
      remove_(new QPushButton(tr("&Remove"), this)),
      exit_(new QPushButton(tr("&Exit"), this)),
      about_(new QPushButton(tr("&About Korvia Installer"), this)) {
  setWindowTitle("Orvane Korvia Access Installer");
  auto* text = new QLabel(
      tr("Lets you use parallel-port, serial and USB programmers\nwithout being root."), this);
  auto* grid = new QGridLayout;
  grid->addWidget(install_, 0, 0);
  grid->addWidget(remove_, 0, 1);
  grid->addWidget(exit_, 1, 0, 1, 2, Qt::AlignHCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(grid);
  layout->addWidget(about_, 0, Qt::AlignRight);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  about_->setFlat(true);
  install_->setDefault(true);

  connect(install_, &QPushButton::clicked, this, [this] { Run(installRunner_); });
  connect(remove_, &QPushButton::clicked, this, [this] { Run(removeRunner_); });
  connect(exit_, &QPushButton::clicked, this, &QDialog::accept);
  connect(about_, &QPushButton::clicked, this, &InstallerDialog::ShowAbout);
}

void InstallerDialog::Run(const Runner& runner) {
  // pkexec may wait for a password: keep the buttons from starting a second run meanwhile.
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const installer::Outcome outcome = runner();
  QApplication::restoreOverrideCursor();
  setEnabled(true);
  ShowInstallerMessage(this, outcome.message, !outcome.ok);
}

void InstallerDialog::ShowAbout() {
  QMessageBox box(this);
  box.setWindowTitle("About Korvia Installer");
  box.setIconPixmap(windowIcon().pixmap(48, 48));
  box.setText(QString("Orvane Korvia Installer Version ") +
              QString::fromStdString(installer::InstallerVersion()).section(' ', 1).trimmed());
  box.setInformativeText(
      "Loads the ppdev module and installs the udev rules that give the user at the seat the "
      "programmer ports.");
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void ShowInstallerMessage(QWidget* parent, const std::string& text, bool failed) {
  QMessageBox box(failed ? QMessageBox::Warning : QMessageBox::Information,
                  installer::kInstallerName, QString::fromStdString(text), QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace korvia
