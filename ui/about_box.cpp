#include "ui/about_box.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace korvia {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle("About Orvane Programmer");
  setModal(true);

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  auto* icon = new QLabel(panel);
  icon->setObjectName("ProgramIcon");
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  auto* name = new QLabel("Orvane Programmer", panel);
  name->setObjectName("ProgamName");
  auto* version = new QLabel("Version 4.40 beta", panel);
  version->setObjectName("VersionLabel");
  version->setAlignment(Qt::AlignCenter);
  auto* copyright = new QLabel("Copyright (c) the Korvia developers.", panel);
  copyright->setObjectName("CopyrightLabel");
  auto* warranty = new QLabel("This program comes with no warranty of any kind.", panel);
  warranty->setObjectName("WarrantyLabel");
  auto* url = new QLabel(QString("<a href=\"%1\">%1</a>").arg(kMakerSite), panel);
  url->setObjectName("URLLabel");
  url->setOpenExternalLinks(true);

  auto* panelLayout = new QVBoxLayout(panel);
  for (QWidget* widget : {static_cast<QWidget*>(icon), static_cast<QWidget*>(name),
                          static_cast<QWidget*>(version), static_cast<QWidget*>(copyright),
                          static_cast<QWidget*>(warranty), static_cast<QWidget*>(url)}) {
    panelLayout->addWidget(widget, 0, Qt::AlignHCenter);
  }

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  setFixedSize(sizeHint());
}

}  // namespace korvia
