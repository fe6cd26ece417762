// COMPRESS DEFLATE in the session sequence against the scripted line server: the exact bytes
// before and after the switch, an article read through compression, the answers that leave
// the connection as it was, the setting that turns it off, and a reconnect that asks again.
#include <gtest/gtest.h>

#include "news/article_fetch.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "news_test_support.h"

namespace norvane {
namespace {

using fakes::Close;
using fakes::Compress;
using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using fakes::SendRaw;
using fakes::Step;
using testing::Greeting;
using testing::Join;

// The greeting, the capabilities as INN lists them with zlib, and the login.
std::vector<Step> UpToCompress(const std::string& compressLine = "COMPRESS DEFLATE") {
    // The capability line is the one part a caller can change, so a case can offer another method
    // while the rest of the dialogue stays the same. The steps stop right after the 281, which
    // leaves it to the steps joined on behind them to say what the client has to send next.
    return {Greeting(),
            Expect("CAPABILITIES"),
            Send("101 Capability list:"),
            Send("VERSION 2"),
            Send("READER"),
            Send("AUTHINFO USER"),
            Send(compressLine),
            Send("."),
            Expect("AUTHINFO USER fred"),
            Send("381 Enter password"),
            Expect("AUTHINFO PASS pw"),
            Send("281 Authentication succeeded")};
}

// The last body line is the text ReadArticle42() looks for, and the empty Send is the blank line
// between headers and body. The steps read the same with or without compression, so the tests join
// them on in both modes.
const std::vector<Step> kArticle42 = {Expect("ARTICLE 42"), Send("220 42 <x@y> article"),
                                      Send("Subject: S"),   Send(""),
                                      Send("body"),         Send(".")};

// What the client sends up to the end of the login. The tests compare Received() with this and the
// later commands as one whole string, so an extra or repeated command fails them too.
constexpr const char* kBefore = "CAPABILITIES\r\nAUTHINFO USER fred\r\nAUTHINFO PASS pw\r\n";

class CompressFakeTest : public testing::NewsFixture {
protected:
    // The port goes into the settings before SettingsAccount() is called, so an account built from
    // them leads to this server. The user and password must match the AUTHINFO lines in
    // UpToCompress() and kBefore.
    bool ConnectWith(ScriptedLineServer& server, bool compress = true) {
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
        NewsAccount account = testing::SettingsAccount();
        account.user = "fred";
        account.password = "pw";
        account.compress = compress;
        std::string greeting;
        return OpenNews(*session, account, greeting);
    }
    // Group "g" and number 42 are what the scripts expect in GROUP g and ARTICLE 42. Index 0 is
    // the new entry only while the session's article list is empty beforehand.
    void SelectArticle42() {
        CurrentGroup("g");
        auto entry = std::make_unique<ArticleInfo>();
        entry->number = 42;
        session->articles.Insert(std::move(entry));
        SelectArticle(*session, 0);
    }
    // The fetch stands first in the condition, so back() is not called on the text of a fetch that
    // failed.
    bool ReadArticle42() {
        return FetchArticle(*session, false, false, false, 80) &&
               session->articleText.lines.Lines().back() == "body";
    }
};

TEST_F(CompressFakeTest, AServerThatOffersDeflateIsReadCompressedAfterTheLogin) {
    // The fake reads and answers ARTICLE only through deflate: a plain command would fail it.
    ScriptedLineServer server(
        Join(UpToCompress(),
             Join({Expect("COMPRESS DEFLATE"), Send("206 Compression active"), Compress()},
                  kArticle42)));
    ASSERT_TRUE(ConnectWith(server));
    EXPECT_TRUE(connection.Compressed());
    SelectArticle42();
    EXPECT_TRUE(ReadArticle42());
    EXPECT_TRUE(server.Finished()) << server.Failure();
    // Received() gives ARTICLE 42 as plain text although it travelled compressed, so the fake
    // records commands after inflating them.
    EXPECT_EQ(server.Received(), std::string(kBefore) + "COMPRESS DEFLATE\r\nARTICLE 42\r\n");
    EXPECT_EQ(session->problem, "");
}

// Two cases are refused after asking, and two must not ask at all: their expected bytes end with
// the login. In each of them ARTICLE 42 then goes over the same connection in the clear.
TEST_F(CompressFakeTest, WithoutTheServersYesTheConnectionGoesOnUncompressed) {
    struct Case {
        const char* name;
        std::vector<Step> script;
        std::string sent;
        bool compress;
    };
    const std::vector<Case> cases = {
        {"403: the server cannot",
         Join(UpToCompress(),
              {Expect("COMPRESS DEFLATE"), Send("403 Unable to activate compression")}),
         std::string(kBefore) + "COMPRESS DEFLATE\r\n", true},
        {"502: not permitted",
         Join(UpToCompress(), {Expect("COMPRESS DEFLATE"), Send("502 Command unavailable")}),
         std::string(kBefore) + "COMPRESS DEFLATE\r\n", true},
        {"another method only", UpToCompress("COMPRESS LZMA"), kBefore, true},
        {"the setting turned off", UpToCompress(), kBefore, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session of the case before still holds its article, and a second entry 42 would no
        // longer meet an empty list. The connection is shared by the cases, which is why the loop
        // closes it at its end.
        session = std::make_unique<NewsSession>(&connection);
        ScriptedLineServer server(Join(c.script, kArticle42));
        ASSERT_TRUE(ConnectWith(server, c.compress));
        EXPECT_FALSE(connection.Compressed());
        SelectArticle42();
        EXPECT_TRUE(ReadArticle42());
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(server.Received(), c.sent + "ARTICLE 42\r\n");
        connection.Close();
    }
}

// If the six bytes reach the decoder as they are, the first one already breaks it: the low bits of
// 0xff announce block type 3, which DEFLATE reserves. The fetch has to report failure, and the
// connection is marked out of step because the start of a next reply can no longer be found.
TEST_F(CompressFakeTest, ACorruptStreamFromTheServerFailsTheReadInsteadOfHanging) {
    ScriptedLineServer server(
        Join(UpToCompress(),
             {Expect("COMPRESS DEFLATE"), Send("206 Compression active"), Compress(),
              Expect("ARTICLE 42"), SendRaw(std::string("\xff\xff\xff\xff\xff\xff", 6))}));
    ASSERT_TRUE(ConnectWith(server));
    SelectArticle42();
    EXPECT_FALSE(FetchArticle(*session, false, false, false, 80));
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_TRUE(connection.OutOfStep());
}

TEST_F(CompressFakeTest, BytesAfterTheYesRefuseTheSwitchAndCloseTheConnection) {
    // Whatever follows the 206 in the same write cannot be told apart from text.
    ScriptedLineServer server(
        Join(UpToCompress(), {Expect("COMPRESS DEFLATE"),
                              SendRaw(std::string("206 Compression active\r\n\x02\x00junk", 30))}));
    // The login had already succeeded here, yet the connect as a whole fails and leaves no open
    // connection behind.
    EXPECT_FALSE(ConnectWith(server));
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(session->problem, "The server sent more than its reply before compression");
}

TEST_F(CompressFakeTest, AReconnectAsksForCompressionAgain) {
    const std::vector<Step> compressed = {Expect("COMPRESS DEFLATE"),
                                          Send("206 Compression active"), Compress()};
    // The drop comes a little after the switch: one at the same moment is a failed connect.
    ScriptedLineServer dropping(
        Join(Join(UpToCompress(), compressed), {fakes::Wait(300), Close()}));
    ASSERT_TRUE(ConnectWith(dropping));
    ASSERT_TRUE(dropping.Finished()) << dropping.Failure();
    // The article is chosen before the move, so the read on the second server works with the group
    // and article the session already holds.
    SelectArticle42();

    // A new connection has no group selected on the server, so GROUP g must come before ARTICLE
    // 42. Both follow the Compress() step and so must arrive compressed.
    ScriptedLineServer again(Join(Join(UpToCompress(), compressed),
                                  Join({Expect("GROUP g"), Send("211 1 42 42 g")}, kArticle42)));
    MoveTo(again);
    EXPECT_TRUE(ReadArticle42());
    EXPECT_TRUE(again.Finished()) << again.Failure();
    EXPECT_EQ(again.Received(),
              std::string(kBefore) + "COMPRESS DEFLATE\r\nGROUP g\r\nARTICLE 42\r\n");
    EXPECT_TRUE(connection.Compressed());
}

}  // namespace
}  // namespace norvane
