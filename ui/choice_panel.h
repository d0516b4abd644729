// A resizable tool window of named choices: a column of captions, a column of drop-down lists
// and a splitter between them that the user drags. Its rows are made at run time.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QScrollArea;

namespace korvia {

struct PanelGeometry {
  int Top = 0;
  int Left = 0;
  int Width = 0;
  int Height = 0;
  int Splitter = 0;
};

class ChoicePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxRows = 511;
  static constexpr int kRowHeight = 21;
  static constexpr int kSplitterWidth = 3;

  // `onChange(row, index)` runs when the user picks another choice (rows from 1).
  ChoicePanel(const QString& caption, int width, int height, std::function<void()> onClose,
              std::function<void(int, int)> onChange, QWidget* parent = nullptr);

  // Appends a row under the last one; its number (from 1), or 0 when the panel is full.
  int AddRow(const QString& caption);
  // Appends a choice to a row; the row's first choice, or one added with `select`, is selected.
  bool AddChoice(int row, const QString& name, bool select);
  // Selects a choice without calling onChange; false for a row or index out of range.
  bool SelectIndex(int row, int index);
  int RowCount() const { return static_cast<int>(rows_.size()); }
  QComboBox* List(int row) const;
  QLabel* Caption(int row) const;
  void Clear();

  // Shows the window, with a new caption when one is given.
  void Show(const QString& caption);
  void Hide();
  PanelGeometry Geometry() const;
  void SetGeometry(const PanelGeometry& geometry);
  int SplitterLeft() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Row {
    QLabel* caption;
    QComboBox* list;
  };
  void LayOut();
  void MoveSplitter(int left);

  std::function<void()> onClose_;
  std::function<void(int, int)> onChange_;
  QScrollArea* scroll_;
  QWidget* content_;
  QFrame* splitter_;
  std::vector<Row> rows_;
  bool updating_ = false;
  int dragStartX_ = -1;
  int dragStartLeft_ = 0;
};

}  // namespace korvia
