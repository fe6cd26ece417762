// The platform layer: screen text, dialog units, the byte-sorted list box, command routing
// and the menu, and the scripted dialogs.
#include <QApplication>
#include <QFontDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <cmath>
#include <random>

#include "resources/news_menu.h"
#include "ui/platform/dialog_units.h"
#include "ui/platform/screen_text.h"
#include "ui/platform/sorted_list_box.h"
#include "windows_support.h"

namespace norvane::windows_test {
namespace {

TEST(ScreenTextTest, ValidUtf8IsDecodedAndEverythingElseIsWindows1252) {
    struct Case {
        const char* name;
        std::string bytes;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"plain ASCII", "comp.lang.c", QStringLiteral("comp.lang.c")},
        {"UTF-8 umlaut", "J\xC3\xBCrgen", QString::fromUtf8("J\xC3\xBCrgen")},
        {"Latin-1 umlaut alone is not UTF-8", "J\xFCrgen", QString::fromUtf8("J\xC3\xBCrgen")},
        {"Windows-1252 quotes and euro", "\x93hi\x94 \x80", QString::fromUtf8("\xE2\x80\x9Chi\xE2\x80\x9D \xE2\x82\xAC")},
        {"undefined byte keeps its C1 code point", "a\x81z", QString::fromUtf16(u"a\u0081z")},
        {"overlong slash is not UTF-8", "\xC0\xAF", QString::fromUtf8("\xC3\x80\xC2\xAF")},
        {"UTF-8 surrogate is not UTF-8", "\xED\xA0\x80", QString::fromUtf8("\xC3\xAD\xC2\xA0\xE2\x82\xAC")},
        {"truncated sequence at the end", "ab\xE2\x82", QString::fromUtf8("ab\xC3\xA2\xE2\x80\x9A")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenText(c.bytes), c.shown) << c.name;
    }
    EXPECT_EQ(BytesFromScreen(QString::fromUtf8("J\xC3\xBCrgen")), "J\xC3\xBCrgen");
}

TEST(DialogUnitsTest, QuarterCharacterAcrossEighthDown) {
    const DialogBase base{8, 16};
    EXPECT_EQ(PixelRect(base, 72, 12, 184, 12), QRect(144, 24, 368, 24));
    const DialogBase odd{7, 17};
    EXPECT_EQ(DialogX(odd, 2), 4);   // 3.5 rounds up
    EXPECT_EQ(DialogY(odd, 12), 26);  // 25.5 rounds up
    // A label that would not fit widens the base instead of being clipped.
    QFont font;
    const DialogBase fitted =
        FitTexts(DialogBase{1, 16}, font, {{QStringLiteral("Signature file name"), 64}});
    EXPECT_GE(DialogX(fitted, 64), QFontMetrics(font).horizontalAdvance("Signature file name"));
}

class ListBoxTest : public WindowsTest {};

TEST_F(ListBoxTest, SortedInsertionKeepsByteOrderAndGoesInFrontOfEqualTexts) {
    SortedListBox list(nullptr, 201, true);
    for (const char* name : {"comp.os", "Comp.misc", "alt.test", "comp.os.linux", "comp"}) {
        list.AddString(name);
    }
    EXPECT_EQ(list.Strings(), (std::vector<std::string>{"Comp.misc", "alt.test", "comp",
                                                        "comp.os", "comp.os.linux"}));
    // An equal text goes in front: the selected old line moves one down.
    list.SetSelIndex(3);
    EXPECT_EQ(list.AddString("comp.os"), 3);
    EXPECT_EQ(list.GetSelIndex(), 4);
    // Bytes above 127 sort after ASCII, as unsigned bytes.
    const int last = list.Count();
    EXPECT_EQ(list.AddString("\xE9t\xE9"), last);
}

TEST_F(ListBoxTest, BatchInsertionEqualsOneAtATime) {
    std::mt19937 random(7);
    const std::vector<std::string> pool = {"a", "b", "b", "c", "ab", "B", "", "ba"};
    for (int round = 0; round < 40; ++round) {
        SortedListBox single(nullptr, 1, true);
        SortedListBox batch(nullptr, 2, true);
        std::vector<std::string> first, second;
        for (int i = 0; i < 6; ++i) first.push_back(pool[random() % pool.size()]);
        for (int i = 0; i < 9; ++i) second.push_back(pool[random() % pool.size()]);
        for (const auto& t : first) single.AddString(t);
        batch.AddStrings(first);
        const int selected = static_cast<int>(random() % first.size());
        single.SetSelIndex(selected);
        batch.SetSelIndex(selected);
        // Tell equal lines apart by where the selection goes.
        for (const auto& t : second) single.AddString(t);
        batch.AddStrings(second);
        ASSERT_EQ(batch.Strings(), single.Strings()) << "round " << round;
        ASSERT_EQ(batch.GetSelIndex(), single.GetSelIndex()) << "round " << round;
    }
}

TEST_F(ListBoxTest, SelectByPrefixIgnoresCaseAndKeepsSelectionWhenNothingMatches) {
    SortedListBox list(nullptr, 104, true);
    list.AddStrings({"alt.test", "comp.lang.c", "COMP.LANG.PASCAL", "comp.os", "rec.arts"});
    // Byte order puts the capitals first: COMP.LANG.PASCAL, alt.test, comp.lang.c, ...
    EXPECT_EQ(list.SelectByPrefix("comp.l"), 0);
    EXPECT_EQ(list.GetString(list.GetSelIndex()), "COMP.LANG.PASCAL");
    EXPECT_EQ(list.SelectByPrefix("zzz"), -1);
    EXPECT_EQ(list.GetString(list.GetSelIndex()), "COMP.LANG.PASCAL");
    // A start index searches after it and wraps round.
    EXPECT_EQ(list.FindPrefix("rec", 4), 4);
    EXPECT_EQ(list.FindPrefix("alt", 2), 1);
    EXPECT_EQ(list.FindExact("comp.lang.c"), 2);
    EXPECT_EQ(list.FindExact("comp.lang"), -1);
}

TEST_F(ListBoxTest, OnlyTheUsersSelectionIsReported) {
    SortedListBox list(nullptr, 202, false);
    list.resize(200, 300);
    list.show();
    list.AddStrings({"one", "two", "three"});
    QSignalSpy notes(&list, &SortedListBox::Notify);
    list.SetSelIndex(1);
    list.DeleteString(1);
    list.InsertString(0, "zero");
    EXPECT_EQ(notes.count(), 0);
    EXPECT_EQ(list.GetSelIndex(), -1);  // deleting the selected line leaves none
    ClickLine(list, 2);
    ASSERT_EQ(notes.count(), 1);
    EXPECT_EQ(notes[0][0].toInt(), 202);
    EXPECT_EQ(notes[0][1].toInt(), SortedListBox::kSelectionChanged);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                       list.visualRect(list.model()->index(0, 0)).center());
    EXPECT_EQ(notes.last()[1].toInt(), SortedListBox::kDoubleClicked);
}

TEST_F(ListBoxTest, TheKeyboardChoosesTheCaretLineBeforeMovingOn) {
    QWidget window;
    window.resize(220, 320);
    SortedListBox list(&window, 201, false);
    list.resize(200, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list.AddStrings({"one", "two", "three"});
    list.setFocus();  // the caret goes to the top line, nothing is selected
    Settle();
    QSignalSpy notes(&list, &SortedListBox::Notify);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.GetSelIndex(), 0);  // not skipped
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.GetSelIndex(), 1);
    EXPECT_EQ(notes.count(), 2);
    // The last line deleted: the caret moves to a neighbour, unselected; End cannot move
    // there and still chooses it.
    list.SetSelIndex(2);
    list.DeleteString(2);
    ASSERT_EQ(list.GetSelIndex(), -1);
    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_EQ(list.GetSelIndex(), 1);
    // A single line: no key can move, and an arrow chooses it.
    list.SetStrings({"only"});
    list.SetSelIndex(-1);
    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(list.GetSelIndex(), 0);
    EXPECT_EQ(notes.count(), 4);
    EXPECT_EQ(notes.last()[1].toInt(), SortedListBox::kSelectionChanged);
}

TEST_F(ListBoxTest, ReplacedLineKeepsTheSelection) {
    SortedListBox list(nullptr, 202, false);
    list.AddStrings({"a", "b", "c"});
    list.SetSelIndex(1);
    list.ReplaceString(1, "*b");
    EXPECT_EQ(list.GetSelIndex(), 1);
    EXPECT_EQ(list.GetString(1), "*b");
}

// A focused control inside a window inside a frame: each level may take the command.
class Level : public QWidget, public CommandTarget {
public:
    Level(QWidget* parent, std::vector<int> takes, std::vector<std::string>& log,
          std::string name)
        : QWidget(parent), takes_(std::move(takes)), log_(log), name_(std::move(name)) {}
    bool HandleCommand(int id) override {
        log_.push_back(name_ + ":" + std::to_string(id));
        return std::find(takes_.begin(), takes_.end(), id) != takes_.end();
    }

private:
    std::vector<int> takes_;
    std::vector<std::string>& log_;
    std::string name_;
};

// Servers and news software write GMT and other zone names as often as numeric zones; a date
// not read shows as the raw header in the narrow Date column and sorts as no date at all.
TEST(ListDateTest, DatesWithZoneNamesAndCommentsAreReadForTheDateColumn) {
    struct Case {
        const char* what;
        std::string text;
        bool known;
        int64_t seconds;
    };
    const std::vector<Case> cases = {
        {"a numeric zone", "Mon, 01 Jan 2024 10:00:00 +0000", true, 1704103200},
        {"GMT", "Mon, 01 Jan 2024 10:00:00 GMT", true, 1704103200},
        {"UT", "Mon, 01 Jan 2024 10:00:00 UT", true, 1704103200},
        {"EST", "Mon, 01 Jan 2024 05:00:00 EST", true, 1704103200},
        {"a comment after the zone", "Mon, 01 Jan 2024 11:00:00 +0100 (CET)", true, 1704103200},
        {"no weekday, no seconds", "1 Jan 2024 10:00 GMT", true, 1704103200},
        {"no date", "yesterday", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t seconds = -1;
        EXPECT_EQ(ParseListDate(c.text, seconds), c.known);
        if (c.known) {
            EXPECT_EQ(seconds, c.seconds);
            EXPECT_NE(ShortListDate(c.text), c.text);
        } else {
            EXPECT_EQ(ShortListDate(c.text), c.text);
        }
    }
}

// The Date column at its first width shows a whole date of the locale, unread (bold) too.
TEST_F(ListBoxTest, TheDateColumnIsWideEnoughForTheLocalesShortDate) {
    const QLocale saved;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        SortedListBox list(nullptr, 202, false);
        list.ShowColumns();
        QFont bold = list.font();
        bold.setBold(true);
        const std::string date = ShortListDate("Mon, 28 Dec 2026 23:59:59 +0000");
        const int needed = QFontMetrics(bold).horizontalAdvance(ScreenText(date));
        EXPECT_GT(list.Header()->sectionSize(kColumnDate), needed) << date;
    }
    QLocale::setDefault(saved);
}

// The selection of the list without the focus is grey, and stays readable: under a dark
// palette that leaves the bevel colours light (a style sheet, a palette of a few roles) a
// light grey behind light text would hide the selected group.
TEST_F(ListBoxTest, TheSelectionWithoutTheFocusIsReadableInLightAndDarkPalettes) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    auto contrast = [&](const QColor& a, const QColor& b) {
        const double x = luminance(a), y = luminance(b);
        return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
    };
    struct Case {
        const char* what;
        QColor base, text;
    };
    const std::vector<Case> cases = {
        {"light", QColor(0xff, 0xff, 0xff), QColor(0x00, 0x00, 0x00)},
        {"dark", QColor(0x1b, 0x1d, 0x1f), QColor(0xe6, 0xe6, 0xe6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        QPalette palette = window.palette();
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window}) {
            palette.setColor(role, c.base);
        }
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText}) {
            palette.setColor(role, c.text);
        }
        window.setPalette(palette);
        window.resize(300, 200);
        auto* list = new SortedListBox(&window, 201, true);
        list->setGeometry(0, 0, 300, 150);
        auto* other = new QLineEdit(&window);
        other->setGeometry(0, 160, 300, 30);
        list->AddString("a");
        list->AddString("b");
        list->SetSelIndex(0);
        window.show();
        other->setFocus();
        Settle();
        ASSERT_FALSE(list->hasFocus());
        const QImage shot = list->viewport()->grab().toImage();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        const QColor behind = shot.pixelColor(row.center().x(), row.center().y());
        EXPECT_NE(behind, c.base) << "no selection shown";
        EXPECT_GE(contrast(behind, c.text), 3.0) << behind.name().toStdString();
        EXPECT_GE(contrast(behind, c.base), 1.3) << behind.name().toStdString();
    }
}

TEST_F(ListBoxTest, CommandGoesToTheFocusedWindowFirstThenToItsParents) {
    std::vector<std::string> log;
    Level frame(nullptr, {101, 509}, log, "frame");
    Level window(&frame, {509, 601}, log, "window");
    QWidget plain(&window);  // a control that takes no commands
    Level control(&plain, {}, log, "control");

    EXPECT_TRUE(RouteCommand(&control, 601));
    EXPECT_EQ(log, (std::vector<std::string>{"control:601", "window:601"}));
    log.clear();
    EXPECT_TRUE(RouteCommand(&control, 509));  // the window's handler, not the frame's
    EXPECT_EQ(log.back(), "window:509");
    log.clear();
    EXPECT_TRUE(RouteCommand(&control, 101));
    EXPECT_EQ(log.back(), "frame:101");
    log.clear();
    EXPECT_FALSE(RouteCommand(&control, 201));  // Copy: nobody handles it
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(ListBoxTest, MenuChecksOnlyWhenAWindowSetsTheMark) {
    QMainWindow main;
    CommandMenu menu(*main.menuBar(), NewsMenu());
    QSignalSpy chosen(&menu, &CommandMenu::Command);
    menu.Check(601, true);
    menu.Action(601)->trigger();
    EXPECT_TRUE(menu.IsChecked(601));  // nobody answered: the mark stays
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), 601);
    menu.Enable(105, false);
    EXPECT_FALSE(menu.IsEnabled(105));
    menu.EnableAll();
    EXPECT_TRUE(menu.IsEnabled(105));
    EXPECT_EQ(menu.Action(12345), nullptr);
}

TEST_F(ListBoxTest, EnterAndEscInTheFontChooserEndTheFontDialog) {
    ResetUserDialogs();  // the program's own dialogs
    struct Case {
        const char* name;
        Qt::Key key;
        bool chosen;
    };
    for (const Case c : {Case{"Esc cancels", Qt::Key_Escape, false},
                         Case{"Enter is OK", Qt::Key_Return, true}}) {
        FontRequest request;
        request.font.height = -12;
        request.font.faceName = "Sans Serif";
        bool endedByTheKey = false;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            auto* chooser = dialog->findChild<QFontDialog*>();
            ASSERT_NE(chooser, nullptr);
            chooser->setCurrentFont(QFont(QStringLiteral("Sans Serif"), 20));
            // The key goes to a field of the chooser, as the user types it there.
            auto* field = chooser->findChild<QLineEdit*>();
            ASSERT_NE(field, nullptr);
            QTest::keyClick(field, c.key);
            endedByTheKey = !dialog->isVisible();
            if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
        });
        const bool chosen = GetUserDialogs().ChooseFont(request);
        EXPECT_TRUE(endedByTheKey) << c.name;
        EXPECT_EQ(chosen, c.chosen) << c.name;
        if (c.chosen) {
            EXPECT_NE(request.font.height, -12) << c.name;
        }
    }
}

// Enter in a message box gives the answer the program named as the default, so a question
// whose careless Enter would lose something can keep it instead.
TEST_F(ListBoxTest, EnterInAMessageBoxGivesTheNamedDefault) {
    ResetUserDialogs();  // the program's own dialogs
    struct Case {
        const char* name;
        MessageButtons buttons;
        int defaultAnswer;
        int enterGives;
    };
    for (const Case c :
         {Case{"Yes, No, Cancel with No", MessageButtons::kYesNoCancel, kAnswerNo, kAnswerNo},
          Case{"Yes, No, Cancel with Cancel", MessageButtons::kYesNoCancel, kAnswerCancel,
               kAnswerCancel},
          Case{"OK, Cancel with Cancel", MessageButtons::kOkCancel, kAnswerCancel, kAnswerCancel},
          Case{"Yes, No with Yes", MessageButtons::kYesNo, kAnswerYes, kAnswerYes}}) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr) << c.name;
            seen = box->defaultButton() != nullptr;
            QTest::keyClick(box, Qt::Key_Return);
            if (box->isVisible()) box->reject();
        });
        EXPECT_EQ(ShowMessage(nullptr, "Really?", "Question", MessageIcon::kNone, c.buttons,
                              c.defaultAnswer),
                  c.enterGives)
            << c.name;
        EXPECT_TRUE(seen) << c.name;
    }
    // The scripted boxes record the default for the tests of the windows.
    UseScriptedDialogs().PushResult(kAnswerYes);
    ShowMessage(nullptr, "Really?", "Question", MessageIcon::kNone, MessageButtons::kYesNoCancel,
                kAnswerNo);
    ASSERT_EQ(static_cast<ScriptedDialogs&>(GetUserDialogs()).records.size(), 1u);
    EXPECT_EQ(static_cast<ScriptedDialogs&>(GetUserDialogs()).records[0].defaultAnswer, kAnswerNo);
}

TEST_F(ListBoxTest, ScriptedDialogsRecordAndAnswerCautiouslyWhenTheScriptIsEmpty) {
    EXPECT_EQ(ShowMessage(nullptr, "Delete?", "Delete Folder", MessageIcon::kNone,
                          MessageButtons::kOkCancel),
              kAnswerCancel);
    EXPECT_EQ(ShowMessage(nullptr, "Zap?", "Zap Groups", MessageIcon::kExclamation,
                          MessageButtons::kYesNo),
              kAnswerNo);
    EXPECT_EQ(ShowMessage(nullptr, "Done", "Norvane"), kAnswerOk);
    dialogs->PushResult(kAnswerYes);
    EXPECT_EQ(ShowMessage(nullptr, "Zap?", "Zap Groups", MessageIcon::kExclamation,
                          MessageButtons::kYesNo),
              kAnswerYes);
    InputRequest input;
    input.caption = "Insert folder";
    input.maxLength = 5;
    dialogs->Push({kAnswerOk, "Archive", {}, 0});
    EXPECT_TRUE(GetUserDialogs().Input(input));
    EXPECT_EQ(input.text, "Archi");
    ASSERT_EQ(dialogs->records.size(), 5u);
    EXPECT_EQ(dialogs->records[1].icon, MessageIcon::kExclamation);
    EXPECT_EQ(dialogs->records[1].buttons, MessageButtons::kYesNo);
    EXPECT_EQ(dialogs->records[4].caption, "Insert folder");
}

}  // namespace
}  // namespace norvane::windows_test
