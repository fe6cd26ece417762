// A list box of byte texts in the manner of the product's list boxes: sorted insertion in
// byte order (in front of equal texts) or plain order, select-by-prefix, single selection
// that only the user's changes report, multi-column display and tab stops. Backed by a
// model over the byte texts, so tens of thousands of lines go in without a stall.
#pragma once

#include <QListView>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

class ByteLineModel;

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

signals:
    // The user changed the selection (mouse or keys), or double-clicked a line.
    void Notify(int id, int code);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The line with the caret is chosen by the keyboard even when the caret cannot move.
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateGrid();

    int id_;
    bool sorted_;
    int columns_ = 1;
    int columnWidth_ = 0;
    int programChange_ = 0;  // above 0 while the program moves the selection
    bool selectionReported_ = false;
    std::vector<int> tabStopDialogUnits_;
    std::vector<int> tabStopPixels_;
    ByteLineModel* model_;
};

}  // namespace norvane
