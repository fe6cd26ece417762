// The whole reader against a private INN (tests/servers/inn.sh): the start-up steps of the
// program, then connect, open a group, read, page on, mark, subscribe and close; what is
// left in NEWS.INI and NEWS.PRM is what the next start reads.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>

#include "servers/server_info.h"
#include "core/text.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "ui/frame_window.h"
#include "ui/list_window.h"
#include "ui/news_window.h"
#include "ui/subscribe_dialog.h"
#include "windows_support.h"

namespace norvane::windows_test {
namespace {

class ReadingTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        auto inn = norvane::testing::ServerInfo("inn");
        const std::string missing = norvane::testing::ServerMissing(inn, "INN");
        if (!missing.empty()) GTEST_SKIP() << missing;
        dir = mailDir.Slash();
        PutFile(dir + "NEWS.PRM", "; written by hand\r\nnntp-host = " + inn["NNTP_HOST"] + ":" + inn["NNTP_PORT"] +
                                      "\r\nuser = reader\r\nsite = example.test\r\n");
        PutFile(dir + "NEWS.INI", "nv.threads Y 0\r\nnv.many Y 0\r\n");
        // The program's start-up steps 3 to 7, with only the mail directory given.
        ResetSettings();
        SetProcessArguments({"-maildir=" + dir}, {});
        ResetHooks();
        InitNewsUnit();
        InitViewerFonts();
        LoadSettings();
        application = std::make_unique<ReaderApplication>("Norvane");
        frame = application->Frame();
        frame->SetupWindow();  // About (answered OK), then "Connecting"
        // The keys go where the focus is, as the user's do.
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }
    void TearDown() override {
        application.reset();
        SetPumpHook(nullptr);
        SetProcessArguments({}, {});
        WindowsTest::TearDown();
    }

    std::string dir;
    std::unique_ptr<ReaderApplication> application;
    FrameWindow* frame = nullptr;
};

TEST_F(ReadingTest, ReadMarkSubscribeAndCloseLeaveTheStateInTheFiles) {
    NewsWindow& news = *frame->newsWindow;
    NewsSession& session = *news.newsSession;
    ASSERT_TRUE(news.statusLine->text().startsWith(QStringLiteral("200")))
        << news.statusLine->text().toStdString();
    ASSERT_EQ(news.groupPane->Strings(), (std::vector<std::string>{"nv.many", "nv.threads"}));

    // Open nv.threads: click it, press Enter; the scan lists the articles in thread order.
    ClickLine(*news.groupPane, 1);
    Settle();
    ASSERT_NE(session.currentGroup, nullptr);
    EXPECT_EQ(session.currentGroup->name, "nv.threads");
    QTest::keyClick(news.groupPane, Qt::Key_Return);
    ASSERT_EQ(news.itemPane->Count(), 6);
    std::vector<std::string> subjects;
    for (std::size_t i = 0; i < session.articles.Count(); ++i) {
        subjects.emplace_back(session.articles.At(i)->subject());
    }
    // The replies by their References (the overview carries them), then the rest by subject.
    EXPECT_EQ(subjects, (std::vector<std::string>{"Gears", "Re: Gears", "Re: Gears", "re: gears",
                                                  "Other", "Crossed"}));
    EXPECT_EQ(news.itemPane->GetSelIndex(), 0);
    EXPECT_TRUE(news.statusLine->text().startsWith(QStringLiteral("  Gears, by Seed Writer,  ")));

    // Enter reads the first article.
    QTest::keyClick(news.itemPane, Qt::Key_Return);
    ASSERT_TRUE(news.viewMode);
    const TextList* shown = news.viewer->ShownLines();
    ASSERT_NE(shown, nullptr);
    ASSERT_GT(shown->Count(), 2u);
    EXPECT_NE(std::find(shown->Lines().begin(), shown->Lines().end(), "Subject: Gears"),
              shown->Lines().end());
    EXPECT_TRUE(IsArticleRead(session, 0));
    EXPECT_EQ(news.positionLine->text(), QStringLiteral("1 of 6"));
    EXPECT_EQ(news.itemPane->GetString(0).find("\t*Gears"), news.itemPane->GetString(0).size() - 7);

    // Page Down past the end of this short article goes to the next one.
    QTest::keyClick(news.viewer, Qt::Key_PageDown);
    EXPECT_EQ(news.itemPane->GetSelIndex(), 1);
    EXPECT_TRUE(news.viewMode);
    EXPECT_TRUE(IsArticleRead(session, 1));
    EXPECT_EQ(news.positionLine->text(), QStringLiteral("2 of 6"));

    // Ctrl+T: back to the lists, article 2 of the list unread again, on to the third.
    frame->DispatchCommand(kKeyCtrlT);
    EXPECT_FALSE(news.viewMode);
    EXPECT_FALSE(IsArticleRead(session, 1));
    EXPECT_EQ(news.itemPane->GetSelIndex(), 2);
    // Ctrl+S: the third is read without being fetched.
    frame->DispatchCommand(kKeyCtrlS);
    EXPECT_TRUE(IsArticleRead(session, 2));
    EXPECT_EQ(news.itemPane->GetSelIndex(), 3);

    // Group Subscribe: LIST is merged, then the dialog; nv.cross is found and subscribed.
    bool subscribed = false;
    SetModalDriverForTest([&](QDialog& dialog) {
        auto& subscribe = static_cast<SubscribeDialog&>(dialog);
        subscribe.resize(600, 400);
        Settle();
        QTest::keyClicks(subscribe.unsubscribedSearch, "NV.CRO");
        const int line = subscribe.unsubscribedList->GetSelIndex();
        ASSERT_GE(line, 0);
        EXPECT_EQ(subscribe.unsubscribedList->GetString(line), "nv.cross");
        DoubleClickLine(*subscribe.unsubscribedList, line);
        Settle();
        subscribed = subscribe.subscribedList->FindExact("nv.cross") >= 0;
        dialog.reject();
    });
    frame->DispatchCommand(kCmdSubscribe);
    SetModalDriverForTest(nullptr);
    EXPECT_TRUE(subscribed);
    EXPECT_TRUE(session.listMerged);
    EXPECT_EQ(news.groupPane->Strings(),
              (std::vector<std::string>{"nv.cross", "nv.many", "nv.threads"}));

    EXPECT_TRUE(frame->close());

    // Read: 1 and the skipped third entry (article 4); unread again: article 5.
    const std::string ini = FileText(dir + "NEWS.INI");
    EXPECT_NE(ini.find("nv.threads Y 6 2-3 5-6\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("nv.cross Y 0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("nv.many Y 0\r\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("nv.empty"), std::string::npos);  // merged, never touched: not written

    const std::string prm = FileText(dir + "NEWS.PRM");
    EXPECT_EQ(prm.rfind("; written by hand\r\nnntp-host = ", 0), 0u) << prm;
    for (const char* key : {"options             = 0\r\n", "title-format        = 4\r\n",
                            "viewer-font         = System,-12,",
                            "win-size            = ", "pop-password        = \r\n"}) {
        EXPECT_NE(prm.find(key), std::string::npos) << key << " in\n" << prm;
    }
    EXPECT_EQ(prm.find("user                ="), std::string::npos);  // Save settings leaves it
    // Nobody chose a colour: the viewer goes on following the desktop's palette.
    EXPECT_EQ(prm.find("viewer-colour"), std::string::npos) << prm;
}

}  // namespace
}  // namespace norvane::windows_test
