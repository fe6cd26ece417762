// Reading from a real INN over TLS with a login (inn.sh tls-start): STARTTLS on the plain
// port and TLS from the first byte on the second, the certificate checked against the test
// CA; and a certificate that no trusted authority signed, refused before any command.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "net/certificate_trust.h"
#include "news/article_fetch.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "news/posting.h"
#include "news_test_support.h"
#include "servers/server_info.h"

namespace norvane {
namespace {

// Opens encrypted, logged-in sessions to INN and checks both outcomes of the certificate check.
// SetUp makes the test CA the trusted root and installs a certificate hook that records each
// question and answers no. The tests open the session themselves, with an account from Account().
// An empty list of questions therefore means that the certificate passed on its own merits.
// TearDown closes the session, looks for the password in the status lines, and takes back the hook
// and the environment variables, which are shared by the whole process.
class InnTlsTest : public testing::NewsFixture {
protected:
    void SetUp() override {
        NewsFixture::SetUp();
        server = testing::ServerInfo("inn-tls");
        const std::string missing = testing::ServerMissing(server, "INN TLS");
        if (!missing.empty()) GTEST_SKIP() << missing;
        clock = std::make_unique<testing::PumpedClock>(100);
        setenv("SSL_CERT_FILE", server["NNTP_CA_FILE"].c_str(), 1);
        // Points to a directory that does not exist, so that authorities installed on the machine
        // cannot decide the result.
        setenv("SSL_CERT_DIR", (dir + "/no-such-dir").c_str(), 1);
        // The refusal makes a failed check end the connection; the recorded question tells the
        // test that it was asked.
        SetCertificateHook([this](const CertificateQuestion& question) {
            questions.push_back(question);
            return false;
        });
    }
    void TearDown() override {
        if (session) {
            std::string reply;
            CloseNews(*session, reply);
        }
        for (const std::string& text : status)
            EXPECT_EQ(text.find(server["NNTP_PASSWORD"]), std::string::npos) << text;
        // The hook holds a pointer to this fixture, which is about to be destroyed.
        SetCertificateHook(nullptr);
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
        NewsFixture::TearDown();
    }
    // The port is passed as the name of its entry in the server's details, such as "NNTPS_PORT",
    // and not as a number.
    NewsAccount Account(NewsSecurity security, const std::string& host, const std::string& port) {
        NewsAccount account;
        account.host = host + ":" + server[port];
        account.security = security;
        account.user = server["NNTP_USER"];
        account.password = server["NNTP_PASSWORD"];
        return account;
    }

    std::map<std::string, std::string> server;
    std::vector<CertificateQuestion> questions;
};

TEST_F(InnTlsTest, TheReaderLogsInOverTlsAndReadsAnArticle) {
    struct Case {
        const char* name;
        NewsSecurity security;
        const char* host;  // the certificate names localhost and 127.0.0.1
        const char* port;
    };
    const Case cases[] = {
        {"STARTTLS", NewsSecurity::StartTls, "127.0.0.1", "NNTP_PORT"},
        {"TLS from the first byte", NewsSecurity::Tls, "localhost", "NNTPS_PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session per case, so that the login state and group list of the case before cannot
        // make this one pass.
        session = std::make_unique<NewsSession>(&connection);
        std::string greeting;
        ASSERT_TRUE(OpenNews(*session, Account(c.security, c.host, c.port), greeting))
            << session->problem;
        EXPECT_EQ(greeting.substr(0, 3), "200");
        EXPECT_TRUE(connection.Encrypted());
        EXPECT_TRUE(session->loggedIn) << session->problem;
        EXPECT_EQ(session->problem, "");

        auto group = std::make_unique<NewsGroup>();
        group->name = "nv.threads";
        // Taken before the move, which leaves group null; the position is looked up by this
        // pointer.
        NewsGroup* raw = group.get();
        session->allGroups.Insert(std::move(group));
        SetSubscribed(*session, "nv.threads", true);
        SelectGroup(*session, session->subscribedGroups.IndexOf(raw));
        ScanGroup(*session);
        ASSERT_GE(session->articles.Count(), 1u);
        SelectArticle(*session, 0);
        EXPECT_TRUE(FetchArticle(*session, false, false, false, 80));
        EXPECT_EQ(session->articleText.from, "Seed Writer <seed@example.test>");

        // And posts over the same encrypted, logged-in connection.
        testing::WriteWholeFile(Path("post.msg"), "Posted over TLS.\r\n");
        PostHeaders headers;
        headers.newsgroups = "nv.post.article";
        headers.subject = std::string("TLS post, ") + c.name;
        EXPECT_TRUE(PostArticle(*session, testing::SettingsSender(), headers, Path("post.msg")))
            << (status.size() >= 2 ? status[status.size() - 2] : "");
        EXPECT_TRUE(connection.Encrypted());
        // The certificate was accepted without asking. The hook would have refused it.
        EXPECT_TRUE(questions.empty());
        std::string reply;
        // Both cases share one connection object, so it has to be closed before the next session
        // opens it.
        CloseNews(*session, reply);
    }
}

TEST_F(InnTlsTest, ACertificateNoTrustedAuthoritySignedIsRefusedWithItsReason) {
    // The machine's own store, which does not know the test CA.
    setenv("SSL_CERT_FILE", (dir + "/no-such-file.pem").c_str(), 1);
    struct Case {
        const char* name;
        NewsSecurity security;
        const char* port;
    };
    const Case cases[] = {
        {"STARTTLS", NewsSecurity::StartTls, "NNTP_PORT"},
        {"TLS from the first byte", NewsSecurity::Tls, "NNTPS_PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied per case, so that the count of one below belongs to this connection.
        questions.clear();
        std::string greeting;
        EXPECT_FALSE(OpenNews(*session, Account(c.security, "localhost", c.port), greeting));
        // INN sends its CA along, so the chain ends in a self-signed root nobody trusts.
        EXPECT_EQ(session->problem,
                  "The certificate of localhost is not trusted: the certificate is self-signed");
        // Asked exactly once. The assertion also guards the access to the first question below.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].host, "localhost");
        EXPECT_FALSE(session->loggedIn);
        // A refused certificate leaves no connection behind, not even the plain one that STARTTLS
        // began on.
        EXPECT_FALSE(connection.Connected());
    }
}

}  // namespace
}  // namespace norvane
