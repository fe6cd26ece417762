// Posting against the scripted line server: the header block in its order, dot-stuffing,
// the signature, POST.LOG, refusals and the cancel header set.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "message/article_text.h"
#include "message/mime_encode.h"
#include "message/references.h"
#include "net/driver.h"
#include "net/resolver.h"
#include "news/posting.h"
#include "news_test_support.h"

namespace norvane {
namespace {

using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using testing::Greeting;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

// The Date value depends on the clock: it is replaced by DATE.
std::string WithoutDate(std::string text) {
    const std::string header = "\r\nDate: ";
    std::size_t at = text.find(header);
    if (at == std::string::npos) return text;
    std::size_t end = text.find("\r\n", at + header.size());
    text.replace(at + header.size(), end - at - header.size(), "DATE");
    // Without a time server the Message-ID carries the local clock and a random part
    // after the counter: "<fred.N.CLOCK.RANDOM@" becomes "<fred.N.STAMP@".
    const std::string id = "Message-ID: <fred.";
    at = text.find(id);
    if (at == std::string::npos) return text;
    const std::size_t counterEnd = text.find('.', at + id.size());
    const std::size_t siteStart = text.find('@', at);
    if (counterEnd == std::string::npos || siteStart == std::string::npos || siteStart < counterEnd)
        return text;
    return text.replace(counterEnd + 1, siteStart - counterEnd - 1, "STAMP");
}

class PostFakeTest : public testing::NewsFixture {
protected:
    // Posts against a server that accepts with 340 and answers the article with final;
    // gives what the server received after "POST", with the Date value replaced by DATE.
    std::string Post(const PostHeaders& headers, const std::string& messagePath,
                     const std::string& final = "240 Article posted", bool* accepted = nullptr) {
        ScriptedLineServer server(
            {Greeting(), Expect("POST"), Send("340 Ok, recommended ID <q>"), Send(final)});
        Connect(server);
        bool result = PostArticle(*session, testing::SettingsSender(), headers, messagePath);
        if (accepted != nullptr) *accepted = result;
        EXPECT_TRUE(server.Finished()) << server.Failure();
        // The article follows the replies the server sent at once; wait for its end.
        std::string received;
        for (int i = 0; i < 500; ++i) {
            received = server.Received();
            if (received.size() >= 5 && received.compare(received.size() - 5, 5, "\r\n.\r\n") == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(received.compare(0, 6, "POST\r\n"), 0);
        received.erase(0, 6);
        // The path host is the name of the local address, or the site when it has none.
        std::string host;
        if (!AddressToName(GetNetInfo().localEndpoint, host)) host = GetSettings().site;
        const std::string path = "Path: " + host + "!";
        if (received.compare(0, path.size(), path) == 0)
            received.replace(0, path.size(), "Path: example.test!");
        return WithoutDate(received);
    }
};

TEST_F(PostFakeTest, TheHeaderBlockBodyAndSignatureInTheirOrder) {
    GetSettings().fullName = "Fred Bloggs";
    GetSettings().organization = "Example Org";
    GetSettings().sigName = Path("sig.txt");
    WriteWholeFile(Path("sig.txt"), "-- \r\nFred\r\n");
    WriteWholeFile(Path("post.msg"), "first\r\n.\r\n..\r\n .\r\n.hidden\n\r\nlast");
    WriteWholeFile(Path("POST.LOG"), "");
    PostHeaders headers;
    headers.newsgroups = "misc.test";
    headers.subject = "Hello";
    headers.keywords = "k";
    headers.summary = "s";
    headers.references = "<r1> <r2>";
    headers.distribution = "world";
    headers.replyTo = "never@sent";
    bool accepted = false;
    const std::string sent = Post(headers, Path("post.msg"), "240 Article posted", &accepted);
    EXPECT_TRUE(accepted);
    const std::string expected =
        "Path: example.test!fred\r\n"
        "Newsgroups: misc.test\r\n"
        "From: fred@example.test (Fred Bloggs)\r\n"
        "Subject: Hello\r\n"
        "Date: DATE\r\n"
        "Message-ID: <fred.1.STAMP@example.test>\r\n"
        "Lines: 9\r\n"
        "Keywords: k\r\n"
        "Summary: s\r\n"
        "References: <r1> <r2>\r\n"
        "Organization: Example Org\r\n"
        "Distribution: world\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n"
        "Content-Transfer-Encoding: 7bit\r\n"
        "\r\n"
        "first\r\n..\r\n...\r\n .\r\n..hidden\r\n\r\nlast\r\n-- \r\nFred\r\n.\r\n";
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(WithoutDate(ReadWholeFile(Path("POST.LOG"))), expected);
    EXPECT_TRUE(Shown("POST"));
    EXPECT_TRUE(Shown("340 Ok, recommended ID <q>"));
    EXPECT_TRUE(Shown(kPostingSent));
    EXPECT_TRUE(Shown("240 Article posted"));
    EXPECT_EQ(status.back(), "");
}

TEST_F(PostFakeTest, AnEmptyBodyWithoutSignatureAndNoLog) {
    WriteWholeFile(Path("post.msg"), "");
    PostHeaders headers;
    const std::string sent = Post(headers, Path("post.msg"));
    EXPECT_EQ(sent,
              "Path: example.test!fred\r\nNewsgroups: \r\nFrom: fred@example.test\r\nSubject: \r\n"
              "Date: DATE\r\nMessage-ID: <fred.1.STAMP@example.test>\r\nLines: 0\r\n"
              "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n"
              "Content-Transfer-Encoding: 7bit\r\n\r\n.\r\n");
    EXPECT_FALSE(std::filesystem::exists(Path("POST.LOG")));
}

// A signature file that is gone is left out; the work file with the typed text gone means
// the article is not sent at all: posted without its text, it would be reported as posted
// and the compose window closed, and the text lost.
TEST_F(PostFakeTest, AMissingSignatureIsLeftOutAndAMissingTextSendsNothing) {
    GetSettings().sigName = Path("no-such-signature");
    WriteWholeFile(Path("post.msg"), "");
    const std::string sent = Post(PostHeaders{}, Path("post.msg"));
    EXPECT_NE(sent.find("Lines: 0\r\nMIME-Version: 1.0\r\n"), std::string::npos);
    EXPECT_NE(sent.find("7bit\r\n\r\n.\r\n"), std::string::npos);

    ScriptedLineServer server({Greeting(), Expect("POST"), Send("340 Ok")});
    Connect(server);
    status.clear();
    EXPECT_FALSE(PostArticle(*session, testing::SettingsSender(), PostHeaders{},
                             Path("no-such-message")));
    EXPECT_EQ(server.Received(), "");
    EXPECT_TRUE(Shown(kUnreadableText));
}

TEST_F(PostFakeTest, LineBreaksInHeaderValuesCannotAddHeaders) {
    PostHeaders headers;
    headers.newsgroups = "misc.test";
    headers.subject = "one\r\nControl: cancel <other@x>\r\n.\r\nQUIT";
    const std::string sent = Post(headers, "");
    EXPECT_NE(sent.find("Subject: one  Control: cancel <other@x>  .  QUIT\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("\r\nControl:"), std::string::npos);
}

TEST_F(PostFakeTest, AFinalRefusalIsAFailureButTheLogKeepsTheArticle) {
    WriteWholeFile(Path("POST.LOG"), "earlier\r\n");
    bool accepted = true;
    Post(PostHeaders{}, "", "441 Missing required From header field", &accepted);
    EXPECT_FALSE(accepted);
    const std::string log = ReadWholeFile(Path("POST.LOG"));
    EXPECT_EQ(log.compare(0, 9, "earlier\r\n"), 0);
    EXPECT_EQ(log.compare(log.size() - 5, 5, "\r\n.\r\n"), 0);
}

TEST_F(PostFakeTest, ARefusedPostSendsNothingMore) {
    for (const char* refusal : {"440 Posting not allowed", "34 nearly", "3400 too long"}) {
        SCOPED_TRACE(refusal);
        ScriptedLineServer server({Greeting(), Expect("POST"), Send(refusal)});
        Connect(server);
        EXPECT_FALSE(PostArticle(*session, testing::SettingsSender(), PostHeaders{}, ""));
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(server.Received(), "POST\r\n");
        EXPECT_TRUE(Shown(refusal));
    }
    EXPECT_FALSE(std::filesystem::exists(Path("NEWS.ID")));
    // No reply at all reads as the time-out reply.
    ScriptedLineServer silent({Greeting(), Expect("POST")});
    Connect(silent);
    EXPECT_FALSE(PostArticle(*session, testing::SettingsSender(), PostHeaders{}, ""));
    EXPECT_TRUE(Shown("599 Command time out"));
}

TEST_F(PostFakeTest, ACancelCarriesTheArticlesHeadersAndItsControlLine) {
    ArticleText article;
    article.newsgroups = "misc.test,alt.test";
    article.subject = "Original";
    article.messageId = "<orig@x>";
    article.references = "<r>";
    article.replyTo = "reply@x";
    article.from = "fred@example.test";
    const PostHeaders headers = CancelHeaders(article);
    EXPECT_EQ(headers.control, "cancel <orig@x>");
    EXPECT_EQ(headers.replyTo, "reply@x");
    GetSettings().sigName = Path("sig.txt");
    WriteWholeFile(Path("sig.txt"), "-- \r\nsig\r\n");
    const std::string sent = Post(headers, "");
    EXPECT_EQ(sent,
              "Path: example.test!fred\r\nNewsgroups: misc.test,alt.test\r\n"
              "From: fred@example.test\r\nSubject: Original\r\nDate: DATE\r\n"
              "Message-ID: <fred.1.STAMP@example.test>\r\nLines: 2\r\nReferences: <r>\r\n"
              "Control: cancel <orig@x>\r\n\r\n-- \r\nsig\r\n.\r\n");
}

// The fetched References of a deep thread are kept whole; a cancel of such an article sends
// them on one header line, trimmed from the middle.
TEST_F(PostFakeTest, ACancelInADeepThreadSendsOneReferencesLine) {
    ArticleText article;
    article.newsgroups = "misc.test";
    article.messageId = "<orig@x>";
    for (int i = 0; i < 60; ++i)
        article.references += "<thread." + std::to_string(100 + i) + ".part@news.example.org> ";
    const PostHeaders headers = CancelHeaders(article);
    EXPECT_LE(headers.references.size(), kReferencesLimit);
    EXPECT_TRUE(headers.references.starts_with("<thread.100.part@news.example.org> "));
    EXPECT_TRUE(headers.references.ends_with(" <thread.159.part@news.example.org>"));
    const std::string sent = Post(headers, "");
    const std::size_t begin = sent.find("\r\nReferences: ");
    ASSERT_NE(begin, std::string::npos) << sent;
    EXPECT_EQ(sent.substr(begin + 2, sent.find("\r\n", begin + 2) - begin - 2),
              "References: " + headers.references);
}

// What the user types goes out as UTF-8 MIME: the body 8bit with its charset, the subject
// and the name in the From comment as encoded words; the ASCII headers stay as they were.
TEST_F(PostFakeTest, TypedUtf8GoesOutAsMime) {
    GetSettings().fullName = "J\xC3\xBCrgen M\xC3\xBCller";
    WriteWholeFile(Path("post.msg"),
                   "Gr\xC3\xBC\xC3\x9F"
                   "e aus K\xC3\xB6ln\r\n.\xC3\xA9\r\n");
    PostHeaders headers;
    headers.newsgroups = "misc.test";
    headers.subject =
        "Gr\xC3\xBC\xC3\x9F"
        "e";
    headers.keywords = "k\xC3\xA4se";
    const std::string sent = Post(headers, Path("post.msg"));
    EXPECT_EQ(sent,
              "Path: example.test!fred\r\nNewsgroups: misc.test\r\n"
              "From: fred@example.test (=?UTF-8?b?SsO8cmdlbiBNw7xsbGVy?=)\r\n"
              "Subject: =?UTF-8?b?R3LDvMOfZQ==?=\r\nDate: DATE\r\n"
              "Message-ID: <fred.1.STAMP@example.test>\r\nLines: 2\r\n"
              "Keywords: =?UTF-8?b?a8Okc2U=?=\r\n"
              "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n\r\n"
              "Gr\xC3\xBC\xC3\x9F"
              "e aus K\xC3\xB6ln\r\n..\xC3\xA9\r\n.\r\n");
}

// A signature written with an old editor in Latin-1 or Windows-1252 goes out as UTF-8, so
// the charset label is true; a line past 255 bytes goes in pieces cut between letters.
TEST_F(PostFakeTest, TheSignatureGoesOutAsUtf8InWholeLetters) {
    std::string longLine;
    for (int i = 0; i < 150; ++i) longLine += "\xC3\xA9";
    struct Case {
        const char* what;
        std::string file;
        std::string sent;
    };
    const Case cases[] = {
        {"Latin-1", "-- \r\nJ\xFCrgen M\xFCller\r\n", "-- \r\nJ\xC3\xBCrgen M\xC3\xBCller\r\n"},
        {"Windows-1252", "\x93quoted\x94 \x80\n",
         "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC\r\n"},
        {"UTF-8 stays as it is", "J\xC3\xBCrgen\r\n", "J\xC3\xBCrgen\r\n"},
        {"a long UTF-8 line", longLine + "\r\n",
         longLine.substr(0, 254) + "\r\n" + longLine.substr(254) + "\r\n"},
    };
    GetSettings().sigName = Path("sig.txt");
    WriteWholeFile(Path("post.msg"), "body\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(Path("sig.txt"), c.file);
        PostHeaders headers;
        headers.newsgroups = "misc.test";
        const std::string sent = Post(headers, Path("post.msg"));
        EXPECT_NE(sent.find("\r\nContent-Type: text/plain; charset=UTF-8\r\n"), std::string::npos)
            << sent;
        const std::size_t body = sent.find("\r\n\r\nbody\r\n");
        ASSERT_NE(body, std::string::npos) << sent;
        EXPECT_EQ(sent.substr(body + 10), c.sent + ".\r\n");
    }
}

// A long typed subject goes in encoded words on folded lines no longer than 76 bytes.
TEST_F(PostFakeTest, ALongEncodedSubjectIsFolded) {
    PostHeaders headers;
    std::string subject;
    for (int i = 0; i < 20; ++i) subject += "\xC3\x84rger ";
    headers.subject = subject;
    const std::string sent = Post(headers, "");
    const std::size_t begin = sent.find("Subject: ");
    const std::size_t end = sent.find("\r\nDate: ");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string block = sent.substr(begin, end - begin);
    std::size_t lines = 0;
    for (std::size_t at = 0; at <= block.size();) {
        std::size_t next = block.find("\r\n", at);
        if (next == std::string::npos) next = block.size();
        const std::string line = block.substr(at, next - at);
        EXPECT_LE(line.size(), 76u) << line;
        if (at > 0) {
            EXPECT_EQ(line[0], ' ') << line;
        }
        ++lines;
        at = next + 2;
    }
    EXPECT_GT(lines, 1u);
}

// With no time server and a counter that cannot be kept, two posts in one second had the
// same Message-ID, and the server refused the second as a duplicate.
TEST_F(PostFakeTest, TwoPostsInOneSecondWithoutATimeServerHaveTwoIds) {
    std::filesystem::create_directory(Path("NEWS.ID"));
    const auto idOf = [](const std::string& sent) {
        const std::size_t at = sent.find("Message-ID: ");
        return sent.substr(at, sent.find("\r\n", at) - at);
    };
    const auto rawPost = [&] {
        ScriptedLineServer server(
            {Greeting(), Expect("POST"), Send("340 Ok"), Send("240 Article posted")});
        Connect(server);
        EXPECT_TRUE(PostArticle(*session, testing::SettingsSender(), PostHeaders{}, ""));
        std::string received;
        for (int i = 0; i < 500 && received.find("\r\n.\r\n") == std::string::npos; ++i) {
            received = server.Received();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return idOf(received);
    };
    const std::string first = rawPost();
    const std::string second = rawPost();
    EXPECT_NE(first, second);
}

TEST_F(PostFakeTest, TheProgramHasOneSetOfPostHeaders) {
    GetPostHeaders().subject = "s";
    EXPECT_EQ(&GetPostHeaders(), &GetPostHeaders());
    ResetPostHeaders();
    EXPECT_EQ(GetPostHeaders().subject, "");
}

}  // namespace
}  // namespace norvane
