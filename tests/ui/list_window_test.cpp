// The two-pane list window: navigation over groups and items, list and view mode, Enter as
// a double click, the layout, the walk's interruption, menu graying and the status line.
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>

#include "message/article_text.h"
#include "ui/list_window.h"
#include "windows_support.h"

namespace norvane::windows_test {
namespace {

// A working window over a table: group g holds items[g] items.
class TableWindow : public ListWindow {
public:
    // Group g is named after its index and owns items[g], so a position in groupPane can index
    // items directly. For counts {2, 3} the pane lists group0 and group1.
    TableWindow(std::vector<int> counts, CommandMenu* menu = nullptr)
        : ListWindow(nullptr, "Table", menu), items(std::move(counts)) {
        std::vector<std::string> names;
        for (std::size_t g = 0; g < items.size(); ++g) names.push_back("group" + std::to_string(g));
        groupPane->AddStrings(names);
    }
    // Logs "load" for a rescan and "list" for a plain rebuild before anything else, so a call
    // without a group still shows up in calls. The group comes from current, not from the pane's
    // selection, so current has to be set before this can fill itemPane.
    void LoadItems(bool rescan) override {
        calls.push_back(rescan ? "load" : "list");
        // Without this return, -1 would turn into a huge index into items once cast to size_t.
        if (current < 0) return;
        std::vector<std::string> lines;
        for (int i = 0; i < items[static_cast<std::size_t>(current)]; ++i) {
            lines.push_back("item" + std::to_string(i));
        }
        itemPane->SetStrings(lines);
        // The hook runs while the group is still being loaded: its items are already in the pane,
        // but the first one does not have the focus yet. Tests use this moment to queue user input
        // in the middle of a walk.
        if (onLoad) onLoad(current);
        FocusFirstItem();
    }
    // Logs the new selection, then empties both the item list and the viewer so that nothing of
    // the previous group stays on screen. It does not load items; that takes a separate LoadItems
    // call, which reads the current set here.
    void GroupSelected() override {
        calls.push_back("group" + std::to_string(groupPane->GetSelIndex()));
        itemPane->ClearList();
        viewer->ClearLines();
        current = groupPane->GetSelIndex();
    }
    // Rebuilds text from the selected item line and hands the viewer a pointer to it. The index
    // goes into the log, so "show2" means item 2 was shown. The tests rely on the window being in
    // view mode afterwards.
    void ShowItem() override {
        ItemSelected();
        calls.push_back("show" + std::to_string(itemPane->GetSelIndex()));
        text.Clear();
        // With no item selected the index is -1; text then stays empty and the viewer gets no
        // lines.
        if (itemPane->GetSelIndex() >= 0) text.Add(itemPane->GetString(itemPane->GetSelIndex()));
        viewer->SetLines(&text);
        FocusViewer();
    }
    void ItemSelected() override {}
    void NextFormat() override { calls.push_back("format"); }

    std::vector<int> items;
    // Index of the group whose items LoadItems lists, or -1 for none. Selecting a line with
    // SetSelIndex does not change it, so tests either run GroupSelected or assign it by hand.
    int current = -1;
    TextList text;
    // Log of the overridden calls in order, such as "group1", "load", "show0". Tests compare it to
    // prove both what ran and what did not.
    std::vector<std::string> calls;
    std::function<void(int)> onLoad;
    ArticleText article;
};

class ListWindowTest : public WindowsTest {};

TEST_F(ListWindowTest, CopyPutsTheShownTextOrTheSelectedLineOnTheClipboard) {
    TableWindow window({2, 3});
    window.resize(400, 300);
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText(QStringLiteral("before"));
    window.HandleCommand(kCmdCopy);  // nothing selected: the clipboard keeps what it had
    EXPECT_EQ(clipboard.text(), QStringLiteral("before"));
    window.groupPane->SetSelIndex(1);
    // The order matters: the selection change sets current through GroupSelected, and the double
    // click then loads that group's items. With current still -1 the load would return with an
    // empty list.
    window.HandleNotification(kGroupPaneId, SortedListBox::kSelectionChanged);
    window.HandleNotification(kGroupPaneId, SortedListBox::kDoubleClicked);
    // Group 1 has three items, so index 2 is its last line, item2.
    window.itemPane->SetSelIndex(2);
    window.HandleCommand(kCmdCopy);
    EXPECT_EQ(clipboard.text(), QStringLiteral("item2"));
    window.HandleNotification(kItemPaneId, SortedListBox::kDoubleClicked);
    ASSERT_TRUE(window.viewMode);
    // The line goes into text without another SetLines call, yet the copy below must contain it:
    // with nothing selected, the whole current text is copied. The two escaped bytes are the UTF-8
    // form of one letter and must arrive as that single character.
    window.text.Add("J\xC3\xBCrgen writes:");  // bytes, shown as screen text
    window.HandleCommand(kCmdCopy);
    EXPECT_EQ(clipboard.text(), QString::fromUtf8("item2\nJ\xC3\xBCrgen writes:"));
}

TEST_F(ListWindowTest, CopyInTheViewerTakesTheSelectionWhenThereIsOne) {
    TableWindow window({3});
    window.resize(400, 300);
    window.groupPane->SetSelIndex(0);
    window.HandleNotification(kGroupPaneId, SortedListBox::kSelectionChanged);
    window.HandleNotification(kGroupPaneId, SortedListBox::kDoubleClicked);
    window.HandleNotification(kItemPaneId, SortedListBox::kDoubleClicked);
    ASSERT_TRUE(window.viewMode);
    window.text.Add("second line");
    window.viewer->SetLines(&window.text);
    // Positions are line and column, and the end is exclusive. From column 2 of "item0" remains
    // "em0", and up to column 6 of "second line" comes "second", joined by a line break.
    window.viewer->Select({0, 2}, {1, 6});
    QClipboard& clipboard = *QGuiApplication::clipboard();
    // Ctrl+C goes to the viewer itself rather than through HandleCommand, so the key path is
    // tested here. The menu command is tested further down, after the selection is cleared.
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(window.viewer, &copy);
    EXPECT_EQ(clipboard.text(), QStringLiteral("em0\nsecond"));
    window.viewer->ClearSelection();
    window.HandleCommand(kCmdCopy);
    EXPECT_EQ(clipboard.text(), QStringLiteral("item0\nsecond line"));
}

TEST_F(ListWindowTest, EscapeAndBackspaceInTheViewerGoBackToTheLists) {
    for (int key : {Qt::Key_Escape, Qt::Key_Backspace}) {
        // Each key gets a fresh window, because the first key already leaves view mode.
        TableWindow window({3});
        window.resize(400, 300);
        window.show();
        window.groupPane->SetSelIndex(0);
        window.HandleNotification(kGroupPaneId, SortedListBox::kSelectionChanged);
        window.HandleNotification(kGroupPaneId, SortedListBox::kDoubleClicked);
        window.itemPane->SetSelIndex(1);
        window.HandleNotification(kItemPaneId, SortedListBox::kDoubleClicked);
        ASSERT_TRUE(window.viewMode);
        // sendEvent delivers at once and does not take ownership, so the event may live on the
        // stack.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window.viewer, &press);
        EXPECT_FALSE(window.viewMode) << "key " << key;
        EXPECT_EQ(window.itemPane->GetSelIndex(), 1) << "the item read stays selected";
    }
}

TEST_F(ListWindowTest, FindAsksOnceAndF3FindsTheNextOrSaysNothingWasFound) {
    TableWindow window({3});
    window.resize(400, 300);
    window.groupPane->SetSelIndex(0);
    window.HandleNotification(kGroupPaneId, SortedListBox::kSelectionChanged);
    window.HandleNotification(kGroupPaneId, SortedListBox::kDoubleClicked);
    window.itemPane->SetSelIndex(2);
    // Find from the lists shows the item first.
    dialogs->Push({kAnswerOk, "ITEM", {}, 0});
    // The search ignores case: "ITEM" finds the start of "item2", and the selected text keeps the
    // spelling of the line, "item".
    window.HandleCommand(kCmdFind);
    ASSERT_TRUE(window.viewMode);
    ASSERT_EQ(dialogs->records.size(), 1u);
    EXPECT_EQ(dialogs->records[0].kind, ScriptedDialogs::Record::Kind::kInput);
    EXPECT_EQ(window.viewer->SelectedText(), QStringLiteral("item"));
    window.text.Add("another item");
    window.viewer->SetLines(&window.text);
    window.HandleCommand(kKeyF3);
    window.HandleCommand(kKeyF3);
    EXPECT_EQ(dialogs->records.size(), 1u) << "F3 does not ask again";
    EXPECT_EQ(window.viewer->Anchor(), (TextPosition{1, 8}));
    EXPECT_TRUE(window.statusLine->text().isEmpty());
    dialogs->Push({kAnswerOk, "needle", {}, 0});
    window.HandleCommand(kCmdFind);
    EXPECT_EQ(window.statusLine->text(), QStringLiteral("Not found: needle"));
    // A search that finds nothing still becomes the remembered text, which the next Find offers.
    EXPECT_EQ(window.viewer->findText, QStringLiteral("needle"));
    dialogs->PushResult(kAnswerCancel);
    window.HandleCommand(kCmdFind);
    EXPECT_EQ(window.viewer->findText, QStringLiteral("needle")) << "Cancel keeps the text";
    EXPECT_EQ(dialogs->records.back().text, "needle") << "offered again";
}

TEST_F(ListWindowTest, TheListsAndTheViewerHaveNamesForAScreenReader) {
    // TableWindow sets no accessible names itself, so the ones checked here come from ListWindow.
    TableWindow news({1});
    EXPECT_EQ(news.groupPane->accessibleName(), QStringLiteral("Groups"));
    EXPECT_EQ(news.itemPane->accessibleName(), QStringLiteral("Articles"));
    EXPECT_EQ(news.viewer->accessibleName(), QStringLiteral("Article"));
}

TEST_F(ListWindowTest, NextAndPreviousWalkOverGroupsWithoutItems) {
    // One walk: item counts per group, the selected group before it (-1 for none), the direction,
    // the group it must end on, and how many groups it must load on the way.
    struct Case {
        const char* name;
        std::vector<int> counts;
        int start;
        bool forward;
        int endsAt;
        int loads;
    };
    // Each group the walk steps onto costs one load, and the starting group is not loaded again.
    // With {1, 0, 0, 3, 1} from group 0, groups 1, 2 and 3 are loaded, three in all, and the walk
    // ends on 3 because it has items.
    const std::vector<Case> cases = {
        {"no selection starts at the first group", {2, 0, 1}, -1, true, 0, 1},
        {"skips empty groups", {1, 0, 0, 3, 1}, 0, true, 3, 3},
        {"on the last group nothing happens", {1, 2}, 1, true, 1, 0},
        {"only empty groups follow: ends on the last", {1, 0, 0}, 0, true, 2, 2},
        {"an empty list does nothing", {}, -1, true, -1, 0},
        {"back over empty groups", {4, 0, 0, 1}, 3, false, 0, 3},
        {"back without a selection does nothing", {1, 1}, -1, false, -1, 0},
        {"back from the first group does nothing", {1, 1}, 0, false, 0, 0},
        {"back stops at the first group even when empty", {0, 0, 5}, 2, false, 0, 2},
    };
    for (const Case& c : cases) {
        TableWindow window(c.counts);
        window.groupPane->SetSelIndex(c.start);
        // SetSelIndex does not run GroupSelected, so current is brought in line by hand; otherwise
        // the window would start with a selection but no current group.
        window.current = c.start;
        if (c.forward) {
            window.GoNext();
        } else {
            window.GoPrevious();
        }
        EXPECT_EQ(window.groupPane->GetSelIndex(), c.endsAt) << c.name;
        EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "load"), c.loads) << c.name;
        // The item count is compared only if something was loaded. When the walk does nothing, as
        // on the last group of {1, 2}, the item pane was never filled and its count says nothing
        // about that group.
        if (c.endsAt >= 0 && c.loads > 0) {
            EXPECT_EQ(window.itemPane->Count(), c.counts[static_cast<std::size_t>(c.endsAt)])
                << c.name;
        }
    }
}

TEST_F(ListWindowTest, InViewModeNextAndPreviousMoveByItemsAndLeaveAtTheEnds) {
    TableWindow window({3});
    window.resize(500, 400);
    window.show();
    window.groupPane->SetSelIndex(0);
    window.GroupSelected();
    window.LoadItems(true);
    window.ShowItem();  // item 0, view mode
    ASSERT_TRUE(window.viewMode);
    // Item 0 is on show, so two steps reach item 2, the last one. Each step must show the item,
    // not just select it.
    window.GoNext();
    window.GoNext();
    EXPECT_EQ(window.itemPane->GetSelIndex(), 2);
    EXPECT_EQ(window.calls.back(), "show2");
    window.GoNext();  // past the last item: back to the lists
    EXPECT_FALSE(window.viewMode);
    EXPECT_TRUE(window.itemPane->isVisible());
    EXPECT_FALSE(window.viewer->isVisible());
    EXPECT_EQ(window.focusWidget(), window.itemPane);
    window.itemPane->SetSelIndex(0);
    // Enters view mode without fetching an item. Item 0 is selected, so the step back has nowhere
    // to go and must return to the lists.
    window.SetViewMode(true);
    window.GoPrevious();
    EXPECT_FALSE(window.viewMode);
}

TEST_F(ListWindowTest, ViewListLoadsItemsFirstAndShowsAnItemOnlyIntoAnEmptyViewer) {
    TableWindow window({2});
    window.groupPane->SetSelIndex(0);
    window.current = 0;
    // No items are listed yet, so the button has to load the group first. The load focuses the
    // first item, which is then shown, hence "load" before "show0".
    window.HandleNotification(kViewListButtonId, 0);
    EXPECT_TRUE(window.viewMode);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"load", "show0"}));
    // The window itself is not shown here, so isVisible would be false for each child. isVisibleTo
    // tells whether the child would appear once the window does.
    EXPECT_TRUE(window.viewer->isVisibleTo(&window));
    EXPECT_FALSE(window.groupPane->isVisibleTo(&window));
    // The button toggles: this press returns to the lists, and the third enters view mode again.
    // That one must neither load nor show, because the viewer still has its text.
    window.HandleNotification(kViewListButtonId, 0);
    window.calls.clear();
    window.HandleNotification(kViewListButtonId, 0);  // the viewer still shows item 0
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(ListWindowTest, EnterActsAsADoubleClickInBothLists) {
    TableWindow window({2, 1});
    window.resize(500, 400);
    window.show();
    window.groupPane->SetSelIndex(1);
    window.current = 1;
    // Return is the key on the main keyboard and Enter the one on the keypad; between them the two
    // lists cover both. The load leaves the first item focused, so the second key press shows item
    // 0.
    QTest::keyClick(window.groupPane, Qt::Key_Return);
    EXPECT_EQ(window.calls.back(), "load");
    EXPECT_EQ(window.itemPane->Count(), 1);
    QTest::keyClick(window.itemPane, Qt::Key_Enter);
    EXPECT_EQ(window.calls.back(), "show0");
}

// Enter acts on the line the caret shows even before an arrow key chose it (the list just got
// the focus), and in an empty list it opens nothing: an empty viewer is no article.
TEST_F(ListWindowTest, EnterOpensTheCaretLineAndNothingInAnEmptyList) {
    TableWindow window({0, 2});
    window.resize(500, 400);
    window.show();
    window.groupPane->setFocus();
    window.groupPane->setCurrentIndex(window.groupPane->model()->index(1, 0));
    window.groupPane->selectionModel()->clearSelection();
    ASSERT_EQ(window.groupPane->GetSelIndex(), -1);
    QTest::keyClick(window.groupPane, Qt::Key_Return);
    // Enter has to select the caret line before it loads. The selection sets current to 1; without
    // it LoadItems would return early and the pane would hold no items.
    EXPECT_EQ(window.groupPane->GetSelIndex(), 1);
    EXPECT_EQ(window.calls.back(), "load");
    EXPECT_EQ(window.itemPane->Count(), 2);

    // Group 0 has no items, so after these calls the item list is empty and Enter there has no
    // line to act on.
    window.groupPane->SetSelIndex(0);
    window.HandleNotification(kGroupPaneId, SortedListBox::kSelectionChanged);
    window.HandleNotification(kGroupPaneId, SortedListBox::kDoubleClicked);
    ASSERT_EQ(window.itemPane->Count(), 0);
    window.calls.clear();
    QTest::keyClick(window.itemPane, Qt::Key_Return);
    EXPECT_FALSE(window.viewMode);
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(ListWindowTest, TheViewerPagesOnToTheNextAndPreviousItem) {
    TableWindow window({3});
    window.groupPane->SetSelIndex(0);
    window.GroupSelected();
    window.LoadItems(true);
    window.itemPane->SetSelIndex(1);
    window.ShowItem();
    // Starting on item 1, one step forward gives 2 and two steps back give 0, so both
    // notifications are followed across the whole list.
    window.HandleNotification(kViewerId, kViewerNextItem);
    EXPECT_EQ(window.itemPane->GetSelIndex(), 2);
    window.HandleNotification(kViewerId, kViewerPreviousItem);
    window.HandleNotification(kViewerId, kViewerPreviousItem);
    EXPECT_EQ(window.itemPane->GetSelIndex(), 0);
}

TEST_F(ListWindowTest, FormatRebuildsTheListOrTogglesTheFixedFont) {
    TableWindow window({2});
    window.HandleCommand(kKeyF10);  // F10 is the Format button
    // "list" rather than "load" shows that the format change rebuilds the lines without a rescan.
    // No group is selected, so LoadItems logs the call and returns.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"format", "list"}));
    // The flag is set directly, without a shown item, because it alone decides whether the button
    // changes the list format or the viewer font.
    window.viewMode = true;
    window.HandleNotification(kFormatButtonId, 0);
    EXPECT_TRUE(GetViewerFontState().useFixedFont);
    // The second press also puts the shared font state back, and the call log must not have grown:
    // the font toggle neither reformats nor reloads the list.
    window.HandleNotification(kFormatButtonId, 0);
    EXPECT_FALSE(GetViewerFontState().useFixedFont);
    EXPECT_EQ(window.calls.size(), 2u);
}

TEST_F(ListWindowTest, LayoutSplitsThreeToFiveAndPlacesTheButtonRow) {
    TableWindow window({});
    window.resize(601, 436);
    window.show();
    Settle();
    const ListWindow::LayoutSizes sizes = window.Sizes();
    // The panes share what the status line and button row leave over. With heights of 16 and 20,
    // avail is 400 and split is 150: the group pane then covers 16 to 164 and the item pane 166 to
    // 414.
    const int avail = 436 - sizes.statusHeight - sizes.buttonHeight;
    const int split = static_cast<int>(std::lround(avail * 3.0 / 8.0));
    EXPECT_EQ(window.statusLine->geometry(), QRect(0, 0, 601, sizes.statusHeight));
    // Starting at -1 with a width of 601 + 2 puts one pixel of the pane outside the window on the
    // left and on the right.
    EXPECT_EQ(window.groupPane->geometry(), QRect(-1, sizes.statusHeight, 603, split - 2));
    EXPECT_EQ(window.itemPane->geometry(),
              QRect(-1, split + sizes.statusHeight, 603, avail - split - 2));
    // In view mode the viewer takes the whole area of both lists, without the gaps between them.
    EXPECT_EQ(window.viewer->geometry(), QRect(-1, sizes.statusHeight, 603, avail));
    ASSERT_EQ(window.buttons.size(), 4u);
    EXPECT_EQ(window.buttons[3]->geometry(),
              QRect(3 * sizes.buttonWidth, 436 - sizes.buttonHeight, sizes.buttonWidth,
                    sizes.buttonHeight));
    EXPECT_EQ(window.positionLine->x(), 4 * sizes.buttonWidth + 10);
    // Two columns in the group list, each half of its client width (an odd width rounds down).
    EXPECT_EQ(window.groupPane->ColumnWidth(), window.groupPane->viewport()->width() / 2);
    EXPECT_EQ(window.itemPane->ColumnWidth(), window.itemPane->viewport()->width());
    // Sets the outer width so that the viewport becomes exactly 401 pixels wide, whatever the
    // frame takes. An odd width is needed to see the rounding: 401 / 2 gives columns of 200.
    window.groupPane->resize(window.groupPane->width() + 401 - window.groupPane->viewport()->width(),
                             window.groupPane->height());
    Settle();
    ASSERT_EQ(window.groupPane->viewport()->width(), 401);
    EXPECT_EQ(window.groupPane->ColumnWidth(), 200);
    // The fixed sizes are the product's where the font allows.
    EXPECT_GE(sizes.statusHeight, 16);
    EXPECT_GE(sizes.buttonHeight, 20);
    EXPECT_GE(sizes.buttonWidth, 80);
}

TEST_F(ListWindowTest, AKeyPressStopsTheWalkBetweenGroups) {
    TableWindow window({1, 0, 0, 0, 0, 2});
    window.resize(500, 400);
    window.show();
    window.groupPane->SetSelIndex(0);
    window.current = 0;
    // The key is posted, not sent, so it waits in the queue until the walk looks for input. The
    // queue takes ownership of a posted event, which is why it is created with new.
    window.onLoad = [&window](int group) {
        if (group == 2) {
            // The user presses a key while group 2 is being scanned.
            QCoreApplication::postEvent(window.itemPane,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
        }
    };
    window.GoNext();
    // Group 2 is empty, so without the waiting key the walk would have gone on to group 5.
    EXPECT_EQ(window.groupPane->GetSelIndex(), 2);
    window.onLoad = nullptr;
    window.GoNext();  // nothing waits now: the walk reaches the group with items
    EXPECT_EQ(window.groupPane->GetSelIndex(), 5);
}

TEST_F(ListWindowTest, AClickDuringTheWalkStopsItAndStillActs) {
    // While group 2 is scanned the user clicks the line of group 4. A left click stops the
    // walk and selects that line; a right click only stops it; a middle click is taken and
    // the walk goes on to the group with items.
    struct Case {
        const char* what;
        Qt::MouseButton button;
        int selected;
        std::vector<std::string> calls;
    };
    // All three clicks arrive while group 2 is loading, so the log up to there is the same for
    // each button.
    const std::vector<std::string> toGroup2 = {"group1", "load", "group2", "load"};
    auto then = [&toGroup2](std::vector<std::string> more) {
        std::vector<std::string> calls = toGroup2;
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    };
    // After a left click only "group4" is logged, with no load, because a single click just
    // selects. After a middle click the walk goes on through 3 and 4 to group 5, which has items.
    const Case cases[] = {
        {"left", Qt::LeftButton, 4, then({"group4"})},
        {"right", Qt::RightButton, 2, toGroup2},
        {"middle", Qt::MiddleButton, 5,
         then({"group3", "load", "group4", "load", "group5", "load"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableWindow window({1, 0, 0, 0, 0, 2});
        window.resize(500, 400);
        window.show();
        // Handles the events from showing the window first, so that the list is laid out before
        // visualRect is asked for a line and the queue is not still full when the walk starts.
        QCoreApplication::processEvents();
        window.groupPane->SetSelIndex(0);
        window.current = 0;
        window.onLoad = [&window, &c](int group) {
            if (group != 2) return;
            // An item view takes its mouse events on the viewport, and visualRect is in viewport
            // coordinates as well, so the point needs no conversion before it is posted.
            QWidget* lines = window.groupPane->viewport();
            const QPointF at =
                window.groupPane->visualRect(window.groupPane->model()->index(4, 0)).center();
            const QPointF global = lines->mapToGlobal(at);
            QCoreApplication::postEvent(lines, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                               c.button, c.button, Qt::NoModifier));
            QCoreApplication::postEvent(
                lines, new QMouseEvent(QEvent::MouseButtonRelease, at, global, c.button,
                                       Qt::NoButton, Qt::NoModifier));
        };
        window.GoNext();
        // Delivers whatever the walk left in the queue, so that a click which stopped it has also
        // taken effect before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.groupPane->GetSelIndex(), c.selected);
        EXPECT_EQ(window.calls, c.calls);
    }
}

TEST_F(ListWindowTest, ActivationEnablesEveryCommandButItsOwnGrayedOnes) {
    QMainWindow main;
    CommandMenu menu(*main.menuBar(), NewsMenu());
    // Both windows share this one menu but keep their own sets of disabled commands. It is
    // declared before them so that it outlives them.
    TableWindow news({}, &menu);
    news.DisableCommand(105);
    news.DisableCommand(304);
    TableWindow mail({}, &menu);
    mail.DisableCommand(102);
    mail.DisableCommand(507);
    // Activation applies the window's own set: 102 is enabled although mail disabled it. When mail
    // is activated next, 105 and 304 must come back, or one window's graying would leak into the
    // other.
    news.Activated();
    EXPECT_FALSE(menu.IsEnabled(105));
    EXPECT_FALSE(menu.IsEnabled(304));
    EXPECT_TRUE(menu.IsEnabled(102));
    mail.Activated();
    EXPECT_TRUE(menu.IsEnabled(105));
    EXPECT_TRUE(menu.IsEnabled(304));
    EXPECT_FALSE(menu.IsEnabled(102));
    EXPECT_FALSE(menu.IsEnabled(507));
    EXPECT_EQ(mail.focusWidget(), mail.itemPane);  // the item list, even when empty
}

TEST_F(ListWindowTest, StatusTextsReachTheStatusLineCutTo255) {
    TableWindow window({});
    window.ReceiveStatus("Scanning 10");
    EXPECT_EQ(window.statusLine->text(), QStringLiteral("Scanning 10"));
    window.ReceiveStatus(std::string(300, 'x'));
    EXPECT_EQ(window.statusLine->text().size(), 255);
    window.ReceiveStatus("<b>bold</b>");  // server text is never rich text
    EXPECT_EQ(window.statusLine->textFormat(), Qt::PlainText);
}

TEST_F(ListWindowTest, ViewFlagsChangeTheirCheckMarksAndRefetchOnlyInViewMode) {
    QMainWindow main;
    CommandMenu menu(*main.menuBar(), NewsMenu());
    TableWindow window({2}, &menu);
    window.groupPane->SetSelIndex(0);
    window.GroupSelected();
    window.LoadItems(true);
    // Drops the entries from the setup above, so that an empty log means the flag alone caused no
    // fetch.
    window.calls.clear();
    EXPECT_TRUE(window.HandleCommand(kCmdFullHeaders));
    EXPECT_TRUE(GetSettings().fullHeaders);
    EXPECT_TRUE(menu.IsChecked(kCmdFullHeaders));
    EXPECT_TRUE(window.calls.empty());
    window.ShowItem();
    window.calls.clear();
    // In view mode a changed flag alters the text on screen, so the item is shown again: "show0"
    // is the same item, not the next one.
    window.HandleCommand(kCmdRot13);
    EXPECT_TRUE(GetViewState().rot13);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"show0"}));
    // The second toggle clears the flag and its check mark, and leaves the shared setting as it
    // was before the test.
    window.HandleCommand(kCmdFullHeaders);
    EXPECT_FALSE(GetSettings().fullHeaders);
    EXPECT_FALSE(menu.IsChecked(kCmdFullHeaders));
}

// Save and append through the file dialog, offering the last name chosen.
class SavingWindow : public TableWindow {
public:
    SavingWindow() : TableWindow({1}) {}
    // Fills article instead of the viewer and counts the fetches. It does not clear the article
    // first, so a needless second fetch would also show up as doubled text in the saved file.
    void ShowItem() override {
        ++fetches;
        article.AddTextLine("From: someone");
        article.AddTextLine("");
        article.AddTextLine("body");
    }
    void Save(bool append) { SaveShownText(article, append); }
    int fetches = 0;
};

TEST_F(ListWindowTest, SaveAndAppendFetchFirstAndOfferTheLastName) {
    SavingWindow window;
    const std::string path = mailDir.Slash() + "saved.txt";
    dialogs->PushResult(kAnswerCancel);
    window.Save(false);
    // The text is fetched before the file name is asked for, so the fetch counts even though the
    // dialog was cancelled. The cancelled dialog must leave no remembered name.
    EXPECT_EQ(window.fetches, 1);
    EXPECT_TRUE(GetViewState().lastFileName.empty());
    dialogs->Push({kAnswerOk, path, {}, 0});
    window.Save(false);
    dialogs->Push({kAnswerOk, path, {}, 0});
    window.Save(true);
    EXPECT_EQ(window.fetches, 1);  // the text was there
    // Save writes the three lines once and append adds them again to the same file. Each line ends
    // in CR LF, the empty one included.
    EXPECT_EQ(FileText(path), "From: someone\r\n\r\nbody\r\nFrom: someone\r\n\r\nbody\r\n");
    ASSERT_EQ(dialogs->records.size(), 3u);
    EXPECT_EQ(dialogs->records[2].text, path);  // offered the name chosen before
    EXPECT_EQ(dialogs->records[2].caption, "File Save As");

    // The directory does not exist, so neither saving nor appending can open the file, and each
    // has to report it in a box of its own.
    const std::string nowhere = mailDir.Slash() + "missing/dir/file.txt";
    dialogs->Push({kAnswerOk, nowhere, {}, 0});
    window.Save(false);
    dialogs->Push({kAnswerOk, nowhere, {}, 0});
    window.Save(true);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Save article|Error saving to file",
                                                 "Append article|Error appending to file"}));
    EXPECT_EQ(GetViewState().lastFileName, nowhere);  // kept even after a failure
}

TEST_F(ListWindowTest, TheWindowIgnoresItsCloseRequest) {
    TableWindow window({});
    window.show();
    // QWidget::close returns false when the close event is ignored, and the window then stays on
    // screen.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace norvane::windows_test
