// POP3 over TLS against the real Dovecot of tests/servers/pop3.sh, the test CA trusted:
// implicit TLS on its second port and STLS on the plain one, with the server's own word
// that the login came over TLS.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/text.h"
#include "mail/pop3.h"
#include "net/certificate_trust.h"
#include "protocol_test_support.h"
#include "servers/server_info.h"

namespace norvane {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class DovecotTlsTest : public testing::MailProtocolTest {
protected:
    void SetUp() override {
        MailProtocolTest::SetUp();
        info = testing::ServerInfo("pop3");
        NORVANE_REQUIRE_SERVER(info, "POP3");
        SetReceiveTimeout(90);
        setenv("SSL_CERT_FILE", info["POP3_CA_FILE"].c_str(), 1);
        setenv("SSL_CERT_DIR", (info["POP3_CA_FILE"] + ".no-such-dir").c_str(), 1);
        WriteFile(dir.File("hosts"), "127.0.0.1 localhost\n");
        SetHostsPathForTest(dir.File("hosts"));
        SetCertificateHook([this](const CertificateQuestion& question) {
            asked.push_back(question.host);
            return false;
        });
        account.password = info["POP3_PASSWORD"];
        folders.ScanFolders();
        ASSERT_TRUE(folders.CreateFolder(kIncomingMail));
    }
    void TearDown() override {
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
        MailProtocolTest::TearDown();
    }

    // One message in user's Maildir, delivered as a delivery agent does, owned by nobody.
    void Seed(const std::string& user, const std::string& subject) {
        const std::string maildir = info["POP3_MAILROOT"] + "/" + user + "/Maildir";
        const std::string temp = maildir + "/tmp/" + subject;
        WriteFile(temp, "From: Ann Example <ann@example.test>\nSubject: " + subject +
                            "\nDate: Mon, 1 Jan 1996 10:00:00 +0000\n\nsent over TLS\n");
        if (const passwd* nobody = ::getpwnam("nobody")) {
            ASSERT_EQ(::chown(temp.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ASSERT_EQ(std::rename(temp.c_str(), (maildir + "/new/" + subject).c_str()), 0);
    }

    // Dovecot's log line of user's login: "… Login: user=<box10>, method=PLAIN, …, TLS, …".
    std::string LoginLogged(const std::string& user) const {
        const std::string log = ReadFile(info.at("POP3_LOG"));
        const std::size_t at = log.find("Login: user=<" + user + ">");
        if (at == std::string::npos) return {};
        return log.substr(at, log.find('\n', at) - at);
    }

    std::map<std::string, std::string> info;
    Pop3Account account;
    MailFolders folders{dir.Path()};
    std::vector<std::string> asked;
};

TEST_F(DovecotTlsTest, FetchesOverImplicitTlsAndOverStls) {
    struct Case {
        const char* user;
        Security security;
        std::string host;
    };
    const std::vector<Case> cases = {
        {"box10", Security::kTls, "localhost:" + info["POP3_TLS_PORT"]},
        {"box11", Security::kTls, "127.0.0.1:" + info["POP3_TLS_PORT"]},
        {"box12", Security::kStartTls, "localhost:" + info["POP3_PORT"]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ResetPop3Server();
        status.clear();
        Seed(c.user, std::string("tls-") + c.user);
        account.user = c.user;
        account.host = c.host;
        account.security = c.security;
        FetchReport report;
        EXPECT_EQ(FetchMail(folders, account, GetPop3Server(), &report), 1) << report.problem;
        EXPECT_EQ(report.problem, "");
        EXPECT_TRUE(asked.empty());
        const std::string inbox =
            ReadFile(folders.FolderPath(folders.folders[folders.IncomingIndex()]));
        EXPECT_NE(inbox.find(std::string("Subject: tls-") + c.user + "\r\n"), std::string::npos);
        // Dovecot says "secured" for a plain login from its own address; "TLS" is TLS.
        const std::string login = LoginLogged(c.user);
        EXPECT_NE(login.find(", TLS"), std::string::npos) << login;
        EXPECT_FALSE(StatusContains(account.password));
    }
}

}  // namespace
}  // namespace norvane
