// The help window: each help command opens its page and place, the links of the pages lead
// somewhere, one window serves every command, and the program's end closes it.
#include "ui/help_window.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QWidget>
#include <memory>

#include "ui/help_browser.h"

namespace norvane {
namespace {

// Reads a help page from the program's Qt resources. A page that is not there gives an empty
// string, and the link test takes that as the sign of a dead link.
QString PageText(const QString& page) {
    QFile file(":/help/" + page);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

class HelpWindowTest : public ::testing::Test {
protected:
    // HelpWindow::Current() is shared by the whole process, so a window left open by one test
    // would be met by the next. TearDown also runs after a failed ASSERT.
    void TearDown() override { CloseHelp(); }
};

TEST_F(HelpWindowTest, EachHelpCommandOpensItsPlace) {
    struct Case {
        const char* anchor;
        const char* page;
        const char* fragment;
        const char* heading;  // text that stands at the place opened
    };
    // An empty anchor must land on "contents" of the main page, and "using-help" on a page of its
    // own, with no fragment.
    const Case cases[] = {
        {"", "norvane.html", "contents", "Norvane News Reader"},
        {"keyboard", "norvane.html", "keyboard", "Keyboard"},
        {"commands", "norvane.html", "commands", "Commands"},
        {"procedures", "norvane.html", "procedures", "Procedures"},
        {"using-help", "using-help.html", "", "Using help"},
    };
    for (const Case& c : cases) {
        // Help is not closed between the cases, so each row after the first starts from the page
        // the row before it left open.
        ShowHelp(nullptr, c.anchor);
        HelpWindow* window = HelpWindow::Current();
        ASSERT_NE(window, nullptr) << c.anchor;
        EXPECT_TRUE(window->isVisible());
        const QUrl source = window->Browser()->source();
        EXPECT_EQ(source.fileName(), c.page) << c.anchor;
        EXPECT_EQ(source.fragment(), c.fragment) << c.anchor;
        EXPECT_TRUE(window->Browser()->toPlainText().contains(c.heading)) << c.anchor;
        // The plain text shows only that the heading is on the page. The anchor's name is not part
        // of that text, so it is looked up in the page's source.
        if (*c.fragment) {
            EXPECT_TRUE(PageText(c.page).contains(QString("name=\"%1\"").arg(c.fragment)))
                << c.anchor;
        }
    }
}

TEST_F(HelpWindowTest, EveryLinkOfThePagesLeadsToAPageAndAnchorThatExist) {
    const QStringList pages = {"norvane.html", "using-help.html"};
    const QRegularExpression href("href=\"([^\"]*)\"");
    int links = 0;
    for (const QString& page : pages) {
        const QString text = PageText(page);
        ASSERT_FALSE(text.isEmpty()) << page.toStdString();
        for (auto it = href.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            // "using-help.html#x" gives the file "using-help.html" and the anchor "x". "#keyboard"
            // gives an empty file, which means the page that holds the link.
            const QString file =
                target.section('#', 0, 0).isEmpty() ? page : target.section('#', 0, 0);
            const QString anchor = target.section('#', 1);
            const QString targetText = PageText(file);
            EXPECT_FALSE(targetText.isEmpty())
                << target.toStdString() << " in " << page.toStdString();
            if (!anchor.isEmpty()) {
                // An anchor counts only when written as name="..." with double quotes; an id
                // attribute would not be found.
                EXPECT_TRUE(targetText.contains(QString("name=\"%1\"").arg(anchor)))
                    << target.toStdString() << " in " << page.toStdString();
            }
            ++links;
        }
    }
    // If the pattern matched nothing, the loops would pass without checking a single link.
    EXPECT_GT(links, 0);
}

TEST_F(HelpWindowTest, OneWindowServesEveryCommandAndKeepsItsHistory) {
    ShowHelp(nullptr, "");
    HelpWindow* first = HelpWindow::Current();
    ShowHelp(nullptr, "using-help");
    EXPECT_EQ(HelpWindow::Current(), first);
    EXPECT_TRUE(first->BackButton()->isEnabled());
    first->BackButton()->click();
    EXPECT_EQ(first->Browser()->source().fileName(), "norvane.html");
    EXPECT_TRUE(first->ForwardButton()->isEnabled());
}

TEST_F(HelpWindowTest, FindGoesFromPlaceToPlaceAndWrapsRound) {
    ShowHelp(nullptr, "");
    HelpWindow* window = HelpWindow::Current();
    const QString word = "Incoming Mail";
    const int places = window->Browser()->toPlainText().count(word);
    // With one place only, going on and wrapping round would end at the same position and could
    // not be told apart.
    ASSERT_GT(places, 1);
    window->FindField()->setText(word);
    int previous = -1, first = -1;
    for (int i = 0; i < places; ++i) {
        ASSERT_TRUE(window->FindNext());
        const int at = window->Browser()->textCursor().position();
        // With three places, calls one to three must give rising positions, and the fourth the
        // position of the first again.
        EXPECT_GT(at, previous);
        if (i == 0) first = at;
        previous = at;
    }
    // Past the last place the search starts again at the top.
    ASSERT_TRUE(window->FindNext());
    EXPECT_EQ(window->Browser()->textCursor().position(), first);
    window->FindField()->setText("no such words anywhere");
    // Wrapping round must still end: a text that is nowhere gives false.
    EXPECT_FALSE(window->FindNext());
}

TEST_F(HelpWindowTest, EscClosesHelpAndTheWindowBelowHasTheKeyboardAgain) {
    QWidget below;
    below.resize(300, 200);
    below.show();
    below.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&below));
    ShowHelp(&below, "keyboard");
    // The QPointer turns null if Esc deletes the window, so the check below holds for a window
    // that is deleted as well as for one only hidden.
    QPointer<HelpWindow> help = HelpWindow::Current();
    ASSERT_TRUE(QTest::qWaitForWindowActive(help.data()));
    QTest::keyClick(help.data(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(help.isNull() || !help->isVisible());
    EXPECT_TRUE(below.isActiveWindow());
}

TEST_F(HelpWindowTest, ClosingTheProgramClosesHelp) {
    ShowHelp(nullptr, "keyboard");
    ASSERT_NE(HelpWindow::Current(), nullptr);
    CloseHelp();
    EXPECT_EQ(HelpWindow::Current(), nullptr);
    CloseHelp();  // a second close does nothing

    // A help window opened from a window of the program goes with that window.
    auto frame = std::make_unique<QWidget>();
    // CloseHelp is not called here. Deleting the frame deletes its child window, and Current()
    // must then give null, not a pointer to the deleted window.
    ShowHelp(frame.get(), "");
    ASSERT_NE(HelpWindow::Current(), nullptr);
    EXPECT_EQ(HelpWindow::Current()->parentWidget(), frame.get());
    frame.reset();
    EXPECT_EQ(HelpWindow::Current(), nullptr);
}

}  // namespace
}  // namespace norvane
