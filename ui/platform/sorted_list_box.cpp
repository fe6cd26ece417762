// The byte-text list box: a list model over std::string lines, a delegate that draws tab
// stops, and the selection rules of the product's list boxes.
#include "ui/platform/sorted_list_box.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/platform/dialog_units.h"
#include "ui/platform/screen_text.h"

namespace norvane {

class ByteLineModel : public QAbstractListModel {
public:
    explicit ByteLineModel(QObject* parent) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(lines.size())) return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            return ScreenText(lines[static_cast<std::size_t>(index.row())]);
        }
        return {};
    }

    void Insert(int row, std::string text) {
        beginInsertRows(QModelIndex(), row, row);
        lines.insert(lines.begin() + row, std::move(text));
        endInsertRows();
    }
    void Remove(int row) {
        beginRemoveRows(QModelIndex(), row, row);
        lines.erase(lines.begin() + row);
        endRemoveRows();
    }
    void Replace(std::vector<std::string> texts) {
        beginResetModel();
        lines = std::move(texts);
        endResetModel();
    }

    std::vector<std::string> lines;
};

namespace {

// Draws a line with its tabs expanded to the list's tab stops, as tabbed list boxes did.
class TabbedDelegate : public QStyledItemDelegate {
public:
    explicit TabbedDelegate(SortedListBox* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        painter->save();
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        painter->setPen(option.palette.color(
            selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        const QRect area = option.rect.adjusted(2, 0, -2, 0);
        painter->setClipRect(option.rect);
        const QFontMetrics metrics(option.font);
        const int baseline =
            area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
        const std::vector<int>& stops = list_->TabStopPixels();
        const int defaultStep = std::max(1, DialogX(DialogBaseOf(option.font), 32));
        int x = area.left();
        qsizetype start = 0;
        while (true) {
            const qsizetype tab = text.indexOf(QLatin1Char('\t'), start);
            const QString piece = text.mid(start, tab < 0 ? -1 : tab - start);
            painter->drawText(x, baseline, piece);
            if (tab < 0) break;
            const int reached = x + metrics.horizontalAdvance(piece) - area.left();
            int next = -1;
            for (int stop : stops) {
                if (stop > reached) {
                    next = stop;
                    break;
                }
            }
            if (next < 0) next = (reached / defaultStep + 1) * defaultStep;
            x = area.left() + next;
            start = tab + 1;
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics metrics(option.font);
        const int width = list_->ColumnWidth() > 0 ? list_->ColumnWidth() : 1;
        return QSize(width, metrics.height() + 2);
    }

private:
    SortedListBox* list_;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        auto fold = [](unsigned char c) {
            return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
        };
        if (fold(static_cast<unsigned char>(text[i])) !=
            fold(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Holds the selection changes that follow as the program's own.
class ProgramChange {
public:
    explicit ProgramChange(int& counter) : counter_(counter) { ++counter_; }
    ~ProgramChange() { --counter_; }
    ProgramChange(const ProgramChange&) = delete;
    ProgramChange& operator=(const ProgramChange&) = delete;

private:
    int& counter_;
};

}  // namespace

SortedListBox::SortedListBox(QWidget* parent, int id, bool sorted)
    : QListView(parent), id_(id), sorted_(sorted), model_(new ByteLineModel(this)) {
    setModel(model_);
    setItemDelegate(new TabbedDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) {
                if (programChange_ == 0 && !selected.isEmpty()) {
                    selectionReported_ = true;
                    emit Notify(id_, kSelectionChanged);
                }
            });
}

SortedListBox::~SortedListBox() = default;

int SortedListBox::AddString(std::string text) {
    ProgramChange change(programChange_);
    auto& lines = model_->lines;
    int row = static_cast<int>(lines.size());
    if (sorted_) {
        row = static_cast<int>(std::lower_bound(lines.begin(), lines.end(), text) - lines.begin());
    }
    model_->Insert(row, std::move(text));
    return row;
}

void SortedListBox::AddStrings(std::vector<std::string> texts) {
    if (texts.empty()) return;
    ProgramChange change(programChange_);
    const int selected = GetSelIndex();
    const std::string selectedText = selected >= 0 ? GetString(selected) : std::string();
    std::vector<std::string> merged;
    merged.reserve(model_->lines.size() + texts.size());
    int newSelection = -1;
    if (sorted_) {
        // One at a time, each would go in front of its equals: the later of two equal new
        // lines first, and every new line in front of the old equal ones.
        std::reverse(texts.begin(), texts.end());
        std::stable_sort(texts.begin(), texts.end());
        const auto newEquals = std::count(texts.begin(), texts.end(), selectedText);
        std::merge(std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()),
                   model_->lines.begin(), model_->lines.end(), std::back_inserter(merged));
        if (selected >= 0) {
            // The selected line keeps its place among its old equals, behind the new ones.
            const auto equalsBefore = std::count(model_->lines.begin(),
                                                 model_->lines.begin() + selected, selectedText);
            const auto firstEqual =
                std::lower_bound(merged.begin(), merged.end(), selectedText) - merged.begin();
            newSelection = static_cast<int>(firstEqual + newEquals + equalsBefore);
        }
    } else {
        merged = std::move(model_->lines);
        for (auto& text : texts) merged.push_back(std::move(text));
        newSelection = selected;
    }
    model_->Replace(std::move(merged));
    SetSelIndex(newSelection);
}

void SortedListBox::SetStrings(std::vector<std::string> texts) {
    ProgramChange change(programChange_);
    model_->Replace(std::move(texts));
}

int SortedListBox::InsertString(int index, std::string text) {
    ProgramChange change(programChange_);
    const int count = Count();
    if (index < 0 || index > count) index = count;
    model_->Insert(index, std::move(text));
    return index;
}

void SortedListBox::ReplaceString(int index, std::string text) {
    if (index < 0 || index >= Count()) return;
    model_->lines[static_cast<std::size_t>(index)] = std::move(text);
    const QModelIndex item = model_->index(index);
    emit model_->dataChanged(item, item);
}

int SortedListBox::FindExact(std::string_view text) const {
    const auto& lines = model_->lines;
    if (sorted_) {
        const auto it = std::lower_bound(lines.begin(), lines.end(), text);
        return (it != lines.end() && *it == text) ? static_cast<int>(it - lines.begin()) : -1;
    }
    const auto it = std::find(lines.begin(), lines.end(), text);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

void SortedListBox::DeleteString(int index) {
    if (index < 0 || index >= Count()) return;
    ProgramChange change(programChange_);
    const bool wasSelected = index == GetSelIndex();
    model_->Remove(index);
    // The view would move the selection on to a neighbour; a deleted selection is none.
    if (wasSelected) selectionModel()->clearSelection();
}

void SortedListBox::ClearList() { SetStrings({}); }

int SortedListBox::Count() const { return static_cast<int>(model_->lines.size()); }

std::string SortedListBox::GetString(int index) const {
    if (index < 0 || index >= Count()) return {};
    return model_->lines[static_cast<std::size_t>(index)];
}

const std::vector<std::string>& SortedListBox::Strings() const { return model_->lines; }

int SortedListBox::GetSelIndex() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void SortedListBox::SetSelIndex(int index) {
    ProgramChange change(programChange_);
    if (index < 0 || index >= Count()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex item = model_->index(index);
    selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    scrollTo(item);
}

int SortedListBox::FindPrefix(std::string_view prefix, int start) const {
    const int count = Count();
    if (count == 0) return -1;
    if (start < -1 || start >= count) start = -1;
    for (int k = 1; k <= count; ++k) {
        const int i = (start + k) % count;
        if (StartsWithNoCase(model_->lines[static_cast<std::size_t>(i)], prefix)) return i;
    }
    return -1;
}

int SortedListBox::SelectByPrefix(std::string_view prefix, int start) {
    const int found = FindPrefix(prefix, start);
    if (found >= 0) SetSelIndex(found);
    return found;
}

void SortedListBox::SetTopIndex(int index) {
    if (index < 0 || index >= Count()) return;
    scrollTo(model_->index(index), QAbstractItemView::PositionAtTop);
}

int SortedListBox::TopIndex() const {
    const QModelIndex top = indexAt(QPoint(2, 2));
    return top.isValid() ? top.row() : (Count() > 0 ? 0 : -1);
}

void SortedListBox::SetColumns(int columns) {
    columns_ = std::max(1, columns);
    if (columns_ > 1) {
        setFlow(QListView::TopToBottom);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setWrapping(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    UpdateGrid();
}

void SortedListBox::SetColumnWidth(int pixels) {
    columnWidth_ = std::max(0, pixels);
    UpdateGrid();
}

void SortedListBox::SetTabStops(std::vector<int> dialogUnits) {
    tabStopDialogUnits_ = std::move(dialogUnits);
    const DialogBase base = DialogBaseOf(font());
    tabStopPixels_.clear();
    for (int units : tabStopDialogUnits_) tabStopPixels_.push_back(DialogX(base, units));
    viewport()->update();
}

void SortedListBox::UpdateGrid() {
    if (columns_ > 1 && columnWidth_ > 0) {
        setGridSize(QSize(columnWidth_, QFontMetrics(font()).height() + 2));
    } else {
        setGridSize(QSize());
    }
    scheduleDelayedItemsLayout();
}

void SortedListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
}

void SortedListBox::mousePressEvent(QMouseEvent* event) {
    selectionReported_ = false;
    QListView::mousePressEvent(event);
    // A click on a line reports a selection even when that line was selected already (by a
    // search, say), as the product's list boxes did.
    if (!selectionReported_ && event->button() == Qt::LeftButton &&
        indexAt(event->position().toPoint()).isValid()) {
        emit Notify(id_, kSelectionChanged);
    }
}

void SortedListBox::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    const bool arrow =
        key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    const bool moves = arrow || key == Qt::Key_Home || key == Qt::Key_End ||
                       key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    auto caretUnselected = [this] {
        const QModelIndex caret = currentIndex();
        return caret.isValid() && !selectionModel()->isSelected(caret);
    };
    // The caret stands on a line that is not selected (the list just got the focus, or the
    // selected line was deleted): the first arrow key chooses that line rather than the one
    // after it, which would skip it.
    if (plain && arrow && caretUnselected()) {
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
    // Home on the top line or an arrow on the only line cannot move, yet chooses the line:
    // otherwise the keyboard could not choose a line the program left unselected.
    if (plain && moves && caretUnselected()) {
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
    }
}

void SortedListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        emit Notify(id_, kDoubleClicked);
    }
}

void SortedListBox::resizeEvent(QResizeEvent* event) { QListView::resizeEvent(event); }

}  // namespace norvane
