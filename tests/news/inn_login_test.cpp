// The login against a real INN whose readers must authenticate (inn.sh login-start): the
// whole sequence, reading and posting with the right password, the clear refusal with a
// wrong one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "news/article_fetch.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "news/posting.h"
#include "news_test_support.h"
#include "servers/server_info.h"

namespace norvane {
namespace {

// Runs a news session through connecting, logging in, reading and posting against the server that
// ServerInfo describes. SetUp turns the server's values into `account`, and each test opens the
// session with that account or a variation of it. Subscribe works on the session's own lists and
// makes the new group the selected one, which the scans and fetches then rely on. The collected
// `status` lines are searched afterwards, so the tests check what the user was shown as well as
// the session's state.
class InnLoginTest : public testing::NewsFixture {
protected:
    void SetUp() override {
        NewsFixture::SetUp();
        server = testing::ServerInfo("inn-login");
        const std::string missing = testing::ServerMissing(server, "INN login");
        // GTEST_SKIP returns from SetUp at once, so the account stays unfilled and the test body
        // does not run, but TearDown still does.
        if (!missing.empty()) GTEST_SKIP() << missing;
        clock = std::make_unique<testing::PumpedClock>(100);
        account.host = server["NNTP_HOST"] + ":" + server["NNTP_PORT"];
        account.user = server["NNTP_USER"];
        account.password = server["NNTP_PASSWORD"];
        // The process id keeps the names of concurrent runs apart, for example login4321; the
        // posting test also puts this name in its subject.
        GetSettings().user = "login" + std::to_string(getpid());
        // The remainder keeps the last eight digits of the time in seconds, so 1712345678 is
        // written as 12345678 and runs started at different moments write different numbers.
        testing::WriteWholeFile(Path("NEWS.ID"),
                                std::to_string(std::time(nullptr) % 100000000) + "\r\n");
    }
    void TearDown() override {
        // The compression test has already closed its session by now, so CloseNews must tolerate a
        // second call.
        if (session) {
            std::string reply;
            CloseNews(*session, reply);
        }
        NewsFixture::TearDown();
    }
    NewsGroup& Subscribe(const std::string& name) {
        auto group = std::make_unique<NewsGroup>();
        group->name = name;
        // The pointer is taken before the move, which leaves `group` empty; from then on allGroups
        // owns the object and the returned reference depends on it.
        NewsGroup* raw = group.get();
        session->allGroups.Insert(std::move(group));
        SetSubscribed(*session, name, true);
        // The position is looked up by pointer and only after SetSubscribed, since the group has
        // no place in subscribedGroups before that.
        SelectGroup(*session, session->subscribedGroups.IndexOf(raw));
        return *raw;
    }
    // Searches for the current account.password, so a test that replaces the password checks for
    // its replacement.
    bool PasswordShown() const {
        for (const std::string& text : status)
            if (text.find(account.password) != std::string::npos) return true;
        return false;
    }

    std::map<std::string, std::string> server;
    NewsAccount account;
};

TEST_F(InnLoginTest, WithTheRightPasswordTheReaderLogsInAtConnectAndReads) {
    std::string greeting;
    ASSERT_TRUE(OpenNews(*session, account, greeting));
    // Checked before any group is selected, so the login must have happened inside OpenNews.
    EXPECT_TRUE(session->loggedIn) << session->problem;
    EXPECT_EQ(session->problem, "");
    Subscribe("nv.threads");
    ScanGroup(*session);
    ASSERT_GE(session->articles.Count(), 1u);
    SelectArticle(*session, 0);
    EXPECT_TRUE(FetchArticle(*session, false, false, false, 80));
    EXPECT_EQ(session->articleText.from, "Seed Writer <seed@example.test>");
    EXPECT_FALSE(PasswordShown());
}

TEST_F(InnLoginTest, CompressionOnAndOffGiveTheSameIndexAndArticle) {
    // nnrpd built with zlib offers COMPRESS DEFLATE; the index and the article read through
    // it must be what the plain connection reads.
    struct Read {
        std::vector<std::string> subjects;
        std::string from;
        std::vector<std::string> body;
    };
    // Results go out through `out` because ASSERT macros need a function returning void; a failed
    // one ends only this call, and the test goes on to the comparisons.
    auto readWith = [&](bool compress, Read& out) {
        // A new session keeps the first pass's groups and articles out of the second, while both
        // passes share `connection`.
        session = std::make_unique<NewsSession>(&connection);
        NewsAccount with = account;
        with.compress = compress;
        std::string greeting;
        ASSERT_TRUE(OpenNews(*session, with, greeting));
        EXPECT_TRUE(session->loggedIn) << session->problem;
        EXPECT_EQ(connection.Compressed(), compress);
        Subscribe("nv.threads");
        ScanGroup(*session);
        ASSERT_GE(session->articles.Count(), 1u);
        // Joining number and subject, as in "12 Hello", makes the comparison catch a renumbered
        // article as well as a changed subject.
        for (std::size_t i = 0; i < session->articles.Count(); ++i)
            out.subjects.push_back(std::to_string(session->articles.At(i)->number) + " " +
                                   std::string(session->articles.At(i)->subject()));
        SelectArticle(*session, 0);
        ASSERT_TRUE(FetchArticle(*session, false, false, false, 80));
        out.from = session->articleText.from;
        out.body = session->articleText.lines.Lines();
        EXPECT_EQ(connection.Compressed(), compress) << "still compressed after the reads";
        std::string reply;
        CloseNews(*session, reply);
    };
    Read compressed, plain;
    readWith(true, compressed);
    readWith(false, plain);
    // A fixed expected sender is needed too, because two equally empty results would pass the
    // comparisons below.
    EXPECT_EQ(compressed.from, "Seed Writer <seed@example.test>");
    EXPECT_EQ(compressed.subjects, plain.subjects);
    EXPECT_EQ(compressed.from, plain.from);
    EXPECT_EQ(compressed.body, plain.body);
    EXPECT_FALSE(PasswordShown());
}

TEST_F(InnLoginTest, A480FromTheServerIsAnsweredWhenTheLoginWasNotSentAtConnect) {
    // Connected without a login (the plain dialogue), then given one: GROUP gets 480, the
    // session logs in and sends GROUP again; POST likewise.
    NewsAccount none = account;
    none.user.clear();
    std::string greeting;
    ASSERT_TRUE(OpenNews(*session, none, greeting));
    // Set only after OpenNews, so the credentials are at hand when the server asks but have not
    // yet been sent.
    SetNewsAccount(*session, account);
    NewsGroup& group = Subscribe("nv.post.article");
    CatchUp(*session);
    EXPECT_TRUE(session->loggedIn);
    EXPECT_GE(group.highWater, 0);
    // The 480 is handled inside the session and must not reach the status lines.
    EXPECT_FALSE(Shown("480 Authentication required for command"));

    std::string reply;
    // Reconnecting drops the login gained above, so that posting has to meet its own 480.
    CloseNews(*session, reply);
    ASSERT_TRUE(OpenNews(*session, none, greeting));
    SetNewsAccount(*session, account);
    testing::WriteWholeFile(Path("post.msg"), "Posted after a login.\r\n");
    PostHeaders headers;
    headers.newsgroups = "nv.post.article";
    headers.subject = "Login post " + GetSettings().user;
    // On failure the last status line but one is printed; the size check keeps the unsigned
    // subtraction from wrapping when there are fewer than two.
    EXPECT_TRUE(PostArticle(*session, testing::SettingsSender(), headers, Path("post.msg")))
        << (status.size() >= 2 ? status[status.size() - 2] : "");
    EXPECT_FALSE(PasswordShown());
}

TEST_F(InnLoginTest, AWrongPasswordIsRefusedClearlyOnceAndNotTriedAgain) {
    account.password = "not-the-password";
    std::string greeting;
    // A refused login does not make OpenNews fail: the refusal is reported through loggedIn,
    // loginRefused and problem.
    ASSERT_TRUE(OpenNews(*session, account, greeting));
    EXPECT_FALSE(session->loggedIn);
    EXPECT_TRUE(session->loginRefused);
    EXPECT_EQ(session->problem,
              "News server authentication failed - check the user name and password");
    Subscribe("nv.threads");
    // Scanning after the refusal must leave the article list empty and show the failure reply, not
    // pass for an empty group.
    ScanGroup(*session);
    EXPECT_TRUE(session->articles.Empty());
    EXPECT_TRUE(Shown(kLoginFailedReply));
    EXPECT_FALSE(PasswordShown());
}

}  // namespace
}  // namespace norvane
