// POP3 and SMTP against the real servers that tests/servers/pop3.sh and smtp.sh start:
// Dovecot hands out seeded Maildir messages, OpenSMTPD stores what it accepts.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <map>
#include <thread>

#include "servers/server_info.h"
#include "core/text.h"
#include "fakes/cutting_proxy.h"
#include "mail/fetch_record.h"
#include "mail/pop3.h"
#include "mail/smtp.h"
#include "protocol_test_support.h"

namespace norvane {
namespace {

using testing::CrLf;
using testing::ReadFile;
using testing::WriteFile;

std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(directory.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ServerTest : public testing::MailProtocolTest {
protected:
    // Skips the test unless the server's fixture started it.
    bool Require(const std::string& name, const std::string& skipKey) {
        info = testing::ServerInfo(name);
        if (info.count(skipKey) != 0) {
            skipReason = info[skipKey];
            return false;
        }
        if (info.empty()) {
            skipReason = "no " + name + " server (run through ctest, which starts it)";
            return false;
        }
        // Real servers answer in milliseconds; a generous time-out only costs time on failure.
        SetReceiveTimeout(90);
        return true;
    }

    std::map<std::string, std::string> info;
    std::string skipReason;
};

class DovecotTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!Require("pop3", "POP3_SKIP")) GTEST_SKIP() << skipReason;
        account.host = info["POP3_HOST"] + ":" + info["POP3_PORT"];
        account.password = info["POP3_PASSWORD"];
        folders.ScanFolders();
        ASSERT_TRUE(folders.CreateFolder(kIncomingMail));
    }

    // Each test has a mailbox of its own, so they can run side by side.
    void UseMailbox(const std::string& user) {
        account.user = user;
        maildir = info["POP3_MAILROOT"] + "/" + user + "/Maildir";
    }

    // Writes a message into new/ the way a delivery agent does, owned by nobody.
    void Seed(const std::string& name, const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        const std::string temp = maildir + "/tmp/" + name;
        WriteFile(temp, text);
        if (const passwd* nobody = ::getpwnam("nobody")) {
            ASSERT_EQ(::chown(temp.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ASSERT_EQ(std::rename(temp.c_str(), (maildir + "/new/" + name).c_str()), 0);
    }

    std::size_t OnServer() const {
        return FilesIn(maildir + "/new").size() + FilesIn(maildir + "/cur").size();
    }

    std::string Inbox() const {
        return ReadFile(folders.FolderPath(folders.folders[folders.FolderIndex(kIncomingMail)]));
    }

    int Fetch(MailFolders& into, FetchReport* report = nullptr) {
        return FetchMail(into, account, GetPop3Server(), report);
    }

    Pop3Account account;
    MailFolders folders{dir.Path()};
    std::string maildir;
};

TEST_F(DovecotTest, FetchesEveryMessageAndLeavesNoneOnTheServer) {
    UseMailbox("box01");
    Seed("0001.msg", {"From: Ann Example <ann@example.test>", "Subject: quoting",
                      "Date: Mon, 1 Jan 1996 10:00:00 +0000", "", "From me to you", "plain"});
    Seed("0002.msg", {"From: bob@example.test (Bob Example)", "Subject: dots",
                      "Date: Tue, 2 Jan 1996 11:00:00 +0000", "", "before", "...", "after"});
    Seed("0003.msg", {"Subject: anonymous", "", "no sender here"});
    ASSERT_EQ(OnServer(), 3u);

    EXPECT_EQ(Fetch(folders), 3);
    EXPECT_EQ(Inbox(),
              CrLf({"/title Incoming Mail", "From Ann Mon, 1 Jan 1996 10:00:00 +0000",
                    "From: Ann Example <ann@example.test>", "Subject: quoting",
                    "Date: Mon, 1 Jan 1996 10:00:00 +0000", "", ">From me to you", "plain",
                    "From Bob Tue, 2 Jan 1996 11:00:00 +0000",
                    "From: bob@example.test (Bob Example)", "Subject: dots",
                    "Date: Tue, 2 Jan 1996 11:00:00 +0000", "", "before", "...", "after",
                    "From  ", "Subject: anonymous", "", "no sender here"}));
    EXPECT_EQ(OnServer(), 0u);

    // Read back as the Mail window does.
    folders.SelectFolder(folders.FolderIndex(kIncomingMail));
    ASSERT_TRUE(folders.ScanFolder());
    // By date; the message without one goes last.
    EXPECT_EQ(testing::Subjects(folders),
              (std::vector<std::string>{"quoting", "dots", "anonymous"}));

    // Nothing is left: the next retrieval finds no mail and still says goodbye.
    status.clear();
    EXPECT_EQ(Fetch(folders), 0);
    EXPECT_TRUE(StatusShown("QUIT"));
}

TEST_F(DovecotTest, AnEmptyMailboxGivesNoMail) {
    UseMailbox("box02");
    EXPECT_EQ(Fetch(folders), 0);
    EXPECT_TRUE(StatusShown("STAT"));
    EXPECT_TRUE(StatusShown("QUIT"));
    EXPECT_FALSE(StatusContains("RETR"));
    EXPECT_EQ(Inbox(), CrLf({"/title Incoming Mail"}));
}

TEST_F(DovecotTest, AWrongPasswordFailsAndQuits) {
    UseMailbox("box03");
    Seed("0001.msg", {"Subject: stays", "", "x"});
    account.password = "not-the-password";
    EXPECT_EQ(Fetch(folders), -1);
    EXPECT_TRUE(StatusShown("-ERR [AUTH] Authentication failed."));
    EXPECT_TRUE(StatusShown("QUIT"));
    EXPECT_FALSE(StatusContains("not-the-password"));
    EXPECT_EQ(OnServer(), 1u);
}

TEST_F(DovecotTest, AMessageThatCannotBeStoredStaysOnTheServer) {
    UseMailbox("box04");
    Seed("0001.msg", {"Subject: first", "", "x"});
    Seed("0002.msg", {"Subject: second", "", "y"});
    folders.DeleteFolder(folders.FolderIndex(kIncomingMail));
    EXPECT_EQ(Fetch(folders), -1);
    EXPECT_EQ(OnServer(), 2u);

    // Once the folder is back, both arrive.
    ASSERT_TRUE(folders.CreateFolder(kIncomingMail));
    EXPECT_EQ(Fetch(folders), 2);
    EXPECT_EQ(OnServer(), 0u);
    folders.SelectFolder(folders.FolderIndex(kIncomingMail));
    ASSERT_TRUE(folders.ScanFolder());
    EXPECT_EQ(folders.items.size(), 2u);
}

// Fetches stopped by force, then one that runs to its end: every message is in
// "Incoming Mail" exactly once and none is left on the server.
class StoppedFetchTest : public DovecotTest {
protected:
    void SeedNumbered(int count, int bodyLines = 12) {
        for (int i = 1; i <= count; ++i) {
            std::vector<std::string> lines = {"From: Sender " + std::to_string(i) + " <s@example.test>",
                                              "Subject: number " + std::to_string(i),
                                              "Date: Mon, 1 Jan 1996 10:00:0" + std::to_string(i % 10),
                                              ""};
            // Long enough that a cut can fall inside a message.
            for (int line = 0; line < bodyLines; ++line) {
                lines.push_back("Line " + std::to_string(line) + " of message " + std::to_string(i) +
                                ", with some words to make it long enough.");
            }
            char name[16];
            std::snprintf(name, sizeof name, "%04d.msg", i);
            Seed(name, lines);
        }
    }

    // The fetch in a child process that stops itself with SIGKILL at the step for message
    // n (0: any message), as a user's kill -9 would.
    void FetchKilledAt(const std::string& step, int n) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetFetchStepHook([&](const char* at, int32_t m) {
                if (step == at && (n == 0 || m == n)) ::raise(SIGKILL);
            });
            MailFolders own(dir.Path());
            own.ScanFolders();
            Fetch(own);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step << " " << n;
    }

    // How often each message of 1..count is in "Incoming Mail", as a fresh start reads it.
    std::vector<int> Copies(int count) {
        MailFolders again(dir.Path());
        again.ScanFolders();
        again.SelectFolder(again.IncomingIndex());
        EXPECT_TRUE(again.ScanFolder());
        std::vector<int> copies(count, 0);
        for (const MailItem& item : again.items) {
            std::string rest = item.subject;
            SplitFirstWord(rest);
            const int i = TextToInt(rest);
            if (i >= 1 && i <= count) ++copies[i - 1];
        }
        return copies;
    }
};

TEST_F(StoppedFetchTest, AFetchKilledAnywhereStoresEveryMessageOnce) {
    UseMailbox("box05");
    constexpr int kCount = 6;
    SeedNumbered(kCount);
    const std::pair<const char*, int> kills[] = {
        {"deleted", 1},   // before QUIT: the server deletes nothing
        {"pending", 2},   // on disk, not committed
        {"stored", 2},    // committed, id not recorded yet
        {"recorded", 3},  // recorded, DELE not sent
        {"quit", 0},      // every message handled, QUIT not sent
        {"deleted", 4},
    };
    for (const auto& [step, n] : kills) {
        FetchKilledAt(step, n);
        for (int copies : Copies(kCount)) EXPECT_LE(copies, 1) << "after a kill at " << step << " " << n;
        EXPECT_EQ(OnServer(), static_cast<std::size_t>(kCount)) << step;
    }
    folders.ScanFolders();
    EXPECT_EQ(Fetch(folders), kCount);
    EXPECT_EQ(Copies(kCount), std::vector<int>(kCount, 1));
    EXPECT_EQ(OnServer(), 0u);
    // The record forgets what the server no longer has.
    const std::string record = ReadFile(
        dir.File(FetchRecord::FileName(info["POP3_HOST"], "box05")));
    EXPECT_EQ(record, "");
}

TEST_F(StoppedFetchTest, ACutConnectionStoresEveryMessageOnce) {
    UseMailbox("box06");
    constexpr int kCount = 5;
    SeedNumbered(kCount, 40);
    const uint16_t port = static_cast<uint16_t>(TextToInt(info["POP3_PORT"]));
    // Inside the greeting, the login, the UIDL list, the first message, between messages
    // and late in the dialogue.
    // Each try deletes what earlier ones stored and goes on from there, so later cuts fall
    // into later messages.
    for (std::size_t cut : {10u, 60u, 120u, 250u, 700u, 1500u, 2600u, 4000u, 6000u, 9000u}) {
        fakes::CuttingProxy proxy(port, cut);
        account.host = "127.0.0.1:" + std::to_string(proxy.Port());
        ResetPop3Server();
        MailFolders own(dir.Path());
        own.ScanFolders();
        FetchReport report;
        const int result = Fetch(own, &report);
        EXPECT_TRUE(result == -1 || result == kCount) << "cut at " << cut;
        for (int copies : Copies(kCount)) EXPECT_LE(copies, 1) << "cut at " << cut;
    }
    // A fetch through one more proxy that never cuts finishes the job.
    fakes::CuttingProxy last(port, std::size_t(1) << 30);
    account.host = "127.0.0.1:" + std::to_string(last.Port());
    ResetPop3Server();
    folders.ScanFolders();
    EXPECT_GE(Fetch(folders), 0);
    EXPECT_EQ(Copies(kCount), std::vector<int>(kCount, 1));
    EXPECT_EQ(OnServer(), 0u);
}

class SmtpServerTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!Require("smtp", "SMTP_SKIP")) GTEST_SKIP() << skipReason;
        relay.host = info["SMTP_HOST"] + ":" + info["SMTP_PORT"];
        sender.user = "fred";
        sender.site = "example.test";
        sender.fullName = "Fred Bloggs";
        sender.mailDir = dir.Path();
        body = dir.File("post.msg");
    }

    // The one message stored for a recipient, waiting a little for the delivery; LF ends.
    std::string Delivered(const std::string& recipient) {
        const std::string folder = info["SMTP_MAILROOT"] + "/" + recipient + "/new";
        for (int i = 0; i < 500; ++i) {
            std::vector<std::string> files = FilesIn(folder);
            if (!files.empty()) return ReadFile(folder + "/" + files[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    bool NothingFor(const std::string& recipient) {
        return FilesIn(info["SMTP_MAILROOT"] + "/" + recipient + "/new").empty();
    }

    bool Send(const SendFields& fields, bool withSignature) {
        return SendMail(relay, GetSmtpServer(), sender, fields, body, withSignature);
    }

    SmtpRelay relay;
    MailSender sender;
    std::string body;
};

TEST_F(SmtpServerTest, AMessageArrivesAsItsDataLines) {
    WriteFile(body, CrLf({"Hello Ann,", ".", "..", ". leading dot", "From the body", "bye"}));
    sender.signatureFile = dir.File("SIG.TXT");
    WriteFile(sender.signatureFile, CrLf({"-- ", ".sig line"}));
    WriteFile(dir.File("POST.LOG"), "");

    ASSERT_TRUE(Send({"Ann Example <ann1@example.test>", "Lunch on Friday",
                      "bob1@example.test , carl1@example.test"},
                     true));

    // POST.LOG holds exactly what went out after DATA.
    std::vector<std::string> sent;
    std::string log = ReadFile(dir.File("POST.LOG"));
    while (!log.empty()) {
        std::size_t end = log.find("\r\n");
        ASSERT_NE(end, std::string::npos);
        sent.push_back(log.substr(0, end));
        log.erase(0, end + 2);
    }
    ASSERT_EQ(sent.size(), 19u);
    EXPECT_EQ(sent[0], "To: Ann Example <ann1@example.test>");
    EXPECT_EQ(sent[1], "From: fred@example.test (Fred Bloggs)");
    EXPECT_EQ(sent[2], "Subject: Lunch on Friday");
    EXPECT_EQ(sent[3].substr(0, 6), "Date: ");
    EXPECT_EQ(sent[4], "cc: bob1@example.test,carl1@example.test");
    EXPECT_EQ(sent[5].substr(0, 18), "Message-ID: <fred.");
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 6, sent.end()),
              (std::vector<std::string>{"MIME-Version: 1.0",
                                        "Content-Type: text/plain; charset=us-ascii",
                                        "Content-Transfer-Encoding: 7bit", "", "Hello Ann,", "..", "...", ".. leading dot",
                                        "From the body", "bye", "-- ", "..sig line", "."}));

    // Each recipient's copy ends with those lines, the dots taken off again by the server.
    std::string expected;
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
        const std::string& line = sent[i];
        expected += (i > 9 && !line.empty() && line[0] == '.' ? line.substr(1) : line) + "\n";
    }
    for (const char* recipient : {"ann1@example.test", "bob1@example.test", "carl1@example.test"}) {
        const std::string stored = Delivered(recipient);
        const std::size_t start = stored.find("\nTo: ");
        ASSERT_NE(start, std::string::npos) << recipient;
        EXPECT_EQ(stored.substr(start + 1), expected) << recipient;
    }
}

// Typed UTF-8 arrives at Exim as valid MIME: encoded words for the names and the subject,
// the text quoted-printable after HELO, and a quoted name with a comma is one recipient.
TEST_F(SmtpServerTest, AUtf8MailArrivesAsMime) {
    sender.fullName = "J\xC3\xBCrgen";
    WriteFile(body, CrLf({"Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"}));
    ASSERT_TRUE(Send({"\"M\xC3\xBCller, Ann\" <utf1@example.test>",
                      "Gr\xC3\xBC\xC3\x9F" "e", ""},
                     false));
    const std::string stored = Delivered("utf1@example.test");
    for (const std::string& part :
         {std::string("\nTo: =?UTF-8?b?TcO8bGxlciw=?= Ann <utf1@example.test>\n"),
          std::string("\nFrom: fred@example.test (=?UTF-8?b?SsO8cmdlbg==?=)\n"),
          std::string("\nSubject: =?UTF-8?b?R3LDvMOfZQ==?=\n"), std::string("\nMIME-Version: 1.0\n"),
          std::string("\nContent-Type: text/plain; charset=UTF-8\n"),
          std::string("\nContent-Transfer-Encoding: quoted-printable\n"),
          std::string("\n\nGr=C3=BC=C3=9Fe aus K=C3=B6ln\n")}) {
        EXPECT_NE(stored.find(part), std::string::npos) << part << " in\n" << stored;
    }
    for (unsigned char c : stored) EXPECT_LT(c, 0x80) << stored;
}

TEST_F(SmtpServerTest, ARefusedRecipientStopsTheSending) {
    WriteFile(body, CrLf({"not to be delivered"}));
    EXPECT_FALSE(Send(
        {"first2@example.test, someone@elsewhere.test", "refused", "later2@example.test"}, false));
    EXPECT_TRUE(StatusContains("550"));
    EXPECT_FALSE(StatusContains("later2"));
    EXPECT_FALSE(StatusShown("DATA"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(NothingFor("first2@example.test"));
    EXPECT_TRUE(NothingFor("later2@example.test"));
}

// Submission as a mail provider offers it: the login only over TLS, reached by STARTTLS on
// the plain port or by TLS from the first byte on the second.
class SmtpSubmissionTest : public SmtpServerTest {
protected:
    void SetUp() override {
        SmtpServerTest::SetUp();
        if (IsSkipped()) return;
        setenv("SSL_CERT_FILE", info["SMTP_CA"].c_str(), 1);
        relay.credentials = {info["SMTP_USER"], info["SMTP_PASSWORD"]};
        WriteFile(body, CrLf({"Sent securely."}));
    }
    void TearDown() override {
        unsetenv("SSL_CERT_FILE");
        SmtpServerTest::TearDown();
    }
};

TEST_F(SmtpSubmissionTest, MailGoesOutOverStartTlsAndImplicitTlsWithALogin) {
    struct Case {
        const char* recipient;
        Security security;
        std::string port;
    };
    for (const Case& c : {Case{"submit1@example.test", Security::kStartTls, info["SMTP_PORT"]},
                          Case{"submit2@example.test", Security::kTls, info["SMTP_TLS_PORT"]}}) {
        SCOPED_TRACE(c.recipient);
        relay.host = info["SMTP_HOST"] + ":" + c.port;
        relay.security = c.security;
        std::string failure;
        ASSERT_TRUE(SendMail(relay, GetSmtpServer(), sender, {c.recipient, "secure", ""}, body,
                             false, &failure))
            << failure;
        const std::string stored = Delivered(c.recipient);
        // Exim's protocol name: ESMTP with TLS (s) and a login (a).
        EXPECT_NE(stored.find(" with esmtpsa "), std::string::npos) << stored;
        EXPECT_NE(stored.find("\nSubject: secure\n"), std::string::npos) << stored;
        EXPECT_NE(stored.find("\nSent securely.\n"), std::string::npos) << stored;
        for (const std::string& text : status) {
            EXPECT_EQ(text.find(info["SMTP_PASSWORD"]), std::string::npos) << text;
        }
    }
}

TEST_F(SmtpSubmissionTest, AWrongPasswordIsRefusedAndNothingIsSent) {
    relay.host = info["SMTP_HOST"] + ":" + info["SMTP_TLS_PORT"];
    relay.security = Security::kTls;
    relay.credentials.password = "not-the-password";
    std::string failure;
    EXPECT_FALSE(SendMail(relay, GetSmtpServer(), sender, {"submit3@example.test", "no", ""}, body,
                          false, &failure));
    EXPECT_EQ(failure, "The SMTP server " + info["SMTP_HOST"] +
                           " refused the user name or password (535 Incorrect authentication "
                           "data)");
    EXPECT_FALSE(StatusShown("MAIL FROM: <fred@example.test>"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(NothingFor("submit3@example.test"));
}

}  // namespace
}  // namespace norvane
