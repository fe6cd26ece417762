// The news connection kept in step with the server, against the scripted line server: a
// dropped link is opened again with its group, a late reply is never read, and Cancel ends
// an article or a group list that has no end.
#include <gtest/gtest.h>

#include <algorithm>

#include "news/article_fetch.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "news_test_support.h"

namespace norvane {
namespace {

using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using fakes::SendRaw;
using fakes::Step;
using fakes::Wait;
using testing::Greeting;
using testing::Join;

// An article sent in reply to ARTICLE n: status, a Subject, the blank line, one body line.
std::vector<Step> Article(int32_t n, const std::string& body) {
    const std::string number = std::to_string(n);
    return {Send("220 " + number + " <" + number + "@x> article"), Send("Subject: " + number),
            Send(""), Send(body), Send(".")};
}

class StepFakeTest : public testing::NewsFixture {
protected:
    // Puts articles first..last into the index of the current group.
    void List(int32_t first, int32_t last) {
        for (int32_t n = first; n <= last; ++n) {
            auto entry = std::make_unique<ArticleInfo>();
            entry->number = n;
            session->articles.Insert(std::move(entry));
        }
    }
    bool FetchNumber(int32_t n) {
        for (std::size_t i = 0; i < session->articles.Count(); ++i) {
            if (session->articles.At(i)->number == n)
                SelectArticle(*session, static_cast<int32_t>(i));
        }
        return FetchArticle(*session, false, false, false, 80);
    }
    bool ShowsLine(const std::string& line) const {
        const auto& lines = session->articleText.lines.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(StepFakeTest, AConnectionDroppedWhileIdleSelectsTheGroupAgainBeforeTheArticle) {
    ScriptedLineServer dropping({Greeting(), fakes::Close()});
    Connect(dropping);
    ASSERT_TRUE(dropping.Finished());
    CurrentGroup("misc.test");
    List(42, 42);
    ScriptedLineServer again(Join({Greeting(), Expect("GROUP misc.test"),
                                   Send("211 1 42 42 misc.test"), Expect("ARTICLE 42")},
                                  Article(42, "the text")));
    MoveTo(again);
    EXPECT_TRUE(FetchNumber(42));
    EXPECT_TRUE(again.Finished()) << again.Failure();
    EXPECT_TRUE(ShowsLine("the text"));
    EXPECT_EQ(again.Received(), "GROUP misc.test\r\nARTICLE 42\r\n");
}

// The first server answers ARTICLE 41 only after the time-out, once the next command has
// come: a client that read on would show article 41 as article 42.
TEST_F(StepFakeTest, AReplyAfterTheTimeOutIsNeverShownAsTheNextArticle) {
    ScriptedLineServer slow(
        Join({Greeting(), Expect("ARTICLE 41"), Expect("ARTICLE 42")}, Article(41, "text of 41")));
    Connect(slow);
    CurrentGroup("misc.test");
    List(41, 42);
    EXPECT_FALSE(FetchNumber(41));
    EXPECT_TRUE(Shown(kTimeoutReply));

    ScriptedLineServer again(Join({Greeting(), Expect("GROUP misc.test"),
                                   Send("211 2 41 42 misc.test"), Expect("ARTICLE 42")},
                                  Article(42, "text of 42")));
    MoveTo(again);
    EXPECT_TRUE(FetchNumber(42));
    EXPECT_TRUE(again.Finished()) << again.Failure();
    EXPECT_TRUE(ShowsLine("text of 42"));
    EXPECT_FALSE(ShowsLine("text of 41"));
    EXPECT_EQ(slow.Received(), "ARTICLE 41\r\n");
}

TEST_F(StepFakeTest, ARefusedArticleIsNotShown) {
    ScriptedLineServer server({Greeting(), Expect("ARTICLE 7"), Send("423 No such article")});
    Connect(server);
    CurrentGroup("misc.test");
    List(7, 7);
    EXPECT_FALSE(FetchNumber(7));
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_FALSE(connection.OutOfStep());  // a refusal is an answer: the link stays in step
}

// A body of 200,000 lines and then silence stands for an article without end.
std::string EndlessBody() {
    std::string body;
    for (int i = 0; i < 200000; ++i) body += "body line\r\n";
    return body;
}

TEST_F(StepFakeTest, CancelEndsAnEndlessArticleKeepingWhatWasShown) {
    ScriptedLineServer endless({Greeting(), Expect("ARTICLE 42"), Send("220 42 <e@x> article"),
                                Send("Subject: endless"), Send(""), SendRaw(EndlessBody()),
                                Wait(60000)});
    Connect(endless);
    CurrentGroup("misc.test");
    List(42, 43);
    SetCancelHook([this] { return session->articleText.lines.Count() >= 100; });
    EXPECT_FALSE(FetchNumber(42));
    EXPECT_EQ(session->articleText.lines.Count(), 100u);
    EXPECT_TRUE(ShowsLine("body line"));
    EXPECT_TRUE(connection.OutOfStep());
    EXPECT_FALSE(connection.Connected());

    // The next command opens the connection again.
    SetCancelHook(nullptr);
    ScriptedLineServer again(Join({Greeting(), Expect("GROUP misc.test"),
                                   Send("211 2 42 43 misc.test"), Expect("ARTICLE 43")},
                                  Article(43, "short")));
    MoveTo(again);
    EXPECT_TRUE(FetchNumber(43));
    EXPECT_TRUE(again.Finished()) << again.Failure();
    EXPECT_TRUE(ShowsLine("short"));
}

TEST_F(StepFakeTest, CancelEndsAnEndlessGroupListKeepingWhatWasMerged) {
    std::string list;
    for (int i = 0; i < 50000; ++i) list += "g." + std::to_string(100000 + i) + " 1 1 y\r\n";
    ScriptedLineServer endless(
        {Greeting(), Expect("LIST"), Send("215 list"), SendRaw(list), Wait(60000)});
    Connect(endless);
    // The progress count shows every tenth group; Cancel comes after a few of them.
    SetCancelHook([this] { return status.size() >= 5; });
    MergeGroupList(*session);
    const std::size_t merged = session->allGroups.Count();
    EXPECT_GT(merged, 0u);
    EXPECT_LT(merged, 100u);
    EXPECT_FALSE(session->listMerged);
    EXPECT_TRUE(connection.OutOfStep());
}

}  // namespace
}  // namespace norvane
