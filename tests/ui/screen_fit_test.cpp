// The frame on a laptop screen and on a 4K screen at scale 2: the first frame, every working
// window tiled or cascaded, each of their buttons and the dialogs lie inside the screen's
// free area, and the News and Mail windows come back where they were at the next start.
// Run as "ui_screen_fit_test WIDTHxHEIGHT@SCALE"; without one, a 1366x768 laptop.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "fakes/line_server.h"
#include "net/certificate_trust.h"
#include "news/news_session.h"
#include "ui/busy_dialog.h"
#include "ui/connect_failure_box.h"
#include "ui/frame_window.h"
#include "ui/help_browser.h"
#include "ui/help_window.h"
#include "ui/list_window.h"
#include "ui/mail_dialog.h"
#include "ui/news_window.h"
#include "ui/platform/commands.h"
#include "ui/post_dialog.h"
#include "ui/subscribe_dialog.h"
#include "windows_support.h"

namespace norvane::windows_test {
namespace {

// "what at x,y wxh" for a failure message.
std::string Where(const std::string& what, const QRect& r) {
    // Where("frame", r) with r at 10,20 and sized 800 by 600 gives "frame at 10,20 800x600".
    return what + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// The widget's own area in screen coordinates, without any title bar or border drawn by the window
// system. Rectangles of widgets with different parents can be compared only after this mapping;
// for a top-level window with its border the checks use frameGeometry() instead.
QRect Global(const QWidget& widget) {
    return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
}

class ScreenFitTest : public WindowsTest {
protected:
    void TearDown() override {
        // The frame goes before the base class tears down its part. This also covers a test that
        // stopped at a failed ASSERT and never came to CloseFrame; after CloseFrame the pointer is
        // already null and the reset does nothing.
        frame.reset();
        WindowsTest::TearDown();
    }
    QRect Area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // The program's own start, with a news server that greets and says goodbye; the setup
    // is done (a POP host is set), so no Setup dialog comes up.
    void StartFrame() {
        // The script runs in order: greeting, then a wait for QUIT, then the answer. The server
        // has to exist before the settings are filled in, because its port is known only then, and
        // the settings have to be filled in before the frame is built and connects.
        server = std::make_unique<fakes::ScriptedLineServer>(
            std::vector<fakes::Step>{fakes::Send("200 news.example NNRP ready"),
                                     fakes::Expect("QUIT"), fakes::Send("205 bye")});
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server->Port());
        GetSettings().popHost = "pop.example";
        frame = std::make_unique<FrameWindow>();
        frame->SetupWindow();
        Settle();
    }
    void CloseFrame() {
        // The server's script ends with the QUIT exchange, so it can be finished only after the
        // frame has been asked to close. The check stands before the frame is destroyed, so the
        // goodbye must come from closing and not from the destructor.
        frame->CanClose();
        EXPECT_TRUE(server->Finished()) << server->Failure();
        frame.reset();
    }
    // A frame without SetupWindow: no server is started and no connection is needed. The News
    // window is maximised and made active by hand, and Settle lets the layout finish before
    // anything is measured.
    void MakeFrame() {
        frame = std::make_unique<FrameWindow>();
        frame->show();
        frame->NewsSubWindow()->showMaximized();
        frame->MdiArea()->setActiveSubWindow(frame->NewsSubWindow());
        Settle();
    }
    // Every button of both working windows is shown, whole, inside its window and inside
    // the free area, and none covers another.
    void ExpectEveryButtonInside(const std::string& arrangement) {
        // A failed ASSERT here leaves only this helper; the calling test goes on with its next
        // arrangement.
        ASSERT_TRUE(Area().contains(frame->frameGeometry()))
            << arrangement << ": " << Where("frame", frame->frameGeometry());
        // The viewport is the part of the MDI area in which the working windows are drawn. A
        // window pushed partly beyond it would be cut off even when it still lies within the
        // screen, so it is checked against this smaller rectangle.
        const QRect visibleArea = Global(*frame->MdiArea()->viewport());
        for (QMdiSubWindow* sub : {frame->NewsSubWindow(), frame->MailSubWindow()}) {
            // A maximised window covers the others.
            QMdiSubWindow* active = frame->MdiArea()->activeSubWindow();
            // With News maximised only News is checked; tiled or cascaded, no window is maximised
            // and both go through the checks.
            if (active != nullptr && active->isMaximized() && sub != active) continue;
            auto* window = dynamic_cast<ListWindow*>(sub->widget());
            ASSERT_NE(window, nullptr);
            const std::string name = sub->windowTitle().toStdString();
            EXPECT_TRUE(visibleArea.contains(Global(*sub)))
                << arrangement << ": " << Where(name, Global(*sub));
            const QRect inside = Global(*window);
            std::vector<QRect> seen;
            for (const QPushButton* button : window->buttons) {
                const std::string label = name + " " + button->text().toStdString();
                const QRect at = Global(*button);
                EXPECT_TRUE(button->isVisible()) << arrangement << ": " << label;
                EXPECT_GT(at.width(), 0) << arrangement << ": " << label;
                EXPECT_TRUE(inside.contains(at)) << arrangement << ": " << Where(label, at)
                                                 << " outside " << Where(name, inside);
                EXPECT_TRUE(Area().contains(at)) << arrangement << ": " << Where(label, at);
                for (const QRect& other : seen) {
                    // Each button is compared with those before it, which covers every pair once.
                    // Buttons that merely touch pass: one at x 0 with width 10 takes pixels 0 to
                    // 9, so a neighbour starting at x 10 does not intersect it.
                    EXPECT_FALSE(other.intersects(at)) << arrangement << ": " << Where(label, at);
                }
                seen.push_back(at);
            }
        }
    }

    std::unique_ptr<FrameWindow> frame;
    std::unique_ptr<fakes::ScriptedLineServer> server;
};

TEST_F(ScreenFitTest, TheFirstFrameTiledOrCascadedKeepsEveryButtonOnTheScreen) {
    StartFrame();
    const QRect area = Area();
    EXPECT_TRUE(area.contains(frame->frameGeometry())) << Where("frame", frame->frameGeometry());
    // On the default 1366 pixel wide screen, if all of it is free, the frame must be at least 683
    // wide. Lying inside the screen alone would also be true of a tiny frame.
    EXPECT_GE(frame->width(), area.width() / 2) << "sized to the screen, not to a fixed size";
    ExpectEveryButtonInside("maximised");
    frame->HandleCommand(kCmdTile);
    Settle();
    ExpectEveryButtonInside("tiled");
    frame->HandleCommand(kCmdCascade);
    Settle();
    ExpectEveryButtonInside("cascaded");
    for (QMdiSubWindow* sub : {frame->NewsSubWindow(), frame->MailSubWindow()}) {
        // Buttons that all fit could still leave a window squeezed flat, so the height has a lower
        // bound too: in an MDI area 600 high, each window's content needs at least 200.
        EXPECT_GE(sub->widget()->height(), frame->MdiArea()->height() / 3)
            << "cascaded, " << sub->windowTitle().toStdString() << " has room for its lists";
    }
    frame->MdiArea()->setActiveSubWindow(frame->NewsSubWindow());
    frame->NewsSubWindow()->showNormal();
    frame->MailSubWindow()->showNormal();
    CloseFrame();
}

TEST_F(ScreenFitTest, ASavedPlaceOffTheScreenAndEveryDialogOpenInsideIt) {
    const QRect area = Area();
    struct Case {
        const char* name;
        std::string winSize;
    };
    for (const Case& c : {Case{"saved on a larger screen", "win-size = 2000 1500 5000 4000 0"},
                          Case{"left and above the screen", "win-size = -900 -700 800 600 0"}}) {
        // The previous frame is gone before the new line is applied, so the place under test is
        // the one the next frame is built with. The frame of the last case stays open and is the
        // one that opens Setup below.
        frame.reset();
        ApplySettingLine(c.winSize);
        MakeFrame();
        EXPECT_TRUE(area.contains(frame->frameGeometry()))
            << c.name << ": " << Where("frame", frame->frameGeometry());
    }

    QRect setupAt;
    std::vector<std::string> outOfReach;
    int reached = 0;
    // The driver runs while HandleCommand is still inside the dialog, and that call returns once
    // the dialog is rejected. Results are therefore gathered in the locals above and judged
    // afterwards; setupAt stays empty if no dialog came up, which the ASSERT below catches.
    SetModalDriverForTest([&](QDialog& dialog) {
        setupAt = dialog.frameGeometry();
        // Tab through every control: the one with the focus is always shown whole inside
        // the dialog, scrolled to where the dialog is smaller than its page.
        const QRect inside = Global(dialog);
        dialog.activateWindow();
        // The round starts at the first line edit found, so the dialog must have at least one.
        // Coming back to this same widget is what ends the loop.
        QWidget* first = dialog.findChildren<QLineEdit*>().front();
        first->setFocus();
        // The limit of 40 keeps a Tab order that never returns to the start from looping for ever.
        // The count goes up once per stop, so a full round over 25 controls gives 25.
        for (int step = 0; step < 40; ++step) {
            QWidget* focus = dialog.focusWidget();
            if (focus == nullptr) break;
            ++reached;
            if (!inside.contains(Global(*focus))) {
                outOfReach.push_back(Where(focus->objectName().toStdString() + " " +
                                               focus->metaObject()->className(),
                                           Global(*focus)));
            }
            QTest::keyClick(focus, Qt::Key_Tab);
            Settle();
            if (dialog.focusWidget() == first) break;
        }
        dialog.reject();
    });
    frame->HandleCommand(kCmdSetup);
    // The driver holds references to this test's locals, so it must not stay installed after they
    // are gone.
    SetModalDriverForTest(nullptr);
    ASSERT_FALSE(setupAt.isEmpty());
    EXPECT_TRUE(area.contains(setupAt)) << Where("Setup", setupAt);
    EXPECT_GE(reached, 20) << "every field, choice and button of Setup takes the focus";
    for (const std::string& control : outOfReach) ADD_FAILURE() << "out of sight: " << control;
}

// Every control a user reaches by Tab in window: the buttons, fields, lists and choices
// that take the focus from the keyboard.
std::vector<QWidget*> TabControls(QWidget& window) {
    std::vector<QWidget*> controls;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the child would show if the window did, so controls on a hidden
        // page are left out. Tab passes over disabled ones as well; listing either kind would
        // report it as unreachable.
        if (!child->isVisibleTo(&window) || !child->isEnabled()) continue;
        // StrongFocus contains the TabFocus bit (11 & 1 is 1) and is kept, while ClickFocus does
        // not (2 & 1 is 0) and is skipped. A widget with a focus proxy hands the focus on and
        // never holds it itself, so waiting for it would give a false report.
        if ((child->focusPolicy() & Qt::TabFocus) == 0 || child->focusProxy() != nullptr) {
            continue;
        }
        controls.push_back(child);
    }
    return controls;
}

// Names a control for a failure message: a button by class and caption, as in QPushButton "Close",
// anything else by class and object name if it has one.
std::string ControlName(const QWidget& control) {
    std::string name = control.metaObject()->className();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        name += " \"" + button->text().toStdString() + "\"";
    } else if (!control.objectName().isEmpty()) {
        name += " " + control.objectName().toStdString();
    }
    return name;
}

// What a user sees of window at the screen it opened on: the window lies inside the free
// area, and Tab brings every control (the buttons that end it among them) to the focus,
// shown whole inside the window, scrolled there where the window is smaller than its page.
std::vector<std::string> OutOfReach(QWidget& window, const QRect& area) {
    // Faults are returned as text and not reported here, so the caller can put the font size and
    // the name of the window in front of each.
    std::vector<std::string> faults;
    if (!area.contains(window.frameGeometry())) {
        faults.push_back(Where("the window", window.frameGeometry()));
    }
    const std::vector<QWidget*> controls = TabControls(window);
    if (controls.empty()) faults.push_back("no control takes the focus");
    std::vector<QWidget*> reached;
    window.activateWindow();
    controls.front()->setFocus(Qt::TabFocusReason);
    Settle();
    // A page with links takes Tab from link to link before it lets the focus go on.
    for (int step = 0; step < 400 && reached.size() < controls.size(); ++step) {
        QWidget* focus = QApplication::focusWidget();
        // The application-wide focus is asked for, so a Tab that leads into another window, or
        // leaves nothing focused, ends the walk. Whatever was not reached by then is reported
        // below.
        if (focus == nullptr || focus->window() != &window) break;
        // A control can come up on several steps, for instance a page holding many links. It is
        // recorded and measured on the first one only, so one misplaced control gives one fault.
        if (std::find(reached.begin(), reached.end(), focus) == reached.end()) {
            reached.push_back(focus);
            if (!Global(window).contains(Global(*focus))) {
                faults.push_back(Where(ControlName(*focus), Global(*focus)) + " outside " +
                                 Where("the window", Global(window)));
            }
        }
        QTest::keyClick(focus, Qt::Key_Tab);
        Settle();
    }
    for (QWidget* control : controls) {
        if (std::find(reached.begin(), reached.end(), control) == reached.end()) {
            faults.push_back(ControlName(*control) + " never takes the focus by Tab");
        }
    }
    return faults;
}

TEST_F(ScreenFitTest, EveryDialogOpensInsideTheScreenWithEachControlReachable) {
    MakeFrame();
    ResetUserDialogs();  // the program's own boxes and choosers, as a user meets them
    NewsWindow& news = *frame->newsWindow;
    const QRect area = Area();
    std::vector<std::string> folders;
    for (int i = 0; i < 40; ++i) folders.push_back("Folder " + std::to_string(i));

    // Checks the modal window that is open once the loop runs, then ends it.
    std::vector<std::string> faults;
    bool opened = false;
    // Must be called before the call that opens the window, since that call blocks. The zero timer
    // fires when the window's own event loop starts, checks it and rejects it, which lets the
    // blocked call return. If no modal window is up, opened stays false and the case fails.
    auto checkModal = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if (window == nullptr) return;
            opened = true;
            faults = OutOfReach(*window, area);
            if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->done(QDialog::Rejected);
        });
    };
    struct Case {
        const char* name;
        std::function<void()> open;  // opens the window and checks it
    };
    const std::vector<Case> cases = {
        {"Subscribe",
         [&] {
             SubscribeDialog dialog(frame.get(), news);
             checkModal();
             ExecModal(dialog);
         }},
        {"Post",
         [&] {
             PostDialog dialog(frame.get(), "Post_dlg", PostMode::kNewArticle, *news.newsSession);
             checkModal();
             dialog.Execute();
         }},
        {"Mail",
         [&] {
             MailDialog dialog(frame.get(), "Mail_dlg", MailMode::kMail, nullptr);
             checkModal();
             dialog.Execute();
         }},
        {"busy, with Cancel",
         [&] {
             // The check is itself the work being waited for, so it runs while the busy window is
             // up and needs no timer. Returning from it ends the wait.
             RunBusyAbortable("Merging newsgroups", [&] {
                 if (BusyDialog* busy = BusyDialog::Current()) {
                     opened = true;
                     faults = OutOfReach(*busy, area);
                 }
                 return 1;
             });
         }},
        {"Font",
         [&] {
             FontRequest request;
             request.owner = frame.get();
             request.font.height = -12;
             request.font.faceName = "Sans Serif";
             checkModal();
             GetUserDialogs().ChooseFont(request);
         }},
        {"certificate question",
         [&] {
             CertificateQuestion question;
             question.host = "news.example.com";
             question.port = 563;
             question.reason = "the certificate is signed by an unknown authority";
             // Builds one long string: 32 pairs joined by 31 colons, 95 characters in all, to see
             // whether the question still fits the screen with it.
             for (int i = 0; i < 32; ++i) question.fingerprint += (i ? ":A7" : "A7");
             checkModal();
             AskTrustCertificate(question);
         }},
        {"connection failure",
         [&] {
             ConnectFailure failure;
             failure.error = ConnectError::Refused;
             failure.host = "pop.example.com";
             failure.port = 110;
             checkModal();
             AskRetryAfterConnectFailure(frame.get(), "Unable to fetch mail", failure,
                                         "Fetch Mail");
         }},
        {"Move to Folder",
         [&] {
             ChoiceRequest request;
             request.owner = frame.get();
             request.caption = "Move to Folder";
             request.prompt = "Folder";
             request.choices = folders;
             checkModal();
             GetUserDialogs().Choose(request);
         }},
        {"folder name",
         [&] {
             InputRequest request;
             request.owner = frame.get();
             request.caption = "Insert Folder";
             request.prompt = "Folder name";
             request.maxLength = 80;
             checkModal();
             GetUserDialogs().Input(request);
         }},
        {"Help",
         [&] {
             // Help is not modal: ShowHelp returns at once, so the window is checked directly. It
             // is closed and the events are settled so that it is not still open when the next
             // case starts.
             ShowHelp(frame.get(), "");
             Settle();
             if (HelpWindow* help = HelpWindow::Current()) {
                 opened = true;
                 faults = OutOfReach(*help, area);
                 help->close();
                 Settle();
             }
         }},
    };
    // The test platform's small font, and the 11 points a desktop commonly sets.
    const QFont before = QApplication::font();
    QFont desktop = before;
    desktop.setPointSize(11);
    // Each case builds its window inside open, after the font is set, so all ten are laid out
    // afresh at both sizes.
    for (const QFont& font : {before, desktop}) {
        QApplication::setFont(font);
        const std::string size = std::to_string(font.pointSize()) + " pt: ";
        for (const Case& c : cases) {
            // Cleared for each case; otherwise a window that failed to open would pass on the
            // result of the one before it.
            faults.clear();
            opened = false;
            c.open();
            EXPECT_TRUE(opened) << size << c.name;
            for (const std::string& fault : faults) {
                ADD_FAILURE() << size << c.name << ": " << fault;
            }
        }
    }
    // The application object is shared by all tests of this program, so the larger font would
    // otherwise carry over into the next one.
    QApplication::setFont(before);
}

TEST_F(ScreenFitTest, TheNewsAndMailPlacesReturnAtTheNextStart) {
    struct Case {
        const char* name;
        int command;  // the arrangement the user chose, 0 for News maximised
        bool mailMaximised;
    };
    for (const Case& c : {Case{"tiled", kCmdTile, false}, Case{"cascaded", kCmdCascade, false},
                          Case{"News maximised", 0, false}, Case{"Mail maximised", 0, true}}) {
        Fresh();
        dialogs = &UseScriptedDialogs();
        GetSettings().settingsPath = mailDir.Slash() + "NEWS.PRM";
        GetSettings().groupFileSavePath = mailDir.Slash() + "NEWS.INI";
        GetSettings().mailDir = mailDir.Slash();
        // All four cases use the same path. Removing the file makes sure that what is read back
        // below was saved by this case and not by the one before.
        std::remove(GetSettings().settingsPath.c_str());
        MakeFrame();
        if (c.command != 0) frame->HandleCommand(c.command);
        if (c.mailMaximised) {
            frame->MailSubWindow()->showMaximized();
            frame->MdiArea()->setActiveSubWindow(frame->MailSubWindow());
        }
        Settle();
        // What the frame really did is measured and later compared with the second start, so the
        // test does not depend on how tiling or cascading divides the space. These rectangles are
        // relative to the MDI area, not to the screen.
        const QRect news = frame->NewsSubWindow()->geometry();
        const QRect mail = frame->MailSubWindow()->geometry();
        const bool newsMaximised = frame->NewsSubWindow()->isMaximized();
        const bool mailMaximised = frame->MailSubWindow()->isMaximized();
        EXPECT_EQ(mailMaximised, c.mailMaximised) << c.name;
        frame->SaveSettings();
        frame.reset();

        // The next start reads NEWS.PRM afresh.
        Fresh();
        dialogs = &UseScriptedDialogs();
        GetSettings().mailDir = mailDir.Slash();
        GetSettings().settingsPath = mailDir.Slash() + "NEWS.PRM";
        // The file is read before the frame is built, so that the frame can take its places from
        // it. StartFrame comes after, because it sets the news and POP hosts and a later read
        // could replace them.
        ASSERT_TRUE(ReadSettingsFile(GetSettings().settingsPath, false)) << c.name;
        StartFrame();
        EXPECT_EQ(frame->NewsSubWindow()->isMaximized(), newsMaximised) << c.name;
        // With either window maximised, only the maximised states are compared; the exact
        // rectangles count when both windows are in their normal state.
        if (!newsMaximised && !mailMaximised) {
            EXPECT_EQ(frame->NewsSubWindow()->geometry(), news) << c.name;
            EXPECT_EQ(frame->MailSubWindow()->geometry(), mail) << c.name;
        }
        EXPECT_EQ(frame->MailSubWindow()->isMaximized(), mailMaximised) << c.name;
        CloseFrame();
    }
}

}  // namespace
}  // namespace norvane::windows_test

// The screen is the offscreen platform's, described in a file Qt reads at start.
int main(int argc, char** argv) {
    // sscanf leaves alone what it cannot match: "1920x1080" keeps scale 1, and an argument that
    // does not start with a number keeps the whole 1366x768 default.
    int width = 1366, height = 768, scale = 1;
    if (argc > 1) std::sscanf(argv[1], "%dx%d@%d", &width, &height, &scale);
    // A writable array, because mkstemp puts the real file name in place of the X characters. The
    // same array then serves for the platform setting and for removing the file.
    char name[] = "/tmp/norvane-screen-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return 2;
    const std::string config =
        "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": " +
        std::to_string(width) + ", \"height\": " + std::to_string(height) +
        ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
    if (::write(fd, config.data(), config.size()) != static_cast<ssize_t>(config.size())) return 2;
    ::close(fd);
    // Both variables must be set before QApplication is constructed, which is when Qt picks its
    // platform and scale. The final 1 replaces a value already in the environment, so the tests do
    // not open on a real display.
    setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + name).c_str(), 1);
    // The configured size is in device pixels and the scale divides it: 3840x2160@2 gives the
    // program a screen of 1920x1080 units, and the tests measure in those units.
    if (scale != 1) setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    int result;
    {
        // The inner block destroys the application before its screen file is removed; the result
        // is declared outside so that it outlives the block.
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    ::unlink(name);
    return result;
}
