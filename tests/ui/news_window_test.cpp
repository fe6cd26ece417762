// The News window over a session read from NEWS.INI (no server): article lines and their
// formats, Toggle and Skip, Unsubscribe, Zap, the View flags, and the Subscribe dialog.
#include "ui/news_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include "core/text.h"
#include "fakes/line_server.h"
#include "net/clock.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "ui/list_window.h"
#include "ui/news_settings.h"
#include "ui/subscribe_dialog.h"
#include "windows_support.h"

namespace norvane::windows_test {
namespace {

class NewsWindowTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        menu = new CommandMenu(*main.menuBar(), NewsMenu());
        Settings& settings = GetSettings();
        settings.groupFileLoadPath = mailDir.Slash() + "NEWS.INI";
        PutFile(settings.groupFileLoadPath,
                "alt.test Y 0\r\ncomp.lang.c N 40\r\nCOMP.LANG.PASCAL N 0 1-3\r\n"
                "comp.os Y 12 1-12\r\nrec.arts Y 5\r\n");
        window = new NewsWindow(nullptr, menu);
        main.setCentralWidget(window);
        main.resize(700, 500);
        main.show();
        window->SetupWindow();
        Settle();
    }
    NewsSession& Session() { return *window->newsSession; }
    // Opens comp.os with articles 1..count as if a scan had listed them.
    void OpenGroupWithArticles(int count) {
        window->groupPane->SetSelIndex(window->groupPane->FindExact("comp.os"));
        window->GroupSelected();
        for (int n = 1; n <= count; ++n) {
            auto info = std::make_unique<ArticleInfo>();
            info->number = n;
            info->SetSubject("Subject " + std::to_string(n));
            info->SetFrom("Writer " + std::to_string(n));
            info->SetLines(std::to_string(10 * n));
            info->SetDate("Mon, 01 Jan 2024");
            Session().articles.Insert(std::move(info));
        }
        window->LoadItems(false);
    }
    std::vector<std::string> GroupLines() const { return window->groupPane->Strings(); }

    QMainWindow main;
    CommandMenu* menu = nullptr;
    NewsWindow* window = nullptr;
};

TEST_F(NewsWindowTest, SetUpListsTheSubscribedGroupsAndInstallsTheHooks) {
    EXPECT_EQ(GroupLines(), (std::vector<std::string>{"alt.test", "comp.os", "rec.arts"}));
    EXPECT_EQ(window->itemPane->TabStopPixels().size(), 2u);
    BroadcastStatus("Scanning 10");  // the status hook is now the relay (no frame here)
    SetCancelHook(nullptr);
    EXPECT_FALSE(CancelHook());
    for (int id : {105, 304, 305, 512}) {
        EXPECT_NE(std::find(window->disabledCommands.begin(), window->disabledCommands.end(), id),
                  window->disabledCommands.end());
    }
    std::vector<std::string> captions;
    for (QPushButton* button : window->buttons) captions.push_back(button->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"<<", ">>", "View/list", "Format", "Skip all",
                                                  "Post", "Follow", "Reply"}));
    // Each terse caption has a tip that says what it does.
    for (QPushButton* button : window->buttons) {
        EXPECT_FALSE(button->toolTip().isEmpty()) << button->text().toStdString();
    }
    EXPECT_TRUE(window->buttons[2]->toolTip().contains(QStringLiteral("F9")));
}

TEST_F(NewsWindowTest, TheAccountComesFromTheHostSecurityAndLoginSettings) {
    // The settings of before security and logins give the host text as it was (a text
    // without a port keeps the last connect's port) and no login.
    const std::string netrc = mailDir.Slash() + "netrc";
    PutFile(netrc, "machine netrc.example.test login nina password n1na\n");
    SetProcessArguments({}, {"NETRC=" + netrc});
    struct Case {
        const char* host;
        const char* security;
        const char* user;
        const char* password;  // in plain text; the settings hold it scrambled
        std::string accountHost;
        NewsSecurity accountSecurity;
        const char* accountUser;
        const char* accountPassword;
    };
    const Case cases[] = {
        {"news.example.test", "", "", "", "news.example.test", NewsSecurity::None, "", ""},
        {"news.example.test:1190", "", "", "", "news.example.test:1190", NewsSecurity::None, "",
         ""},
        {"news.example.test:563", "", "", "", "news.example.test:563", NewsSecurity::Tls, "", ""},
        {"news.example.test", "none", "", "", "news.example.test", NewsSecurity::None, "", ""},
        {"news.example.test", "tls", "fred", "päss", "news.example.test:563", NewsSecurity::Tls,
         "fred", "päss"},
        {"news.example.test", "starttls", "fred", "pw", "news.example.test:119",
         NewsSecurity::StartTls, "fred", "pw"},
        {"news.example.test:8119", "tls", "", "", "news.example.test:8119", NewsSecurity::Tls, "",
         ""},
        {"netrc.example.test", "starttls", "", "", "netrc.example.test:119", NewsSecurity::StartTls,
         "nina", "n1na"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.security);
        Settings& settings = GetSettings();
        settings.nntpHost = c.host;
        settings.nntpSecurity = c.security;
        settings.nntpUser = c.user;
        settings.nntpPassword = ScramblePassword(c.password);
        const NewsAccount account = NewsAccountFromSettings();
        EXPECT_EQ(account.host, c.accountHost);
        EXPECT_EQ(account.security, c.accountSecurity);
        EXPECT_EQ(account.user, c.accountUser);
        EXPECT_EQ(account.password, c.accountPassword);
    }
    SetProcessArguments({}, {});
}

TEST_F(NewsWindowTest, FirstArticleIsSelectedWithItsStatusAndPosition) {
    OpenGroupWithArticles(3);
    EXPECT_EQ(window->itemPane->GetSelIndex(), 0);
    EXPECT_EQ(window->statusLine->text(),
              QStringLiteral("  Subject 1, by Writer 1,  Mon, 01 Jan 2024"));
    EXPECT_EQ(window->positionLine->text(), QStringLiteral("1 of 3"));
    EXPECT_EQ(Session().currentArticleIndex, 0);
}

TEST_F(NewsWindowTest, FormatStepsFourToOneAndRebuildsWithoutAScan) {
    OpenGroupWithArticles(2);
    EXPECT_EQ(window->itemPane->GetString(0), "Writer 1\t10\t Subject 1");
    window->HandleNotification(kFormatButtonId, 0);
    EXPECT_EQ(GetSettings().titleFormat, 1);
    EXPECT_EQ(window->itemPane->GetString(0), "1 Subject 1");
    for (int expected : {2, 3, 4, 1}) {
        window->HandleCommand(kKeyF10);
        EXPECT_EQ(GetSettings().titleFormat, expected);
    }
    EXPECT_EQ(window->itemPane->Count(), 2);
}

TEST_F(NewsWindowTest, ToggleAndSkipMarkAndMoveOn) {
    OpenGroupWithArticles(3);
    window->HandleCommand(kCmdToggle);  // article 1 read, on to article 2
    EXPECT_TRUE(IsArticleRead(Session(), 0));
    EXPECT_EQ(window->itemPane->GetString(0), "Writer 1\t10\t*Subject 1");
    EXPECT_EQ(window->itemPane->GetSelIndex(), 1);
    window->HandleCommand(kKeyCtrlS);  // Skip: article 2 read, on to 3
    EXPECT_TRUE(IsArticleRead(Session(), 1));
    EXPECT_EQ(window->itemPane->GetSelIndex(), 2);
    window->viewMode = true;  // as if article 3 were shown
    window->HandleCommand(kKeyF6);  // Skip on the last article: only the mark
    EXPECT_TRUE(IsArticleRead(Session(), 2));
    EXPECT_EQ(window->itemPane->GetSelIndex(), 2);
    EXPECT_TRUE(window->viewMode);  // Skip stays in view mode
    window->HandleCommand(kKeyF5);  // Toggle returns to the lists and makes it unread again
    EXPECT_FALSE(window->viewMode);
    EXPECT_FALSE(IsArticleRead(Session(), 2));
    EXPECT_EQ(window->itemPane->GetString(2), "Writer 3\t30\t Subject 3");
    EXPECT_TRUE(Session().modified);
}

TEST_F(NewsWindowTest, CommandsThatNeedAGroupOrAnArticleDoNothingWithoutOne) {
    for (int id : {kCmdReadAll, kCmdUnreadAll, kCmdUnread20, kCmdUnread10, kCmdCatchUp,
                   kCmdToggle, kCmdSkip, kCmdUnsubscribe}) {
        EXPECT_TRUE(window->HandleCommand(id));
    }
    EXPECT_TRUE(dialogs->records.empty());
    EXPECT_EQ(GroupLines().size(), 3u);
    EXPECT_FALSE(window->viewMode);
}

// Reply, Forward, Follow and Cancel act on the selected article: without one they are
// grayed, on the menu and the buttons, and their keys open nothing (a reply to nothing went
// out with an empty To). Post and Mail start a new message and stay.
TEST_F(NewsWindowTest, TheCommandsOnAnArticleAreGrayedWithoutOne) {
    int opened = 0;
    SetModalDriverForTest([&opened](QDialog& d) {
        ++opened;
        d.reject();
    });
    auto button = [this](const char* caption) -> QPushButton* {
        for (QPushButton* b : window->buttons) {
            if (b->text() == QString::fromUtf8(caption)) return b;
        }
        return nullptr;
    };
    window->Activated();
    auto expectAvailable = [&](bool available, const char* when) {
        for (int id : {kCmdReply, kCmdForward, kCmdFollow, kCmdCancelArticle}) {
            EXPECT_EQ(menu->IsEnabled(id), available) << when << ", command " << id;
        }
        EXPECT_EQ(button("Follow")->isEnabled(), available) << when;
        EXPECT_EQ(button("Reply")->isEnabled(), available) << when;
        EXPECT_TRUE(menu->IsEnabled(kCmdPost)) << when;
        EXPECT_TRUE(menu->IsEnabled(kCmdMail)) << when;
        EXPECT_TRUE(button("Post")->isEnabled()) << when;
    };
    expectAvailable(false, "no group");
    for (int id : {kCmdReply, kKeyCtrlR, kCmdForward, kCmdFollow, kKeyCtrlF, kCmdCancelArticle}) {
        window->HandleCommand(id);
    }
    window->HandleNotification(kNewsReplyButtonId, 0);
    window->HandleNotification(kFollowButtonId, 0);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(dialogs->records.empty());
    EXPECT_FALSE(window->viewMode);

    // The user picks an article: they come back.
    OpenGroupWithArticles(3);
    window->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
    ASSERT_NE(Session().currentArticle, nullptr);
    expectAvailable(true, "an article selected");

    // Read all empties the list: nothing to reply to again.
    window->HandleCommand(kCmdReadAll);
    EXPECT_EQ(Session().currentArticle, nullptr);
    expectAvailable(false, "after Read all");
}

TEST_F(NewsWindowTest, CatchUpTalksToTheServerUnderABusyDialog) {
    using namespace fakes;
    ScriptedLineServer server(
        {Send("200 ready"), Expect("GROUP comp.os"), Wait(200), Send("211 30 1 30 comp.os")});
    GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_EQ(window->ConnectAction(), 1);
    OpenGroupWithArticles(3);
    InstallEventPump();  // the program's: events are handled inside the network waits
    std::string busyWhileWaiting = "(none)";
    QTimer::singleShot(50, [&busyWhileWaiting] {
        BusyDialog* busy = BusyDialog::Current();
        busyWhileWaiting = busy ? busy->windowTitle().toStdString() : "";
    });
    window->HandleCommand(kCmdCatchUp);
    SetPumpHook(nullptr);
    EXPECT_EQ(busyWhileWaiting, "Catching up");
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(Session().allGroups.Find("comp.os")->highWater, 30);
    EXPECT_EQ(window->itemPane->Count(), 0);
}

// Only an article that was shown is marked read, and one user action sends ARTICLE once,
// whether or not the fetch succeeds.
TEST_F(NewsWindowTest, AnArticleIsMarkedReadOnlyWhenShownAndFetchedOncePerAction) {
    using namespace fakes;
    // Waits pass in fake seconds: a shown reply or a time-out costs no real time.
    auto now = std::make_shared<uint64_t>(1000000);
    SetClockSourceForTest([now] { return *now; });
    SetPumpHook([now] { *now += 1000; });
    const std::vector<Step> article = {Expect("ARTICLE 1"),  Send("220 1 <1@x> article"),
                                       Send("Subject: one"), Send(""),
                                       Send("the text"),     Send(".")};
    struct Case {
        const char* name;
        std::vector<Step> first;   // the server connected to
        std::vector<Step> second;  // the server a reconnect reaches, if any
        bool read;
        std::string firstReceived, secondReceived;
    };
    std::vector<Step> again = {Send("200 again"), Expect("GROUP comp.os"),
                               Send("211 3 1 3 comp.os")};
    again.insert(again.end(), article.begin(), article.end());
    const std::vector<Case> cases = {
        {"refused",
         {Send("200 ready"), Expect("ARTICLE 1"), Send("423 No such article")},
         {},
         false,
         "ARTICLE 1\r\n",
         ""},
        {"dropped while idle",
         {Send("200 ready"), Close()},
         again,
         true,
         "",
         "GROUP comp.os\r\nARTICLE 1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLineServer first(c.first);
        ScriptedLineServer second(c.second);
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(first.Port());
        ASSERT_EQ(window->ConnectAction(), 1);
        if (!c.second.empty()) {
            ASSERT_TRUE(first.Finished());
            GetSettings().nntpHost = "127.0.0.1:" + std::to_string(second.Port());
            window->UpdateAccount();
        }
        OpenGroupWithArticles(3);
        window->ShowItem();
        EXPECT_EQ(IsArticleRead(Session(), 0), c.read);
        EXPECT_EQ(window->itemPane->GetString(0).find('*') != std::string::npos, c.read);
        EXPECT_EQ(window->viewer->LineCount() > 0, c.read);
        EXPECT_TRUE(window->viewMode);
        EXPECT_EQ(first.Received(), c.firstReceived);
        EXPECT_EQ(second.Received(), c.secondReceived);
        window->SetViewMode(false);
        std::string reply;
        CloseNews(Session(), reply);
    }
    SetPumpHook(nullptr);
    SetClockSourceForTest(nullptr);
}

TEST_F(NewsWindowTest, ReadAllEmptiesTheListAndMarksTheGroup) {
    OpenGroupWithArticles(3);
    window->HandleCommand(kCmdReadAll);
    EXPECT_EQ(window->itemPane->Count(), 0);
    EXPECT_TRUE(Session().articles.Empty());
    EXPECT_EQ(Session().currentArticle, nullptr);
    EXPECT_TRUE(Session().currentGroup->unread.IsEmpty());
}

TEST_F(NewsWindowTest, UnsubscribingTheLastLineLeavesNothingSelected) {
    window->groupPane->SetSelIndex(2);
    window->GroupSelected();
    window->HandleCommand(kCmdUnsubscribe);
    EXPECT_EQ(GroupLines(), (std::vector<std::string>{"alt.test", "comp.os"}));
    EXPECT_EQ(window->groupPane->GetSelIndex(), -1);
    EXPECT_EQ(window->itemPane->Count(), 0);
    EXPECT_EQ(Session().currentGroup, nullptr);
    EXPECT_FALSE(Session().allGroups.Find("rec.arts")->subscribed);
}

TEST_F(NewsWindowTest, ZapAsksAndOnYesUnsubscribesEverything) {
    window->HandleCommand(kCmdZap);  // the script's empty answer is No
    EXPECT_EQ(GroupLines().size(), 3u);
    dialogs->PushResult(kAnswerYes);
    window->HandleCommand(kCmdZap);
    EXPECT_TRUE(GroupLines().empty());
    EXPECT_TRUE(Session().subscribedGroups.Empty());
    EXPECT_EQ(Session().allGroups.Count(), 5u);
    EXPECT_EQ(Boxes()[0], "Zap Groups|Do you really want to zap (delete) all news groups?");
    EXPECT_EQ(dialogs->records[0].icon, MessageIcon::kExclamation);
    EXPECT_EQ(dialogs->records[0].buttons, MessageButtons::kYesNo);
    // Subscribe after Zap lists every group as unsubscribed.
    Session().listMerged = true;
    std::size_t unsubscribedShown = 0;
    SetModalDriverForTest([&](QDialog& dialog) {
        auto& subscribe = static_cast<SubscribeDialog&>(dialog);
        EXPECT_EQ(subscribe.subscribedList->Count(), 0);
        unsubscribedShown = static_cast<std::size_t>(subscribe.unsubscribedList->Count());
        dialog.reject();
    });
    window->HandleCommand(kCmdSubscribe);
    EXPECT_EQ(unsubscribedShown, 5u);
}

// An empty group list says how to get groups, for as long as it is empty.
TEST_F(NewsWindowTest, AnEmptyGroupListSaysHowToSubscribe) {
    auto* hint = window->groupPane->viewport()->findChild<QLabel*>(QStringLiteral("noGroupsHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isHidden());
    dialogs->PushResult(kAnswerYes);
    window->HandleCommand(kCmdZap);
    ASSERT_TRUE(GroupLines().empty());
    EXPECT_FALSE(hint->isHidden());
    EXPECT_TRUE(hint->text().contains(QStringLiteral("Subscribe")));
    window->groupPane->AddString("comp.os");
    EXPECT_TRUE(hint->isHidden());
    window->groupPane->DeleteString(0);
    EXPECT_FALSE(hint->isHidden());
}

TEST_F(NewsWindowTest, DiscardAsksThenDropsEveryUnsubscribedGroup) {
    dialogs->PushResult(kAnswerYes);
    window->HandleCommand(kCmdDiscard);
    EXPECT_EQ(Session().allGroups.Count(), 3u);
    EXPECT_EQ(Boxes()[0],
              "Discard Unsubscribed Groups|Do you really want to discard all unsubscribed news groups?");
}

TEST_F(NewsWindowTest, FullHeadersInListModeChangesOnlyTheFlagAndTheMark) {
    OpenGroupWithArticles(1);
    window->HandleCommand(kCmdFullHeaders);
    EXPECT_TRUE(GetSettings().fullHeaders);
    EXPECT_TRUE(menu->IsChecked(kCmdFullHeaders));
    EXPECT_FALSE(window->viewMode);
    EXPECT_TRUE(Session().articleText.lines.Empty());  // nothing was fetched
}

class SubscribeTest : public NewsWindowTest {
protected:
    // Runs the Subscribe command; act works on the dialog while it is up.
    void Subscribe(std::function<void(SubscribeDialog&)> act) {
        Session().listMerged = true;  // the server's list is in: no LIST
        SetModalDriverForTest([act](QDialog& dialog) {
            auto& subscribe = static_cast<SubscribeDialog&>(dialog);
            subscribe.resize(500, 400);
            Settle();
            act(subscribe);
            dialog.reject();
        });
        window->HandleCommand(kCmdSubscribe);
        SetModalDriverForTest(nullptr);
    }
};

TEST_F(SubscribeTest, ListsSubscribedLeftAndOthersRight) {
    Subscribe([](SubscribeDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Subscribe to News Groups"));
        EXPECT_EQ(dialog.subscribedList->Strings(),
                  (std::vector<std::string>{"alt.test", "comp.os", "rec.arts"}));
        EXPECT_EQ(dialog.unsubscribedList->Strings(),
                  (std::vector<std::string>{"COMP.LANG.PASCAL", "comp.lang.c"}));
    });
}

TEST_F(SubscribeTest, SearchFiltersWithoutMovingAndADoubleClickSubscribes) {
    Subscribe([this](SubscribeDialog& dialog) {
        QTest::keyClicks(dialog.unsubscribedSearch, "comp.l");
        Settle();
        EXPECT_EQ(dialog.unsubscribedList->GetString(dialog.unsubscribedList->GetSelIndex()),
                  "COMP.LANG.PASCAL");
        EXPECT_EQ(dialog.unsubscribedList->TopIndex(), 0);
        EXPECT_EQ(dialog.unsubscribedList->Count(), 2);  // nothing moved
        QTest::keyClicks(dialog.unsubscribedSearch, "zz");  // no group holds it: none shown
        EXPECT_EQ(dialog.unsubscribedList->Count(), 0);
        QTest::keyClick(dialog.unsubscribedSearch, Qt::Key_Backspace);
        QTest::keyClick(dialog.unsubscribedSearch, Qt::Key_Backspace);
        EXPECT_EQ(dialog.unsubscribedList->Strings(),
                  (std::vector<std::string>{"COMP.LANG.PASCAL", "comp.lang.c"}));
        ClickLine(*dialog.unsubscribedList, 1);  // comp.lang.c: a single click only selects
        Settle();
        EXPECT_EQ(dialog.unsubscribedList->Count(), 2);
        EXPECT_EQ(dialog.unsubscribedList->GetSelIndex(), 1);
        EXPECT_FALSE(Session().allGroups.Find("comp.lang.c")->subscribed);
        DoubleClickLine(*dialog.unsubscribedList, 1);
        Settle();
        EXPECT_EQ(dialog.subscribedList->Strings(),
                  (std::vector<std::string>{"alt.test", "comp.lang.c", "comp.os", "rec.arts"}));
        EXPECT_EQ(dialog.unsubscribedList->Strings(), (std::vector<std::string>{"COMP.LANG.PASCAL"}));
        EXPECT_EQ(dialog.unsubscribedList->GetSelIndex(), -1);  // line 1 no longer exists
        // Behind the dialog the group is listed, selected and current.
        EXPECT_EQ(window->groupPane->GetString(window->groupPane->GetSelIndex()), "comp.lang.c");
        ASSERT_NE(Session().currentGroup, nullptr);
        EXPECT_EQ(Session().currentGroup->name, "comp.lang.c");
    });
    EXPECT_TRUE(Session().allGroups.Find("comp.lang.c")->subscribed);
    EXPECT_EQ(window->itemPane->Count(), 0);  // listed only when the user opens it
}

// Each way of moving a group: a single click and the arrow keys only select, a double
// click, Enter, Space or the button under the list moves the selected group across.
TEST_F(SubscribeTest, OnlyADeliberateChoiceMovesAGroup) {
    struct Case {
        const char* name;
        std::function<void(SubscribeDialog&)> act;  // comp.lang.c is selected on the right
        bool moves;
    };
    const std::vector<Case> cases = {
        {"a single click", [](SubscribeDialog& d) { ClickLine(*d.unsubscribedList, 1); }, false},
        {"the arrow keys",
         [](SubscribeDialog& d) {
             QTest::keyClick(d.unsubscribedList, Qt::Key_Up);
             QTest::keyClick(d.unsubscribedList, Qt::Key_Down);
         },
         false},
        {"a double click", [](SubscribeDialog& d) { DoubleClickLine(*d.unsubscribedList, 1); },
         true},
        {"the Subscribe button", [](SubscribeDialog& d) { d.subscribeButton->click(); }, true},
        {"Enter in the list",
         [](SubscribeDialog& d) { QTest::keyClick(d.unsubscribedList, Qt::Key_Return); }, true},
        {"Enter in the search field after part of the name",
         [](SubscribeDialog& d) {
             QTest::keyClicks(d.unsubscribedSearch, "lang.c");
             QTest::keyClick(d.unsubscribedSearch, Qt::Key_Return);
         },
         true},
    };
    for (const Case& c : cases) {
        Subscribe([&](SubscribeDialog& dialog) {
            dialog.unsubscribedList->SetSelIndex(1);
            c.act(dialog);
            Settle();
            EXPECT_EQ(dialog.subscribedList->FindExact("comp.lang.c") >= 0, c.moves) << c.name;
        });
        EXPECT_EQ(Session().allGroups.Find("comp.lang.c")->subscribed, c.moves) << c.name;
        EXPECT_EQ(window->groupPane->FindExact("comp.lang.c") >= 0, c.moves) << c.name;
        SetSubscribed(Session(), "comp.lang.c", false);
        const int line = window->groupPane->FindExact("comp.lang.c");
        if (line >= 0) window->groupPane->DeleteString(line);
    }
    // On the left the button unsubscribes.
    Subscribe([](SubscribeDialog& dialog) {
        dialog.subscribedList->SetSelIndex(dialog.subscribedList->FindExact("comp.os"));
        dialog.unsubscribeButton->click();
        Settle();
        EXPECT_NE(dialog.unsubscribedList->FindExact("comp.os"), -1);
    });
    EXPECT_FALSE(Session().allGroups.Find("comp.os")->subscribed);
}

// Among 50,000 groups, part of a name from its middle finds the group, blind to capitals,
// and a group moved while a filter is up lands on the other side in its sorted place and
// shows there only when that side's filter lets it through.
TEST_F(SubscribeTest, TheFilterFindsPartOfANameAmongFiftyThousandGroups) {
    for (int g = 0; g < 50000; ++g) {
        auto group = std::make_unique<NewsGroup>();
        group->name = "bench.group." + std::to_string(g);
        Session().allGroups.Insert(std::move(group));
    }
    for (const char* name : {"comp.os.linux.misc", "de.comp.os.unix.LINUX.misc"}) {
        auto group = std::make_unique<NewsGroup>();
        group->name = name;
        Session().allGroups.Insert(std::move(group));
    }
    Subscribe([](SubscribeDialog& dialog) {
        EXPECT_EQ(dialog.unsubscribedList->Count(), 50004);
        QTest::keyClicks(dialog.unsubscribedSearch, "linux");
        EXPECT_EQ(dialog.unsubscribedList->Strings(),
                  (std::vector<std::string>{"comp.os.linux.misc", "de.comp.os.unix.LINUX.misc"}));
        EXPECT_EQ(dialog.unsubscribedList->GetSelIndex(), 0);
        QTest::keyClicks(dialog.subscribedSearch, "arts");
        EXPECT_EQ(dialog.subscribedList->Strings(), (std::vector<std::string>{"rec.arts"}));
        QTest::keyClick(dialog.unsubscribedList, Qt::Key_Return);  // comp.os.linux.misc
        Settle();
        // Filtered out on the left, but there once the filter is cleared.
        EXPECT_EQ(dialog.subscribedList->Strings(), (std::vector<std::string>{"rec.arts"}));
        EXPECT_EQ(dialog.unsubscribedList->Strings(),
                  (std::vector<std::string>{"de.comp.os.unix.LINUX.misc"}));
        dialog.subscribedSearch->clear();
        EXPECT_EQ(dialog.subscribedList->Strings(),
                  (std::vector<std::string>{"alt.test", "comp.os", "comp.os.linux.misc",
                                            "rec.arts"}));
        // The group selected stays selected when the filter on its side is cleared.
        dialog.unsubscribedList->SetSelIndex(0);
        dialog.unsubscribedSearch->clear();
        EXPECT_EQ(dialog.unsubscribedList->Count(), 50003);
        EXPECT_EQ(dialog.unsubscribedList->GetString(dialog.unsubscribedList->GetSelIndex()),
                  "de.comp.os.unix.LINUX.misc");
    });
    EXPECT_TRUE(Session().allGroups.Find("comp.os.linux.misc")->subscribed);
}

// The lists take what the dialog grows by; the buttons stay under them, inside the dialog.
TEST_F(SubscribeTest, TheListsGrowWithTheDialog) {
    Subscribe([](SubscribeDialog& dialog) {
        dialog.resize(dialog.minimumSize());
        Settle();
        const QSize left = dialog.subscribedList->size();
        const QSize right = dialog.unsubscribedList->size();
        dialog.resize(dialog.minimumWidth() + 400, dialog.minimumHeight() + 300);
        Settle();
        EXPECT_EQ(dialog.subscribedList->height(), left.height() + 300);
        EXPECT_EQ(dialog.unsubscribedList->height(), right.height() + 300);
        EXPECT_EQ(dialog.subscribedList->width(), left.width() + 200);
        EXPECT_EQ(dialog.unsubscribedList->width(), right.width() + 200);
        EXPECT_LT(dialog.subscribedList->geometry().right(),
                  dialog.unsubscribedList->geometry().left());
        for (QWidget* button : {static_cast<QWidget*>(dialog.subscribeButton),
                                static_cast<QWidget*>(dialog.unsubscribeButton)}) {
            EXPECT_TRUE(dialog.rect().contains(button->geometry()));
        }
        EXPECT_GT(dialog.subscribeButton->y(), dialog.unsubscribedList->geometry().bottom());
        EXPECT_FALSE(dialog.subscribeButton->toolTip().isEmpty());
    });
}

TEST_F(SubscribeTest, ADoubleClickOnTheLeftUnsubscribesTheRightLineEvenWhenCapitalsDiffer) {
    // Two groups whose names differ only in capitals, both subscribed.
    SetSubscribed(Session(), "COMP.LANG.PASCAL", true);
    window->groupPane->AddString("COMP.LANG.PASCAL");
    SetSubscribed(Session(), "comp.lang.c", true);
    window->groupPane->AddString("comp.lang.c");
    Subscribe([this](SubscribeDialog& dialog) {
        const int line = dialog.subscribedList->FindExact("comp.lang.c");
        DoubleClickLine(*dialog.subscribedList, line);
        Settle();
        EXPECT_EQ(dialog.unsubscribedList->Strings(), (std::vector<std::string>{"comp.lang.c"}));
        EXPECT_EQ(GroupLines(), (std::vector<std::string>{"COMP.LANG.PASCAL", "alt.test",
                                                          "comp.os", "rec.arts"}));
        // The line now at that place (the group that followed) is selected.
        EXPECT_EQ(window->groupPane->GetString(window->groupPane->GetSelIndex()), "comp.os");
        EXPECT_EQ(dialog.subscribedList->GetString(dialog.subscribedList->GetSelIndex()), "comp.os");
    });
    // groupPane still mirrors subscribedGroups line for line.
    std::vector<std::string> subscribed;
    for (const NewsGroup* group : Session().subscribedGroups.Groups()) subscribed.push_back(group->name);
    EXPECT_EQ(GroupLines(), subscribed);
}

TEST_F(SubscribeTest, SubscribedAndUnsubscribedInOneVisitEndsOnTheRight) {
    Subscribe([this](SubscribeDialog& dialog) {
        DoubleClickLine(*dialog.unsubscribedList, dialog.unsubscribedList->FindExact("comp.lang.c"));
        Settle();
        DoubleClickLine(*dialog.subscribedList, dialog.subscribedList->FindExact("comp.lang.c"));
        Settle();
        EXPECT_NE(dialog.unsubscribedList->FindExact("comp.lang.c"), -1);
        EXPECT_EQ(window->groupPane->FindExact("comp.lang.c"), -1);
    });
    EXPECT_FALSE(Session().allGroups.Find("comp.lang.c")->subscribed);
    EXPECT_TRUE(Session().modified);
}

TEST_F(SubscribeTest, TheKeyboardChoosesTheLineASearchFound) {
    Subscribe([this](SubscribeDialog& dialog) {
        QTest::keyClicks(dialog.unsubscribedSearch, "comp.lang.c");
        QTest::keyClick(dialog.unsubscribedList, Qt::Key_Return);
        Settle();
        EXPECT_EQ(dialog.unsubscribedList->Count(), 0);  // the only group the filter let through
        dialog.unsubscribedSearch->clear();
        EXPECT_EQ(dialog.unsubscribedList->Strings(), (std::vector<std::string>{"COMP.LANG.PASCAL"}));
        EXPECT_NE(window->groupPane->FindExact("comp.lang.c"), -1);
        // Space on the left takes the selected line back out.
        dialog.subscribedList->SetSelIndex(dialog.subscribedList->FindExact("comp.lang.c"));
        QTest::keyClick(dialog.subscribedList, Qt::Key_Space);
        Settle();
        EXPECT_EQ(dialog.subscribedList->FindExact("comp.lang.c"), -1);
        EXPECT_EQ(window->groupPane->FindExact("comp.lang.c"), -1);
        // With nothing selected the key does nothing.
        dialog.unsubscribedList->SetSelIndex(-1);
        QTest::keyClick(dialog.unsubscribedList, Qt::Key_Return);
        Settle();
        EXPECT_EQ(dialog.unsubscribedList->Count(), 2);
    });
    EXPECT_FALSE(Session().allGroups.Find("comp.lang.c")->subscribed);
}

TEST_F(SubscribeTest, AMoveKeepsTheNextGroupSelectedAndArrowKeysOnlySelect) {
    Subscribe([](SubscribeDialog& dialog) {
        DoubleClickLine(*dialog.subscribedList, 0);  // alt.test goes right; comp.os is selected
        Settle();
        EXPECT_EQ(dialog.subscribedList->GetString(dialog.subscribedList->GetSelIndex()),
                  "comp.os");
        QTest::keyClick(dialog.subscribedList, Qt::Key_Down);  // selection to rec.arts only
        Settle();
        EXPECT_EQ(dialog.subscribedList->Strings(),
                  (std::vector<std::string>{"comp.os", "rec.arts"}));
        EXPECT_EQ(dialog.subscribedList->GetString(dialog.subscribedList->GetSelIndex()),
                  "rec.arts");
        EXPECT_EQ(dialog.unsubscribedList->Count(), 3);
    });
}

}  // namespace
}  // namespace norvane::windows_test
