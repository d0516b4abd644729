#include "ui/memory_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/app_context.h"

namespace korvia {

TMemoryForm::TMemoryForm(AppContext& ctx, QWidget* parent) : QWidget(parent, Qt::Tool), ctx_(ctx) {
  setObjectName("MemoryForm");
  setWindowTitle(QString::fromStdString(ctx_.ProgramName + " - Memory"));
  resize(480, 300);

  tabs_ = new QTabBar(this);
  tabs_->setObjectName("TabControl");
  tabs_->setExpanding(false);
  connect(tabs_, &QTabBar::currentChanged, this, [this] { Redisplay(); });

  text_ = new QPlainTextEdit(this);
  text_->setObjectName("RichEdit");
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* status = new QStatusBar(this);
  status->setObjectName("StatusBar");
  status->setSizeGripEnabled(false);
  checksumPanel_ = new QLabel("Checksum", status);
  checksumPanel_->setObjectName("ChecksumPanel");
  checksumPanel_->setMinimumWidth(75);
  formatPanel_ = new QLabel("Hexadecimal", status);
  formatPanel_->setObjectName("FormatPanel");
  formatPanel_->setMinimumWidth(50);
  status->addWidget(checksumPanel_);
  status->addWidget(formatPanel_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  layout->addWidget(text_, 1);
  layout->addWidget(status);

  BuildPopupMenu();
  BuildFindDialog();
}

void TMemoryForm::BuildPopupMenu() {
  popup_ = new QMenu(this);
  popup_->setObjectName("MemoryPopupMenu");
  auto* formats = new QActionGroup(this);
  const struct {
    const char* name;
    const char* caption;
    DumpFormat format;
  } items[] = {
      {"AsciiItem", "&Ascii", DumpFormat::Ascii},
      {"DecimalItem", "&Decimal", DumpFormat::Decimal},
      {"HexadecimalItem", "&Hexadecimal", DumpFormat::Hexadecimal},
  };
  for (const auto& item : items) {
    QAction* action = popup_->addAction(item.caption);
    action->setObjectName(item.name);
    action->setCheckable(true);
    action->setChecked(item.format == format_);
    formats->addAction(action);
    connect(action, &QAction::triggered, this, [this, format = item.format] { SetFormat(format); });
  }
  popup_->addSeparator();
  QAction* find = popup_->addAction("&Find");
  find->setObjectName("FindItem");
  find->setShortcut(Qt::Key_F3);
  find->setShortcutContext(Qt::WindowShortcut);
  addAction(find);  // F3 works without opening the menu
  connect(find, &QAction::triggered, this, [this] {
    findDialog_->show();
    findDialog_->raise();
    findText_->setFocus();
  });
  connect(text_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popup_->popup(text_->viewport()->mapToGlobal(at)); });
}

void TMemoryForm::BuildFindDialog() {
  findDialog_ = new QDialog(this);
  findDialog_->setObjectName("FindDialog");
  findDialog_->setWindowTitle("Find");
  findText_ = new QLineEdit(findDialog_);
  findText_->setObjectName("FindText");
  wholeWord_ = new QCheckBox("Match &whole word only", findDialog_);
  wholeWord_->setObjectName("WholeWord");
  matchCase_ = new QCheckBox("Match &case", findDialog_);
  matchCase_->setObjectName("MatchCase");
  auto* next = new QPushButton("&Find Next", findDialog_);
  next->setObjectName("FindNextButton");
  next->setDefault(true);
  auto* cancel = new QPushButton("Cancel", findDialog_);
  connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(cancel, &QPushButton::clicked, findDialog_, &QDialog::close);

  auto* what = new QHBoxLayout;
  auto* whatLabel = new QLabel("Fi&nd what:", findDialog_);
  whatLabel->setBuddy(findText_);
  what->addWidget(whatLabel);
  what->addWidget(findText_);
  auto* choices = new QVBoxLayout;
  choices->addWidget(wholeWord_);
  choices->addWidget(matchCase_);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(next);
  buttons->addWidget(cancel);
  auto* left = new QVBoxLayout;
  left->addLayout(what);
  left->addLayout(choices);
  auto* layout = new QHBoxLayout(findDialog_);
  layout->addLayout(left);
  layout->addLayout(buttons);
}

void TMemoryForm::RebuildTabs() {
  {
    const QSignalBlocker block(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(0);
    const DeviceRecord& device = ctx_.selected.device;
    for (int i = 0; i < device.RegionCount && i < kMaxRegions; ++i) {
      tabs_->addTab(QString::fromStdString(device.Regions[static_cast<std::size_t>(i)].Name));
    }
    tabs_->setCurrentIndex(0);
  }
  Redisplay();
}

void TMemoryForm::Redisplay() {
  if (!isVisible()) return;
  std::string text = MemoryWindowText(ctx_, std::max(0, tabs_->currentIndex()), format_);
  // The dump's rows end in CR LF; the text box wants bare line ends.
  std::erase(text, '\r');
  text_->setPlainText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  ShowChecksum();
}

void TMemoryForm::ShowChecksum() {
  checksumPanel_->setText(QString::fromStdString(ChecksumText(ctx_)));
}

void TMemoryForm::ConfigWordsChanged() {
  const int tab = tabs_->currentIndex();
  const DeviceRecord& device = ctx_.selected.device;
  if (tab >= 0 && tab < device.RegionCount && tab < kMaxRegions &&
      device.Regions[static_cast<std::size_t>(tab)].Type == RegionType::CONFIG) {
    Redisplay();
  } else {
    ShowChecksum();
  }
}

void TMemoryForm::SetFormat(DumpFormat format) {
  format_ = format;
  for (QAction* action : popup_->actions()) {
    const QString name = action->objectName();
    if (name == "AsciiItem") action->setChecked(format == DumpFormat::Ascii);
    if (name == "DecimalItem") action->setChecked(format == DumpFormat::Decimal);
    if (name == "HexadecimalItem") action->setChecked(format == DumpFormat::Hexadecimal);
  }
  formatPanel_->setText(QString::fromUtf8(DumpFormatName(format).data(),
                                          static_cast<qsizetype>(DumpFormatName(format).size())));
  Redisplay();
}

bool TMemoryForm::FindNext() {
  const QByteArray text = text_->toPlainText().toLatin1();
  const QByteArray what = findText_->text().toLatin1();
  const QTextCursor current = text_->textCursor();
  const std::size_t from =
      current.hasSelection() ? static_cast<std::size_t>(current.selectionEnd()) : 0;
  const auto found = FindText(std::string_view(text.data(), static_cast<std::size_t>(text.size())),
                              std::string_view(what.data(), static_cast<std::size_t>(what.size())),
                              from, wholeWord_->isChecked(), matchCase_->isChecked());
  if (!found) return false;
  QTextCursor match(text_->document());
  match.setPosition(static_cast<int>(*found));
  match.setPosition(static_cast<int>(*found) + static_cast<int>(what.size()),
                    QTextCursor::KeepAnchor);
  text_->setFocus();
  text_->setTextCursor(match);
  text_->ensureCursorVisible();
  return true;
}

void TMemoryForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Redisplay();
}

}  // namespace korvia
