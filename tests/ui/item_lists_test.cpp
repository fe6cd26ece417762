// The headed item lists: the model under Qt's model checker, sorting by the parsed date,
// unread in bold, the filter, closing a thread, a row's menu, and the layout kept.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "core/settings.h"
#include "news/news_session.h"
#include "ui/list_window.h"
#include "ui/news_window.h"
#include "ui/platform/sorted_list_box.h"
#include "windows_support.h"

namespace norvane {
namespace {
using windows_test::Settle;

// One article as the tests feed it in. The date is the raw header text, and depth is the level in
// the thread: 0 starts a thread, and the deeper rows right after it are its followers.
struct Article {
    std::string from, subject, date;
    int depth;
    bool read;
};

// Five articles in thread order: a thread of three, and two single ones.
const std::vector<Article> kArticles = {
    {"Ann", "Gears", "Tue, 2 Jan 2024 10:00:00 +0000", 0, false},
    {"Bob", "Re: Gears", "Thu, 4 Jan 2024 10:00:00 +0000", 1, true},
    {"Cat", "Re: Re: Gears", "Mon, 1 Jan 2024 10:00:00 +0000", 2, false},
    {"Dan Brown", "Levers", "Wed, 3 Jan 2024 09:00:00 +0100", 0, false},
    {"Eve", "Pulleys", "not a date", 0, true},
};

class ItemListTest : public ::testing::Test {
protected:
    // Fills the list with one text and one ListRow per article, at the same index in both. The
    // tests rely on item i being kArticles[i].
    void SetUp() override {
        list.resize(600, 300);
        list.ShowColumns();
        std::vector<std::string> texts;
        std::vector<ListRow> rows;
        int64_t number = 1;
        for (const Article& a : kArticles) {
            // Gives "Ann\t Gears" for an unread article and "Bob\t*Re: Gears" for a read one:
            // author, tab, one character of mark, subject.
            texts.push_back(a.from + "\t" + (a.read ? "*" : " ") + a.subject);
            ListRow row;
            row.from = a.from;
            row.subject = a.subject;
            row.date = a.date;
            row.lines = std::to_string(10 * number);
            // The number is raised here, after the lines value has used it, so Ann gets order 1
            // with 10 lines and Eve order 5 with 50.
            row.order = number++;
            row.mark = a.read ? '*' : ' ';
            row.bold = !a.read;
            row.depth = a.depth;
            rows.push_back(row);
        }
        list.SetRows(texts, rows);
        list.show();
        Settle();
    }
    // The lines as the list shows them, by their From.
    std::vector<std::string> Shown() const {
        // Follows the order on the screen, but the numbers it steps through are item indexes, not
        // screen positions. Sorting, filtering and closed threads change the path while Row()
        // still takes the item's own index. A negative index ends the walk.
        std::vector<std::string> out;
        for (int line = list.FirstShown(); line >= 0; line = list.NextShown(line))
            out.push_back(list.Row(line)->from);
        return out;
    }
    // gtest builds a new fixture for each test, so no sort, filter or closed thread carries over
    // from one test to another.
    SortedListBox list{nullptr, kItemPaneId, false};
};

TEST_F(ItemListTest, TheModelsPassQtsChecksThroughSortFilterAndCollapse) {
    // The tester listens to the model's signals from here on and ends the program at the first
    // broken rule, so it must be attached before the changes below. Most of the test's checking is
    // done by it, not by the EXPECT at the end.
    QAbstractItemModelTester tester(list.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.SetSort(kColumnSubject, Qt::DescendingOrder);
    list.SetFilter("e");
    // Threads close only in the program's order, so the sort is taken off before SetCollapsed.
    list.SetSort(kProgramOrder, Qt::AscendingOrder);
    list.SetCollapsed(0, true);
    list.SetFilter("");
    list.DeleteString(3);
    list.InsertString(1, "x");
    list.ReplaceRow(0, "new", ListRow{});
    list.SetStrings({"a", "b"});
    // Deleting one and inserting one leaves five items; SetStrings then replaces them all with its
    // two.
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(ItemListTest, ColumnsSortByTheirValuesAndDateByTheParsedDate) {
    struct Case {
        const char* what;
        int column;
        Qt::SortOrder order;
        std::vector<std::string> shown;
    };
    // A reply prefix counts in the subject order, so "Re: Gears" comes after "Pulleys". The read
    // mark does not count: Eve's read "Pulleys" stands right after Dan's unread "Levers".
    const Case cases[] = {
        {"the program's (thread) order",
         kProgramOrder,
         Qt::AscendingOrder,
         {"Ann", "Bob", "Cat", "Dan Brown", "Eve"}},
        // As text "Wed" would come last; 09:00 +0100 is before Thursday and after Tuesday.
        {"date, earliest first, no date before all",
         kColumnDate,
         Qt::AscendingOrder,
         {"Eve", "Cat", "Ann", "Dan Brown", "Bob"}},
        {"date, latest first",
         kColumnDate,
         Qt::DescendingOrder,
         {"Bob", "Dan Brown", "Ann", "Cat", "Eve"}},
        {"subject without regard to case",
         kColumnSubject,
         Qt::AscendingOrder,
         {"Ann", "Dan Brown", "Eve", "Bob", "Cat"}},
        {"lines as numbers",
         kColumnLines,
         Qt::DescendingOrder,
         {"Eve", "Dan Brown", "Cat", "Bob", "Ann"}},
        {"from", kColumnFrom, Qt::DescendingOrder, {"Eve", "Dan Brown", "Cat", "Bob", "Ann"}},
    };
    for (const Case& c : cases) {
        // All the cases use the same list, so each sort must fully replace the one before.
        list.SetSort(c.column, c.order);
        EXPECT_EQ(Shown(), c.shown) << c.what;
    }
    // The texts stay the items' own, in the program's order.
    EXPECT_EQ(list.GetString(0), "Ann\t Gears");
    // Selecting a line in a sorted list selects that item.
    list.SetSort(kColumnDate, Qt::AscendingOrder);
    // By date the items stand as 4, 2, 0, 3, 1. Item 3 is Dan Brown, fourth on the screen, and the
    // line after him is item 1, Bob.
    list.SetSelIndex(3);
    EXPECT_EQ(list.GetSelIndex(), 3);
    EXPECT_EQ(list.NextShown(3), 1);
}

// The Date column fits its width: today's articles by their time, this year's by day and
// month with the time, older ones by the date alone; a date that does not read stays as it is.
TEST(ShortListDateTest, TheDateColumnShowsOnlyWhatTellsArticlesApart) {
    const QDateTime now = QDateTime::currentDateTime();
    const auto text = [](const QDateTime& when) {
        // The date goes in as UTC while the expected time below is local, so the function has to
        // convert it to the local zone.
        return when.toUTC().toString(Qt::RFC2822Date).toStdString();
    };
    EXPECT_EQ(ShortListDate(text(now)), now.toString(QStringLiteral("HH:mm")).toStdString());
    // Three years back is neither today nor this year, whatever day the test runs on. The year
    // must show and the time must not.
    const QDateTime older(QDate(now.date().year() - 3, 6, 15), QTime(12, 0));
    const std::string shown = ShortListDate(text(older));
    EXPECT_NE(shown.find(std::to_string(now.date().year() - 3)), std::string::npos) << shown;
    EXPECT_EQ(shown.find("12:00"), std::string::npos) << shown;
    EXPECT_EQ(ShortListDate("not a date"), "not a date");
}

TEST_F(ItemListTest, UnreadIsBoldAndTheReadMarkStays) {
    for (int line = 0; line < list.Count(); ++line) {
        // Nothing is sorted or filtered here, so the model's row, the item's index and the index
        // in kArticles are the same number.
        const QModelIndex text = list.model()->index(line, kColumnText);
        const QVariant font = text.data(Qt::FontRole);
        // A row may give no font at all, which counts as not bold.
        EXPECT_EQ(font.isValid() && font.value<QFont>().bold(), !kArticles[line].read) << line;
        const QString subject = list.model()->index(line, kColumnSubject).data().toString();
        EXPECT_EQ(subject.startsWith(QLatin1Char('*')), kArticles[line].read) << line;
    }
}

TEST_F(ItemListTest, TheFilterFindsAMiddleSubstringOfSubjectOrAuthor) {
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
    };
    // "n br" runs across the space in "Dan Brown", so the filter is matched as one string and not
    // word by word. The empty filter comes last and must bring back all the rows that the case
    // before it hid.
    const Case cases[] = {
        {"EAR", {"Ann", "Bob", "Cat"}},  // the middle of "Gears", any case
        {"n br", {"Dan Brown"}},         // the middle of an author
        {"ulle", {"Eve"}},
        {"nothing like it", {}},
        {"", {"Ann", "Bob", "Cat", "Dan Brown", "Eve"}},
    };
    for (const Case& c : cases) {
        list.SetFilter(c.filter);
        EXPECT_EQ(Shown(), c.shown) << c.filter;
    }
}

TEST_F(ItemListTest, AClosedThreadHidesItsFollowersAndLeftRightCloseAndOpen) {
    EXPECT_TRUE(list.HasFollowers(0));
    // Bob is a follower himself, but Cat stands deeper right after him, so he heads a smaller
    // thread. After Cat the depth falls back to 0, so she has no followers.
    EXPECT_TRUE(list.HasFollowers(1));
    EXPECT_FALSE(list.HasFollowers(2));
    // Cat is selected before Bob's thread closes, so that closing it hides the selected line.
    list.SetSelIndex(2);
    list.SetCollapsed(1, true);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Ann", "Bob", "Dan Brown", "Eve"}));
    EXPECT_EQ(list.GetSelIndex(), 1) << "the hidden selection goes to the thread's line";
    list.SetCollapsed(0, true);
    // Closing the outer thread hides Bob as well, although his own thread is closed already.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Ann", "Dan Brown", "Eve"}));
    // A line without followers cannot close.
    list.SetCollapsed(3, true);
    EXPECT_FALSE(list.IsCollapsed(3));
    // Keys: Right opens the selected thread, Left closes it again.
    list.setFocus();
    list.SetSelIndex(0);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // sendEvent delivers the key at once and does not take ownership, so an event on the stack
    // will do.
    QApplication::sendEvent(&list, &right);
    // Opening Ann's thread leaves Bob's closed, as it was before, so Cat stays hidden.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Ann", "Bob", "Dan Brown", "Eve"}));
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&list, &left);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Ann", "Dan Brown", "Eve"}));
    // Sorted, there are no threads to close: every line shows.
    list.SetSort(kColumnFrom, Qt::AscendingOrder);
    // Ann's thread is still closed at this point, yet its followers show as soon as a column sorts
    // the list.
    EXPECT_EQ(Shown().size(), 5u);
}

TEST_F(ItemListTest, TheLayoutTextRoundTripsAndIgnoresWhatItCannotRead) {
    list.Header()->resizeSection(kColumnFrom, 111);
    list.SetSort(kColumnDate, Qt::DescendingOrder);
    const std::string kept = list.LayoutText();
    // A new list has neither the width nor the sort, so both can come only from the text.
    SortedListBox other(nullptr, kItemPaneId, false);
    other.ShowColumns();
    other.ApplyLayout(kept);
    EXPECT_EQ(other.Header()->sectionSize(kColumnFrom), 111);
    EXPECT_EQ(other.SortColumn(), kColumnDate);
    EXPECT_EQ(other.SortOrder(), Qt::DescendingOrder);
    SortedListBox third(nullptr, kItemPaneId, false);
    third.ShowColumns();
    // The width is taken before the unreadable text is applied, to show that such a text changes
    // nothing.
    const int before = third.Header()->sectionSize(kColumnFrom);
    third.ApplyLayout("wide please");
    EXPECT_EQ(third.Header()->sectionSize(kColumnFrom), before);
    EXPECT_EQ(third.SortColumn(), kProgramOrder);
}

class NewsListTest : public ::testing::Test {
protected:
    // The settings belong to the whole process and these windows save their layout there. They are
    // reset before each test for a known start, and after it so that nothing is left for other
    // tests.
    void SetUp() override { ResetSettings(); }
    void TearDown() override { ResetSettings(); }
    // The window gets a plain pointer to the fixture's menu. The caller's window is a local of the
    // test body, so it is gone before the menu is.
    std::unique_ptr<NewsWindow> Open() {
        auto window = std::make_unique<NewsWindow>(nullptr, menu.get());
        window->resize(700, 500);
        window->show();
        Settle();
        return window;
    }
    // Declared before the menu, which is built on it: members are destroyed in reverse order, so
    // the menu goes first.
    QMenuBar bar;
    std::unique_ptr<CommandMenu> menu = std::make_unique<CommandMenu>(bar, NewsMenu());
};

TEST_F(NewsListTest, WidthsSortAndDividerComeBackInANewWindow) {
    {
        // This window is destroyed at the end of the block, so what the second one shows can come
        // only from the settings.
        auto window = Open();
        EXPECT_EQ(window->groupPane->accessibleName(), "Groups");
        EXPECT_EQ(window->itemPane->accessibleName(), "Articles");
        window->itemPane->Header()->resizeSection(kColumnDate, 123);
        window->SetDividerShare(0.5);
        window->itemPane->SetSort(kColumnLines, Qt::AscendingOrder);
        // Sent by hand, so that the layout is saved before the settings are looked at.
        emit window->itemPane->LayoutChanged();
        EXPECT_FALSE(GetSettings().newsLists.empty());
    }
    auto window = Open();
    EXPECT_DOUBLE_EQ(window->DividerShare(), 0.5);
    EXPECT_EQ(window->itemPane->Header()->sectionSize(kColumnDate), 123);
    EXPECT_EQ(window->itemPane->SortColumn(), kColumnLines);
    // Compares the height from the top of the groups to the top of the articles with what is left
    // down to the bottom. With tops at 30 and 240 and the bottom at 450, both are 210. Four pixels
    // of difference are allowed.
    const int split = window->itemPane->geometry().top() - window->groupPane->geometry().top();
    EXPECT_NEAR(split,
                window->itemPane->geometry().bottom() - window->groupPane->geometry().top() - split,
                4);
}

TEST_F(NewsListTest, ARowsMenuOffersTheCommandsOfItsList) {
    auto window = Open();
    auto texts = [](QMenu* menu) {
        // Collects the entries in menu order without the separators. The "&" stays in the text, so
        // the comparisons below cover the access keys too.
        std::vector<std::string> out;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) out.push_back(action->text().toStdString());
        return out;
    };
    // The menu is built but not opened, so no menu loop waits for a user. The caller owns it.
    std::unique_ptr<QMenu> groups = window->MakePaneMenu(kGroupPaneId);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(texts(groups.get()),
              (std::vector<std::string>{"&Catch up", "&Read all", "&Unread 20", "U&nsubscribe"}));
    std::unique_ptr<QMenu> items = window->MakePaneMenu(kItemPaneId);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(texts(items.get()),
              (std::vector<std::string>{"&Reply", "&Mail", "F&orward", "&Follow", "&Toggle",
                                        "S&kip", "&Save to file"}));
}

TEST_F(NewsListTest, CtrlShiftFOpensTheFilterAndEscapeEndsIt) {
    auto window = Open();
    window->itemPane->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(window->itemPane, &key);
    EXPECT_TRUE(window->filterEdit->isVisible());
    // The text takes effect as it changes, without Enter.
    window->filterEdit->setText("gear");
    EXPECT_EQ(window->itemPane->Filter(), "gear");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape goes to the edit field, not to the list. It must also clear the filter, or rows would
    // stay hidden with no field on view to explain it.
    QApplication::sendEvent(window->filterEdit, &escape);
    EXPECT_FALSE(window->filterEdit->isVisible());
    EXPECT_EQ(window->itemPane->Filter(), "");
}

TEST_F(NewsListTest, CtrlCInEitherListCopiesTheSelectedLineAsEditCopyDoes) {
    auto window = Open();
    window->groupPane->AddStrings({"comp.lang.c", "demo.test"});
    std::vector<std::string> texts;
    std::vector<ListRow> rows;
    for (const Article& a : kArticles) {
        // No read mark is put in these texts, so the line expected for item 3 is just author, tab
        // and subject.
        texts.push_back(a.from + "\t" + a.subject);
        ListRow row;
        row.from = a.from;
        row.subject = a.subject;
        row.date = a.date;
        // The row is not in the vector yet, so the first one gets order 1.
        row.order = static_cast<int64_t>(rows.size()) + 1;
        rows.push_back(row);
    }
    window->itemPane->SetRows(texts, rows);
    Settle();
    struct Case {
        const char* name;
        PaneListBox* pane;
        int index;
        bool deselected;   // the caret stays on the line, unselected (the selection deleted)
        const char* line;  // what both copy; "before" for nothing
    };
    QClipboard& clipboard = *QGuiApplication::clipboard();
    for (const Case& c :
         {Case{"an article", window->itemPane, 3, false, "Dan Brown\tLevers"},
          Case{"a group", window->groupPane, 1, false, "demo.test"},
          Case{"the caret on an article not selected", window->itemPane, 2, true, "before"}}) {
        SCOPED_TRACE(c.name);
        c.pane->SetSelIndex(c.index);
        // Clears the selection but leaves the current index where it is, which gives a caret on a
        // line that is not selected.
        if (c.deselected) c.pane->selectionModel()->clearSelection();
        c.pane->setFocus();
        // A known text goes in before each way of copying. If nothing is copied, "before" is still
        // there, and Ctrl+C cannot pass on what Edit > Copy left behind.
        clipboard.setText(QStringLiteral("before"));
        window->HandleCommand(kCmdCopy);
        EXPECT_EQ(clipboard.text().toStdString(), c.line) << "Edit > Copy";
        clipboard.setText(QStringLiteral("before"));
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        QApplication::sendEvent(c.pane, &copy);
        EXPECT_EQ(clipboard.text().toStdString(), c.line) << "Ctrl+C";
    }
}

}  // namespace
}  // namespace norvane
