// The byte-text list box: a list model over std::string lines, a delegate that draws tab
// stops, and the selection rules of the product's list boxes.
#include "ui/platform/sorted_list_box.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>

#include "message/message_date.h"
#include "ui/platform/dialog_units.h"
#include "ui/platform/screen_text.h"

namespace norvane {

bool ParseListDate(const std::string& text, int64_t& secondsSinceEpoch) {
    // Qt's RFC 2822 reading knows numeric zones only; articles say GMT as often, and mail
    // uses the same reader for its order.
    return ParseMessageDate(text, secondsSinceEpoch);
}

// Text that does not parse as a date comes back unchanged, so the reader still sees what the
// article said. The comparison with today is made in local time: an article sent late yesterday in
// another zone can count as today's here.
std::string ShortListDate(const std::string& text) {
    int64_t seconds = 0;
    if (!ParseListDate(text, seconds)) return text;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    // As short as the list can read it: the time for today, day and month with the time
    // for this year, the whole date for older articles.
    const QDate today = QDate::currentDate();
    const QLocale locale;
    QString shown;
    if (local.date() == today) {
        shown = local.toString(QStringLiteral("HH:mm"));
    } else if (local.date().year() == today.year()) {
        shown = locale.toString(local, QStringLiteral("d MMM HH:mm"));
    } else {
        shown = locale.toString(local.date(), QLocale::ShortFormat);
    }
    return shown.toStdString();
}

namespace {

// Folds the text but not the needle, so the needle must arrive in upper case, as SetFilter()
// prepares it. Only a to z are folded; the bytes of other letters must match exactly. An empty
// needle is found in every text.
bool ContainsNoCase(std::string_view text, std::string_view upperNeedle) {
    if (upperNeedle.empty()) return true;
    if (upperNeedle.size() > text.size()) return false;
    auto fold = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
    };
    // The last start at which the needle still fits: 5 bytes of text and a needle of 3 give starts
    // 0 to 2. The size check above keeps this unsigned subtraction from wrapping around.
    const std::size_t last = text.size() - upperNeedle.size();
    for (std::size_t at = 0; at <= last; ++at) {
        std::size_t k = 0;
        while (k < upperNeedle.size() &&
               fold(static_cast<unsigned char>(text[at + k])) ==
                   static_cast<unsigned char>(upperNeedle[k])) {
            ++k;
        }
        if (k == upperNeedle.size()) return true;
    }
    return false;
}

// Gives -1, 0 or 1. Bytes are compared unsigned, so those above 127 sort behind the ASCII letters.
// When one text begins the other, the shorter goes first: "ab" against "ABC" gives -1.
int CompareNoCase(std::string_view a, std::string_view b) {
    auto fold = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold(static_cast<unsigned char>(a[i]));
        const unsigned char y = fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Reads the leading digits and stops at the first other character: "12x" gives 12, while "" and
// "x" give 0. The cap at INT32_MAX in each round keeps the next multiplication by ten inside 64
// bits, however long the digits run.
int64_t LinesNumber(const std::string& text) {
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n = std::min<int64_t>(n * 10 + (c - '0'), INT32_MAX);
    }
    return n;
}

}  // namespace

// The flat table under the list. A line's text in lines is what sorting, searching and GetString()
// use; with columns, rows holds the fields shown for the same line number. Both vectors must
// change together and inside the begin and end calls, or the views and the proxy lose track of the
// rows.
class ByteLineModel : public QAbstractTableModel {
public:
    explicit ByteLineModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : columns;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
            case kColumnFrom: return QStringLiteral("From");
            case kColumnSubject: return QStringLiteral("Subject");
            case kColumnDate: return QStringLiteral("Date");
            case kColumnLines: return QStringLiteral("Lines");
            default: return QString();
        }
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(lines.size())) return {};
        const auto r = static_cast<std::size_t>(index.row());
        // Null in a list without columns, where rows is empty; the cell then shows the whole line
        // text.
        const ListRow* row = r < rows.size() ? &rows[r] : nullptr;
        if (role == Qt::FontRole && row != nullptr && row->bold) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role == kDepthRole) return row ? row->depth : 0;
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        if (index.column() == kColumnText || row == nullptr) return ScreenText(lines[r]);
        switch (index.column()) {
            case kColumnFrom: return ScreenText(row->from);
            case kColumnSubject:
                // A mark goes in front of the subject with a blank between: mark '+' and subject
                // "Hello" show as "+ Hello". It is display text only, so the filter and the sort
                // by subject do not see it.
                return row->mark != 0 ? QString(QLatin1Char(row->mark)) + QLatin1Char(' ') +
                                            ScreenText(row->subject)
                                      : ScreenText(row->subject);
            case kColumnDate:
                // The cell shows the shortened date, the tool tip the date text as the article
                // gave it.
                return role == Qt::ToolTipRole ? ScreenText(row->date)
                                               : ScreenText(ShortListDate(row->date));
            case kColumnLines: return ScreenText(row->lines);
            default: return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        // Qt's views begin a drag only on items with this flag. Whether the list really gives
        // lines away is decided later, in startDrag().
        if (index.isValid()) f |= Qt::ItemIsDragEnabled;
        return f;
    }
    // Anything outside the table gives an invalid index instead of one that points past lines. The
    // table has no child rows, so a valid parent has none either.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override {
        if (parent.isValid() || row < 0 || column < 0 || row >= rowCount(parent) ||
            column >= columns) {
            return {};
        }
        return createIndex(row, column);
    }

    // The row must lie between 0 and the number of lines; the callers see to that. With columns an
    // empty ListRow goes in at the same place, which keeps rows in step with lines.
    void Insert(int row, std::string text) {
        beginInsertRows(QModelIndex(), row, row);
        lines.insert(lines.begin() + row, std::move(text));
        if (columns > 1) rows.insert(rows.begin() + row, ListRow{});
        // The parsed dates are stored by row number, and the numbers behind this row have just
        // moved.
        dates.clear();
        endInsertRows();
    }
    void Remove(int row) {
        beginRemoveRows(QModelIndex(), row, row);
        lines.erase(lines.begin() + row);
        // Without columns rows is empty and there is nothing to erase.
        if (row < static_cast<int>(rows.size())) rows.erase(rows.begin() + row);
        dates.clear();
        endRemoveRows();
    }
    // A model reset makes the views forget their selection and current line, so a caller that
    // wants to keep the selection must set it again afterwards, as AddStrings() does.
    void Replace(std::vector<std::string> texts, std::vector<ListRow> newRows = {}) {
        beginResetModel();
        lines = std::move(texts);
        rows = std::move(newRows);
        // Missing rows are filled with empty ones and surplus rows cut, so that each line has
        // exactly one.
        if (columns > 1) rows.resize(lines.size());
        dates.clear();
        endResetModel();
    }

    // The parsed date of a row, worked out once: sorting compares it n log n times.
    bool DateOf(std::size_t r, int64_t& seconds) const {
        // After a change dates is empty, so the sizes differ and every row starts again as
        // unparsed. The caller must pass an r below rows.size().
        if (dates.size() != rows.size()) dates.assign(rows.size(), kUnparsed);
        if (dates[r] == kUnparsed) {
            int64_t parsed = 0;
            // A text that is no date is remembered as such, so it is not parsed again at each
            // comparison.
            dates[r] = ParseListDate(rows[r].date, parsed) ? parsed : kNoDate;
        }
        // On a false result seconds holds the kNoDate marker and not a time, so the result has to
        // be checked first.
        seconds = dates[r];
        return seconds != kNoDate;
    }

    std::vector<std::string> lines;
    std::vector<ListRow> rows;  // one per line with columns, else empty
    int columns = 1;

private:
    // The two markers take the lowest values of the 64-bit range, far below the time of any
    // article, so they cannot be mistaken for a parsed date.
    static constexpr int64_t kUnparsed = INT64_MIN;
    static constexpr int64_t kNoDate = INT64_MIN + 1;
    // Mutable because the proxy sorts through a const pointer to this model, and DateOf() fills
    // the cache during that sort.
    mutable std::vector<int64_t> dates;
};

// Sorting by a column and the filter and collapsed threads over the flat lines; without a
// sort column the lines stay in the program's order.
class ListOrderProxy : public QSortFilterProxyModel {
public:
    ListOrderProxy(QObject* parent, const ByteLineModel* lines)
        : QSortFilterProxyModel(parent), lines_(lines) {
        // Qt would otherwise sort and filter again on each change of the data. Here SetRows() and
        // SetSort() ask for the sort, and the two setters below for the filtering.
        setDynamicSortFilter(false);
    }

    // The text must already be in upper case, because ContainsNoCase() folds only the side it
    // searches.
    void SetFilterText(std::string upper) {
        filter_ = std::move(upper);
        invalidateRowsFilter();
    }
    // One flag for each line, by its number in the model and not by its place on the screen.
    // UpdateCollapse() works them out.
    void SetHidden(std::vector<char> hidden) {
        hidden_ = std::move(hidden);
        invalidateRowsFilter();
    }
    bool Hidden(int row) const {
        // Collapsing applies only in the program's order: once sorted by a column, followers no
        // longer stand below their thread's line, so they all show. Lines beyond the end of the
        // flags count as not hidden.
        return sortColumn() == kProgramOrder && row >= 0 &&
               row < static_cast<int>(hidden_.size()) && hidden_[static_cast<std::size_t>(row)];
    }

protected:
    // A line under a collapsed one is refused before the filter is looked at, so a matching text
    // does not bring it back in the program's order. Otherwise the filter text has to occur in the
    // subject or in the sender.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& parent) const override {
        if (parent.isValid()) return false;
        if (Hidden(sourceRow)) return false;
        if (filter_.empty()) return true;
        const auto r = static_cast<std::size_t>(sourceRow);
        if (r >= lines_->rows.size()) return ContainsNoCase(lines_->lines[r], filter_);
        const ListRow& row = lines_->rows[r];
        return ContainsNoCase(row.subject, filter_) || ContainsNoCase(row.from, filter_);
    }

    // Compares two lines by the column being sorted. The indexes belong to the source model, so
    // their rows are line numbers that can be used directly in lines_->rows.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const auto a = static_cast<std::size_t>(left.row());
        const auto b = static_cast<std::size_t>(right.row());
        if (a >= lines_->rows.size() || b >= lines_->rows.size()) return a < b;
        const ListRow& x = lines_->rows[a];
        const ListRow& y = lines_->rows[b];
        int order = 0;
        switch (left.column()) {
            case kColumnFrom: order = CompareNoCase(x.from, y.from); break;
            case kColumnSubject: order = CompareNoCase(x.subject, y.subject); break;
            case kColumnLines: {
                // Compared as numbers, so 9 lines go before 10; as text "10" would come first.
                const int64_t m = LinesNumber(x.lines), n = LinesNumber(y.lines);
                order = m == n ? 0 : (m < n ? -1 : 1);
                break;
            }
            case kColumnDate: {
                int64_t m = 0, n = 0;
                const bool hasM = lines_->DateOf(a, m), hasN = lines_->DateOf(b, n);
                if (hasM && hasN) {
                    order = m == n ? 0 : (m < n ? -1 : 1);
                } else if (hasM != hasN) {
                    order = hasM ? 1 : -1;  // what reads as no date goes first
                } else {
                    // With neither date readable, the order field decides, and the date text only
                    // when the order fields are equal too.
                    order = x.order == y.order ? x.date.compare(y.date)
                                               : (x.order < y.order ? -1 : 1);
                }
                // Equal dates fall back on the order field: two articles of the same second with
                // orders 3 and 7 compare as -1, so the one with 3 goes first.
                if (order == 0) order = x.order == y.order ? 0 : (x.order < y.order ? -1 : 1);
                break;
            }
            default: break;
        }
        // Lines that are equal in the column compare by line number. No two different lines count
        // as equal, so the result of a sort does not depend on the sorting method.
        return order != 0 ? order < 0 : a < b;
    }

private:
    const ByteLineModel* lines_;
    std::string filter_;
    std::vector<char> hidden_;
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
        // With the text taken out, the style draws just the background, the selection and the
        // focus; the text copied above is drawn by hand below, because the style knows nothing of
        // the tab stops and columns.
        item.text.clear();
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        // Only the list with the focus shows its selection in the highlight colour; the
        // other one's is grey, so it is plain which list the keys go to.
        const bool focused = list_->hasFocus();
        if (selected && !focused) {
            // A grey between the list's own background and text, not the palette's Mid: a
            // dark palette of a few roles or a style sheet leaves Mid light, and light text
            // on it cannot be read.
            const QColor base = option.palette.color(QPalette::Base);
            const QColor text = option.palette.color(QPalette::Text);
            // Goes three tenths of the way from background to text. White 255 and black 0 give 255
            // - 76 = 179, a light grey; a dark base of 30 with text of 230 gives 90.
            auto mix = [](int from, int to) { return from + (to - from) * 3 / 10; };
            item.palette.setColor(QPalette::Highlight, QColor(mix(base.red(), text.red()),
                                                              mix(base.green(), text.green()),
                                                              mix(base.blue(), text.blue())));
            item.palette.setColor(QPalette::HighlightedText, text);
        }
        QRect rowRect = option.rect;
        // With columns the background and the highlight cover the full width of the viewport, also
        // where the item itself is narrower.
        if (list_->HasColumns()) rowRect.setWidth(std::max(rowRect.width(), list_->viewport()->width()));
        item.rect = rowRect;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        painter->save();
        painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        QFont font = option.font;
        const QVariant bold = index.data(Qt::FontRole);
        // The weight comes from the model's FontRole, the rest of the font from the list. The
        // metrics must be taken after this, since bold letters are wider and the tab and column
        // positions are measured with them.
        if (bold.isValid() && bold.value<QFont>().bold()) font.setBold(true);
        painter->setFont(font);
        const QFontMetrics metrics(font);
        if (list_->HasColumns()) {
            PaintColumns(painter, index, rowRect, metrics, item.palette, selected);
            painter->restore();
            return;
        }
        const QRect area = option.rect.adjusted(2, 0, -2, 0);
        painter->setClipRect(option.rect);
        // drawText() with a point takes the baseline of the text, not its top. In an 18 pixel row
        // at top 0, a font 16 high with an ascent of 13 is drawn at 0 + 1 + 13 = 14.
        const int baseline =
            area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
        const std::vector<int>& stops = list_->TabStopPixels();
        // The step for tabs beyond the last stop: 32 dialog units are eight average characters, so
        // a character width of 7 gives 56 pixels. The minimum of 1 keeps the division below from
        // dividing by zero.
        const int defaultStep = std::max(1, DialogX(DialogBaseOf(option.font), 32));
        int x = area.left();
        qsizetype start = 0;
        // Draws the text piece by piece between the tabs; the piece after the last tab, or a text
        // without tabs, ends the loop.
        while (true) {
            const qsizetype tab = text.indexOf(QLatin1Char('\t'), start);
            const QString piece = text.mid(start, tab < 0 ? -1 : tab - start);
            painter->drawText(x, baseline, piece);
            x += metrics.horizontalAdvance(piece);
            if (tab < 0) break;
            const int reached = x - area.left();
            int next = -1;
            for (int stop : stops) {
                // The first stop beyond the text drawn so far is taken, so the stops must be in
                // ascending order. With stops at 50 and 120, text that reaches 60 goes on at 120,
                // and text that ends exactly at 50 also goes on at 120.
                if (stop > reached) {
                    next = stop;
                    break;
                }
            }
            // Past the last stop the text moves to the next multiple of the step: 130 pixels with
            // a step of 56 give (2 + 1) * 56 = 168.
            if (next < 0) next = (reached / defaultStep + 1) * defaultStep;
            x = area.left() + next;
            start = tab + 1;
        }
        // The badge is asked for by model line, not by view row, which differ once the list is
        // sorted or filtered. It follows the end of the text, one average character away.
        const std::string badge = list_->BadgeOf(list_->LineOf(index));
        if (!badge.empty()) {
            painter->setPen(item.palette.color(selected ? QPalette::HighlightedText
                                                        : QPalette::PlaceholderText));
            painter->drawText(x + metrics.averageCharWidth(), baseline, ScreenText(badge));
        }
        painter->restore();
    }

    // Draws one cell for each visible header section, at the position and width the header has
    // now, so the text follows when a column is resized. The painter must already carry the pen
    // and font that paint() has set.
    void PaintColumns(QPainter* painter, const QModelIndex& index, const QRect& rowRect,
                      const QFontMetrics& metrics, const QPalette& palette, bool selected) const {
        const QHeaderView* header = list_->Header();
        const int line = list_->LineOf(index);
        const int baseline =
            rowRect.top() + (rowRect.height() - metrics.height()) / 2 + metrics.ascent();
        for (int column = kColumnFrom; column < kListColumns; ++column) {
            if (header->isSectionHidden(column)) continue;
            QRect cell(rowRect.left() + header->sectionViewportPosition(column), rowRect.top(),
                       header->sectionSize(column), rowRect.height());
            cell.adjust(3, 0, -3, 0);
            if (column == kColumnSubject) {
                const QRect marker = list_->MarkerRect(line, rowRect);
                if (!marker.isEmpty()) {
                    const QChar sign = list_->IsCollapsed(line) ? QChar(0x25B8) : QChar(0x25BE);
                    painter->drawText(marker, Qt::AlignCenter, QString(sign));
                }
                // Moves the subject right by the depth of its thread. Deep threads in a narrow
                // column can use up the whole width, hence the width check that follows.
                cell.setLeft(cell.left() + list_->Indent(line));
            }
            if (cell.width() <= 0) continue;
            const QString text = index.siblingAtColumn(column).data().toString();
            painter->setClipRect(cell);
            const QString shown = metrics.elidedText(text, Qt::ElideRight, cell.width());
            // Right aligned, so that the digits of the counts stand below each other.
            if (column == kColumnLines) {
                painter->drawText(cell, Qt::AlignRight | Qt::AlignVCenter, shown);
            } else {
                painter->drawText(cell.left(), baseline, shown);
            }
        }
        (void)palette;
        (void)selected;
        painter->setClipping(false);
    }

    // The list is set to uniform item sizes, so one hint serves for all lines and must not depend
    // on the text. The height of font plus 2 has to agree with the grid UpdateGrid() sets.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics metrics(option.font);
        int width = list_->ColumnWidth() > 0 ? list_->ColumnWidth() : 1;
        if (list_->HasColumns()) width = std::max(width, list_->viewport()->width());
        return QSize(width, metrics.height() + 2);
    }

private:
    SortedListBox* list_;
};

// Folds both sides, unlike ContainsNoCase(), so the prefix may come in as typed. An empty prefix
// matches every text.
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
    // A counter and not a flag, because the holders nest: AddStrings() holds one while it calls
    // SetSelIndex(), which takes another. The count goes 0, 1, 2, 1, 0, and the inner one ending
    // does not let reports through early.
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
    // Spares the view from measuring each line, and with the batches below a long list appears
    // before all of it has been laid out.
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) {
                emit SelectionMoved();
                // Only a selection the user made is reported to the parent window; while a
                // ProgramChange is held the count is above zero and just SelectionMoved goes out.
                // The flag tells mousePressEvent() that this click has been reported already.
                if (programChange_ == 0 && !selected.isEmpty()) {
                    selectionReported_ = true;
                    emit Notify(id_, kSelectionChanged);
                }
            });
}

// The model, the delegate, the proxy and the header are created with this list as their QObject
// parent, which deletes them.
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

// Gives the same result as adding the texts one at a time with AddString(), but with a single
// merge and one model reset. The selection is taken down first and set again at the end, because
// the reset drops it.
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
        // Must be counted before the merge, which moves the strings out of texts.
        const auto newEquals = std::count(texts.begin(), texts.end(), selectedText);
        // At equal lines std::merge takes from the first range, which puts the new lines in front
        // of the old ones. The old lines are copied, so they can still be counted below.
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
    // The collapsed lines are kept by number, and those numbers mean nothing for the new lines.
    collapsed_.clear();
    model_->Replace(std::move(texts));
    UpdateCollapse();
}

// An index outside the list appends the line; the index really used is returned.
int SortedListBox::InsertString(int index, std::string text) {
    ProgramChange change(programChange_);
    const int count = Count();
    if (index < 0 || index > count) index = count;
    std::set<int> shifted;
    // Collapsed lines at or behind the new one move down by one: 2 and 5 become 2 and 6 after an
    // insertion at 3.
    for (int line : collapsed_) shifted.insert(line >= index ? line + 1 : line);
    collapsed_ = std::move(shifted);
    model_->Insert(index, std::move(text));
    UpdateCollapse();
    return index;
}

// The line keeps its place even in a sorted list, so there the new text must sort where the old
// one stood; FindExact() searches by halving and relies on the order.
void SortedListBox::ReplaceString(int index, std::string text) {
    if (index < 0 || index >= Count()) return;
    model_->lines[static_cast<std::size_t>(index)] = std::move(text);
    const QModelIndex first = model_->index(index, 0);
    // All columns are reported as changed, because ReplaceRow() comes through here with new fields
    // for the whole row.
    emit model_->dataChanged(first, model_->index(index, model_->columns - 1));
}

// Both ways give the first of several equal lines, or -1. The comparison is by exact bytes, case
// included.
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
    // Has to be asked before the removal: afterwards the view may have moved the selection to
    // another line.
    const bool wasSelected = index == GetSelIndex();
    std::set<int> shifted;
    for (int line : collapsed_) {
        if (line != index) shifted.insert(line > index ? line - 1 : line);
    }
    collapsed_ = std::move(shifted);
    model_->Remove(index);
    UpdateCollapse();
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

// Gives the line number in the model, whatever the sorting and filtering on the screen. A selected
// row may appear as several cells, but they share the row, so the first one is enough.
int SortedListBox::GetSelIndex() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : LineOf(rows.first());
}

// Selects without a report to the parent window. Any index outside the list, such as -1, clears
// the selection; that leaves the caret where it was, and the arrow keys go on from there.
void SortedListBox::SetSelIndex(int index) {
    ProgramChange change(programChange_);
    if (index < 0 || index >= Count()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex item = ViewIndex(index);
    if (!item.isValid()) {
        // Filtered out or under a collapsed line: nothing shown is selected.
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(
        item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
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
    const QModelIndex item = ViewIndex(index);
    if (item.isValid()) scrollTo(item, QAbstractItemView::PositionAtTop);
}

// Takes the line a little inside the top left corner of the viewport. If no line is there the
// answer is 0, or -1 for an empty list.
int SortedListBox::TopIndex() const {
    const QModelIndex top = indexAt(QPoint(2, 2));
    return top.isValid() ? LineOf(top) : (Count() > 0 ? 0 : -1);
}

void SortedListBox::SetColumns(int columns) {
    columns_ = std::max(1, columns);
    // These are newspaper columns, the lines running down and then on into the next column, so the
    // list scrolls sideways. They have nothing to do with the fields that ShowColumns() adds.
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
    // Worked out with the font the list has at this call; the pixels count from the left edge of
    // the text.
    for (int units : tabStopDialogUnits_) tabStopPixels_.push_back(DialogX(base, units));
    viewport()->update();
}

void SortedListBox::UpdateGrid() {
    if (columns_ > 1 && columnWidth_ > 0) {
        setGridSize(QSize(columnWidth_, QFontMetrics(font()).height() + 2));
    } else {
        // An invalid size turns the grid off, and the view goes back to the delegate's size hint.
        setGridSize(QSize());
    }
    scheduleDelayedItemsLayout();
}

void SortedListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
}

void SortedListBox::mousePressEvent(QMouseEvent* event) {
    // Cleared before Qt handles the click, since the selection handler sets it during the base
    // class call below. What it holds afterwards tells whether this click has been reported.
    selectionReported_ = false;
    if (HasColumns() && event->button() == Qt::LeftButton) {
        // A click on a thread's marker opens or closes the thread, and selects nothing.
        const QPoint at = event->position().toPoint();
        const QModelIndex item = indexAt(at);
        const int line = item.isValid() ? LineOf(item) : -1;
        if (line >= 0 && MarkerRect(line, visualRect(item)).contains(at)) {
            SetCollapsed(line, !IsCollapsed(line));
            event->accept();
            return;
        }
    }
    QListView::mousePressEvent(event);
    // A click on a line reports a selection even when that line was selected already (by a
    // search, say), as the product's list boxes did.
    if (!selectionReported_ && event->button() == Qt::LeftButton &&
        indexAt(event->position().toPoint()).isValid()) {
        emit Notify(id_, kSelectionChanged);
    }
}

void SortedListBox::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is ignored because arrow keys can carry it without the user holding anything
    // down.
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
    // Left closes the thread of the selected line, Right opens it again.
    if (plain && HasColumns() && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        const int line = GetSelIndex();
        // Left acts on an open thread, where both sides are false, and Right on a collapsed one,
        // where both are true. In the other cases the key goes on to the handling below.
        if (line >= 0 && HasFollowers(line) && IsCollapsed(line) == (key == Qt::Key_Right)) {
            SetCollapsed(line, key == Qt::Key_Left);
            event->accept();
            return;
        }
    }
    if (plain && arrow && caretUnselected()) {
        // No ProgramChange is held here, so the parent window is told as for any choice of the
        // user's. Returning before the base class keeps the caret on this line.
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

void SortedListBox::ChooseCaretLine() {
    const QModelIndex caret = currentIndex();
    if (caret.isValid() && !selectionModel()->isSelected(caret)) {
        selectionModel()->select(caret, QItemSelectionModel::ClearAndSelect);
    }
}

void SortedListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        emit Notify(id_, kDoubleClicked);
    }
}

void SortedListBox::resizeEvent(QResizeEvent* event) { QListView::resizeEvent(event); }

// Turns a model line into the index the view knows. The result is invalid when the filter or a
// collapsed line hides it, and IsShown() rests on exactly that.
QModelIndex SortedListBox::ViewIndex(int line) const {
    if (line < 0 || line >= Count()) return {};
    const QModelIndex source = model_->index(line, 0);
    return proxy_ ? proxy_->mapFromSource(source) : source;
}

// The way back from ViewIndex(). Takes indexes of the proxy as well as of the model itself; an
// invalid index gives -1.
int SortedListBox::LineOf(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid()) return -1;
    if (proxy_ && viewIndex.model() == proxy_) return proxy_->mapToSource(viewIndex).row();
    return viewIndex.row();
}

void SortedListBox::ShowColumns() {
    if (proxy_ != nullptr) return;
    // The column count has to be set before the reset, which is what tells those watching the
    // model about it. The list is emptied too, so the lines are to be filled in after this call.
    model_->columns = kListColumns;
    model_->Replace({});
    proxy_ = new ListOrderProxy(this, model_);
    proxy_->setSourceModel(model_);
    // setModel() makes a new selection model and leaves the old one to its caller to delete. The
    // connection made in the constructor belonged to the old one, so it is made anew below.
    QItemSelectionModel* old = selectionModel();
    setModel(proxy_);
    delete old;
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) {
                emit SelectionMoved();
                if (programChange_ == 0 && !selected.isEmpty()) {
                    selectionReported_ = true;
                    emit Notify(id_, kSelectionChanged);
                }
            });
    header_ = new QHeaderView(Qt::Horizontal, this);
    header_->setModel(proxy_);
    header_->setSectionHidden(kColumnText, true);
    header_->setSectionsClickable(true);
    header_->setSortIndicatorShown(false);
    header_->setStretchLastSection(false);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setSectionResizeMode(kColumnSubject, QHeaderView::Stretch);
    header_->setHighlightSections(false);
    const int character = QFontMetrics(font()).averageCharWidth();
    header_->resizeSection(kColumnFrom, 22 * character);
    // Wide enough for the locale's short date in the bold of an unread line: in the C
    // locale that is "28 Dec 2026 23:59:59", and a cut date says nothing.
    QFont bold = font();
    bold.setBold(true);
    const QString widest =
        QLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat);
    header_->resizeSection(
        kColumnDate,
        std::max(18 * character, QFontMetrics(bold).horizontalAdvance(widest) + 3 * character));
    header_->resizeSection(kColumnLines, 7 * character);
    header_->setFocusPolicy(Qt::NoFocus);
    connect(header_, &QHeaderView::sectionResized, this, [this](int column) {
        viewport()->update();
        // Subject takes what the others leave: its width follows the window, not the user.
        // Only a drag of the user's is kept; the program's own changes (hiding a column,
        // the style's first sizes) leave a settings file as it was.
        if (column != kColumnSubject &&
            (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0) {
            emit LayoutChanged();
        }
    });
    connect(header_, &QHeaderView::sectionClicked, this, [this](int column) {
        // Ascending, then descending, then back to the threads.
        if (SortColumn() != column) {
            SetSort(column, Qt::AscendingOrder);
        } else if (SortOrder() == Qt::AscendingOrder) {
            SetSort(column, Qt::DescendingOrder);
        } else {
            SetSort(kProgramOrder, Qt::AscendingOrder);
        }
        emit LayoutChanged();
    });
    header_->show();
    // Makes room for the header at once instead of at the next layout.
    updateGeometries();
}

void SortedListBox::updateGeometries() {
    QListView::updateGeometries();
    if (header_ == nullptr) return;
    const int height = header_->sizeHint().height();
    // Keeps a strip above the lines free for the header, which is then placed in it: its top is
    // the viewport's top less its own height. Being outside the viewport, the header stays in
    // place when the lines scroll.
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - height, area.width(), height);
}

// Replaces all lines with their fields; a list without columns takes the texts and drops the
// fields. Collapsed threads and the selection do not survive, while the filter and the chosen sort
// column do.
void SortedListBox::SetRows(std::vector<std::string> texts, std::vector<ListRow> rows) {
    if (!HasColumns()) {
        SetStrings(std::move(texts));
        return;
    }
    ProgramChange change(programChange_);
    collapsed_.clear();
    rows.resize(texts.size());
    model_->Replace(std::move(texts), std::move(rows));
    UpdateCollapse();
    // The proxy does not sort by itself, so the new lines are put in the chosen order here.
    if (SortColumn() != kProgramOrder) proxy_->sort(SortColumn(), SortOrder());
}

void SortedListBox::ReplaceRow(int index, std::string text, ListRow row) {
    if (index < 0 || index >= Count()) return;
    // The fields go in before the text, because ReplaceString() sends the change signal for both.
    if (HasColumns()) model_->rows[static_cast<std::size_t>(index)] = std::move(row);
    ReplaceString(index, std::move(text));
}

// Null for a line outside the list or a list without columns. The pointer holds until the lines
// change next.
const ListRow* SortedListBox::Row(int index) const {
    if (index < 0 || index >= static_cast<int>(model_->rows.size())) return nullptr;
    return &model_->rows[static_cast<std::size_t>(index)];
}

void SortedListBox::SetSort(int column, Qt::SortOrder order) {
    if (!HasColumns()) return;
    // Any number that names no visible column, for instance from a settings text, means the
    // program's order.
    if (column <= kColumnText || column >= kListColumns) column = kProgramOrder;
    ProgramChange change(programChange_);
    // The line number is the same before and after sorting, so it finds the selected line again at
    // its new place and scrolls to it.
    const int selected = GetSelIndex();
    proxy_->sort(column, order);
    if (column == kProgramOrder) {
        header_->setSortIndicatorShown(false);
    } else {
        header_->setSortIndicatorShown(true);
        header_->setSortIndicator(column, order);
    }
    // Collapsed threads only hide lines in the order the threads are in.
    proxy_->invalidate();
    SetSelIndex(selected);
    viewport()->update();
}

int SortedListBox::SortColumn() const { return proxy_ ? proxy_->sortColumn() : kProgramOrder; }

Qt::SortOrder SortedListBox::SortOrder() const {
    return proxy_ ? proxy_->sortOrder() : Qt::AscendingOrder;
}

void SortedListBox::SetFilter(const std::string& text) {
    if (!HasColumns() || text == filter_) return;
    ProgramChange change(programChange_);
    const int selected = GetSelIndex();
    filter_ = text;
    // The folded copy is for the search; filter_ keeps the text as given, for the comparison with
    // the next call and for the indent, which is dropped while a filter is set.
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    proxy_->SetFilterText(std::move(upper));
    // A selected line that no longer passes the filter ends up with nothing selected.
    SetSelIndex(selected);
    viewport()->update();
}

void SortedListBox::SetCollapsed(int index, bool collapsed) {
    if (!HasColumns() || index < 0 || index >= Count()) return;
    if (collapsed) {
        // A line without followers cannot be collapsed; opening is allowed for any line.
        if (!HasFollowers(index)) return;
        collapsed_.insert(index);
    } else {
        collapsed_.erase(index);
    }
    ProgramChange change(programChange_);
    // Read before the lines are hidden, because a line that leaves the view also leaves the
    // selection.
    const int selected = GetSelIndex();
    UpdateCollapse();
    // A selected follower that is now hidden hands the selection to the thread's line.
    SetSelIndex(selected >= 0 && !IsShown(selected) ? index : selected);
}

// The lines of a thread stand in a row with their depths, so a line has followers exactly when the
// next one is deeper.
bool SortedListBox::HasFollowers(int index) const {
    const auto& rows = model_->rows;
    if (index < 0 || index + 1 >= static_cast<int>(rows.size())) return false;
    return rows[static_cast<std::size_t>(index) + 1].depth >
           rows[static_cast<std::size_t>(index)].depth;
}

void SortedListBox::UpdateCollapse() {
    if (!HasColumns()) return;
    const auto& rows = model_->rows;
    std::vector<char> hidden(rows.size(), 0);
    int hideBelow = INT_MAX;  // lines deeper than this are under a collapsed line
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].depth > hideBelow) {
            hidden[r] = 1;
            // A hidden line does not touch the limit, even if it is collapsed itself, so the outer
            // collapsed line goes on hiding until its own depth returns.
            continue;
        }
        hideBelow = collapsed_.count(static_cast<int>(r)) != 0 ? rows[r].depth : INT_MAX;
    }
    proxy_->SetHidden(std::move(hidden));
}

bool SortedListBox::IsShown(int index) const { return ViewIndex(index).isValid(); }

int SortedListBox::ShownCount() const { return proxy_ ? proxy_->rowCount() : Count(); }

int SortedListBox::FirstShown() const {
    if (!proxy_) return Count() > 0 ? 0 : -1;
    return proxy_->rowCount() > 0 ? LineOf(proxy_->index(0, 0)) : -1;
}

// Goes by the order on the screen and answers with a model line, or -1 after the last one. An
// index that is not shown, such as -1 or a filtered line, starts again at the first shown line
// when there are columns.
int SortedListBox::NextShown(int index) const {
    if (!proxy_) return index + 1 < Count() ? std::max(index + 1, 0) : -1;
    const QModelIndex at = ViewIndex(index);
    if (!at.isValid()) return FirstShown();
    const int next = at.row() + 1;
    return next < proxy_->rowCount() ? LineOf(proxy_->index(next, 0)) : -1;
}

int SortedListBox::PreviousShown(int index) const {
    if (!proxy_) return index > 0 && index <= Count() ? index - 1 : -1;
    const QModelIndex at = ViewIndex(index);
    if (!at.isValid() || at.row() == 0) return -1;
    return LineOf(proxy_->index(at.row() - 1, 0));
}

// Four widths, the sort column and 0 or 1 for ascending or descending, parted by blanks, as in
// "150 400 120 50 2 0". ApplyLayout() reads the numbers by their place, so the order must stay the
// same in both.
std::string SortedListBox::LayoutText() const {
    if (!HasColumns()) return {};
    std::string text;
    for (int column = kColumnFrom; column < kListColumns; ++column) {
        text += std::to_string(header_->sectionSize(column)) + ' ';
    }
    text += std::to_string(SortColumn()) + ' ' +
            std::to_string(SortOrder() == Qt::AscendingOrder ? 0 : 1);
    return text;
}

// Four numbers restore the widths, six the sorting as well; with fewer than four, or with
// something that is not a number among the first six, nothing changes.
void SortedListBox::ApplyLayout(const std::string& text) {
    if (!HasColumns() || text.empty()) return;
    std::vector<int> numbers;
    std::size_t at = 0;
    while (at < text.size() && numbers.size() < 6) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size()) break;
        const bool negative = text[at] == '-';
        if (negative) ++at;
        int value = 0;
        bool digits = false;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // The cap keeps the value from overflowing in the next round, however many digits
            // follow.
            value = std::min(value * 10 + (text[at] - '0'), 100000);
            digits = true;
            ++at;
        }
        if (!digits) return;  // not a layout this program wrote
        numbers.push_back(negative ? -value : value);
    }
    if (numbers.size() < 4) return;
    // The widths set here are not the user's dragging, so the header stays silent meanwhile. Its
    // own handler does not run then, which is why the viewport is redrawn at the end.
    const QSignalBlocker quiet(header_);
    for (int column = kColumnFrom; column < kListColumns; ++column) {
        const int width = numbers[static_cast<std::size_t>(column - kColumnFrom)];
        // Subject is stretched to the room left over, so its stored width is passed by. A width of
        // 0 is what a hidden column reports, and it must not replace the real one.
        if (column != kColumnSubject && width > 0) header_->resizeSection(column, width);
    }
    if (numbers.size() == 6) {
        SetSort(numbers[4], numbers[5] == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    viewport()->update();
}

void SortedListBox::SetBadgeSource(std::function<std::string(int)> source) {
    badgeSource_ = std::move(source);
    viewport()->update();
}

// With an average character of 7 pixels a step is 14, so depth 2 gives 14 + 2 * 14 = 42. Depths
// above 40 are drawn as 40. Sorted or filtered lists show no threads and have no indent.
int SortedListBox::Indent(int line) const {
    if (!HasColumns() || SortColumn() != kProgramOrder || !filter_.empty()) return 0;
    const ListRow* row = Row(line);
    const int step = QFontMetrics(font()).averageCharWidth() * 2;
    // One step for the marker column, then one per level.
    return row ? step + std::min(row->depth, 40) * step : 0;
}

// Both the drawing and mousePressEvent() take the place of the marker from here, so the spot to
// click is the spot drawn. It is empty for a line that has nothing to open or close.
QRect SortedListBox::MarkerRect(int line, const QRect& rowRect) const {
    if (!HasColumns() || SortColumn() != kProgramOrder || !filter_.empty() ||
        !HasFollowers(line)) {
        return {};
    }
    const int step = QFontMetrics(font()).averageCharWidth() * 2;
    // The 3 is the cell padding that PaintColumns() uses. With an indent of 42 and a step of 14
    // the marker covers 31 to 45 from the column's edge, and the subject begins at 45.
    const int left = rowRect.left() + header_->sectionViewportPosition(kColumnSubject) + 3 +
                     Indent(line) - step;
    return QRect(left, rowRect.top(), step, rowRect.height());
}

int SortedListBox::LineAt(const QPoint& viewportPoint) const {
    return LineOf(indexAt(viewportPoint));
}

void SortedListBox::SetDropTarget(bool on) {
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
    setDropIndicatorShown(on);
}

void SortedListBox::startDrag(Qt::DropActions) {
    if (!dragSource_) return;
    const int line = GetSelIndex();
    if (line < 0) return;
    auto* data = new QMimeData;
    // The drag carries the list id and the model line, as in "101 7"; the receiving list reads
    // them with DraggedLine(). Nothing is removed here after the drop: what happens to the line is
    // up to whoever handles LineDropped.
    data->setData(kDragFormat, QByteArray::number(id_) + ' ' + QByteArray::number(line));
    data->setText(ScreenText(GetString(line)));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

namespace {

// The list id and line a drag carries; false for a drag from elsewhere.
bool DraggedLine(const QMimeData* data, int& sourceId, int& sourceLine) {
    if (data == nullptr || !data->hasFormat(SortedListBox::kDragFormat)) return false;
    const QList<QByteArray> parts = data->data(SortedListBox::kDragFormat).split(' ');
    if (parts.size() != 2) return false;
    bool idOk = false, lineOk = false;
    sourceId = parts[0].toInt(&idOk);
    sourceLine = parts[1].toInt(&lineOk);
    return idOk && lineOk;
}

}  // namespace

void SortedListBox::dragEnterEvent(QDragEnterEvent* event) {
    int id = 0, line = 0;
    // A drag from this same list is refused. The pointer need not be over a line yet, because it
    // may still move onto one; dragMoveEvent() checks that.
    if (DraggedLine(event->mimeData(), id, line) && id != id_) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SortedListBox::dragMoveEvent(QDragMoveEvent* event) {
    int id = 0, line = 0;
    if (DraggedLine(event->mimeData(), id, line) && id != id_ &&
        LineAt(event->position().toPoint()) >= 0) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SortedListBox::dropEvent(QDropEvent* event) {
    int id = 0, line = 0;
    const int target = LineAt(event->position().toPoint());
    // Checked once more, since the pointer may be released where no line is.
    if (!DraggedLine(event->mimeData(), id, line) || id == id_ || target < 0) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The first number is a line of this list, the last one a line of the list the drag came from,
    // both counted in their models.
    emit LineDropped(target, id, line);
}

}  // namespace norvane
