// POP3 over TLS against the scripted line server with certificates made for the run: the
// exact bytes of implicit TLS and of CAPA/STLS, every way the upgrade can fail without a
// login in clear, logins that would inject commands, and the kept address of a host.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/line_server.h"
#include "mail/pop3.h"
#include "net/certificate_trust.h"
#include "protocol_test_support.h"

namespace norvane {
namespace {

using fakes::Close;
using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using fakes::SendRaw;
using fakes::Step;
using fakes::Wait;
using testing::CrLf;
using testing::ReadFile;
using testing::WriteFile;

// Plays a scripted POP3 server against FetchMail and compares the bytes the client sent, the
// reported problem and the status lines with literals. The suite makes its certificates once into
// the directory kept here, and each test then trusts only that run's authority and finds names
// only in its own hosts file. A script is a list of steps built before the server starts; Fetch
// puts the server's port into the account and runs the client against it. The address kept in
// GetPop3Server outlives a single fetch, so loops reset it where a case must start without one.
std::string& CertDir() {
    static std::string dir;
    return dir;
}

// The certificate name picks the .pem file, while one server key serves them all, so the cases
// differ only in what the client makes of the certificate.
Step Handshake(const std::string& cert) {
    return fakes::TlsHandshake(CertDir() + "/" + cert + ".pem", CertDir() + "/server.key");
}

// steps is taken by value, so the shared login script can be appended to many openings without
// being changed itself.
std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// From USER to the end, for an empty mailbox.
const std::vector<Step> kLoginToQuit = {
    Expect("USER fred"), Send("+OK"),     Expect("PASS s3cret"), Send("+OK logged in"),
    Expect("STAT"),      Send("+OK 0 0"), Expect("QUIT"),        Send("+OK bye")};
// The client's half of the script above, as bytes. STAT answers with no messages, so QUIT follows
// directly and no mail is fetched.
const std::string kLoginToQuitSent = CrLf({"USER fred", "PASS s3cret", "STAT", "QUIT"});

class Pop3SecurityTest : public testing::MailProtocolTest {
protected:
    static void SetUpTestSuite() {
        // A writable array, because mkdtemp puts the generated name into it in place.
        char pattern[] = "/tmp/norvane-pop3-certs.XXXXXX";
        CertDir() = ::mkdtemp(pattern);
        // The script is found from the source directory in the environment, or from the working
        // directory when that is not set. A script that fails stops the suite here instead of
        // letting handshakes fail later for want of a file.
        const char* source = std::getenv("NORVANE_SOURCE_DIR");
        const std::string script = std::string(source ? source : ".") + "/tests/servers/certs.sh";
        ASSERT_EQ(std::system((script + " " + CertDir() + " >/dev/null").c_str()), 0);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + CertDir()).c_str()); }

    void SetUp() override {
        MailProtocolTest::SetUp();
        // OpenSSL takes its trusted certificates from these two variables. The directory that does
        // not exist keeps the system's own certificates out, so only the authority made for this
        // run counts.
        setenv("SSL_CERT_FILE", (CertDir() + "/ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", (CertDir() + "/no-such-dir").c_str(), 1);
        // No name server is configured: names come from this file alone.
        WriteFile(dir.File("hosts"), "127.0.0.1 localhost mail.example.test\n");
        SetHostsPathForTest(dir.File("hosts"));
        // Records which host the question was about and answers no, so a certificate that does not
        // verify ends the connection. An empty list afterwards means the certificate was accepted
        // without asking.
        SetCertificateHook([this](const CertificateQuestion& question) {
            asked.push_back(question.host);
            return false;
        });
        folders.ScanFolders();
        ASSERT_TRUE(folders.CreateFolder(kIncomingMail));
    }
    void TearDown() override {
        // The environment belongs to the whole process, so tests run later would otherwise look
        // for certificates in this suite's directory.
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
        MailProtocolTest::TearDown();
    }

    // The port is known only once the server exists, so the host is completed here. Finished is
    // called before returning, and callers look at Received and Failure after that.
    int Fetch(ScriptedLineServer& server, const std::string& host, FetchReport& report) {
        account.host = host + ":" + std::to_string(server.Port());
        const int result = FetchMail(folders, account, GetPop3Server(), &report);
        server.Finished(2000);
        return result;
    }

    Pop3Account account{.host = "", .user = "fred", .password = "s3cret"};
    MailFolders folders{dir.Path()};
    std::vector<std::string> asked;
};

// The same certificate has to hold for the name and for the numeric address. The handshake comes
// before the greeting, so neither CAPA nor STLS is sent, and the hook is not asked.
TEST_F(Pop3SecurityTest, ImplicitTlsCarriesTheWholeDialogueForANameAndAnAddress) {
    account.security = Security::kTls;
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        // Drops the address kept from the round before, so the second host is resolved on its own.
        ResetPop3Server();
        status.clear();
        ScriptedLineServer server(
            Then({Handshake("server"), Send("+OK POP3 ready over TLS")}, kLoginToQuit));
        FetchReport report;
        EXPECT_EQ(Fetch(server, host, report), 0) << report.problem;
        EXPECT_EQ(server.Failure(), "");
        EXPECT_EQ(server.Received(), kLoginToQuitSent);
        EXPECT_EQ(report.problem, "");
        EXPECT_TRUE(StatusShown("+OK POP3 ready over TLS"));
        EXPECT_FALSE(StatusContains("s3cret"));
        EXPECT_TRUE(asked.empty());
    }
}

// The capability is offered as "stls" in lower case and must still be recognized. After the
// handshake the server sends no second greeting, so the client has to go on with USER without
// waiting for one.
TEST_F(Pop3SecurityTest, StartTlsAsksForCapabilitiesUpgradesAndOnlyThenLogsIn) {
    account.security = Security::kStartTls;
    ScriptedLineServer server(
        Then({Send("+OK POP3 ready"), Expect("CAPA"), Send("+OK Capability list follows"),
              Send("TOP"), Send("UIDL"), Send("stls"), Send("SASL PLAIN"), Send("."),
              Expect("STLS"), Send("+OK Begin TLS negotiation now"), Handshake("server")},
             kLoginToQuit));
    FetchReport report;
    EXPECT_EQ(Fetch(server, "localhost", report), 0) << report.problem;
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(server.Received(), CrLf({"CAPA", "STLS"}) + kLoginToQuitSent);
    EXPECT_FALSE(StatusContains("s3cret"));
}

// Under starttls nothing but CAPA, STLS and QUIT is said in clear, whatever the server
// does; the user is told why, and the password is nowhere.
TEST_F(Pop3SecurityTest, AnUpgradeThatDoesNotHappenClosesWithoutLoggingIn) {
    // Ends the four messages about a missing, refused or broken-off offer of encryption. The
    // certificate and early-data problems come without it.
    const std::string closed = "; the connection was closed without logging in";
    struct Case {
        const char* what;
        Security security;
        std::vector<Step> script;
        std::string sent;
        std::string problem;
        bool certificateAsked;
    };
    // QUIT is sent where the dialogue in clear is still in order, and not after a failed
    // handshake, extra data or a broken connection. An error reply to CAPA counts as a list
    // without STLS. In the broken-off list STLS was already named, but without the closing dot it
    // is not used. The injected line is sent together with the STLS reply; kept in the buffer, it
    // would later pass for an answer received under encryption.
    const std::vector<Case> cases = {
        {"CAPA without STLS",
         Security::kStartTls,
         {Send("+OK ready"), Expect("CAPA"), Send("+OK"), Send("USER"), Send("UIDL"), Send("."),
          Expect("QUIT"), Send("+OK")},
         CrLf({"CAPA", "QUIT"}),
         "The POP server localhost does not offer encryption (STLS)" + closed,
         false},
        {"a server without CAPA",
         Security::kStartTls,
         {Send("+OK ready"), Expect("CAPA"), Send("-ERR unknown command"), Expect("QUIT"),
          Send("+OK")},
         CrLf({"CAPA", "QUIT"}),
         "The POP server localhost does not offer encryption (STLS)" + closed,
         false},
        {"STLS refused",
         Security::kStartTls,
         {Send("+OK ready"), Expect("CAPA"), Send("+OK"), Send("STLS"), Send("."), Expect("STLS"),
          Send("-ERR TLS not available"), Expect("QUIT"), Send("+OK")},
         CrLf({"CAPA", "STLS", "QUIT"}),
         "The POP server localhost refused encryption (STLS): -ERR TLS not available" + closed,
         false},
        {"an untrusted certificate after STLS",
         Security::kStartTls,
         {Send("+OK ready"), Expect("CAPA"), Send("+OK"), Send("STLS"), Send("."), Expect("STLS"),
          Send("+OK go ahead"), Handshake("self-signed"), Expect("USER fred")},
         CrLf({"CAPA", "STLS"}),
         "The certificate of localhost is not trusted: the certificate is self-signed",
         true},
        {"a line in clear after the STLS reply",
         Security::kStartTls,
         {Send("+OK ready"), Expect("CAPA"), Send("+OK"), Send("STLS"), Send("."), Expect("STLS"),
          SendRaw("+OK go ahead\r\n+OK injected\r\n"), Wait(300)},
         CrLf({"CAPA", "STLS"}),
         "The server localhost sent more than its reply before encryption",
         false},
        {"a capability list that breaks off",
         Security::kStartTls,
         {Send("+OK ready"), Expect("CAPA"), Send("+OK"), Send("STLS"), Close()},
         CrLf({"CAPA"}),
         "The POP server localhost broke off its capability list" + closed,
         false},
        {"an untrusted certificate on implicit TLS",
         Security::kTls,
         {Handshake("other"), Send("+OK ready"), Expect("USER fred")},
         "",
         "The certificate of localhost is not trusted: the certificate is not for localhost",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Server address, status lines and recorded questions are cleared for each case, since the
        // fixture lives through the whole loop.
        ResetPop3Server();
        status.clear();
        asked.clear();
        account.security = c.security;
        ScriptedLineServer server(c.script);
        FetchReport report;
        EXPECT_EQ(Fetch(server, "localhost", report), -1);
        EXPECT_EQ(server.Received(), c.sent);
        EXPECT_EQ(report.problem, c.problem);
        EXPECT_EQ(FetchFailureText(report), c.problem);
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.back(), c.problem);
        EXPECT_FALSE(StatusContains("s3cret"));
        // The hook is asked exactly once, and by the name the user gave; in the other cases no
        // certificate is reached.
        EXPECT_EQ(asked, c.certificateAsked ? std::vector<std::string>{"localhost"}
                                            : std::vector<std::string>{});
    }
}

// A line break in a login would end its command early: the first password would send "PASS s3cret"
// and then "DELE 1" as a command of its own. CR alone, LF alone and the pair are refused, in the
// user name as well as in the password, under all three security settings.
TEST_F(Pop3SecurityTest, ALoginWithALineBreakSendsNothing) {
    const std::string problem =
        "The POP user name or password contains a line break; nothing was sent";
    const std::vector<std::pair<std::string, std::string>> logins = {
        {"fred", "s3cret\r\nDELE 1"}, {"fred", "s3\ncret"}, {"fred\rRSET", "s3cret"}};
    for (const Security security : {Security::kNone, Security::kStartTls, Security::kTls}) {
        for (const auto& [user, password] : logins) {
            SCOPED_TRACE(user + " " + std::string(SecurityName(security)));
            status.clear();
            account.user = user;
            account.password = password;
            account.security = security;
            ScriptedLineServer server({Send("+OK ready")});
            account.host = "127.0.0.1:" + std::to_string(server.Port());
            FetchReport report;
            EXPECT_EQ(FetchMail(folders, account, GetPop3Server(), &report), -1);
            EXPECT_EQ(server.Received(), "");
            EXPECT_EQ(report.problem, problem);
            // The problem is the only status line, so not even the server's greeting was shown
            // before the refusal.
            EXPECT_EQ(status, std::vector<std::string>{problem});
        }
    }
}

// The kept address answers for the name it was found for, and for no other: a changed
// pop-host that cannot be found must not send the login to the previous server.
TEST_F(Pop3SecurityTest, AKeptAddressIsUsedOnlyForItsOwnHostName) {
    {
        // The name is found in the hosts file on this first fetch, and its address is then kept
        // under that name.
        ScriptedLineServer first(Then({Send("+OK first")}, kLoginToQuit));
        FetchReport report;
        ASSERT_EQ(Fetch(first, "mail.example.test", report), 0) << report.problem;
        EXPECT_EQ(GetPop3Server().host, "mail.example.test");
    }
    // The name is gone from the hosts file: the same name keeps its address.
    WriteFile(dir.File("hosts"), "127.0.0.1 localhost\n");
    {
        // The name can no longer be looked up, so success proves that the kept address was used,
        // and that capitals make no difference in matching it. The port still comes from the
        // account, since this is a new server.
        ScriptedLineServer again(Then({Send("+OK again")}, kLoginToQuit));
        FetchReport report;
        EXPECT_EQ(Fetch(again, "MAIL.example.test", report), 0) << report.problem;
        EXPECT_EQ(again.Received(), kLoginToQuitSent);
    }
    // Another name that cannot be found is not the previous server.
    ScriptedLineServer other(Then({Send("+OK previous address")}, kLoginToQuit));
    status.clear();
    account.host = "moved.example.test:" + std::to_string(other.Port());
    FetchReport report;
    // This server listens on the address kept for the earlier name, so falling back to that
    // address would reach it and log in. The empty Received shows that no login was sent.
    EXPECT_EQ(FetchMail(folders, account, GetPop3Server(), &report), -1);
    EXPECT_EQ(other.Received(), "");
    EXPECT_EQ(report.problem, "Error - unable to locate moved.example.test");
    EXPECT_EQ(FetchFailureText(report), report.problem);
    EXPECT_EQ(status.back(), report.problem);
    // The failed lookup leaves the kept entry in place, in the spelling of the last successful
    // fetch.
    EXPECT_EQ(GetPop3Server().host, "MAIL.example.test");
}

}  // namespace
}  // namespace norvane
