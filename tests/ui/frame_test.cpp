// The frame: NEWS_MENU as built, graying by the active working window, command routing, the
// status relay, Setup with its locked fields and close box, Save settings, the close check,
// the About box and the start-up sequence.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <sys/resource.h>

#include "core/server_choice.h"
#include "fakes/line_server.h"
#include "net/clock.h"
#include "net/net_params.h"
#include "net/resolver.h"
#include "news/article_index.h"
#include "ui/connect_failure_box.h"
#include "ui/frame_window.h"
#include "ui/help_window.h"
#include "ui/list_window.h"
#include "ui/news_window.h"
#include "ui/setup_dialog.h"
#include "windows_support.h"

namespace norvane::windows_test {
namespace {

// Drives a real frame window with its News and Mail windows by menu commands and key presses, then
// checks the widgets, the recorded message boxes, the settings in memory and the files written.
// Each test gets its own frame with the News window maximised and active. Derived fixtures add a
// known system account and a hook into modal dialogs, scripted network servers, or a frame that
// really is the active window. Settings, hooks and the scripted dialogs are shared by the whole
// program, so a test sets them before the action that reads them and clears what refers to its own
// locals.
class FrameTest : public WindowsTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the frame reads the settings while it is being
        // built, as the win-size test further down relies on.
        WindowsTest::SetUp();
        frame = std::make_unique<FrameWindow>();
        frame->show();
        // Tests count on this state: saving the settings must record the News child as maximised
        // and the Mail child as normal, and the frame must still be maximising News after the
        // start-up sequence.
        frame->NewsSubWindow()->showMaximized();
        frame->MdiArea()->setActiveSubWindow(frame->NewsSubWindow());
        Settle();
    }
    void TearDown() override {
        // The frame goes before the base class takes down its part, so no window is left alive on
        // records that have been put back.
        frame.reset();
        WindowsTest::TearDown();
    }
    // Looked up through the frame at each call and not kept, because some tests destroy the frame
    // and build another. The frame must exist when this is called.
    ListWindow& Mail() { return *frame->MailListWindow(); }
    // Makes Mail the active child and lets the events settle, so that graying, the Window popup
    // and command routing are checked after the switch has taken effect.
    void ActivateMail() {
        frame->MdiArea()->setActiveSubWindow(frame->MailSubWindow());
        Settle();
    }

    // Owned by pointer so that a test can destroy the frame and build it again under other
    // settings, or make room for the one the application object creates.
    std::unique_ptr<FrameWindow> frame;
};

// "title: id text | - | ..." for every popup of the menu bar.
std::vector<std::string> MenuAsText(QMenuBar& bar) {
    std::vector<std::string> popups;
    for (QAction* top : bar.actions()) {
        std::string line = top->text().toStdString() + ":";
        // Relies on every entry of the bar being a popup, since QAction::menu() gives null for a
        // plain item.
        for (QAction* item : top->menu()->actions()) {
            // A separator adds " -" and then shares the closing " |" with the items, so a popup
            // with Copy, a separator and Find reads "&Edit: 201 &Copy | - | 211 &Find...\t/ |".
            if (item->isSeparator()) {
                line += " -";
            } else {
                // The command id is kept in the action's data. An item without one would show as
                // 0, because toInt() of an empty QVariant is 0, and so would stand out in the
                // comparison.
                line.append(" ").append(std::to_string(item->data().toInt()));
                line.append(" ").append(item->text().toStdString());
            }
            line += " |";
        }
        popups.push_back(line);
    }
    return popups;
}

// Compares the whole menu bar as text, so a moved separator, a changed id or a changed key caption
// fails along with a missing item. The order of popups and items counts too.
TEST_F(FrameTest, TheMenuHoldsEveryPopupItemIdAndSeparator) {
    // One string for each popup; neighbouring literals without a comma between them are joined, as
    // for Special, Group and Article. The Window popup shows just Tile and Cascade, since its list
    // of working windows is filled on aboutToShow, which MenuAsText does not emit.
    const std::vector<std::string> expected = {
        "&File: 101 &Setup | 102 &Reconnect | 104 Sa&ve settings | 105 &Fetch mail | - | 103 E&xit |",
        "&Edit: 201 &Copy | 202 &Filter list\tCtrl+Shift+F | - | 211 &Find...\t/ | 212 Find &next\tF3 |",
        "&Special: 302 &Font | 301 &Zap all subscribed groups | 303 &Discard Unsubscribed groups |"
        " 304 &Insert Folder\tIns | 305 &Delete folder\tDel |",
        "&Group: 401 &Read all | 402 Unread &all | 403 &Unread 20\tCtrl+U | 404 Unread &10 |"
        " 407 &Catch up | - | 405 &Subscribe | 406 U&nsubscribe |",
        "&Article: 501 &Reply\tCtrl+R | 502 &Mail\tCtrl+M | 503 F&orward | - | 504 &Post\tCtrl+P |"
        " 505 &Follow\tCtrl+F | 506 &Cancel | - | 507 &Toggle\tCtrl+T, F5 | 508 S&kip\tCtrl+S, F6 | - |"
        " 509 &Save to file | 510 &Append to file | 511 Save a&ttachment... |",
        "&Mail: 513 &Move to folder... | 514 &Copy to folder... |",
        "&View: 601 &Full headers | 602 &Word wrap | 603 &Rot 13 | - | 611 Fi&xed width |"
        " 612 Zoom &in\tCtrl++ | 613 Zoom &out\tCtrl+- | 614 &Normal size\tCtrl+0 |",
        "&Window: 24336 &Tile | 24337 &Cascade |",
        "&Help: 901 &Index\tF1 | 902 &Keyboard | 903 &Commands | 904 &Procedures |"
        " 905 &Using help | - | 999 &About... |",
    };
    EXPECT_EQ(MenuAsText(*frame->menuBar()), expected);
    // The keys are shown in the desktop's words; the menu resource keeps its own.
    EXPECT_STREQ(NewsMenu()[4].items[0].text, "&Reply\t^R");
    EXPECT_EQ(ShownMenuText({kCmdReply, "&Reply\t^R"}), "&Reply\tCtrl+R");
    // Toggle has no key in the text passed here, yet F5 is added from the command id. With "^T" in
    // the resource both keys are shown, which is how the menu above comes to read "Ctrl+T, F5".
    // Font has no key of either kind and stays as it is.
    EXPECT_EQ(ShownMenuText({kCmdToggle, "&Toggle"}), "&Toggle\tF5");
    EXPECT_EQ(ShownMenuText({kCmdFont, "&Font"}), "&Font");
    // The maximised child's title joins the frame's, as MDI frames show it.
    EXPECT_TRUE(frame->windowTitle().startsWith(QStringLiteral("Norvane News Reader")));
    EXPECT_EQ(frame->Menu()->Popup(kWindowMenuPosition)->title(), QStringLiteral("&Window"));
}

// Goes from News to Mail and back, so it proves that items grayed for one window are enabled again
// for the other, not merely that more of them turn gray. Mail (502) and Font (302) are in neither
// list because they must stay usable in both windows.
TEST_F(FrameTest, EachWorkingWindowGraysItsOwnCommandsWhenActive) {
    // With nothing selected in either window, the commands that act on the selected item
    // as well: Reply, Forward, Follow and Cancel (501, 503, 505, 506), and Move and Copy to
    // folder (513, 514), which only the Mail window has; Save attachment (511) without an
    // item that has one.
    const std::vector<int> newsGray = {105, 304, 305, 501, 503, 505, 506, 511, 513, 514};
    // The ids are grouped by meaning and not by number, so both sides are sorted before the
    // comparison. For Mail this takes in the entire Group popup, 401 to 407, as well as Reconnect,
    // Post, Toggle and Skip.
    const std::vector<int> mailGray = {102, 301, 303, 504, 505, 506, 507, 508, 401, 402,
                                       403, 404, 405, 406, 407, 501, 503, 511, 513, 514};
    // Collects the ids of the disabled items from all popups under the menu bar. findChildren
    // gives the popups in no order the test should depend on, hence the sort. Separators and items
    // without an id (data 0) are no commands and are left out.
    auto grayed = [this] {
        std::vector<int> ids;
        for (QMenu* popup : frame->menuBar()->findChildren<QMenu*>()) {
            for (QAction* item : popup->actions()) {
                if (!item->isSeparator() && !item->isEnabled() && item->data().toInt() != 0) {
                    ids.push_back(item->data().toInt());
                }
            }
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    auto sorted = [](std::vector<int> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(grayed(), sorted(newsGray));
    ActivateMail();
    EXPECT_EQ(grayed(), sorted(mailGray));
    frame->MdiArea()->setActiveSubWindow(frame->NewsSubWindow());
    Settle();
    EXPECT_EQ(grayed(), sorted(newsGray));
}

// F9 is sent through the frame each time, and the window whose pane has the focus must be the one
// that changes. The view mode of the other window is checked as well, so a command that reached
// both would fail.
TEST_F(FrameTest, ACommandGoesToTheFocusedWindowThenUpToTheFrame) {
    NewsWindow& news = *frame->newsWindow;
    news.itemPane->setFocus();
    Settle();
    // F9 is the focused window's View/list.
    frame->DispatchCommand(kKeyF9);
    EXPECT_TRUE(news.viewMode);
    EXPECT_FALSE(Mail().viewMode);
    // F9 is a switch: this second press puts News back into list mode, so that the later check on
    // News shows the press meant for Mail did not touch it.
    frame->DispatchCommand(kKeyF9);
    ActivateMail();
    Mail().itemPane->setFocus();
    Settle();
    frame->DispatchCommand(kKeyF9);
    EXPECT_TRUE(Mail().viewMode);
    EXPECT_FALSE(news.viewMode);
    // About is nobody's but the frame's.
    frame->DispatchCommand(kCmdAbout);
    ASSERT_FALSE(dialogs->records.empty());
    EXPECT_EQ(dialogs->records.back().caption, "Norvane");
    EXPECT_EQ(dialogs->records.back().owner, frame.get());
}

// Checks that the popup's window list is made anew each time it opens: two listings in a row give
// the same four entries, with the mark moved and nothing doubled.
TEST_F(FrameTest, TheWindowPopupListsTheWorkingWindowsAndMarksTheActiveOne) {
    QMenu& windows = *frame->Menu()->Popup(kWindowMenuPosition);
    // The popup is never really opened here, so its aboutToShow signal is emitted by hand to have
    // the window entries brought up to date.
    auto listed = [&windows] {
        emit windows.aboutToShow();
        std::vector<std::string> items;
        for (QAction* item : windows.actions()) {
            if (item->isSeparator()) continue;
            std::string text = item->text().toStdString();
            // A mark is added just for checkable items. The inactive window is expected without "
            // [ ]", so its entry must not be checkable at all, not merely unchecked.
            if (item->isCheckable()) text += item->isChecked() ? " [x]" : " [ ]";
            items.push_back(text);
        }
        return items;
    };
    EXPECT_EQ(listed(), (std::vector<std::string>{"&Tile", "&Cascade", "&1 News [x]", "&2 Mail"}));
    ActivateMail();
    EXPECT_EQ(listed(), (std::vector<std::string>{"&Tile", "&Cascade", "&1 News", "&2 Mail [x]"}));
    windows.actions().back()->trigger();  // already active: stays so
    EXPECT_EQ(frame->MdiArea()->activeSubWindow(), frame->MailSubWindow());
    // Index 3 counts the separator that the listing leaves out: Tile 0, Cascade 1, separator 2,
    // News 3, Mail 4. The actions are those made by the last call of listed().
    windows.actions()[3]->trigger();  // "&1 News"
    EXPECT_EQ(frame->MdiArea()->activeSubWindow(), frame->NewsSubWindow());
}

TEST_F(FrameTest, TheAboutBoxHasItsExactText) {
    frame->HandleCommand(kCmdAbout);
    ASSERT_EQ(dialogs->records.size(), 1u);
    const auto& about = dialogs->records[0];
    // rfind with position 0 can match only at the very start, so this is a "starts with" test that
    // does not search the rest of the text.
    EXPECT_EQ(about.text.rfind("Norvane for Windows 1.06 Rev  beta 8\r\r", 0), 0u);
    EXPECT_EQ(about.text.substr(about.text.size() - 2), "\r\r");
    // The heading ends in two carriage returns and the text ends in two, so a total of four means
    // that the part in between has no line break of its own.
    EXPECT_EQ(std::count(about.text.begin(), about.text.end(), '\r'), 4);
    EXPECT_EQ(about.caption, "Norvane");
    EXPECT_EQ(about.buttons, MessageButtons::kOk);
}

// A dialog with a status control, open on the frame (as a composition dialog is).
class StatusDialog : public QDialog, public StatusReceiver {
public:
    explicit StatusDialog(QWidget* parent) : QDialog(parent) {}
    void ReceiveStatus(const std::string& text) override { last = text; }
    // The starting value tells a dialog that was never reached from one that received an empty
    // text.
    std::string last = "(none)";
};

// Sends one text with no dialog up and one from inside a busy dialog. The second must reach both
// working windows, the busy dialog itself and a visible dialog of the frame, but not a hidden one.
TEST_F(FrameTest, StatusTextsReachBothWorkingWindowsAndOpenDialogs) {
    BroadcastStatus("Merging groups 20");
    EXPECT_EQ(frame->newsWindow->statusLine->text(), QStringLiteral("Merging groups 20"));
    EXPECT_EQ(Mail().statusLine->text(), QStringLiteral("Merging groups 20"));
    StatusDialog open(frame.get());
    open.show();
    // Never shown: it has the same parent and the same interface as the other dialog, so being
    // visible is the one thing that sets them apart.
    StatusDialog closed(frame.get());
    std::string inBusy;
    RunBusy("Connecting", [&inBusy] {
        BroadcastStatus("200 news.example ready");
        // Read inside the work, because BusyDialog::Current() gives the dialog while the work
        // runs; after RunBusy returns there is no status control left to ask.
        inBusy = BusyDialog::Current()->StatusControl()->text().toStdString();
        return 1;
    });
    EXPECT_EQ(inBusy, "200 news.example ready");
    EXPECT_EQ(open.last, "200 news.example ready");
    EXPECT_EQ(closed.last, "(none)");
    EXPECT_EQ(Mail().statusLine->text(), QStringLiteral("200 news.example ready"));
}

// Builds a child window's line as NEWS.PRM holds it: the key padded with blanks to 20 characters,
// "= ", then x, y, width, height and state. "news-win-size" has 13 characters and so gets 7
// blanks. A key longer than 20 would be cut by the resize.
std::string PlaceLine(const std::string& key, const Settings::ChildPlace& place) {
    std::string line = key;
    line.resize(20, ' ');
    return line + "= " + std::to_string(place.x) + " " + std::to_string(place.y) + " " +
           std::to_string(place.width) + " " + std::to_string(place.height) + " " +
           std::to_string(place.state) + "\r\n";
}

// Shows what File > Save settings may touch in an existing file. title-format is replaced where it
// stands; options, viewer-font, win-size, pop-password and the two child places are added at the
// end. The comment, user and nntp-host keep the file's text although the values in memory differ.
TEST_F(FrameTest, SaveSettingsWritesOnlyTheSixKeys) {
    Settings& settings = GetSettings();
    PutFile(settings.settingsPath,
            "; my settings\r\nuser                = fred\r\nnntp-host           = news.old\r\n"
            "title-format        = 1\r\n");
    settings.user = "someone.else";
    settings.nntpHost = "news.new";
    settings.titleFormat = 3;
    settings.wordWrap = true;
    // Set by hand so that the win-size line is known, "10 20 600 400 0", whatever size the screen
    // gave the frame. No events are handled between here and the command, since a move or resize
    // would record the real place again.
    frame->placeX = 10;
    frame->placeY = 20;
    frame->placeWidth = 600;
    frame->placeHeight = 400;
    frame->HandleCommand(kCmdSaveSettings);
    EXPECT_EQ(FileText(settings.settingsPath),
              "; my settings\r\nuser                = fred\r\nnntp-host           = news.old\r\n"
              "title-format        = 3\r\n"
              "options             = 4\r\n"
              "viewer-font         = System,-12,0,0,0,0,0,0,0,0,0,0,0,0\r\n"
              "win-size            = 10 20 600 400 0\r\n"
              "pop-password        = \r\n" +
                  PlaceLine("news-win-size", settings.newsPlace) +
                  PlaceLine("mail-win-size", settings.mailPlace));
    // The save also refreshes the child places in memory: the fixture maximised News and left Mail
    // alone. The two PlaceLine calls above read these same values after the command has run.
    EXPECT_EQ(settings.newsPlace.state, kChildMaximized);
    EXPECT_EQ(settings.mailPlace.state, kChildNormal);
    EXPECT_TRUE(settings.saveFilter.empty());
    EXPECT_TRUE(dialogs->records.empty());
    EXPECT_FALSE(std::filesystem::exists(settings.groupFileSavePath));  // nothing changed
}

// The passwords go to the file exactly as they are held, scrambled. The login name on file stays
// "fred" though memory says "jim", and smtp-security is not written here at all; it is Setup that
// saves the security choices.
TEST_F(FrameTest, SaveSettingsAlsoWritesTheNewsAndMailPasswords) {
    Settings& settings = GetSettings();
    PutFile(settings.settingsPath, "nntp-username = fred\r\n");
    settings.nntpUser = "jim";
    settings.nntpPassword = ScramblePassword("one");
    settings.smtpPassword = ScramblePassword("two");
    settings.smtpSecurity = "tls";
    frame->HandleCommand(kCmdSaveSettings);
    const std::string written = FileText(settings.settingsPath);
    EXPECT_EQ(written.rfind("nntp-username = fred\r\n", 0), 0u) << written;
    EXPECT_NE(written.find("nntp-password       = " + settings.nntpPassword + "\r\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("smtp-password       = " + settings.smtpPassword + "\r\n"),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find("smtp-security"), std::string::npos) << written;
}

// The group file is written when the session is marked as modified, and the mark is cleared with
// it, so a second save without changes has nothing to write there.
TEST_F(FrameTest, SaveSettingsWritesTheGroupFileOnlyWhenTheStateChanged) {
    Settings& settings = GetSettings();
    frame->newsWindow->newsSession->modified = true;
    frame->SaveSettings();
    EXPECT_TRUE(std::filesystem::exists(settings.groupFileSavePath));
    EXPECT_FALSE(frame->newsWindow->newsSession->modified);
    // The directory does not exist and saving does not create it, so the settings cannot be
    // written. Just one box may be on record afterwards, which also shows that the first save was
    // silent.
    settings.settingsPath = mailDir.Slash() + "no/such/dir/NEWS.PRM";
    frame->SaveSettings();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Norvane|Unable to save setup"}));
    EXPECT_EQ(dialogs->records[0].icon, MessageIcon::kExclamation);
}

// CanClose can be asked more than once for a single exit. The first call sends QUIT and writes the
// settings; the later ones must agree to close without doing either again.
TEST_F(FrameTest, TheCloseCheckDisconnectsAndSavesOnce) {
    using namespace fakes;
    ScriptedLineServer server({Send("200 ready"), Expect("QUIT"), Send("205 bye")});
    GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
    frame->newsWindow->ConnectAction();
    const std::string prm = GetSettings().settingsPath;
    EXPECT_TRUE(frame->CanClose());
    EXPECT_TRUE(frame->closeDone);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_TRUE(std::filesystem::exists(prm));
    // With the file removed, any second save would create it again, and the check after close()
    // would find it.
    std::filesystem::remove(prm);
    EXPECT_TRUE(frame->CanClose());  // the platform's shutdown query, then the close
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(std::filesystem::exists(prm));
    // Exactly one QUIT in everything the server received, although the check ran twice and the
    // frame was then closed.
    EXPECT_EQ(server.Received(), "QUIT\r\n");
}

// File > Exit while an article is read from a server that stalls in its middle: the read
// is cancelled and the frame closes within a second or two of the clock, without the
// receive time-out (33 s) of the read or of the QUIT.
TEST_F(FrameTest, ExitDuringAStalledArticleClosesTheFramePromptly) {
    using namespace fakes;
    Settings& settings = GetSettings();
    settings.groupFileLoadPath = mailDir.Slash() + "NEWS.INI";
    PutFile(settings.groupFileLoadPath, "comp.os Y 12 1-12\r\n");
    // Sends the headers, the blank line and one line of the body, then stays silent for 600000 ms
    // without the closing ".". The reader is thus held in a receive wait that only the cancel or
    // its time-out can end.
    ScriptedLineServer server({Send("200 ready"), Expect("ARTICLE 1"), Send("220 1 <1@x> article"),
                               Send("Subject: stalled"), Send(""), Send("first line"),
                               Wait(600000)});
    settings.nntpHost = "127.0.0.1:" + std::to_string(server.Port());
    NewsWindow& news = *frame->newsWindow;
    news.SetupWindow();
    ASSERT_EQ(news.ConnectAction(), 1);
    news.groupPane->SetSelIndex(0);
    news.GroupSelected();
    // The article is put into the index by hand, so no headers are asked from the server and
    // "ARTICLE 1" is the first command it sees, as its script expects. The index takes over
    // ownership.
    auto info = std::make_unique<ArticleInfo>();
    info->number = 1;
    news.newsSession->articles.Insert(std::move(info));
    news.LoadItems(false);

    // The clock moves a second per slice of a wait, and events are handled there as in
    // the program; Exit is chosen once the first line is on the screen.
    auto now = std::make_shared<uint64_t>(1000000);
    SetClockSourceForTest([now] { return *now; });
    uint64_t exitAt = 0;
    bool closedInTime = false;
    FrameWindow* shown = frame.get();
    // Runs in each slice of a network wait. It moves the clock by 1000 ms without any real
    // waiting, so 33 seconds of time-out would show up as 33 slices. It refers to locals of the
    // test and must be removed before they go.
    SetPumpHook([&, now] {
        *now += 1000;
        // Three lines are the Subject, the blank line and "first line", all that the server sends.
        // From then on the read is stalled.
        if (exitAt == 0 && news.newsSession->articleText.lines.Count() >= 3) {
            exitAt = *now;
            // Queued and not called directly, so Exit runs from processEvents below, nested inside
            // the running read, just as a menu choice would. With the frame as context the call is
            // dropped if the frame is gone by then.
            QTimer::singleShot(0, shown, [shown] { shown->HandleCommand(kCmdExit); });
        }
        QCoreApplication::processEvents();
    });
    news.ShowItem();
    // The close may need further rounds of events after the read has returned. The bound of 100
    // keeps a frame that never closes from hanging the test.
    for (int i = 0; i < 100 && frame->isVisible(); ++i) Settle();
    // Taken while the test clock is still in use. With 1000 ms to a slice, 3000 allows three
    // slices between choosing Exit and the frame being gone.
    closedInTime = !frame->isVisible() && *now - exitAt <= 3000;
    // Both hooks go before the checks: the pump hook refers to exitAt and the News window, and
    // later waits must run on the real clock again.
    SetPumpHook(nullptr);
    SetClockSourceForTest(nullptr);

    EXPECT_NE(exitAt, 0u);
    EXPECT_TRUE(closedInTime) << (*now - exitAt) << " ms after Exit";
    EXPECT_TRUE(frame->closeDone);
    // An article cut off by the cancel must stay unread, so that the user finds it again at the
    // next start.
    EXPECT_FALSE(IsArticleRead(*news.newsSession, 0));
    // No QUIT follows: the connection is in the middle of an article, so the close gives it up
    // without waiting for a polite goodbye.
    EXPECT_EQ(server.Received(), "ARTICLE 1\r\n");
}

// setGeometry sets the area inside the window frame, while the record includes the border and
// title bar. The expected values are therefore taken from frameGeometry() and not from the numbers
// 30, 40, 500 and 300.
TEST_F(FrameTest, PlacementIsRecordedFromTheWholeWindow) {
    frame->showNormal();
    frame->setGeometry(30, 40, 500, 300);
    Settle();
    const QRect whole = frame->frameGeometry();
    EXPECT_EQ(frame->placeX, whole.x());
    EXPECT_EQ(frame->placeY, whole.y());
    EXPECT_EQ(frame->placeWidth, whole.width());
    EXPECT_EQ(frame->placeHeight, whole.height());
}

TEST_F(FrameTest, AGivenPlacementIsUsedAtStart) {
    // The place is read when the frame is built, so the fixture's frame is dropped, the setting
    // applied, and a new frame made. Changing the setting on a live frame would not show anything.
    frame.reset();
    ApplySettingLine("win-size = 10 20 640 300 1");
    frame = std::make_unique<FrameWindow>();
    EXPECT_EQ(frame->placeX, 10);
    EXPECT_EQ(frame->placeY, 20);
    EXPECT_EQ(frame->placeWidth, 640);
    EXPECT_EQ(frame->placeHeight, 300);
    EXPECT_EQ(frame->pos(), QPoint(10, 20));
    EXPECT_FALSE(frame->isMaximized());  // the fifth number is not used at start
}

// Adds to the frame tests a known system account and a way to work on the modal Setup dialog from
// within a test.
class SetupTest : public FrameTest {
protected:
    // The system's account is the test's: the machine's own user must not leak in.
    void SetUp() override {
        // The frame already exists at this point; the account matters when Setup opens and fills
        // empty fields. The source returns the member at each call, so a test could change it
        // between two Setups.
        FrameTest::SetUp();
        SetSystemAccountSourceForTest([this] { return account; });
    }
    void TearDown() override {
        // The installed function refers to this fixture and so must be gone before the fixture is.
        SetSystemAccountSourceForTest(nullptr);
        FrameTest::TearDown();
    }
    SystemAccount account{"jane", "Jane Doe"};
    // Runs File Setup and lets act work on the dialog while it is up.
    void RunSetup(std::function<void(SetupDialog&)> act) {
        // The driver gets the modal dialog while it is up, and the functions passed by the tests
        // end by pressing Enter, rejecting or closing it. The cast holds because the command opens
        // no other kind of dialog. If the command opens nothing, act never runs, so a test that
        // must know counts or sets a flag.
        SetModalDriverForTest([act](QDialog& dialog) { act(static_cast<SetupDialog&>(dialog)); });
        frame->HandleCommand(kCmdSetup);
        SetModalDriverForTest(nullptr);
    }
};

// A locked key must survive in three places: its field cannot be typed in, OK does not take its
// value over, and NEWS.PRM gets no line for it. The other fields are taken and written as usual.
TEST_F(SetupTest, FieldsShowTheSettingsAndLockedOnesAreReadOnly) {
    Settings& settings = GetSettings();
    settings.nntpHost = "news.example";
    settings.user = "fred";
    settings.popPassword = ScramblePassword("secret");
    settings.lockedKeys = {"nntp-host", "site"};
    bool checked = false;
    RunSetup([&](SetupDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Norvane Setup"));
        // Controls are found by number. News: 101 host, 111 security, 112 login, 113 password.
        // SMTP: 102 host, 114 security, 115 login, 116 password. POP: 108 host, 117 security, 109
        // login, 110 password. 103 is the site, 105 the user and 106 the full name.
        EXPECT_EQ(dialog.Field(101)->text(), QStringLiteral("news.example"));
        EXPECT_TRUE(dialog.Field(101)->isReadOnly());
        EXPECT_TRUE(dialog.Field(103)->isReadOnly());
        EXPECT_FALSE(dialog.Field(105)->isReadOnly());
        EXPECT_EQ(dialog.Field(110)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.Field(110)->text(), QStringLiteral("secret"));
        dialog.Field(101)->setText("typed.over");  // read-only to the user, not to a test
        dialog.Field(105)->setText("Jim Smith");
        dialog.Field(110)->setText("hunter2");
        QTest::keyClick(dialog.Field(105), Qt::Key_Return);  // Enter is OK
        checked = true;
    });
    // The checks inside the function count for nothing if the dialog never opened, so the flag set
    // at its end is required here.
    ASSERT_TRUE(checked);
    EXPECT_EQ(settings.nntpHost, "news.example");
    EXPECT_EQ(settings.user, "Jim Smith");  // as typed: applied from a line only at the next start
    EXPECT_EQ(UnscramblePassword(settings.popPassword), "hunter2");
    const std::string written = FileText(settings.settingsPath);
    EXPECT_NE(written.find("user                = Jim Smith\r\n"), std::string::npos);
    EXPECT_EQ(written.find("nntp-host"), std::string::npos);
    EXPECT_EQ(written.find("hunter2"), std::string::npos);  // the password is held scrambled
}

// Covers the hints for someone with no settings yet. The system account fills in empty fields, but
// an example stays a placeholder and is not saved, and neither a locked key nor a value of the
// user's own is replaced.
TEST_F(SetupTest, AFirstSetupSaysWhatItNeedsShowsExamplesAndKnowsTheUser) {
    Settings& settings = GetSettings();
    settings.lockedKeys = {"fullname"};
    RunSetup([](SetupDialog& dialog) {
        std::vector<QString> labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) labels.push_back(label->text());
        ASSERT_GE(labels.size(), 2u);
        EXPECT_EQ(labels[0], QStringLiteral("Name your news server; for mail also SMTP and POP."));
        EXPECT_EQ(labels[1], QStringLiteral("User and full name sign what you post and send."));
        for (int id : {101, 102, 103, 105, 106, 108}) {
            EXPECT_FALSE(dialog.Field(id)->placeholderText().isEmpty()) << id;
        }
        EXPECT_TRUE(dialog.Field(101)->placeholderText().contains(QStringLiteral("example")));
        // The placeholder is shown while text() stays empty, so pressing Enter must leave the news
        // host empty, as checked below.
        EXPECT_EQ(dialog.Field(101)->text(), QString());  // an example is not a value
        EXPECT_EQ(dialog.Field(105)->text(), QStringLiteral("jane"));
        EXPECT_EQ(dialog.Field(106)->text(), QString()) << "a locked key keeps its value";
        QTest::keyClick(dialog.Field(101), Qt::Key_Return);
    });
    EXPECT_EQ(settings.user, "jane");
    EXPECT_EQ(settings.nntpHost, "");
    EXPECT_EQ(settings.fullName, "");

    // Values of one's own win over the system's.
    settings.lockedKeys.clear();
    // Just the user has a value now and no key is locked any more, so the login "jane" must not
    // replace "jd" while the empty full name is filled from the account.
    settings.user = "jd";
    RunSetup([](SetupDialog& dialog) {
        EXPECT_EQ(dialog.Field(105)->text(), QStringLiteral("jd"));
        EXPECT_EQ(dialog.Field(106)->text(), QStringLiteral("Jane Doe"));
        // Called through the QDialog base, where reject() is public; being virtual, it still runs
        // the dialog's own version if there is one.
        static_cast<QDialog&>(dialog).reject();
    });

    struct Case {
        const char* gecos;
        const char* login;
        const char* fullName;
    };
    // The name is the part of the account's comment field before the first comma. An "&" in it
    // stands for the login with a capital first letter, so "& Smith,,," for bob gives "Bob Smith".
    // An empty part stays empty and does not fall back on the login, and UTF-8 bytes pass
    // unchanged.
    const std::vector<Case> cases = {
        {"Jane Doe,Room 4,555-1234,,", "jane", "Jane Doe"},
        {"Jane Doe", "jane", "Jane Doe"},
        {"& Smith,,,", "bob", "Bob Smith"},
        {",,,", "nobody", ""},
        {"", "x", ""},
        {"J\xc3\xb6rg M\xc3\xbcller,", "jm", "J\xc3\xb6rg M\xc3\xbcller"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FullNameFromGecos(c.gecos, c.login), c.fullName) << c.gecos;
    }
}

// Follows passwords outside ASCII from the typed field to the scrambled setting, into NEWS.PRM and
// back into a second Setup, along with the logins that belong to them.
TEST_F(SetupTest, PasswordsBeyondAsciiAndTheLoginsAreKept) {
    Settings& settings = GetSettings();
    settings.nntpUser = "fred";
    settings.nntpPassword = ScramblePassword("secret");
    RunSetup([&](SetupDialog& dialog) {
        EXPECT_EQ(dialog.Field(112)->text(), QStringLiteral("fred"));
        EXPECT_EQ(dialog.Field(113)->text(), QStringLiteral("secret"));
        for (int id : {110, 113, 116}) {
            EXPECT_EQ(dialog.Field(id)->echoMode(), QLineEdit::Password) << id;
        }
        dialog.Field(110)->setText(QString::fromUtf8("p\xc3\xa4ss"));
        dialog.Field(113)->setText(
            QString::fromUtf8("\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c"));
        dialog.Field(115)->setText("mailer");
        dialog.Field(116)->setText(QString(80, QChar(0xe4)));  // 160 bytes typed into 80
        QTest::keyClick(dialog.Field(105), Qt::Key_Return);
    });
    EXPECT_EQ(UnscramblePassword(settings.popPassword), "p\xc3\xa4ss");
    EXPECT_EQ(UnscramblePassword(settings.nntpPassword),
              "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c");
    EXPECT_EQ(settings.smtpUser, "mailer");
    // Each of the 80 letters typed takes two bytes in UTF-8. What is kept is 80 bytes, that is
    // forty whole letters, with no half of a letter at the end.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "\xc3\xa4";
    EXPECT_EQ(UnscramblePassword(settings.smtpPassword), forty) << "cut between letters";

    // And they come back from NEWS.PRM into the next Setup.
    const std::string written = FileText(settings.settingsPath);
    // 0xC3 is the first byte of the typed letter in UTF-8, so finding it would mean that password
    // text had reached the file unscrambled.
    EXPECT_EQ(written.find("\xc3"), std::string::npos) << "stored scrambled, as ASCII";
    const std::string path = settings.settingsPath;
    // Memory is emptied so that the next Setup can show only what was read back from the file. The
    // path is kept aside and set again, because the reset covers it too.
    ResetSettings();
    settings.settingsPath = path;
    ASSERT_TRUE(ReadSettingsFile(path, false));
    RunSetup([](SetupDialog& dialog) {
        EXPECT_EQ(dialog.Field(110)->text(), QString::fromUtf8("p\xc3\xa4ss"));
        EXPECT_EQ(dialog.Field(115)->text(), QStringLiteral("mailer"));
        static_cast<QDialog&>(dialog).reject();
    });
}

// With no server configured the choices start at TLS. The test then leaves one as it is, changes
// one, and gives one a port that already decides the matter, to see which of them become a key in
// the file.
TEST_F(SetupTest, AFirstSetupChoosesTlsForEveryServer) {
    Settings& settings = GetSettings();
    RunSetup([](SetupDialog& dialog) {
        for (int id : {111, 114, 117}) {
            ASSERT_NE(dialog.Choice(id), nullptr) << id;
            EXPECT_EQ(dialog.Choice(id)->currentText(), QStringLiteral("TLS")) << id;
            EXPECT_EQ(dialog.Choice(id)->count(), 3) << id;
        }
        dialog.Field(101)->setText("news.example");
        dialog.Field(102)->setText("mail.example");
        dialog.Field(108)->setText("pop.example:995");
        // The list holds None, STARTTLS and TLS at indexes 0, 1 and 2; the other tests set it by
        // these numbers as well.
        dialog.Choice(114)->setCurrentIndex(1);  // STARTTLS, as submission on 587 wants
        QTest::keyClick(dialog.Field(101), Qt::Key_Return);
    });
    EXPECT_EQ(settings.nntpSecurity, "tls");
    EXPECT_EQ(settings.smtpSecurity, "starttls");
    EXPECT_EQ(settings.popSecurity, "") << "995 says tls without a key";
    // The setting is empty, yet the server chosen for POP still uses TLS, because the port 995
    // typed with the host implies it.
    EXPECT_EQ(ChooseServer(ServerKind::kPop3).security, Security::kTls);
    const std::string written = FileText(settings.settingsPath);
    EXPECT_NE(written.find("nntp-security       = tls\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("smtp-security       = starttls\r\n"), std::string::npos) << written;
}

// The shown choice is worked out from key and port: port 563 without a key shows TLS, a host with
// neither shows None, and the starttls key shows STARTTLS. OK without a change must not turn a
// derived value into a stored one, or a later change of port would no longer be followed.
TEST_F(SetupTest, ExistingServersKeepTheSecurityTheyConnectWith) {
    Settings& settings = GetSettings();
    settings.nntpHost = "news.example:563";
    settings.smtpHost = "mail.example";
    settings.popHost = "pop.example";
    settings.popSecurity = "starttls";
    settings.lockedKeys = {"smtp-security"};
    RunSetup([](SetupDialog& dialog) {
        EXPECT_EQ(dialog.Choice(111)->currentText(), QStringLiteral("TLS"));
        EXPECT_EQ(dialog.Choice(114)->currentText(), QStringLiteral("None"));
        EXPECT_EQ(dialog.Choice(117)->currentText(), QStringLiteral("STARTTLS"));
        EXPECT_FALSE(dialog.Choice(114)->isEnabled()) << "locked";
        EXPECT_TRUE(dialog.Choice(111)->isEnabled());
        dialog.Choice(114)->setCurrentIndex(2);  // not to the user, but a test can
        QTest::keyClick(dialog.Field(101), Qt::Key_Return);
    });
    EXPECT_EQ(settings.nntpSecurity, "");
    EXPECT_EQ(settings.smtpSecurity, "");
    EXPECT_EQ(settings.popSecurity, "starttls");
    const std::string written = FileText(settings.settingsPath);
    EXPECT_EQ(written.find("nntp-security"), std::string::npos) << written;
    EXPECT_EQ(written.find("smtp-security"), std::string::npos) << written;
}

// Walks the focus chain from the first field and compares the stops by name, then checks that
// labels and security lists have room for their text under the fonts in use.
TEST_F(SetupTest, TabGoesRowByRowAndNoTextIsClipped) {
    RunSetup([](SetupDialog& dialog) {
        std::vector<std::string> order;
        QWidget* widget = dialog.Field(101);
        // Ends on coming back to field 101, with two bounds in case that never happens: 60 steps,
        // and 21 stops, which is one more than the 20 expected, so that an extra stop shows up as
        // a difference.
        for (int steps = 0; steps < 60 && order.size() < 21; ++steps) {
            // The chain also holds widgets that Tab skips, such as labels; just those that accept
            // Tab are stops for the user.
            if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
                // Numbered controls carry their number as object name. A stop without a name must
                // be a push button, which is listed by its text.
                order.push_back(widget->objectName().isEmpty()
                                    ? qobject_cast<QPushButton*>(widget)->text().toStdString()
                                    : widget->objectName().toStdString());
            }
            widget = widget->nextInFocusChain();
            if (widget == dialog.Field(101)) break;
        }
        EXPECT_EQ(order, (std::vector<std::string>{"101", "111", "112", "113", "102", "114", "115",
                                                   "116", "103", "104", "105", "106", "107", "108",
                                                   "117", "109", "110", "&Ok", "&Cancel", "&Test"}));
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << label->text().toStdString();
            EXPECT_LE(label->geometry().right(), dialog.width()) << label->text().toStdString();
        }
        for (int id : {111, 114, 117}) {
            QComboBox* combo = dialog.Choice(id);
            EXPECT_LE(combo->sizeHint().width(), combo->width()) << id;
            EXPECT_LE(combo->geometry().bottom(), dialog.height()) << id;
        }
        static_cast<QDialog&>(dialog).reject();
    });
}

// Three ways out without OK: the close box takes the typed host into memory but writes no file,
// while Cancel and Escape leave even memory alone. The file must still be absent after all three.
TEST_F(SetupTest, TheCloseBoxTakesTheValuesButWritesNothingAndCancelTakesNothing) {
    Settings& settings = GetSettings();
    RunSetup([](SetupDialog& dialog) {
        dialog.Field(102)->setText("mail.example");
        dialog.close();
    });
    EXPECT_EQ(settings.smtpHost, "mail.example");
    EXPECT_FALSE(std::filesystem::exists(settings.settingsPath));
    RunSetup([](SetupDialog& dialog) {
        dialog.Field(102)->setText("other.example");
        // Index 1 counts the push buttons in the order they were added to the dialog: Ok, Cancel,
        // Test.
        dialog.findChildren<QPushButton*>()[1]->click();  // Cancel
    });
    EXPECT_EQ(settings.smtpHost, "mail.example");
    RunSetup([](SetupDialog& dialog) {
        dialog.Field(102)->setText("third.example");
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(settings.smtpHost, "mail.example");
    EXPECT_FALSE(std::filesystem::exists(settings.settingsPath));
}

// Setup's Test button over scripted servers: the fields as typed, the box that says how each
// server answered, and nothing taken into the settings.
class SetupServerTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // Installed after the base set-up. With the pump, events are handled during network waits;
        // status texts go to the windows; and the busy dialog's Cancel is noticed by the waiting
        // work. Without the last two, the cancel test could not end its wait.
        InstallEventPump();
        SetStatusHook(BroadcastStatus);
        SetCancelHook(BusyCancelRequested);
    }
    void TearDown() override {
        SetPumpHook(nullptr);
        SetupTest::TearDown();
    }
    static std::string At(const fakes::ScriptedLineServer& server) {
        return "127.0.0.1:" + std::to_string(server.Port());
    }
    // The name the client greets the SMTP server with, found as the client finds it.
    static std::string LocalName() {
        const Endpoint local = Endpoint::FromIpv4(0x0100007Fu, 0);
        std::string name;
        if (!AddressToName(local, name)) name = GreetingAddress(local);
        return name;
    }
    // Opens Setup, sets every security to None, lets fill type, presses Test and cancels.
    void TestWith(const std::function<void(SetupDialog&)>& fill) {
        RunSetup([&](SetupDialog& dialog) {
            // An unset server would start at TLS, but the scripted servers speak plain text, so
            // each choice is put to None before the fields are filled in.
            for (int id : {111, 114, 117}) dialog.Choice(id)->setCurrentIndex(0);
            // Setup opens with the current settings in its fields, and with the account's login
            // for an empty user. Clearing them means a test reaches just the servers that fill
            // types in.
            for (int id : {101, 102, 108, 105, 109, 110, 112, 113, 115, 116})
                dialog.Field(id)->clear();
            fill(dialog);
            QPushButton* test = nullptr;
            for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("&Test")) test = button;
            }
            ASSERT_NE(test, nullptr);
            // The servers are tried during the click, and the result box is on record when it
            // returns. The dialog is then rejected and not accepted, so that anything the test
            // leaves in the settings is the doing of Test itself.
            test->click();
            static_cast<QDialog&>(dialog).reject();
        });
    }
    // The last box: its caption, text and icon.
    std::string LastBox(MessageIcon* icon = nullptr) const {
        // With no box on record the result is an empty string, and the caller's icon keeps the
        // value it had.
        if (dialogs->records.empty()) return {};
        const auto& last = dialogs->records.back();
        if (icon) *icon = last.icon;
        return last.caption + "|" + last.text;
    }
};

// Runs Test against three live scripts at once and checks both sides: each server got its full
// dialogue including QUIT, and the program kept none of the typed values. The old host names and
// the port 8119 are there to be found unchanged afterwards.
TEST_F(SetupServerTest, TestTriesEachServerWithTheTypedValuesAndKeepsNothing) {
    using namespace fakes;
    Settings& settings = GetSettings();
    settings.nntpHost = "old-news.example";
    settings.smtpHost = "old-mail.example";
    settings.popHost = "old-pop.example";
    GetNewsEndpoint().resolvedName = "old-news.example";
    GetNewsEndpoint().server.port = 8119;
    ScriptedLineServer news({Send("200 news.example ready"), Expect("CAPABILITIES"),
                             Send("101 Capability list:"), Send("VERSION 2"), Send("READER"),
                             Send("AUTHINFO USER"), Send("."), Expect("AUTHINFO USER jane"),
                             Send("381 more"), Expect("AUTHINFO PASS news-secret"),
                             Send("281 welcome"), Expect("QUIT"), Send("205 bye")});
    // No SMTP login is typed, so the script expects none between EHLO and QUIT, and the box says
    // just "OK" for this server while the other two name the login.
    ScriptedLineServer smtp({Send("220 mx ready"), Expect("EHLO " + LocalName()),
                             Send("250-mx hello"), Send("250 8BITMIME"), Expect("QUIT"),
                             Send("221 bye")});
    ScriptedLineServer pop({Send("+OK pop ready"), Expect("USER fred"), Send("+OK"),
                            Expect("PASS pop-secret"), Send("+OK 2 messages"), Expect("QUIT"),
                            Send("+OK bye")});
    TestWith([&](SetupDialog& dialog) {
        dialog.Field(101)->setText(QString::fromStdString(At(news)));
        dialog.Field(112)->setText("jane");
        dialog.Field(113)->setText("news-secret");
        dialog.Field(102)->setText(QString::fromStdString(At(smtp)));
        dialog.Field(108)->setText(QString::fromStdString(At(pop)));
        dialog.Field(109)->setText("fred");
        dialog.Field(110)->setText("pop-secret");
    });
    for (ScriptedLineServer* server : {&news, &smtp, &pop}) {
        EXPECT_TRUE(server->Finished()) << server->Failure();
    }
    MessageIcon icon = MessageIcon::kNone;
    EXPECT_EQ(LastBox(&icon),
              "Test servers|News server 127.0.0.1 port " + std::to_string(news.Port()) +
                  ": OK, logged in as jane\nSMTP server 127.0.0.1 port " +
                  std::to_string(smtp.Port()) + ": OK\nPOP server 127.0.0.1 port " +
                  std::to_string(pop.Port()) + ": OK, logged in as fred");
    EXPECT_EQ(icon, MessageIcon::kInformation);
    // Cancel after Test: the settings, NEWS.PRM and the News window's kept server as before.
    EXPECT_EQ(settings.nntpHost, "old-news.example");
    EXPECT_EQ(settings.smtpHost, "old-mail.example");
    EXPECT_EQ(settings.popHost, "old-pop.example");
    EXPECT_TRUE(settings.nntpUser.empty());
    EXPECT_TRUE(settings.popPassword.empty());
    EXPECT_FALSE(std::filesystem::exists(settings.settingsPath));
    EXPECT_EQ(GetNewsEndpoint().resolvedName, "old-news.example");
    EXPECT_EQ(GetNewsEndpoint().server.port, 8119);
}

// Each case has one server in use and checks the exact line in the box. The texts cover a refused
// connection, an unknown host, a bad greeting and a refused login. A server that did answer must
// still be sent QUIT in the end.
TEST_F(SetupServerTest, TestSaysInWordsWhatWentWrongWithAServer) {
    using namespace fakes;
    struct Case {
        const char* name;
        int hostField;
        std::vector<Step> script;  // empty: no server listens
        std::string host;          // typed when no server listens
        std::vector<std::pair<int, const char*>> typed;
        std::string line;  // after "<what> 127.0.0.1 port <port>: " when a server listens
    };
    // Cases without a script count on nothing listening on port 1 and on names under .invalid
    // never resolving. "nowhere.invalid" is typed without a port, so the 110 in its line is the
    // default for POP. A "*" stands for a port not known until the server runs.
    const std::vector<Case> cases = {
        {"a refused news port", 101, {}, "127.0.0.1:1", {},
         "News server 127.0.0.1 port 1: connection refused"},
        {"an unknown news host", 101, {}, "nowhere.invalid:119", {},
         "News server nowhere.invalid port 119: unknown host"},
        {"a refused SMTP port", 102, {}, "127.0.0.1:1", {},
         "SMTP server 127.0.0.1 port 1: connection refused"},
        {"an unknown POP host", 108, {}, "nowhere.invalid", {},
         "POP server nowhere.invalid port 110: unknown host"},
        {"a news login refused",
         101,
         {Send("200 ready"), Expect("CAPABILITIES"), Send("101 list"), Send("READER"),
          Send("AUTHINFO USER"), Send("."), Expect("AUTHINFO USER jane"), Send("481 no"),
          Expect("QUIT"), Send("205 bye")},
         "",
         {{112, "jane"}, {113, "wrong"}},
         "News server 127.0.0.1 port *: login refused (News server authentication failed - "
         "check the user name and password)"},
        {"a news server that does not serve readers",
         101,
         {Send("502 no permission"), Expect("QUIT"), Send("205 bye")},
         "",
         {},
         "News server 127.0.0.1 port *: greeting 502 no permission"},
        {"a POP password refused",
         108,
         {Send("+OK ready"), Expect("USER fred"), Send("+OK"), Expect("PASS wrong"),
          Send("-ERR authentication failed"), Expect("QUIT"), Send("+OK bye")},
         "",
         {{109, "fred"}, {110, "wrong"}},
         "POP server 127.0.0.1 port *: login refused (-ERR authentication failed)"},
        {"an SMTP server that turns the client away",
         102,
         {Send("554 no service here"), Expect("QUIT"), Send("221 bye")},
         "",
         {},
         "SMTP server 127.0.0.1 port *: greeting 554 no service here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no boxes, so LastBox cannot report the result of the case before.
        dialogs->records.clear();
        std::unique_ptr<ScriptedLineServer> server;
        std::string host = c.host;
        std::string line = c.line;
        if (!c.script.empty()) {
            server = std::make_unique<ScriptedLineServer>(c.script);
            host = At(*server);
            // Only scripted cases get here, and each of their lines has a "*"; it is replaced by
            // the port of the server just started.
            line.replace(line.find('*'), 1, std::to_string(server->Port()));
        }
        TestWith([&](SetupDialog& dialog) {
            dialog.Field(c.hostField)->setText(QString::fromStdString(host));
            for (const auto& [id, text] : c.typed) dialog.Field(id)->setText(text);
        });
        if (server) {
            EXPECT_TRUE(server->Finished()) << server->Failure();
        }
        MessageIcon icon = MessageIcon::kNone;
        EXPECT_EQ(LastBox(&icon), "Test servers|" + line);
        EXPECT_EQ(icon, MessageIcon::kExclamation);
    }
    dialogs->records.clear();
    // With nothing typed all hosts stay cleared, so Test has no server to try and must say so
    // instead of reporting success.
    TestWith([](SetupDialog&) {});
    EXPECT_EQ(LastBox(), "Test servers|No server is set: type the host name of a server first.");
}

TEST_F(SetupServerTest, CancelInTheBusyDialogEndsATestThatWaitsForAGreeting) {
    using namespace fakes;
    ScriptedLineServer silent({Wait(600000)});
    // Cancel as soon as the busy dialog is up; the work notices it in its next wait.
    QTimer cancel;
    // The timer repeats because its first ticks may come before the busy dialog is up, when
    // Current() is null. The ticks arrive during the network wait because the pump handles events
    // there.
    QObject::connect(&cancel, &QTimer::timeout, [] {
        if (BusyDialog* busy = BusyDialog::Current()) {
            if (auto* button = busy->findChild<QPushButton*>("cancel")) button->click();
        }
    });
    cancel.start(5);
    TestWith([&](SetupDialog& dialog) {
        dialog.Field(101)->setText(QString::fromStdString(At(silent)));
    });
    cancel.stop();
    EXPECT_EQ(LastBox(), "Test servers|News server 127.0.0.1 port " +
                             std::to_string(silent.Port()) + ": cancelled");
}

// Here the function must not run at all. The counter stays outside it because checks within it
// would be skipped without notice.
TEST_F(SetupTest, ProtectedModeKeepsFileSetupShut) {
    GetSettings().protect = true;
    int opened = 0;
    RunSetup([&opened](SetupDialog& dialog) {
        ++opened;
        dialog.close();
    });
    EXPECT_EQ(opened, 0);
}

// Start-up in order: About box, Setup dialog, connection. Message boxes and modal dialogs reach
// the test by different hooks, so both write into one list to show their order. Setup is rejected,
// yet the connection follows with the host set before.
TEST_F(SetupTest, TheFirstStartShowsAboutThenSetupThenConnects) {
    using namespace fakes;
    ScriptedLineServer server({Send("200 news.example NNRP ready"), Expect("QUIT"), Send("205 bye")});
    GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
    GetSettings().protect = true;  // the first start opens Setup all the same
    std::vector<std::string> order;
    dialogs->onAsk = [&order](const ScriptedDialogs::Record& record) {
        order.push_back(record.caption);
    };
    SetModalDriverForTest([&order](QDialog& dialog) {
        order.push_back(dialog.windowTitle().toStdString());
        static_cast<QDialog&>(dialog).reject();
    });
    frame->SetupWindow();
    SetModalDriverForTest(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"Norvane", "Norvane Setup"}));
    EXPECT_EQ(frame->newsWindow->statusLine->text(), QStringLiteral("200 news.example NNRP ready"));
    EXPECT_TRUE(frame->NewsSubWindow()->isMaximized());
    // Sends the QUIT that the server's script still waits for; the status line then shows its
    // answer.
    frame->CanClose();
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(frame->newsWindow->statusLine->text(), QStringLiteral("205 bye"));
}

// ConnectAction gives 2 when it is not connected, and the reason appears in the box as well as on
// the status line. With no answer scripted the box is not taken as Retry, so one box for each case
// is all there may be.
TEST_F(SetupTest, AFailedConnectNamesHostPortAndReasonWithRetryAndSetup) {
    GetSettings().groupFileLoadPath = mailDir.Slash() + "NEWS.INI";  // not the first start
    struct Case {
        const char* name;
        std::string host;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"refused port", "127.0.0.1:1", "cannot connect to 127.0.0.1 port 1: connection refused"},
        {"refused by name", "localhost:1", "cannot connect to localhost port 1: connection refused"},
        {"unknown host", "nowhere.invalid:119",
         "cannot connect to nowhere.invalid port 119: unknown host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->records.clear();
        GetSettings().nntpHost = c.host;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(frame->newsWindow->ConnectAction(), 2);
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(Boxes(), (std::vector<std::string>{"News server|Unable to open NNTP: " + c.text}));
        EXPECT_EQ(dialogs->records[0].buttons, MessageButtons::kRetrySetupCancel);
        EXPECT_EQ(frame->newsWindow->statusLine->text().toStdString(), "Not connected - " + c.text);
    }
}

// With no news server named at all (Setup cancelled on a first start) nothing failed that a
// box could explain: the status line says how to name one, and no box waits to be dismissed.
TEST_F(SetupTest, NoServerNamedIsToldOnTheStatusLineWithoutABox) {
    GetSettings().groupFileLoadPath = mailDir.Slash() + "NEWS.INI";
    GetSettings().nntpHost.clear();
    dialogs->records.clear();
    EXPECT_EQ(frame->newsWindow->ConnectAction(), 2);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(frame->newsWindow->statusLine->text().toStdString(),
              "Not connected - no news server is set: File > Setup names one");
}

TEST_F(SetupTest, RetryAndSetupInTheBoxOfAFailedConnectConnectAgain) {
    GetSettings().groupFileLoadPath = mailDir.Slash() + "NEWS.INI";
    // Nothing listens on port 1, so the first try and the one after Retry are both refused, which
    // gives the two boxes counted at the end.
    GetSettings().nntpHost = "127.0.0.1:1";
    using namespace fakes;
    ScriptedLineServer server({Send("200 news.example NNRP ready")});
    // Retry first (still refused), then Setup..., where the user names the live server.
    dialogs->Push({kAnswerRetry, "", {}, 0});
    dialogs->Push({kAnswerSetup, "", {}, 0});
    int setups = 0;
    // Takes the place of the Setup dialog in this test: it names the live server and returns true,
    // upon which ConnectAction tries again and ends with 1. A second call would mean that the new
    // host was not used.
    frame->newsWindow->runSetup = [&] {
        ++setups;
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
        return true;
    };
    EXPECT_EQ(frame->newsWindow->ConnectAction(), 1);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(frame->newsWindow->statusLine->text(), QStringLiteral("200 news.example NNRP ready"));
}

// When the system gives no socket at all (here: no file descriptor may be opened while the
// driver starts), the user is told in words what is wrong and what to do, not in a box
// titled "Debug", and no connect is tried.
TEST_F(SetupTest, NoSocketFromTheSystemIsToldInWords) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
    // The sanitizers' own runtime needs descriptors while no file may be opened; the normal
    // build runs this.
    GTEST_SKIP() << "no descriptors for the sanitizer runtime";
#endif
    GetSettings().groupFileLoadPath = mailDir.Slash() + "NEWS.INI";  // not the first start
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    bool limited = false;
    // Called for each box. The About box, captioned "Norvane", lowers the limit; the next box
    // raises it again, so just the start of the driver between them runs without descriptors.
    dialogs->onAsk = [&](const ScriptedDialogs::Record& record) {
        if (!limited && record.caption == "Norvane") {
            // After the About box the frame starts the driver: from here no socket can be made.
            rlimit none = saved;
            // Only the soft limit goes to 0. The hard limit stays, so the process may raise it
            // again, and descriptors already open keep working.
            none.rlim_cur = 0;
            limited = setrlimit(RLIMIT_NOFILE, &none) == 0;
        } else if (limited) {
            setrlimit(RLIMIT_NOFILE, &saved);
            limited = false;
        }
    };
    frame->SetupWindow();
    // If no second box came, the limit is still down. It is put back here, before the checks,
    // because the rest of the test program needs to open files.
    if (limited) setrlimit(RLIMIT_NOFILE, &saved);
    dialogs->onAsk = nullptr;
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].rfind("Network|No TCP driver\n", 0), 0u) << boxes[1];
    EXPECT_NE(boxes[1].find("start Norvane again"), std::string::npos) << boxes[1];
    EXPECT_EQ(dialogs->records[1].icon, MessageIcon::kExclamation);
    EXPECT_EQ(frame->newsWindow->statusLine->text(), QStringLiteral("Not connected - no network"));
}

// Setup... in the box of a mail server that cannot be reached is the menu's Setup: it opens
// the Setup dialog, and does nothing while the settings are protected.
TEST_F(SetupTest, SetupFromAMailBoxIsTheMenusSetup) {
    // Both calls return false, the first because the dialog is rejected and the second because
    // none opens; the single title in the list tells the two apart.
    std::vector<std::string> opened;
    SetModalDriverForTest([&opened](QDialog& dialog) {
        opened.push_back(dialog.windowTitle().toStdString());
        dialog.reject();
    });
    EXPECT_FALSE(RunSetupRunner());
    GetSettings().protect = true;
    EXPECT_FALSE(RunSetupRunner());
    SetModalDriverForTest(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"Norvane Setup"});
}

// The News window is the active one while the Mail viewer is measured, so the new font must reach
// a window other than the one in front.
TEST_F(FrameTest, FontAppliesToBothViewers) {
    FontDescription big;
    // The default saved by the settings test is -12, so -30 is large enough to change the line
    // height with any system font.
    big.height = -30;
    dialogs->Push({kAnswerOk, "", big, 0});
    TextList lines;
    lines.Add("text");
    Mail().viewer->SetLines(&lines);
    const int before = Mail().viewer->UnitHeight();
    frame->HandleCommand(kCmdFont);
    EXPECT_GT(Mail().viewer->UnitHeight(), before);
    EXPECT_EQ(GetViewerFontState().fontDescription.height, -30);
    // The viewer holds a pointer to the local lines, so they are taken away before the list goes
    // out of scope; the frame outlives it until the tear-down.
    Mail().viewer->SetLines(nullptr);
}

// The frame as the user has it: on the screen and the active window.
class ActiveFrameTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        frame->activateWindow();
        // The tests of this fixture depend on real keyboard focus. A fatal failure in SetUp skips
        // the test body, so no keys are sent to a frame that never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        // Each dialog that opens is noted by title and rejected at once, so a key press returns to
        // the test and leaves a trace in opened.
        SetModalDriverForTest([this](QDialog& dialog) {
            opened.push_back(dialog.windowTitle().toStdString());
            dialog.reject();
        });
    }
    void TearDown() override {
        SetModalDriverForTest(nullptr);
        FrameTest::TearDown();
    }
    // The key as the user types it: to whatever has the keyboard focus.
    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Asked anew for each key, because a dialog or a change of mode may have moved the focus.
        // A fatal check here ends just this function; the test goes on and fails on the effect it
        // misses.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no widget has the keyboard focus";
        QTest::keyClick(focus, key, modifiers);
        Settle();
    }
    // A dialog comes and goes (the About box, a busy dialog after every scan or fetch):
    // afterwards the frame is the active window again with the focus where it was.
    void DialogComesAndGoes() {
        RunBusy("Loading article", [] { return 1; });
        Settle();
    }
    std::vector<std::string> opened;
};

TEST_F(ActiveFrameTest, CtrlAcceleratorsRunWithTheFocusInEitherListOfEitherWindow) {
    NewsWindow& news = *frame->newsWindow;
    news.groupPane->AddString("alt.test");
    struct Case {
        const char* name;
        bool mail;
        bool itemList;
        Qt::Key key;
        const char* dialog;
    };
    // Nothing is selected: Ctrl+R and Ctrl+F, which need an item, open nothing.
    const Case cases[] = {
        {"Ctrl+R, News groups", false, false, Qt::Key_R, nullptr},
        {"Ctrl+M, News groups", false, false, Qt::Key_M, "Mail Article"},
        {"Ctrl+P, News groups", false, false, Qt::Key_P, "Post Article"},
        {"Ctrl+F, News articles", false, true, Qt::Key_F, nullptr},
        {"Ctrl+P, News articles", false, true, Qt::Key_P, "Post Article"},
        {"Ctrl+R, News articles", false, true, Qt::Key_R, nullptr},
        {"Ctrl+M, News articles", false, true, Qt::Key_M, "Mail Article"},
        {"Ctrl+M, Mail folders", true, false, Qt::Key_M, "Mail Article"},
        {"Ctrl+R, Mail items", true, true, Qt::Key_R, nullptr},
        {"Ctrl+M, Mail items", true, true, Qt::Key_M, "Mail Article"},
    };
    // Each case puts the focus into one list, lets a busy dialog pass and then types the key. The
    // cases share one frame, and Mail is activated but News never again, so the News cases have to
    // come first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mail) ActivateMail();
        ListWindow& window = c.mail ? Mail() : static_cast<ListWindow&>(news);
        if (window.viewMode) window.SetViewMode(false);
        PaneListBox* list = c.itemList ? window.itemPane : window.groupPane;
        list->setFocus();
        DialogComesAndGoes();
        ASSERT_TRUE(frame->isActiveWindow());
        // The focus must have come back to the very list that had it before the dialog; otherwise
        // the key would prove nothing about this list.
        ASSERT_EQ(QApplication::focusWidget(), list);
        // Emptied just before the key, so the comparison sees only what this key opened.
        opened.clear();
        Type(c.key, Qt::ControlModifier);
        EXPECT_EQ(opened,
                  c.dialog ? std::vector<std::string>{c.dialog} : std::vector<std::string>{});
    }
}

TEST_F(ActiveFrameTest, FunctionKeysAndCtrlKeysGoToTheFocusedWindowAfterEveryDialog) {
    NewsWindow& news = *frame->newsWindow;
    news.itemPane->setFocus();
    Settle();
    Type(Qt::Key_F9);  // View/list
    EXPECT_TRUE(news.viewMode);
    DialogComesAndGoes();
    Type(Qt::Key_F9);
    EXPECT_FALSE(news.viewMode);
    DialogComesAndGoes();
    // The Post and Mail dialogs are dialogs that come and go (Ctrl+R, with no article
    // selected, is grayed).
    Type(Qt::Key_P, Qt::ControlModifier);
    Type(Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(opened, (std::vector<std::string>{"Post Article", "Mail Article"}));
}

TEST_F(ActiveFrameTest, AKeyThatReachesTheFramesListWhileItIsInactiveStillActs) {
    // Without a window manager the frame may stay inactive, yet the keys land in its
    // focused list (the X server sends them to the window under the pointer).
    NewsWindow& news = *frame->newsWindow;
    news.itemPane->setFocus();
    Settle();
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(frame->isActiveWindow());
    // Sent straight to the pane and not by Type, which asks for the focus widget and would find
    // one of the active window, if any.
    QTest::keyClick(news.itemPane, Qt::Key_F9);
    EXPECT_TRUE(news.viewMode);
    QTest::keyClick(news.viewer, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(opened, std::vector<std::string>{"Mail Article"});
}

TEST_F(ActiveFrameTest, OnlyTheExactKeyOfAnAcceleratorActs) {
    NewsWindow& news = *frame->newsWindow;
    news.itemPane->setFocus();
    Settle();
    // Near misses of real accelerators: a modifier too many, the wrong one, or none. Shift+F9 is
    // the one that tells most, since plain F9 would change the view mode whatever is selected.
    Type(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    Type(Qt::Key_R, Qt::AltModifier);
    Type(Qt::Key_R);
    Type(Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(news.viewMode);
    // The help window is a window of its own: the frame's keys are not translated there.
    ShowHelp(frame.get(), "");
    QWidget* help = nullptr;
    // ShowHelp gives no window back, so the window is searched by title among the visible
    // top-level ones.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == QStringLiteral("Norvane Help")) help = top;
    }
    ASSERT_NE(help, nullptr);
    QTest::keyClick(help, Qt::Key_F9);
    EXPECT_FALSE(news.viewMode);
    // Help has a window of its own, so it is closed here and does not stay open into the next
    // test.
    CloseHelp();
}

// The viewer has the focus and the article list does not, so the key must be handled for the whole
// News window and not by the list alone. The filter field has to be shown and take the focus.
TEST_F(ActiveFrameTest, CtrlShiftFReachesTheListFilterFromTheViewer) {
    NewsWindow& news = *frame->newsWindow;
    news.itemPane->setFocus();
    Settle();
    Type(Qt::Key_F9);
    ASSERT_TRUE(news.viewMode);
    news.viewer->setFocus();
    Settle();
    ASSERT_TRUE(news.viewer->hasFocus());
    Type(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(news.filterEdit->isVisible());
    EXPECT_TRUE(news.filterEdit->hasFocus());
    // Ctrl+F without Shift stays Follow.
    EXPECT_TRUE(opened.empty());
}

TEST_F(FrameTest, TheProgramAndItsWindowsCarryTheProgramsIcon) {
    // ReaderApplication makes a frame of its own, so the fixture's frame is destroyed first and
    // does not exist beside it.
    frame.reset();
    auto application = std::make_unique<ReaderApplication>("Norvane");
    FrameWindow& shown = *application->Frame();
    // Both the application's icon and the frame's are checked, because other windows take the
    // application's by default. The small and the large size must be in the icon itself and not be
    // scaled up.
    for (const QIcon& icon : {QApplication::windowIcon(), shown.windowIcon()}) {
        ASSERT_FALSE(icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(48, 48)));
        EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    }
    // The working windows' title bars show it too, not the toolkit's own logo.
    EXPECT_EQ(shown.NewsSubWindow()->windowIcon().cacheKey(), shown.windowIcon().cacheKey());
    application.reset();
    // The window icon belongs to the whole application and outlasts the object destroyed above, so
    // it is cleared for the tests that follow.
    QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace norvane::windows_test
