// The two-pane list window: layout, list and view mode, navigation, and the menu graying
// of the active working window.
#include "ui/list_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/settings.h"
#include "core/text.h"
#include "message/article_text.h"
#include "ui/article_viewer.h"
#include "ui/platform/screen_text.h"
#include "ui/platform/user_dialogs.h"
#include "ui/view_state.h"

namespace norvane {

namespace {

// The bar between the two lists: dragged up or down it moves the divider.
class DividerBar : public QWidget {
public:
    explicit DividerBar(ListWindow* window) : QWidget(window), window_(window) {
        setCursor(Qt::SplitVCursor);
        setObjectName(QStringLiteral("divider"));
        setAccessibleName(QStringLiteral("Divider"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Where inside the bar the pointer took hold; subtracting it while dragging keeps the bar
        // from jumping to the pointer.
        grabY_ = event->position().toPoint().y();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        const int y = mapToParent(event->position().toPoint()).y() - grabY_ + height() / 2;
        const ListWindow::LayoutSizes sizes = window_->Sizes();
        const int avail = window_->height() - sizes.statusHeight - sizes.buttonHeight;
        // A window too low to hold lists leaves nothing to divide by, so the share stays as it
        // was.
        if (avail > 0) window_->SetDividerShare(double(y - sizes.statusHeight) / avail);
        event->accept();
    }

private:
    ListWindow* window_;
    int grabY_ = 0;
};

}  // namespace

// Returns the text as the menu resource has it, with the tab and key name where there is one, and
// an empty string for an id that no menu item carries.
std::string MenuText(int id) {
    for (const MenuPopupResource& popup : NewsMenu()) {
        for (const MenuItemResource& item : popup.items) {
            if (item.id == id) return item.text;
        }
    }
    return {};
}

PaneListBox::PaneListBox(QWidget* parent, int id, int columns, bool sorted)
    : SortedListBox(parent, id, sorted), columns(columns) {
    SetColumns(columns);
}

void PaneListBox::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is masked out before the comparison; the other modifiers must be exactly
    // Ctrl and Shift.
    if (event->key() == Qt::Key_F &&
        (event->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // The list filter's key, free among the accelerators, where the lists have it.
        RouteCommand(this, kCmdFilterList);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        // The item view's own copy would take one cell of the current row, not the line.
        RouteCommand(this, kCmdCopy);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter acts as a double click on the line the caret shows; in an empty list it has
        // nothing to open (the viewer would come up empty).
        ChooseCaretLine();
        if (GetSelIndex() >= 0) NotifyParent(this, Id(), kDoubleClicked);
        event->accept();
        return;
    }
    SortedListBox::keyPressEvent(event);
}

void PaneListBox::resizeEvent(QResizeEvent* event) {
    SortedListBox::resizeEvent(event);
    // The columns share the new width equally, so 600 pixels and two columns give 300 each. A
    // width of 0 is passed over, which keeps the earlier column widths.
    if (event->size().width() != 0 && columns > 0) {
        SetColumnWidth(event->size().width() / columns);
    }
}

ListWindow::ListWindow(QWidget* parent, const std::string& title, CommandMenu* menu)
    : QWidget(parent), menu_(menu) {
    setWindowTitle(ScreenText(title));
    setFocusPolicy(Qt::StrongFocus);

    viewer = new ArticleViewer(this, kViewerId);
    viewer->setFrameShape(QFrame::Box);
    CreateViewerFont();

    groupPane = new PaneListBox(this, kGroupPaneId, 2, true);
    groupPane->setObjectName(QStringLiteral("News Groups"));
    groupPane->setAccessibleName(title == "Mail" ? QStringLiteral("Folders")
                                                 : QStringLiteral("Groups"));
    itemPane = new PaneListBox(this, kItemPaneId, 1, false);
    itemPane->setObjectName(QStringLiteral("News Items"));
    itemPane->setAccessibleName(title == "Mail" ? QStringLiteral("Mail items")
                                                : QStringLiteral("Articles"));
    for (PaneListBox* pane : {groupPane, itemPane}) {
        connect(pane, &SortedListBox::Notify, this,
                [this](int id, int code) { HandleNotification(id, code); });
    }

    // The status and position lines tell of the current item; once a change of the item
    // list leaves none selected (another group, a deleted item, an emptied list) they would
    // tell of a line that is gone.
    auto forgetItem = [this] {
        if (itemPane->GetSelIndex() >= 0) return;
        SetStaticText(statusLine, "");
        SetStaticText(positionLine, "");
    };
    // The list can be refilled as a whole, lose single rows, or just have its selection moved;
    // these are separate signals, so the same check hangs on all three.
    connect(itemPane->model(), &QAbstractItemModel::modelReset, this, forgetItem);
    connect(itemPane->model(), &QAbstractItemModel::rowsRemoved, this, forgetItem);
    connect(itemPane, &SortedListBox::SelectionMoved, this, forgetItem);

    for (PaneListBox* pane : {groupPane, itemPane}) {
        pane->setContextMenuPolicy(Qt::CustomContextMenu);
        const int id = pane->Id();
        connect(pane, &QWidget::customContextMenuRequested, this,
                [this, id](const QPoint& at) { ShowPaneMenu(id, at); });
    }
    divider = new DividerBar(this);
    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(QStringLiteral("filter"));
    filterEdit->setAccessibleName(QStringLiteral("Filter"));
    filterEdit->setPlaceholderText(QStringLiteral("Filter by subject or author"));
    filterEdit->setClearButtonEnabled(true);
    filterEdit->hide();
    // Typing filters at once, with no Enter needed. A setText from code arrives here too, which
    // SetItemFilter allows for.
    connect(filterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        SetItemFilter(BytesFromScreen(text));
    });
    // Lets eventFilter see Esc, Enter and Down before the line edit handles them itself.
    filterEdit->installEventFilter(this);

    statusLine = new QLabel(this);
    positionLine = new QLabel(this);
    for (QLabel* label : {statusLine, positionLine}) {
        // Text with < or & in it, such as a mail address, would otherwise be taken for markup by
        // QLabel's automatic detection and shown wrongly.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setContentsMargins(3, 0, 3, 0);  // the text does not touch the window's edge
    }
    statusLine->setObjectName(QStringLiteral("statusLine"));
    positionLine->setObjectName(QStringLiteral("positionLine"));

    // AddButton calls Layout, which places the panes, viewer, divider, filter field and both
    // labels; they must exist before the first button is added. The order of the calls is the
    // order of the buttons from left to right.
    buttons.reserve(10);
    disabledCommands.reserve(10);
    // The buttons' captions are terse; the tips say what they do and which key does it too.
    AddButton(kPreviousButtonId, "<<")->setToolTip(QStringLiteral("Previous item (F7)"));
    AddButton(kNextButtonId, ">>")->setToolTip(QStringLiteral("Next item (F8)"));
    AddButton(kViewListButtonId, "View/list")
        ->setToolTip(QStringLiteral("Show the item in the viewer, or the lists again (F9)"));
    AddButton(kFormatButtonId, "Format")
        ->setToolTip(QStringLiteral(
            "Lists: the next layout of the item lines; viewer: fixed or proportional font (F10)"));
    // The window starts with the lists. The viewer is hidden directly because ShowPanes would also
    // move the focus.
    viewMode = false;
    viewer->hide();
    if (menu_) menu_->Check(kCmdFixedWidth, GetViewerFontState().useFixedFont);
}

ListWindow::~ListWindow() = default;

QPushButton* ListWindow::AddButton(int id, const std::string& caption) {
    auto* button = new QPushButton(ScreenText(caption), this);
    button->setAutoDefault(false);
    button->setDefault(false);
    // A click on a button leaves the keyboard focus in the list or viewer, so the arrow keys go on
    // working there.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(0, 0, 0, 0);
    // EnableCommand finds the button again by this property. The same id goes to
    // HandleNotification when the button is clicked.
    button->setProperty("childId", id);
    connect(button, &QPushButton::clicked, this, [this, id] { HandleNotification(id, 0); });
    buttons.push_back(button);
    Layout();
    return button;
}

// Only notes the id; the menu entry turns gray at the next Activated, after that has enabled
// everything.
void ListWindow::DisableCommand(int id) { disabledCommands.push_back(id); }

// The values LayoutSizes starts with act as minimums, and a larger font raises them: a font 17
// pixels high asks for a status line of 19 and buttons of 23. The widest caption plus 16 sets the
// width for all buttons, so the bar is an even grid.
ListWindow::LayoutSizes ListWindow::Sizes() const {
    LayoutSizes sizes;
    const QFontMetrics metrics(font());
    sizes.statusHeight = std::max(sizes.statusHeight, metrics.height() + 2);
    sizes.buttonHeight = std::max(sizes.buttonHeight, metrics.height() + 6);
    for (const QPushButton* button : buttons) {
        sizes.buttonWidth =
            std::max(sizes.buttonWidth, metrics.horizontalAdvance(button->text()) + 16);
    }
    return sizes;
}

// Stacks the status line, group list, item list and button bar from top to bottom. It works from
// the current sizes and the divider share alone, so it can be called again after any change, and
// must be after the filter field is shown or hidden.
void ListWindow::Layout() {
    const int w = width();
    const int h = height();
    const LayoutSizes sizes = Sizes();
    // In a narrow window (tiled, a small screen) the buttons shrink to their captions, and
    // when even that does not fit they take more rows: no button is ever out of reach.
    const int n = static_cast<int>(buttons.size());
    int buttonWidth = sizes.buttonWidth;
    int perRow = std::max(1, n);
    if (n > 0 && buttonWidth * n > w) {
        const QFontMetrics metrics(font());
        int narrowest = 0;
        for (const QPushButton* button : buttons) {
            narrowest = std::max(narrowest, metrics.horizontalAdvance(button->text()) + 8);
        }
        // Four buttons whose widest caption needs 60 pixels, in a window 280 wide, get 280 / 4 =
        // 70 each and stay in one row. At a width of 200 the even share of 50 is too small, so
        // they keep 60, three fit in a row and the fourth starts a second one.
        buttonWidth = std::max(narrowest, w / n);
        // The lower bound of 1 matters in a window narrower than one button: perRow is a divisor
        // below.
        perRow = std::clamp(w / std::max(1, buttonWidth), 1, n);
    }
    const int rows = n == 0 ? 1 : (n + perRow - 1) / perRow;
    const int barHeight = sizes.buttonHeight * rows;
    const int avail = h - sizes.statusHeight - barHeight;
    // Split is the part of the free height given to the group list. With a height of 500, a status
    // line of 20 and a bar of 24, avail is 456; a share of 0.5 gives 228, and the item list starts
    // at 248.
    const int split = static_cast<int>(std::lround(avail * dividerShare_));
    const int top = sizes.statusHeight;
    statusLine->setGeometry(0, 0, w, sizes.statusHeight);
    // One pixel wider than the window on both sides, so the left and right frame lines fall
    // outside it. The item list and viewer do the same.
    groupPane->setGeometry(-1, top, w + 2, split - 2);
    int itemTop = split + top;
    if (filterEdit->isVisible()) {
        // The filter field sits on top of the list it filters.
        const int filterHeight = filterEdit->sizeHint().height();
        filterEdit->setGeometry(0, itemTop, w, filterHeight);
        itemTop += filterHeight;
    }
    // The sum comes down to top + avail - 2 - itemTop: the list ends two pixels above the buttons,
    // and the filter field takes its height from the list's top, not from its bottom edge.
    itemPane->setGeometry(-1, itemTop, w + 2, split + top + avail - split - 2 - itemTop);
    // The lists leave a gap of two pixels, too thin to grab. The bar is four high and also covers
    // one pixel of each list, so it has to be raised above them to get the mouse there.
    divider->setGeometry(0, top + split - 3, w, 4);
    divider->raise();
    // The same area as both lists together; ShowPanes shows either the lists or the viewer.
    viewer->setGeometry(-1, top, w + 2, avail);
    for (int k = 0; k < n; ++k) {
        buttons[static_cast<std::size_t>(k)]->setGeometry(
            buttonWidth * (k % perRow), h - barHeight + sizes.buttonHeight * (k / perRow),
            buttonWidth, sizes.buttonHeight);
    }
    // The number of buttons in the lowest row, behind which the position line begins: four buttons
    // at three per row make two rows, and 4 - 3 * 1 = 1 is left for the last.
    const int lastRow = n - perRow * (rows - 1);
    positionLine->setGeometry(buttonWidth * lastRow + 10, h - sizes.buttonHeight, w - 410,
                              sizes.buttonHeight);
}

void ListWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void ListWindow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    Activated();
}

// Ignoring the event refuses the close, so the window stays until its owner destroys it.
void ListWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

// The menu is shared with the other working window, so the order counts: enable everything to wipe
// out what that window grayed, gray what this one does not offer, then let UpdateCommands settle
// what depends on the current state. The focus is passed on to the viewer or item list, since the
// window itself has no use for keys.
void ListWindow::Activated() {
    if (viewMode) {
        viewer->setFocus();
    } else {
        itemPane->setFocus();
    }
    if (menu_) {
        menu_->EnableAll();
        for (int id : disabledCommands) menu_->Enable(id, false);
    }
    UpdateCommands();
}

void ListWindow::EnableCommand(int command, int buttonId, bool enabled) {
    // Buttons belong to this window, so they change even while it is in the background. Its menu
    // state then waits for Activated, which calls UpdateCommands again. A buttonId of 0 stands for
    // a command without a button.
    for (QPushButton* button : buttons) {
        if (buttonId != 0 && button->property("childId").toInt() == buttonId) {
            button->setEnabled(enabled);
        }
    }
    if (menu_ == nullptr) return;
    // The other working window's state must not gray the menu of the active one. The
    // current window counts even while a dialog holds the activation.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        if (sub->mdiArea() != nullptr && sub->mdiArea()->currentSubWindow() != sub) return;
    }
    menu_->Enable(command, enabled);
}

void ListWindow::FocusFirstItem() {
    if (itemPane->ShownCount() > 0) {
        // The first line as shown, which with sorting or a filter need not be index 0.
        // ItemSelected is called by hand, as HandleNotification does when the user picks a line.
        itemPane->SetSelIndex(itemPane->FirstShown());
        itemPane->setFocus();
        ItemSelected();
    } else {
        groupPane->setFocus();
    }
}

void ListWindow::FocusViewer() {
    // ShowItem ends here: the viewer shows what its fetch got, even nothing. Going through
    // SetViewMode would fetch an empty article a second time, one request per user action.
    if (!viewMode) ShowPanes(true);
    viewer->setFocus();
}

// Fetches only what is lacking: the items when the list is empty, the article when the viewer has
// no lines. The flag is set before the fetch, so FocusViewer, called at the end of ShowItem, finds
// it true and leaves the change of panes to the ShowPanes call below.
void ListWindow::SetViewMode(bool view) {
    viewMode = view;
    if (view) {
        if (itemPane->Count() == 0) LoadItems(true);
        if (viewer->LineCount() == 0) ShowItem();
    }
    ShowPanes(view);
}

// Changes what is visible and fetches nothing, which is why FocusViewer and ShowFilter call it
// directly. The focus is set after show because a hidden widget cannot take it; with no items it
// goes to the groups.
void ListWindow::ShowPanes(bool view) {
    viewMode = view;
    if (view) {
        groupPane->hide();
        itemPane->hide();
        divider->hide();
        viewer->show();
        viewer->setFocus();
    } else {
        groupPane->show();
        itemPane->show();
        divider->show();
        viewer->hide();
        if (itemPane->Count() > 0) {
            itemPane->setFocus();
        } else {
            groupPane->setFocus();
        }
    }
}

// With the viewer up it steps through the items and returns to the lists after the last one. With
// the lists up it steps through the groups instead.
void ListWindow::GoNext() {
    if (viewMode) {
        // The next line as the list shows it: sorted, filtered or with threads closed.
        const int next = itemPane->NextShown(itemPane->GetSelIndex());
        if (next >= 0) {
            itemPane->SetSelIndex(next);
            ShowItem();
        } else {
            SetViewMode(false);
        }
        return;
    }
    // Stops at the last group and for an empty list, where -1 >= -1 holds. With groups but none
    // selected the walk begins at index 0.
    if (groupPane->GetSelIndex() >= groupPane->Count() - 1) return;
    // Passes over groups that turn out empty: from group 3, with 4 and 5 empty, it loads 4, 5 and
    // 6 and stays on 6. It also ends at the last group or when the user interrupts, and then the
    // group reached stays selected.
    while (true) {
        const int next = groupPane->GetSelIndex() + 1;
        groupPane->SetSelIndex(next);
        GroupSelected();
        LoadItems(true);
        if (itemPane->Count() > 0) break;
        if (groupPane->GetSelIndex() >= groupPane->Count() - 1) break;
        if (UserInterrupt()) break;
    }
}

// The mirror of GoNext: before the first shown item it returns to the lists, and among the groups
// it walks upwards past the empty ones.
void ListWindow::GoPrevious() {
    if (viewMode) {
        const int previous = itemPane->PreviousShown(itemPane->GetSelIndex());
        if (previous >= 0) {
            itemPane->SetSelIndex(previous);
            ShowItem();
        } else {
            SetViewMode(false);
        }
        return;
    }
    // Covers both the first group and no selection at all; neither has a group before it.
    if (groupPane->GetSelIndex() <= 0) return;
    while (true) {
        groupPane->SetSelIndex(groupPane->GetSelIndex() - 1);
        GroupSelected();
        LoadItems(true);
        if (itemPane->Count() > 0) break;
        if (groupPane->GetSelIndex() <= 0) break;
        if (UserInterrupt()) break;
    }
}

namespace {

// Looks at the input meant for one window while the events waiting so far are handled: a
// key press or a right-button press counts as the user's wish to stop and is taken. A left
// click stops the walk too, but it was aimed at a line or a button: it goes on to its
// widget, so the line is selected or the button pressed as if no walk had run.
class InterruptWatch : public QObject {
public:
    explicit InterruptWatch(QWidget* window) : window_(window) {}
    bool interrupted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // As a filter on the application it sees the events of every object in the main thread.
        // Those for objects that are no widgets, and for widgets outside the watched window, pass
        // untouched, so the menu bar and other windows still react.
        if (widget == nullptr || (widget != window_ && !window_->isAncestorOf(widget))) {
            return false;
        }
        const Qt::MouseButton button = type == QEvent::MouseButtonPress
                                           ? static_cast<QMouseEvent*>(event)->button()
                                           : Qt::NoButton;
        // A key or right click stops the walk and is swallowed; a left click stops it and is
        // passed on; another button, such as the middle one, is swallowed without stopping
        // anything.
        if (type == QEvent::KeyPress || button == Qt::RightButton || button == Qt::LeftButton) {
            interrupted = true;
        }
        return button != Qt::LeftButton;  // nothing else happens in the window while it walks
    }

private:
    QWidget* window_;
};

}  // namespace

// Handles what is waiting and returns without waiting for more. The filter is installed for this
// one call and taken off before the watch on the stack goes away. Timers, repaints and a left
// click run inside it, so the selection may differ afterwards; the walks read it afresh.
bool ListWindow::UserInterrupt() {
    InterruptWatch watch(this);
    QCoreApplication::instance()->installEventFilter(&watch);
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&watch);
    return watch.interrupted;
}

void ListWindow::FormatButton() {
    if (!viewMode) {
        NextFormat();
        LoadItems(false);
        return;
    }
    // A reference into the shared font state, so this flips the same flag as the fixed width
    // command, and the menu tick has to follow here too.
    bool& fixed = GetViewerFontState().useFixedFont;
    fixed = !fixed;
    if (menu_) menu_->Check(kCmdFixedWidth, fixed);
    viewer->viewport()->update();
    viewer->setFocus();
}

// Find next asks for a text as well when there is none yet. A cancelled or empty answer keeps the
// earlier text, which is offered again next time.
void ListWindow::FindInViewer(bool again) {
    if (!viewMode) SetViewMode(true);
    if (viewer->LineCount() == 0) return;
    if (!again || viewer->findText.isEmpty()) {
        InputRequest request;
        request.owner = this;
        request.caption = "Find";
        request.prompt = "Find what:";
        request.text = BytesFromScreen(viewer->findText);
        if (!GetUserDialogs().Input(request) || request.text.empty()) return;
        viewer->findText = ScreenText(request.text);
    }
    viewer->setFocus();
    if (!viewer->FindNext(viewer->findText)) {
        SetStaticText(statusLine, "Not found: " + BytesFromScreen(viewer->findText));
    }
}

// True means the command was taken; false lets the caller offer it to somebody else. An unknown id
// therefore has to end in false.
bool ListWindow::HandleCommand(int id) {
    switch (id) {
        case kCmdFullHeaders:
        case kCmdWordWrap:
        case kCmdRot13: ToggleViewFlag(id); return true;
        case kCmdCopy: CopyToClipboard(); return true;
        case kCmdFind: FindInViewer(false); return true;
        case kCmdFindNext:
        case kKeyF3: FindInViewer(true); return true;
        case kCmdFixedWidth:
            GetViewerFontState().useFixedFont = !GetViewerFontState().useFixedFont;
            if (menu_) menu_->Check(kCmdFixedWidth, GetViewerFontState().useFixedFont);
            RefreshViewers();
            return true;
        case kCmdZoomIn: ZoomViewers(1); return true;
        case kCmdZoomOut: ZoomViewers(-1); return true;
        case kCmdZoomReset: ResetViewerZoom(); return true;
        case kCmdFilterList: ShowFilter(); return true;
        // The function keys take the same path as a click on the button, with the code 0 that
        // AddButton sends, so key and button do the same thing.
        case kKeyF7: HandleNotification(kPreviousButtonId, 0); return true;
        case kKeyF8: HandleNotification(kNextButtonId, 0); return true;
        case kKeyF9: HandleNotification(kViewListButtonId, 0); return true;
        case kKeyF10: HandleNotification(kFormatButtonId, 0); return true;
        default: return false;
    }
}

void ListWindow::CopyToClipboard() {
    QString text;
    if (viewMode) {
        text = viewer->CopyText();
    } else {
        // QWidget::focusWidget remembers the child that last had the focus in this window, even
        // while the menu or another window is active. Anything but the group list, the filter
        // field included, means the item list.
        const PaneListBox* list = focusWidget() == groupPane ? groupPane : itemPane;
        if (list->GetSelIndex() >= 0) text = ScreenText(list->GetString(list->GetSelIndex()));
    }
    // With no line selected or nothing to copy, the clipboard keeps what it holds.
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// The meeting point of list, viewer and button events, told apart by child id; the code matters
// for the lists and the viewer and is ignored for buttons. Selecting a group calls GroupSelected,
// while a double click on it loads its items.
void ListWindow::HandleNotification(int childId, int code) {
    switch (childId) {
        case kGroupPaneId:
            if (code == SortedListBox::kSelectionChanged) {
                GroupSelected();
            } else if (code == SortedListBox::kDoubleClicked) {
                LoadItems(true);
            }
            break;
        case kItemPaneId:
            if (code == SortedListBox::kDoubleClicked) {
                ShowItem();
            } else if (code == SortedListBox::kSelectionChanged) {
                ItemSelected();
            }
            break;
        case kViewerId:
            if (code == kViewerNextItem) {
                GoNext();
            } else if (code == kViewerPreviousItem) {
                GoPrevious();
            } else if (code == kViewerLineClicked) {
                ViewerLineClicked();
            }
            break;
        case kPreviousButtonId: GoPrevious(); break;
        case kNextButtonId: GoNext(); break;
        case kViewListButtonId: SetViewMode(!viewMode); break;
        case kFormatButtonId: FormatButton(); break;
        default: break;
    }
}

void ListWindow::ShowFilter() {
    // The order matters: ShowPanes moves the focus to a list, so it runs before the field takes
    // it, and Layout makes room for the field only once it is visible.
    if (viewMode) ShowPanes(false);
    filterEdit->show();
    Layout();
    filterEdit->setFocus();
    filterEdit->selectAll();
}

void ListWindow::SetItemFilter(const std::string& text) {
    // Setting the field emits textChanged, which calls this method again with the same text. The
    // two are equal then, so the nested call leaves the field alone and the recursion ends. When
    // the user types they are equal from the start.
    if (ScreenText(text) != filterEdit->text()) filterEdit->setText(ScreenText(text));
    itemPane->SetFilter(text);
    // The current item is what the status line and the commands speak of: one the filter
    // hides is no longer chosen.
    if (itemPane->GetSelIndex() < 0) ItemSelected();
    UpdateCommands();
}

bool ListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filterEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            // Esc ends the filter: every item again, the field gone.
            filterEdit->clear();
            filterEdit->hide();
            Layout();
            itemPane->setFocus();
            return true;
        }
        // Leaves the field for the list and keeps the filter. A selected item that passed the
        // filter stays selected; otherwise the first shown line is chosen.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
            if (itemPane->GetSelIndex() < 0 && itemPane->ShownCount() > 0) {
                itemPane->SetSelIndex(itemPane->FirstShown());
                ItemSelected();
            }
            itemPane->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ListWindow::SetDividerShare(double share) {
    // Each list keeps at least a tenth of the height, so dragging the bar past the top, which
    // gives a negative share, stops at 0.1.
    dividerShare_ = std::clamp(share, 0.1, 0.9);
    Layout();
    KeepListLayout();
}

// Reads what KeepListLayout wrote. Text without a leading number changes nothing, and a number of
// 0 keeps the present divider but still applies the columns. Without a setting to read there is
// also no connection to keep later changes.
void ListWindow::RestoreListLayout() {
    std::string* kept = LayoutSetting();
    if (kept == nullptr) return;
    // While this is set KeepListLayout does nothing, so changes made half way through the
    // restoring cannot overwrite the stored text.
    restoring_ = true;
    const std::string text = *kept;
    // "divider w1 w2 w3 w4 column order": the divider in per mille, then the columns.
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    int perMille = 0;
    bool digits = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Capped after each digit, so a long run of digits cannot overflow: 99999 stays at 1000,
        // which the clamp below turns into 0.9.
        perMille = std::min(perMille * 10 + (text[at] - '0'), 1000);
        digits = true;
        ++at;
    }
    if (digits && perMille > 0) dividerShare_ = std::clamp(perMille / 1000.0, 0.1, 0.9);
    // From "400 120 80" the divider takes 400, giving 0.4, and the list gets the rest with its
    // leading space.
    if (digits) itemPane->ApplyLayout(text.substr(at));
    Layout();
    restoring_ = false;
    // Connected after the first restore, so that changes before it are not stored, and just once,
    // since a second connection would store each later change twice.
    if (!keepingLayout_) {
        keepingLayout_ = true;
        connect(itemPane, &SortedListBox::LayoutChanged, this, [this] { KeepListLayout(); });
    }
}

// Writes the form RestoreListLayout reads: a share of 0.4 becomes "400 " followed by the list's
// own text. Rounding to per mille keeps the number free of a decimal point.
void ListWindow::KeepListLayout() {
    std::string* kept = LayoutSetting();
    if (kept == nullptr || restoring_) return;
    *kept = std::to_string(std::lround(dividerShare_ * 1000)) + ' ' + itemPane->LayoutText();
}

// By default a pane has no commands, and MakePaneMenu then returns null, so no menu opens. In a
// list that is not empty, 0 stands for a separator.
std::vector<int> ListWindow::PaneCommands(int) const { return {}; }

std::unique_ptr<QMenu> ListWindow::MakePaneMenu(int paneId) {
    const std::vector<int> commands = PaneCommands(paneId);
    if (commands.empty()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    for (int id : commands) {
        if (id == 0) {
            menu->addSeparator();
            continue;
        }
        std::string text = MenuText(id);
        // Cuts the key name off: "Copy\tCtrl+C" becomes "Copy". Without a tab find returns npos,
        // and substr keeps the whole text.
        text = text.substr(0, text.find('\t'));
        QAction* action = menu->addAction(ScreenText(text));
        // Takes the gray state from the main menu, which is why ShowPaneMenu calls UpdateCommands
        // before the menu is made.
        action->setEnabled(menu_ == nullptr || menu_->IsEnabled(id));
        connect(action, &QAction::triggered, this, [this, id] { HandleCommand(id); });
    }
    return menu;
}

void ListWindow::ShowPaneMenu(int paneId, const QPoint& at) {
    PaneListBox* pane = paneId == kGroupPaneId ? groupPane : itemPane;
    // The menu is for the row under the pointer, which becomes the selected one as if
    // clicked.
    const int line = pane->LineAt(at);
    // A click beside the lines, below the last one for instance, opens no menu and leaves the
    // selection alone.
    if (line < 0) return;
    pane->setFocus();
    // A row that is selected already is not announced again, which spares the work a new selection
    // sets off.
    if (line != pane->GetSelIndex()) {
        pane->SetSelIndex(line);
        HandleNotification(paneId, SortedListBox::kSelectionChanged);
    }
    UpdateCommands();
    std::unique_ptr<QMenu> menu = MakePaneMenu(paneId);
    // exec returns when the menu closes, and a chosen action has run by then, so the menu can go
    // at the end of this method.
    if (menu) menu->exec(pane->viewport()->mapToGlobal(at));
}

void ListWindow::ReceiveStatus(const std::string& text) { SetStaticText(statusLine, text); }

void ListWindow::ToggleViewFlag(int command) {
    Settings& settings = GetSettings();
    // Full headers and word wrap live in the settings, rot13 in the view state; one pointer lets
    // the flip, the menu tick and the redisplay below serve all three.
    bool* flag = nullptr;
    switch (command) {
        case kCmdFullHeaders: flag = &settings.fullHeaders; break;
        case kCmdWordWrap: flag = &settings.wordWrap; break;
        case kCmdRot13: flag = &GetViewState().rot13; break;
        default: return;
    }
    *flag = !*flag;
    if (menu_) menu_->Check(command, *flag);
    // The flag changes how an article is prepared, so the one on view is shown anew. With the
    // lists up nothing is fetched now.
    if (itemPane->Count() > 0 && viewMode) ShowItem();
}

void ListWindow::SaveAttachment(ArticleText& text) {
    // Without lines the item has not been shown yet, so ShowItem runs first and the same text
    // object is looked at again. If it still has no attachment the command ends quietly.
    if (text.lines.Empty()) ShowItem();
    if (text.attachments.empty()) return;
    std::size_t chosen = 0;
    // A single attachment is saved without asking; for several the user picks one, and a cancelled
    // or out-of-range choice saves nothing.
    if (text.attachments.size() > 1) {
        ChoiceRequest choice;
        choice.owner = this;
        choice.caption = "Save attachment";
        choice.prompt = "Attachment:";
        for (const Attachment& attachment : text.attachments)
            choice.choices.push_back(AttachmentLine(attachment));
        if (!GetUserDialogs().Choose(choice) || choice.chosen < 0 ||
            choice.chosen >= static_cast<int>(text.attachments.size()))
            return;
        chosen = static_cast<std::size_t>(choice.chosen);
    }
    SaveAttachmentFile(text, chosen);
}

void ListWindow::ViewerLineClicked() {
    ArticleText* text = ShownText();
    // The clicked line is an index into the lines on view, so it means something for this text
    // only if the viewer is showing this very object; the addresses are compared, not the
    // contents.
    if (text == nullptr || viewer->ShownLines() != &text->lines) return;
    const int index = AttachmentAtLine(*text, static_cast<std::size_t>(viewer->ClickedLine()));
    if (index >= 0) SaveAttachmentFile(*text, static_cast<std::size_t>(index));
}

void ListWindow::SaveAttachmentFile(ArticleText& text, std::size_t index) {
    if (index >= text.attachments.size()) return;
    const Attachment& attachment = text.attachments[index];
    // The sender's name offers only a file name, never a place: no directories, no dot
    // files; it goes where the last file was saved.
    std::string name = attachment.name.substr(attachment.name.find_last_of("/\\") + 1);
    // "../../.profile" is cut to ".profile" and then to "profile". A name without a slash stays
    // whole because npos + 1 is 0; one made of dots alone becomes empty and is replaced by
    // "attachment".
    name.erase(0, name.find_first_not_of('.'));
    if (name.empty()) name = "attachment";
    FileRequest request;
    request.owner = this;
    request.caption = "File Save As";
    request.fileName = DirectoryOf(GetViewState().lastFileName) + name;
    request.confirmOverwrite = true;
    if (!GetUserDialogs().SaveFileName(request)) return;
    std::string bytes;
    // The bytes are decoded before the file is opened, so a part that cannot be decoded does not
    // create or empty a file.
    bool ok = !text.raw.empty() && AttachmentBytes(text.raw, attachment.part, bytes);
    if (ok) {
        const int fd =
            ::open(request.fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = fd >= 0;
        // write may take less than it is offered: if 4096 of 10000 bytes go out, the next round
        // offers the other 5904. An interrupted call is repeated, another error ends the loop, and
        // an empty attachment makes an empty file without a round.
        for (std::size_t at = 0; ok && at < bytes.size();) {
            const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (written < 0 && errno == EINTR) continue;
            ok = written > 0;
            if (ok) at += static_cast<std::size_t>(written);
        }
        // The file is closed even after a failed write, hence close stands before ok in the
        // condition. Its result counts because some write errors are reported only then.
        if (fd >= 0) ok = ::close(fd) == 0 && ok;
    }
    if (!ok) ShowMessage(this, "Error saving attachment", "Save attachment");
}

void ListWindow::SaveShownText(ArticleText& text, bool append) {
    if (text.lines.Empty()) ShowItem();
    if (text.lines.Empty()) return;
    ViewState& state = GetViewState();
    FileRequest request;
    request.owner = this;
    request.caption = "File Save As";
    request.fileName = state.lastFileName;
    // Appending keeps what the file holds, so there is no overwriting to confirm.
    request.confirmOverwrite = !append;
    if (!GetUserDialogs().SaveFileName(request)) return;
    // Remembered before the file is written, so after a failed save the next dialog still offers
    // this name, and SaveAttachmentFile its directory.
    state.lastFileName = CutText(request.fileName);
    if (!text.SaveArticleText(state.lastFileName, append)) {
        if (append) {
            ShowMessage(this, "Error appending to file", "Append article");
        } else {
            ShowMessage(this, "Error saving to file", "Save article");
        }
    }
}

// A null label is ignored. setText by itself just schedules the painting for the event loop,
// whereas repaint paints before it returns; a hidden label is spared that.
void SetStaticText(QLabel* control, const std::string& text) {
    if (control == nullptr) return;
    control->setText(ScreenText(CutBetweenCharacters(text)));
    // At once: a text shown while no input is handled (a reply shown for two seconds)
    // must be on the screen for that time.
    if (control->isVisible()) control->repaint();
}

}  // namespace norvane
