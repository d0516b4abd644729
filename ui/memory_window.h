// The memory window: the image region by region as a read-only dump, one tab per region, in
// ASCII, decimal or hexadecimal, with Find and the image checksum.
#pragma once

#include <QWidget>

#include "app/memory_dump.h"

class QAction;
class QDialog;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTabBar;

namespace korvia {

struct AppContext;

class TMemoryForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMemoryForm(AppContext& ctx, QWidget* parent = nullptr);

  // Tabs for the regions of the device just loaded; the first one selected.
  void RebuildTabs();
  // The selected region again, in the chosen format; nothing while the window is hidden.
  void Redisplay();
  void ShowChecksum();
  // The configuration words changed: all of it when they are on show, else the checksum.
  void ConfigWordsChanged();
  void SetFormat(DumpFormat format);
  // Searches the text from the end of the selection for the Find dialog's text.
  bool FindNext();

  QTabBar* Tabs() const { return tabs_; }
  QPlainTextEdit* Text() const { return text_; }
  QDialog* FindDialog() const { return findDialog_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildPopupMenu();
  void BuildFindDialog();

  AppContext& ctx_;
  QTabBar* tabs_;
  QPlainTextEdit* text_;
  QLabel* checksumPanel_;
  QLabel* formatPanel_;
  QMenu* popup_;
  DumpFormat format_ = DumpFormat::Hexadecimal;
  QDialog* findDialog_ = nullptr;
  QLineEdit* findText_ = nullptr;
  QCheckBox* wholeWord_ = nullptr;
  QCheckBox* matchCase_ = nullptr;
};

}  // namespace korvia
