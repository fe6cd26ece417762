// A list box of byte texts in the manner of the product's list boxes: sorted insertion in
// byte order (in front of equal texts) or plain order, select-by-prefix, single selection
// that only the user's changes report, multi-column display and tab stops. Backed by a
// model over the byte texts, so tens of thousands of lines go in without a stall.
#pragma once

#include <QListView>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QHeaderView;
class QSortFilterProxyModel;

namespace norvane {

class ByteLineModel;
class ListOrderProxy;

// The column view of one line of a list with headed columns: the same item as its text,
// in fields. The text stays what the program works with; the columns only show it.
struct ListRow {
    std::string from;
    std::string subject;
    std::string date;
    std::string lines;
    int64_t order = 0;  // what Date sorts by when the date text does not read as a date
    char mark = 0;      // shown in front of the subject when not 0 (the read mark)
    bool bold = false;  // unread
    int depth = 0;      // below the thread's first article, in the program's order
};

// Model columns of a headed list; column 0 is the line's text, never shown as a column.
enum ListColumn { kColumnText = 0, kColumnFrom, kColumnSubject, kColumnDate, kColumnLines };
inline constexpr int kListColumns = 5;
inline constexpr int kProgramOrder = -1;  // no sort column: the program's (thread) order

// Date header texts as the lists read them, to sort by and to show short; the seam where
// a parser of the message library may take over. False when the text is no date.
bool ParseListDate(const std::string& text, int64_t& secondsSinceEpoch);
// The date the Date column shows: short, in local time; the text itself when no date.
std::string ShortListDate(const std::string& text);

// Model roles the lists answer besides the display.
inline constexpr int kSortRole = Qt::UserRole + 1;
inline constexpr int kDepthRole = Qt::UserRole + 2;

class SortedListBox : public QListView {
    Q_OBJECT
public:
    // Notification codes as the list box reports them to its parent.
    static constexpr int kSelectionChanged = 1;
    static constexpr int kDoubleClicked = 2;

    SortedListBox(QWidget* parent, int id, bool sorted);
    ~SortedListBox() override;

    int Id() const { return id_; }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted) { sorted_ = sorted; }

    // Sorted: at the place that keeps byte order, in front of equal texts; otherwise at the
    // end. Returns the index of the new line.
    int AddString(std::string text);
    // Many lines at once, as if added one after the other, with one view update.
    void AddStrings(std::vector<std::string> texts);
    // Replaces every line (taken as given, in order) with one view update.
    void SetStrings(std::vector<std::string> texts);
    int InsertString(int index, std::string text);
    // Replaces the text of one line in its place; the selection stays.
    void ReplaceString(int index, std::string text);
    // The first line whose text equals text byte for byte, or -1.
    int FindExact(std::string_view text) const;
    void DeleteString(int index);
    void ClearList();

    int Count() const;
    std::string GetString(int index) const;  // "" when out of range
    const std::vector<std::string>& Strings() const;

    // -1 when no line is selected. SetSelIndex(-1) or an index out of range clears the
    // selection; program selections send no notification.
    int GetSelIndex() const;
    // Selects the caret's line, as the user's choice, when the caret stands on a line that is
    // not selected (the list just got the focus); Enter then acts on the line it shows.
    void ChooseCaretLine();
    void SetSelIndex(int index);
    // The first line after start (from the top when start is -1, wrapping round) that begins
    // with prefix, without regard to ASCII letter case; it becomes the selection. -1 and no
    // change when none does.
    int SelectByPrefix(std::string_view prefix, int start = -1);
    int FindPrefix(std::string_view prefix, int start = -1) const;
    void SetTopIndex(int index);
    int TopIndex() const;

    // Columns of the multi-column display: lines run down one column and on into the next.
    void SetColumns(int columns);
    int Columns() const { return columns_; }
    void SetColumnWidth(int pixels);
    int ColumnWidth() const { return columnWidth_; }
    // Tab stops in dialog units of the list's font.
    void SetTabStops(std::vector<int> dialogUnits);
    const std::vector<int>& TabStopPixels() const { return tabStopPixels_; }

    // Headed columns (From, Subject, Date, Lines) over the lines, with sorting, a filter
    // and collapsible threads; rows then come with SetRows. Once, before any line.
    void ShowColumns();
    bool HasColumns() const { return proxy_ != nullptr; }
    QHeaderView* Header() const { return header_; }
    // Every line with its column view (rows.size() == texts.size()).
    void SetRows(std::vector<std::string> texts, std::vector<ListRow> rows);
    // One line and its column view anew; the selection stays.
    void ReplaceRow(int index, std::string text, ListRow row);
    const ListRow* Row(int index) const;
    // Sort by a column, or kProgramOrder; a click on a header does the same.
    void SetSort(int column, Qt::SortOrder order);
    int SortColumn() const;
    Qt::SortOrder SortOrder() const;
    // Shows only the lines whose subject or author holds text (ASCII case-blind); empty
    // shows all.
    void SetFilter(const std::string& text);
    const std::string& Filter() const { return filter_; }
    // A thread's followers hidden under its line (in the program's order only).
    void SetCollapsed(int index, bool collapsed);
    bool IsCollapsed(int index) const { return collapsed_.count(index) != 0; }
    bool HasFollowers(int index) const;
    // Shown at all: not filtered out, not under a collapsed line.
    bool IsShown(int index) const;
    int ShownCount() const;
    // The lines in the order the list shows them: the first, the one after or before index
    // (-1 when there is none).
    int FirstShown() const;
    int NextShown(int index) const;
    int PreviousShown(int index) const;
    // Column widths and the sort as a text ("w1 w2 w3 w4 column order"), and back.
    std::string LayoutText() const;
    void ApplyLayout(const std::string& text);
    // A text drawn after a line in grey (an unread count), asked for the lines painted.
    void SetBadgeSource(std::function<std::string(int)> source);
    std::string BadgeOf(int line) const { return badgeSource_ ? badgeSource_(line) : ""; }
    // Where the thread marker of a line is drawn (in the Subject column) and the indent of
    // one level, in viewport pixels; an empty rect when the line has no followers shown.
    QRect MarkerRect(int line, const QRect& rowRect) const;
    int Indent(int line) const;
    // The line the model index of the view stands for.
    int LineOf(const QModelIndex& viewIndex) const;
    // Lines can be dragged (dragSource) or take dropped lines of another list (dropTarget).
    void SetDragSource(bool on) {
        dragSource_ = on;
        setDragEnabled(on);
    }
    void SetDropTarget(bool on);
    // The list line at a point of the viewport, or -1.
    int LineAt(const QPoint& viewportPoint) const;
    // The lines a drag of the list with that id carries, as the MIME format holds them.
    static constexpr const char* kDragFormat = "application/x-norvane-list-line";

signals:
    // The user changed the selection (mouse or keys), or double-clicked a line.
    void Notify(int id, int code);
    // The selection changed, by the user or the program.
    void SelectionMoved();
    // Widths, the sort or the filter changed by the user (to be kept).
    void LayoutChanged();
    // A line of list sourceId (its line sourceLine) was dropped onto line target.
    void LineDropped(int target, int sourceId, int sourceLine);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The line with the caret is chosen by the keyboard even when the caret cannot move.
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void UpdateGrid();
    void UpdateCollapse();
    QModelIndex ViewIndex(int line) const;

    int id_;
    bool sorted_;
    int columns_ = 1;
    int columnWidth_ = 0;
    int programChange_ = 0;  // above 0 while the program moves the selection
    bool selectionReported_ = false;
    std::vector<int> tabStopDialogUnits_;
    std::vector<int> tabStopPixels_;
    ByteLineModel* model_;
    ListOrderProxy* proxy_ = nullptr;
    QHeaderView* header_ = nullptr;
    std::string filter_;
    std::set<int> collapsed_;
    std::function<std::string(int)> badgeSource_;
    bool dragSource_ = false;
};

}  // namespace norvane
