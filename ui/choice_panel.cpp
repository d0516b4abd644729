#include "ui/choice_panel.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace korvia {

ChoicePanel::ChoicePanel(const QString& caption, int width, int height,
                         std::function<void()> onClose, std::function<void(int, int)> onChange,
                         QWidget* parent)
    : QWidget(parent, Qt::Tool), onClose_(std::move(onClose)), onChange_(std::move(onChange)) {
  setWindowTitle(caption);
  resize(width, height);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("ChoiceScroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  content_ = new QWidget;
  scroll_->setWidget(content_);
  layout->addWidget(scroll_);
  // The rows follow the visible area, which a scroll bar coming or going also changes.
  scroll_->viewport()->installEventFilter(this);

  splitter_ = new QFrame(content_);
  splitter_->setObjectName("Splitter");
  splitter_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  splitter_->setCursor(Qt::SplitHCursor);
  splitter_->setFocusPolicy(Qt::StrongFocus);
  splitter_->setGeometry(width / 2, 0, kSplitterWidth, height - 1);
  splitter_->installEventFilter(this);
}

QComboBox* ChoicePanel::List(int row) const {
  return row >= 1 && row <= RowCount() ? rows_[static_cast<std::size_t>(row - 1)].list : nullptr;
}

QLabel* ChoicePanel::Caption(int row) const {
  return row >= 1 && row <= RowCount() ? rows_[static_cast<std::size_t>(row - 1)].caption : nullptr;
}

int ChoicePanel::AddRow(const QString& caption) {
  if (RowCount() >= kMaxRows) return 0;
  const int number = RowCount() + 1;
  auto* label = new QLabel(caption, content_);
  label->setObjectName(QString("Caption%1").arg(number));
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setToolTip(caption);
  label->installEventFilter(this);
  auto* list = new QComboBox(content_);
  list->setObjectName(QString("List%1").arg(number));
  list->setEditable(false);
  connect(list, &QComboBox::currentIndexChanged, this, [this, number](int index) {
    // No list stays highlighted after a choice.
    splitter_->setFocus();
    if (!updating_ && index >= 0 && onChange_) onChange_(number, index);
  });
  rows_.push_back({label, list});
  // A row added while the window is hidden appears with it.
  if (content_->isVisible()) {
    label->show();
    list->show();
  }
  LayOut();
  return number;
}

bool ChoicePanel::AddChoice(int row, const QString& name, bool select) {
  QComboBox* list = List(row);
  if (list == nullptr) return false;
  updating_ = true;
  list->addItem(name);
  if (list->count() == 1 || select) list->setCurrentIndex(list->count() - 1);
  updating_ = false;
  return true;
}

bool ChoicePanel::SelectIndex(int row, int index) {
  QComboBox* list = List(row);
  if (list == nullptr || index < 0 || index >= list->count()) return false;
  updating_ = true;
  list->setCurrentIndex(index);
  updating_ = false;
  return true;
}

void ChoicePanel::Clear() {
  for (const Row& row : rows_) {
    delete row.caption;
    delete row.list;
  }
  rows_.clear();
  LayOut();
}

void ChoicePanel::Show(const QString& caption) {
  if (!caption.isEmpty()) setWindowTitle(caption);
  if (!isVisible()) show();
}

void ChoicePanel::Hide() {
  if (isVisible()) hide();
}

int ChoicePanel::SplitterLeft() const {
  return splitter_->x();
}

PanelGeometry ChoicePanel::Geometry() const {
  return {y(), x(), width(), height(), SplitterLeft()};
}

void ChoicePanel::SetGeometry(const PanelGeometry& geometry) {
  move(geometry.Left, geometry.Top);
  resize(geometry.Width, geometry.Height);
  splitter_->move(geometry.Splitter, 0);
  LayOut();
}

void ChoicePanel::MoveSplitter(int left) {
  const int clientWidth = scroll_->viewport()->width();
  splitter_->move(std::clamp(left, 0, std::max(0, clientWidth - kSplitterWidth - 1)), 0);
}

void ChoicePanel::LayOut() {
  const int clientWidth = scroll_->viewport()->width();
  const int rowsHeight = RowCount() * kRowHeight;
  const int height = std::max(scroll_->viewport()->height(), rowsHeight);
  content_->resize(clientWidth, height);
  const int split = SplitterLeft();
  splitter_->resize(kSplitterWidth, height);
  const int listLeft = split + kSplitterWidth + 1;
  for (int i = 0; i < RowCount(); ++i) {
    const Row& row = rows_[static_cast<std::size_t>(i)];
    const int top = i * kRowHeight;
    row.caption->setGeometry(0, top + 2, std::max(0, split - 1), kRowHeight - 2);
    row.list->setGeometry(listLeft, top, std::max(0, clientWidth - listLeft), kRowHeight);
  }
}

bool ChoicePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport()) {
    if (event->type() == QEvent::Resize) LayOut();
  } else if (watched == splitter_) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        splitter_->raise();
        dragStartX_ = mouse->globalPosition().toPoint().x();
        dragStartLeft_ = SplitterLeft();
        return true;
      case QEvent::MouseMove:
        if (dragStartX_ >= 0) {
          MoveSplitter(dragStartLeft_ + mouse->globalPosition().toPoint().x() - dragStartX_);
        }
        return true;
      case QEvent::MouseButtonRelease:
        if (dragStartX_ >= 0) {
          MoveSplitter(dragStartLeft_ + mouse->globalPosition().toPoint().x() - dragStartX_);
          dragStartX_ = -1;
          LayOut();
        }
        return true;
      default:
        break;
    }
  } else if (event->type() == QEvent::MouseButtonPress) {
    splitter_->setFocus();  // a caption was clicked
  }
  return QWidget::eventFilter(watched, event);
}

void ChoicePanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  LayOut();
  splitter_->setFocus();
}

void ChoicePanel::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (onClose_) onClose_();
}

}  // namespace korvia
