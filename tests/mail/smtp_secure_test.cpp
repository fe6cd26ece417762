// SMTP submission against the scripted line server with certificates made for the run:
// EHLO and its HELO fallback, STARTTLS, implicit TLS, AUTH PLAIN and LOGIN, and every
// refusal that must stop the sending before the mail or the login goes out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/text.h"
#include "fakes/line_server.h"
#include "mail/smtp.h"
#include "net/certificate_trust.h"
#include "net/net_params.h"
#include "net/resolver.h"
#include "net/sasl.h"
#include "protocol_test_support.h"

namespace norvane {
namespace {

using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using fakes::Step;
using testing::CrLf;
using testing::WriteFile;

constexpr const char* kUser = "fred";
constexpr const char* kPassword = "s3cret-pw";

// Empty until SetUpTestSuite fills it, so a script that names a certificate can only be built
// inside a test, not in a static table.
std::string& CertDir() {
    static std::string dir;
    return dir;
}

// Each certificate is paired with the same server.key, so whatever certs.sh makes, "self-signed"
// and "other" included, has to belong to that one key.
Step Handshake(const std::string& cert) {
    return fakes::TlsHandshake(CertDir() + "/" + cert + ".pem", CertDir() + "/server.key");
}

// The name the scripts expect after EHLO and HELO. It is looked up at run time because the reverse
// name of the loopback address differs between machines.
std::string LocalName() {
    std::string name;
    if (!AddressToName(0x0100007Fu, name)) name = FormatDottedAddress(0x0100007Fu);
    return name;
}

std::string PlainLine() {
    // PLAIN joins an empty authorization name, the user and the password with NULs: 1 + 4 + 1 + 9
    // = 15 bytes here, or 20 Base64 characters. The explicit length 1 keeps the leading NUL, since
    // a bare literal would end at it and give an empty string.
    return "AUTH PLAIN " + Base64Encode(std::string("\0", 1) + kUser + '\0' + kPassword);
}

class SmtpSecureTest : public testing::MailProtocolTest {
protected:
    static void SetUpTestSuite() {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // six X's.
        char pattern[] = "/tmp/norvane-smtp-certs.XXXXXX";
        CertDir() = ::mkdtemp(pattern);
        const char* source = std::getenv("NORVANE_SOURCE_DIR");
        // Without NORVANE_SOURCE_DIR the script is looked for below the current directory, so the
        // test then has to run from the top of the source tree.
        const std::string script =
            std::string(source ? source : ".") + "/tests/servers/certs.sh " + CertDir();
        ASSERT_EQ(std::system(script.c_str()), 0);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + CertDir()).c_str()); }

    void SetUp() override {
        MailProtocolTest::SetUp();
        // OpenSSL reads both variables to find its trusted roots. The file names the CA made for
        // this run, and the missing directory keeps the machine's own certificates out, so trust
        // does not depend on where the test runs.
        setenv("SSL_CERT_FILE", (CertDir() + "/ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", (CertDir() + "/no-such-dir").c_str(), 1);
        SetCertificateHook(nullptr);
        sender = {.user = "fred",
                  .site = "example.test",
                  .fullName = "",
                  .signatureFile = "",
                  .mailDir = dir.Path()};
        body = dir.File("post.msg");
        WriteFile(body, CrLf({"Hello"}));
        // Starts out empty so that the refusal test can require it to be empty still. It is not
        // rewritten between the cases of a test.
        WriteFile(dir.File("POST.LOG"), "");
        // Set for every test, also where the server offers no AUTH: those cases show that a login
        // at hand is not sent unasked.
        relay.credentials = {kUser, kPassword};
    }
    void TearDown() override {
        // The environment belongs to the whole process, so the settings would otherwise reach
        // later tests in the same binary.
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
        MailProtocolTest::TearDown();
    }

    // Plays one sending against the script and leaves the reason in failure. Pass connects = false
    // when the client must give up before connecting: the script is then never played, and there
    // is no end to wait for.
    bool Mail(ScriptedLineServer& server, bool connects = true) {
        relay.host = "127.0.0.1:" + std::to_string(server.Port());
        const bool sent = SendMail(relay, GetSmtpServer(), sender, {"ann@example.test", "s", ""},
                                   body, false, &failure);
        if (connects) server.Finished(2000);
        return sent;
    }

    // The password, alone or inside the AUTH lines, is nowhere the user or a file sees it.
    void ExpectNoPasswordShown() const {
        // The password as typed, as AUTH LOGIN sends it, and as part of the PLAIN reply;
        // substr(11) drops "AUTH PLAIN ". With a four-letter user the 6 bytes before the password
        // fill exactly 8 Base64 characters, so the second form also ends the third. Another name
        // length can shift that alignment, so the third is listed by itself.
        const std::vector<std::string> secrets = {kPassword, Base64Encode(kPassword),
                                                  PlainLine().substr(11)};
        std::vector<std::string> shown = status;
        shown.push_back(failure);
        shown.push_back(testing::ReadFile(dir.File("POST.LOG")));
        for (const std::string& text : shown) {
            for (const std::string& secret : secrets) {
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
            }
        }
    }

    // The dialogue from MAIL FROM to the end, as the server plays it.
    static void AppendMail(std::vector<Step>& script) {
        // SkipUntil passes over headers and body up to the lone dot, as Date and Message-ID change
        // from run to run. The 221 follows the 250 at once; the script does not wait for QUIT.
        for (Step step :
             {Expect("MAIL FROM: <fred@example.test>"), Send("250 ok"),
              Expect("RCPT TO:<ann@example.test>"), Send("250 ok"), Expect("DATA"), Send("354 go"),
              fakes::SkipUntil("."), Send("250 queued"), Send("221 bye")}) {
            script.push_back(step);
        }
    }

    SmtpRelay relay;
    MailSender sender;
    std::string body;
    // Text from the latest SendMail. Empty does not prove success: an EHLO refused with 550 also
    // leaves it empty, so tests check the return value too.
    std::string failure;
};

// The lines the client sent before DATA.
std::vector<std::string> CommandsBeforeData(const std::string& received) {
    std::vector<std::string> lines;
    std::string rest = received;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        // A last line without its CRLF is dropped.
        if (end == std::string::npos) break;
        lines.push_back(rest.substr(0, end));
        rest.erase(0, end + 2);
        // DATA itself is kept, so a caller's list shows that the dialogue got that far; the
        // varying mail text after it is left out.
        if (lines.back() == "DATA") break;
    }
    return lines;
}

TEST_F(SmtpSecureTest, SubmissionSendsTheLoginOnlyOverTlsAndThenTheMail) {
    const std::string ehlo = "EHLO " + LocalName();
    const std::string mailFrom = "MAIL FROM: <fred@example.test>";
    const std::string rcpt = "RCPT TO:<ann@example.test>";
    struct Case {
        const char* what;
        Security security;
        std::vector<Step> script;  // up to the accepted login
        std::vector<std::string> sent;
    };
    // In the STARTTLS case the AUTH list differs before and after the handshake, and the second
    // EHLO must come first. PLAIN is expected even where LOGIN is listed ahead of it; LOGIN is
    // used only when it stands alone. The HELO fallback is for 500 and 502.
    const std::vector<Case> cases = {
        {"STARTTLS, EHLO again, AUTH PLAIN (the AUTH listed in clear is not used)",
         Security::kStartTls,
         {Send("220 mx.example.test ESMTP"), Expect(ehlo), Send("250-mx.example.test"),
          Send("250-AUTH PLAIN LOGIN"), Send("250-STARTTLS"), Send("250 SIZE 52428800"),
          Expect("STARTTLS"), Send("220 TLS go ahead"), Handshake("server"), Expect(ehlo),
          Send("250-mx.example.test"), Send("250-SIZE 52428800"), Send("250 AUTH LOGIN PLAIN"),
          Expect(PlainLine()), Send("235 Authentication succeeded")},
         {ehlo, "STARTTLS", ehlo, PlainLine(), mailFrom, rcpt, "DATA"}},
        {"implicit TLS, a greeting over two lines",
         Security::kTls,
         {Handshake("server"), Send("220-mx.example.test ESMTP"), Send("220 welcome"), Expect(ehlo),
          Send("250-mx.example.test"), Send("250 AUTH PLAIN"), Expect(PlainLine()), Send("235 ok")},
         {ehlo, PlainLine(), mailFrom, rcpt, "DATA"}},
        {"AUTH LOGIN when that is all, in the old AUTH= form too",
         Security::kTls,
         {Handshake("server"), Send("220 mx"), Expect(ehlo), Send("250-mx"), Send("250 AUTH=LOGIN"),
          Expect("AUTH LOGIN"), Send("334 VXNlcm5hbWU6"), Expect(Base64Encode(kUser)),
          Send("334 UGFzc3dvcmQ6"), Expect(Base64Encode(kPassword)), Send("235 ok")},
         {ehlo, "AUTH LOGIN", Base64Encode(kUser), Base64Encode(kPassword), mailFrom, rcpt,
          "DATA"}},
        {"HELO after a 502 to EHLO; no AUTH offered, none sent",
         Security::kNone,
         {Send("220 mx"), Expect(ehlo), Send("502 unrecognized command"),
          Expect("HELO " + LocalName()), Send("250 mx")},
         {ehlo, "HELO " + LocalName(), mailFrom, rcpt, "DATA"}},
        {"HELO after a 500 to EHLO over TLS",
         Security::kTls,
         {Handshake("server"), Send("220 mx"), Expect(ehlo), Send("500 what"),
          Expect("HELO " + LocalName()), Send("250 mx")},
         {ehlo, "HELO " + LocalName(), mailFrom, rcpt, "DATA"}},
        {"a login given without security goes in clear when the server asks",
         Security::kNone,
         {Send("220 mx"), Expect(ehlo), Send("250-mx"), Send("250 AUTH PLAIN"), Expect(PlainLine()),
          Send("235 ok")},
         {ehlo, PlainLine(), mailFrom, rcpt, "DATA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not per case, so texts from the case before would otherwise be
        // searched again.
        status.clear();
        relay.security = c.security;
        std::vector<Step> script = c.script;
        AppendMail(script);
        ScriptedLineServer server(script);
        EXPECT_TRUE(Mail(server)) << failure;
        EXPECT_EQ(failure, "");
        EXPECT_EQ(server.Failure(), "");
        // Compares the whole order of commands, so a login sent before STARTTLS, or a missing
        // second EHLO, shows up here.
        EXPECT_EQ(CommandsBeforeData(server.Received()), c.sent);
        ExpectNoPasswordShown();
    }
}

TEST_F(SmtpSecureTest, RefusalsStopBeforeTheMailAndSayWhy) {
    const std::string ehlo = "EHLO " + LocalName();
    struct Case {
        const char* what;
        Security security;
        std::vector<Step> script;
        std::vector<std::string> sent;
        std::string failure;
    };
    // Each script ends at the refusal, and sent lists everything the client may have written by
    // then. The failure text names the host without its port and quotes the server's reply in
    // parentheses. For the certificate on implicit TLS sent is empty, because the handshake fails
    // before the greeting.
    const std::vector<Case> cases = {
        {"a refused login (535)",
         Security::kTls,
         {Handshake("server"), Send("220 mx"), Expect(ehlo), Send("250-mx"),
          Send("250 AUTH PLAIN LOGIN"), Expect(PlainLine()),
          Send("535 Incorrect authentication data")},
         {ehlo, PlainLine()},
         "The SMTP server 127.0.0.1 refused the user name or password (535 Incorrect "
         "authentication data)"},
        {"a refused LOGIN password",
         Security::kTls,
         {Handshake("server"), Send("220 mx"), Expect(ehlo), Send("250-mx"), Send("250 AUTH LOGIN"),
          Expect("AUTH LOGIN"), Send("334 VXNlcm5hbWU6"), Expect(Base64Encode(kUser)),
          Send("334 UGFzc3dvcmQ6"), Expect(Base64Encode(kPassword)), Send("535 no")},
         {ehlo, "AUTH LOGIN", Base64Encode(kUser), Base64Encode(kPassword)},
         "The SMTP server 127.0.0.1 refused the user name or password (535 no)"},
        {"STARTTLS not offered: nothing in clear, no login",
         Security::kStartTls,
         {Send("220 mx"), Expect(ehlo), Send("250-mx"), Send("250 AUTH PLAIN")},
         {ehlo},
         "The SMTP server 127.0.0.1 does not offer STARTTLS, and the mail is not sent in clear"},
        {"EHLO unknown under starttls: HELO, then no STARTTLS",
         Security::kStartTls,
         {Send("220 mx"), Expect(ehlo), Send("502 no"), Expect("HELO " + LocalName()),
          Send("250 mx")},
         {ehlo, "HELO " + LocalName()},
         "The SMTP server 127.0.0.1 does not offer STARTTLS, and the mail is not sent in clear"},
        {"STARTTLS refused",
         Security::kStartTls,
         {Send("220 mx"), Expect(ehlo), Send("250-mx"), Send("250 STARTTLS"), Expect("STARTTLS"),
          Send("454 TLS not available")},
         {ehlo, "STARTTLS"},
         "The SMTP server 127.0.0.1 refused STARTTLS (454 TLS not available), and the mail is "
         "not sent in clear"},
        {"an untrusted certificate after STARTTLS",
         Security::kStartTls,
         {Send("220 mx"), Expect(ehlo), Send("250-mx"), Send("250 STARTTLS"), Expect("STARTTLS"),
          Send("220 go"), Handshake("self-signed")},
         {ehlo, "STARTTLS"},
         "The certificate of 127.0.0.1 is not trusted: the certificate is self-signed"},
        {"an untrusted certificate on implicit TLS",
         Security::kTls,
         {Handshake("other")},
         {},
         "The certificate of 127.0.0.1 is not trusted: the certificate is not for 127.0.0.1"},
        {"no mechanism this program speaks",
         Security::kTls,
         {Handshake("server"), Send("220 mx"), Expect(ehlo), Send("250-mx"),
          Send("250 AUTH CRAM-MD5 XOAUTH2")},
         {ehlo},
         "The SMTP server 127.0.0.1 offers no login this program can use (CRAM-MD5 XOAUTH2)"},
        {"EHLO refused otherwise",
         Security::kTls,
         {Handshake("server"), Send("220 mx"), Expect(ehlo), Send("550 not you")},
         {ehlo},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status.clear();
        relay.security = c.security;
        ScriptedLineServer server(c.script);
        EXPECT_FALSE(Mail(server));
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(server.Failure(), "");
        // All received bytes are compared, not just the commands before DATA, so one extra line
        // after the refusal fails the case.
        EXPECT_EQ(server.Received(), CrLf(c.sent));
        EXPECT_EQ(testing::ReadFile(dir.File("POST.LOG")), "");
        ExpectNoPasswordShown();
    }
}

TEST_F(SmtpSecureTest, ALoginWithALineBreakOrNulIsRefusedBeforeAnythingIsSent) {
    // CRLF, a lone LF, a lone CR in the user name, and a NUL. The NUL matters because PLAIN
    // separates its fields with it. Length 5 keeps the bytes after the NUL; without it the
    // password would be just "pa".
    const std::vector<Credentials> logins = {{kUser, "pass\r\nMAIL FROM:<x@y>"},
                                             {kUser, "pass\nword"},
                                             {"fr\red", kPassword},
                                             {kUser, std::string("pa\0ss", 5)}};
    // Three securities times four logins give 12 sendings, each with its own server, so the check
    // is shown not to depend on TLS.
    for (Security security : {Security::kNone, Security::kStartTls, Security::kTls}) {
        for (const Credentials& login : logins) {
            status.clear();
            relay.security = security;
            relay.credentials = login;
            ScriptedLineServer server({Send("220 mx")});
            EXPECT_FALSE(Mail(server, false));
            EXPECT_EQ(failure,
                      "The SMTP user name or password holds a line break or NUL and cannot be "
                      "sent");
            EXPECT_EQ(server.Received(), "");
            // Not one status text: the login is checked before the sending reports its first step.
            EXPECT_TRUE(status.empty());
        }
    }
}

TEST_F(SmtpSecureTest, WithoutAPortSubmissionAndImplicitTlsTakeTheirOwn) {
    // No server listens there; only the port the sending went for is looked at.
    relay.host = "127.0.0.1";
    // 587 and 465 are the standard ports for submission and for SMTP with TLS from the first byte.
    // The result of SendMail is ignored, as the port is stored in the shared server state even
    // when the connection fails.
    for (auto [security, port] : {std::pair{Security::kStartTls, 587}, {Security::kTls, 465}}) {
        relay.security = security;
        SendMail(relay, GetSmtpServer(), sender, {"a@x.test", "s", ""}, body, false, &failure);
        EXPECT_EQ(GetSmtpServer().endpoint.port, port);
    }
    // Without security the port given last stays, as it always did.
    relay.security = Security::kNone;
    relay.credentials = {};
    // This first sending only leaves 2525 in the shared state, replacing the 465 from the loop.
    // The second names no port and must find 2525 still there, so the order of the two matters.
    relay.host = "127.0.0.1:2525";
    SendMail(relay, GetSmtpServer(), sender, {"a@x.test", "s", ""}, body, false, &failure);
    relay.host = "127.0.0.1";
    SendMail(relay, GetSmtpServer(), sender, {"a@x.test", "s", ""}, body, false, &failure);
    EXPECT_EQ(GetSmtpServer().endpoint.port, 2525);
}

}  // namespace
}  // namespace norvane
