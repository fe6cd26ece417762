// The news session over TLS against the scripted line server with certificates made for the
// run: implicit TLS and STARTTLS with the login after them, certificates that are refused,
// and the reconnect that must be as protected as the first connect.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/certificate_trust.h"
#include "net/resolver.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "news_test_support.h"

namespace norvane {
namespace {

using fakes::Close;
using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using fakes::Step;
using testing::Capabilities;
using testing::Greeting;
using testing::Join;

// Runs the news login against a scripted server that turns to TLS at a set step, and compares the
// exact text the server received. The suite makes its certificates once in a temporary directory;
// each test then trusts only the CA found there and answers every certificate question with no. A
// script lists the server's steps in order, so the place of the handshake decides what travels in
// clear. OpenNews makes the first connect, and RestoreNewsConnection opens a dropped link again
// from the account kept in the session.
constexpr const char* kPassword = "s3cret pass";
const std::string kLoginBytes =
    std::string("AUTHINFO USER fred\r\nAUTHINFO PASS ") + kPassword + "\r\n";

// Empty until SetUpTestSuite sets it. Scripts with a handshake must therefore be put together
// inside a test: built at namespace scope, they would hold paths without the directory.
std::string& CertDir() {
    static std::string dir;
    return dir;
}
std::string Cert(const std::string& name) { return CertDir() + "/" + name + ".pem"; }
// Each certificate is served with the same key file, so one added to certs.sh must be issued for
// that key.
Step Handshake(const std::string& cert) {
    return fakes::TlsHandshake(Cert(cert), CertDir() + "/server.key");
}

std::vector<Step> Login() {
    return {Expect("AUTHINFO USER fred"), Send("381 Enter password"),
            Expect(std::string("AUTHINFO PASS ") + kPassword),
            Send("281 Authentication succeeded")};
}

std::vector<Step> StartTlsExchange() {
    return {Expect("STARTTLS"), Send("382 Continue with TLS negotiation")};
}

class TlsFakeTest : public testing::NewsFixture {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/norvane-news-certs.XXXXXX";
        CertDir() = ::mkdtemp(pattern);
        // Without NORVANE_SOURCE_DIR the script is looked up from the working directory, which
        // must then be the source root.
        const char* source = std::getenv("NORVANE_SOURCE_DIR");
        const std::string script =
            std::string(source != nullptr ? source : ".") + "/tests/servers/certs.sh";
        ASSERT_EQ(std::system((script + " " + CertDir()).c_str()), 0);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + CertDir()).c_str()); }
    void SetUp() override {
        testing::NewsFixture::SetUp();
        // Only the test CA is trusted, whatever the machine's store holds.
        setenv("SSL_CERT_FILE", Cert("ca").c_str(), 1);
        setenv("SSL_CERT_DIR", (CertDir() + "/no-such-dir").c_str(), 1);
        // Returning false refuses the certificate, so a connect that succeeds in these tests does
        // so because the certificate passed the check itself, not because the hook let it through.
        SetCertificateHook([this](const CertificateQuestion& question) {
            questions.push_back(question);
            return false;
        });
        // The certificate "other" is for other.example.test only; the name reaches
        // this machine through a hosts file of the test's own.
        testing::WriteWholeFile(Path("hosts"),
                                "127.0.0.1 localhost\n127.0.0.1 other.example.test\n");
        SetHostsPathForTest(Path("hosts"));
    }
    void TearDown() override {
        // The link is closed first, so that text shown while closing is searched as well. The
        // search follows each test of the suite: no status text may hold the password, whether the
        // login worked or not.
        connection.Close();
        for (const std::string& text : status)
            EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
        // The hook captures this, so it must not outlive the fixture.
        SetCertificateHook(nullptr);
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
        testing::NewsFixture::TearDown();
    }
    NewsAccount Account(NewsSecurity security, const std::string& host,
                        const ScriptedLineServer& server) const {
        NewsAccount account;
        account.host = host + ":" + std::to_string(server.Port());
        account.security = security;
        account.user = "fred";
        account.password = kPassword;
        return account;
    }

    std::vector<CertificateQuestion> questions;
};

// The script order carries the proof: an AUTHINFO sent before the handshake would arrive where the
// server expects another command or the handshake itself. With STARTTLS the greeting comes in
// clear and is not repeated, but CAPABILITIES is sent again; with implicit TLS both come once,
// after the handshake.
TEST_F(TlsFakeTest, TheLoginGoesOnlyOverTheEncryptedConnection) {
    struct Case {
        const char* name;
        NewsSecurity security;
        std::vector<Step> script;
        std::string sent;  // the plain text, after the handshake as well
    };
    const std::vector<Case> cases = {
        {"implicit TLS: the greeting is the first thing read over it", NewsSecurity::Tls,
         Join(Join({Handshake("other"), Greeting()}, Capabilities({"READER", "AUTHINFO USER"})),
              Login()),
         "CAPABILITIES\r\n" + kLoginBytes},
        // RFC 4642: what was said in clear counts for nothing, AUTHINFO may be listed only
        // after the upgrade.
        {"STARTTLS, then the capabilities again", NewsSecurity::StartTls,
         Join(Join(Join({Greeting()}, Capabilities({"READER", "STARTTLS"})), StartTlsExchange()),
              Join(Join({Handshake("other")}, Capabilities({"READER", "AUTHINFO USER"})), Login())),
         "CAPABILITIES\r\nSTARTTLS\r\nCAPABILITIES\r\n" + kLoginBytes},
        {"STARTTLS from a server that listed AUTHINFO in clear", NewsSecurity::StartTls,
         Join(Join(Join({Greeting()}, Capabilities({"READER", "STARTTLS", "AUTHINFO USER"})),
                   StartTlsExchange()),
              Join(Join({Handshake("other")}, Capabilities({"READER", "AUTHINFO USER"})), Login())),
         "CAPABILITIES\r\nSTARTTLS\r\nCAPABILITIES\r\n" + kLoginBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLineServer server(c.script);
        // The certificate is checked against the configured name, not 127.0.0.1, which
        // it does not name.
        std::string greeting;
        ASSERT_TRUE(OpenNews(*session, Account(c.security, "other.example.test", server), greeting))
            << session->problem;
        EXPECT_EQ(greeting, "200 news.example.test ready");
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(server.Received(), c.sent);
        EXPECT_TRUE(connection.Encrypted());
        EXPECT_TRUE(session->loggedIn);
        EXPECT_EQ(session->problem, "");
        EXPECT_TRUE(questions.empty());
        connection.Close();
    }
}

// The implicit rows expect no text at all from the client, and the STARTTLS row none after
// STARTTLS, although AUTHINFO was on offer in clear. The certificate "other" passes in the login
// test and fails here only because the account names localhost.
TEST_F(TlsFakeTest, ARefusedCertificateEndsTheConnectBeforeAnyCommandAndSaysWhy) {
    struct Case {
        const char* name;
        NewsSecurity security;
        const char* cert;
        std::vector<Step> script;  // before the handshake
        std::string sent;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"implicit, self-signed",
         NewsSecurity::Tls,
         "self-signed",
         {},
         "",
         "the certificate is self-signed"},
        {"implicit, expired", NewsSecurity::Tls, "expired", {}, "", "the certificate has expired"},
        {"STARTTLS, another host's", NewsSecurity::StartTls, "other",
         Join(Join({Greeting()}, Capabilities({"READER", "STARTTLS", "AUTHINFO USER"})),
              StartTlsExchange()),
         "CAPABILITIES\r\nSTARTTLS\r\n", "the certificate is not for localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook keeps adding to this list, and each row expects exactly one question.
        questions.clear();
        // What the server would say after the handshake; the client must never get there.
        std::vector<Step> after = {Greeting(), Expect("CAPABILITIES")};
        // A STARTTLS server has greeted already, so its handshake is followed by the capabilities
        // and not by a greeting.
        if (c.security == NewsSecurity::StartTls) after = Capabilities({"AUTHINFO USER"});
        ScriptedLineServer server(Join(Join(c.script, {Handshake(c.cert)}), after));
        std::string greeting;
        EXPECT_FALSE(OpenNews(*session, Account(c.security, "localhost", server), greeting));
        // The result is left unchecked because the client leaves at the handshake and the steps
        // after it are not played.
        server.Finished();
        EXPECT_EQ(server.Received(), c.sent);
        EXPECT_EQ(session->problem,
                  std::string("The certificate of localhost is not trusted: ") + c.reason);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].host, "localhost");
        EXPECT_EQ(questions[0].port, server.Port());
        EXPECT_FALSE(connection.Connected());
        EXPECT_FALSE(session->loggedIn);
        // Closed by the program, not dropped: nothing opens it again on its own.
        EXPECT_FALSE(RestoreNewsConnection(*session));
    }
}

// Both servers play the same opening and login; the first then hangs up, the second expects GROUP.
// A reconnect that left out the upgrade or the login would differ in the text sent.
TEST_F(TlsFakeTest, AReconnectIsProtectedAndLogsInLikeTheFirstConnect) {
    struct Case {
        const char* name;
        NewsSecurity security;
        std::vector<Step> open;  // up to the login
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"implicit TLS", NewsSecurity::Tls,
         Join({Handshake("server"), Greeting()}, Capabilities({"READER", "AUTHINFO USER"})),
         "CAPABILITIES\r\n"},
        {"STARTTLS", NewsSecurity::StartTls,
         Join(Join(Join({Greeting()}, Capabilities({"READER", "STARTTLS"})), StartTlsExchange()),
              Join({Handshake("server")}, Capabilities({"READER", "AUTHINFO USER"}))),
         "CAPABILITIES\r\nSTARTTLS\r\nCAPABILITIES\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each row keeps the account, login state and group of the row before
        // from helping this one.
        session = std::make_unique<NewsSession>(&connection);
        ScriptedLineServer dropping(Join(Join(c.open, Login()), {Close()}));
        std::string greeting;
        ASSERT_TRUE(OpenNews(*session, Account(c.security, "localhost", dropping), greeting))
            << session->problem;
        // The script ends in Close, so once it has finished the server has hung up. The restore
        // below needs such a dropped link, since one closed by the program is not opened again.
        ASSERT_TRUE(dropping.Finished()) << dropping.Failure();
        CurrentGroup("misc.test", 2);

        ScriptedLineServer again(
            Join(Join(c.open, Login()), {Expect("GROUP misc.test"), Send("211 5 1 5 misc.test")}));
        // Only the address changes, to reach the second server; security, user and password must
        // come from what the session kept.
        session->account.host = "localhost:" + std::to_string(again.Port());
        EXPECT_TRUE(RestoreNewsConnection(*session)) << session->problem;
        EXPECT_TRUE(again.Finished()) << again.Failure();
        EXPECT_EQ(again.Received(), c.sent + kLoginBytes + "GROUP misc.test\r\n");
        EXPECT_TRUE(connection.Encrypted());
        connection.Close();
    }
}

}  // namespace
}  // namespace norvane
