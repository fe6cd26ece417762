// The Mail window's Fetch over TLS: a certificate that fails is put to the user before any
// command goes out, and the refusal is named in the answer the window shows.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <cstdlib>

#include "compose_test_support.h"
#include "core/text.h"
#include "fakes/line_server.h"
#include "ui/mail_accounts.h"
#include "ui/mail_window.h"

namespace norvane {
namespace {

// Runs the mail window's fetch against a scripted local server and compares the questions asked
// and the bytes received, then checks a table of settings for the account they yield. The suite
// makes its certificates once in a temporary directory, whose path the tests share through a
// static string. Dialog answers are queued before the command that needs them, since the command
// is answered from that script while it runs.
class MailFetchTlsTest : public testing::ComposeTest {
protected:
    static void SetUpTestSuite() {
        // `mkdtemp` overwrites the six X's in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/norvane-fetch-certs.XXXXXX";
        certDir = ::mkdtemp(pattern);
        const char* source = std::getenv("NORVANE_SOURCE_DIR");
        const std::string script = std::string(source ? source : ".") + "/tests/servers/certs.sh";
        ASSERT_EQ(std::system((script + " " + certDir).c_str()), 0);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + certDir).c_str()); }
    static inline std::string certDir;

    QMenuBar bar;
    std::unique_ptr<CommandMenu> menu = std::make_unique<CommandMenu>(bar, NewsMenu());
};

TEST_F(MailFetchTlsTest, AnUntrustedCertificateIsAskedAboutAndTheRefusalShown) {
    // The steps after the handshake describe a session that goes on. With the answer No the client
    // sends no USER line, so the received text stays empty.
    fakes::ScriptedLineServer server(
        {fakes::TlsHandshake(certDir + "/self-signed.pem", certDir + "/server.key"),
         fakes::Send("+OK ready"), fakes::Expect("USER joe")});
    const std::string port = std::to_string(server.Port());
    GetSettings().popHost = "127.0.0.1:" + port;
    GetSettings().popSecurity = "tls";
    GetSettings().popUser = "joe";
    GetSettings().popPassword = ScramblePassword("secret");
    auto window = std::make_unique<MailWindow>(nullptr, "Mail", menu.get());
    window->show();
    dialogs->PushResult(kAnswerNo);
    window->HandleCommand(kCmdFetchMail);
    server.Finished(2000);
    EXPECT_EQ(server.Received(), "");
    const std::vector<std::string> asked = Asked();
    ASSERT_EQ(asked.size(), 2u);
    // `rfind` with start 0 can match at the front only, so this is a prefix test; whatever follows
    // the reason in the question is left open.
    EXPECT_EQ(asked[0].rfind("Certificate: The certificate of 127.0.0.1 port " + port +
                                 " cannot be trusted: the certificate is self-signed.",
                             0),
              0u)
        << asked[0];
    EXPECT_EQ(asked[1],
              "Fetch Mail: Error retrieving mail\nThe certificate of 127.0.0.1 is not trusted: "
              "the certificate is self-signed");
    for (const std::string& text : asked) EXPECT_EQ(text.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// The account the Fetch command hands to the retrieval, from the settings and ~/.netrc.
TEST_F(MailFetchTlsTest, TheConfiguredAccountTakesSecurityFromThePortOrTheSetting) {
    const std::string netrc = mailDir.Path() + "netrc";
    testing::WriteFile(netrc, "machine pop.example.test login ann password from-netrc\n");
    // The environment is replaced so that the login comes from this file and not from the netrc of
    // whoever runs the test. The empty call at the end takes it back.
    SetProcessArguments({}, {"NETRC=" + netrc, "HOME=/nonexistent"});
    struct Case {
        const char* host;
        const char* security;
        Security expected;
    };
    // An empty setting leaves the choice to the port: none given means no TLS, 995 means TLS. A
    // misspelt "tsl" yields TLS too, so a typing error does not send the password in the clear.
    const Case cases[] = {
        {"pop.example.test", "", Security::kNone},
        {"pop.example.test:995", "", Security::kTls},
        {"pop.example.test:110", "starttls", Security::kStartTls},
        {"pop.example.test", "tls", Security::kTls},
        {"pop.example.test", "tsl", Security::kTls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.security);
        GetSettings().popHost = c.host;
        GetSettings().popSecurity = c.security;
        const Pop3Account account = ConfiguredPop3Account();
        // The host keeps its port suffix, as in "pop.example.test:995", yet the netrc entry
        // without a port still supplies the login.
        EXPECT_EQ(account.host, c.host);
        EXPECT_EQ(account.security, c.expected);
        EXPECT_EQ(account.user, "ann");
        EXPECT_EQ(account.password, "from-netrc");
    }
    SetProcessArguments({}, {});
}

}  // namespace
}  // namespace norvane
