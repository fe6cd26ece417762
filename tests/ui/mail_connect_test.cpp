// A mail server that cannot be reached, told in one box with host, port and reason, and
// what Retry and Setup... in that box do, for sending (Mail dialog) and Fetch mail.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>

#include "compose_sink_server.h"
#include "compose_test_support.h"
#include "core/text.h"
#include "fakes/line_server.h"
#include "net/line_connection.h"
#include "ui/compose_layouts.h"
#include "ui/connect_failure_box.h"
#include "ui/mail_dialog.h"
#include "ui/mail_window.h"
#include "ui/program_resources.h"

namespace norvane {
namespace {

class MailConnectTest : public testing::ComposeTest {
protected:
    void SetUp() override {
        ComposeTest::SetUp();
        GetSettings().popUser = "joe";
        GetSettings().popPassword = ScramblePassword("secret");
        // A silent server is given up on after a few ticks, not half a minute.
        SetReceiveTimeout(4);
    }
    void TearDown() override {
        SetSetupRunner(nullptr);
        ComposeTest::TearDown();
    }
    // A port nobody listens on: the one a server just left.
    static uint16_t DeadPort() {
        fakes::ScriptedLineServer gone({});
        return gone.Port();
    }
    // One way a server cannot be reached, and how the box says it.
    struct Unreachable {
        const char* name;
        std::vector<fakes::Step> script;  // played by a server when host is empty
        std::string host;                 // else this host text is used
        std::string reason;               // after "cannot connect to HOST port PORT: "
        std::string shownHost;
    };
    std::vector<Unreachable> Cases(uint16_t defaultPort) const {
        const std::string dead = std::to_string(deadPort);
        return {
            {"refused",
             {},
             "127.0.0.1:" + dead,
             "port " + dead + ": connection refused",
             "127.0.0.1"},
            {"unknown host",
             {},
             "nowhere.invalid",
             "port " + std::to_string(defaultPort) + ": unknown host",
             "nowhere.invalid"},
            {"unknown host with a name that starts with a digit",
             {},
             "3com.invalid:2525",
             "port 2525: unknown host",
             "3com.invalid"},
            {"silent server", {fakes::Wait(60000)}, "", ": timed out", "127.0.0.1"},
            {"server hangs up",
             {fakes::Close()},
             "",
             ": connection closed by the server",
             "127.0.0.1"},
        };
    }
    uint16_t deadPort = DeadPort();
    QMenuBar bar;
    std::unique_ptr<CommandMenu> menu = std::make_unique<CommandMenu>(bar, NewsMenu());
};

// "cannot connect to H port P: reason", with the port of the scripted server filled in.
std::string Expected(const std::string& first, const std::string& host, uint16_t serverPort,
                     const std::string& reason) {
    const std::string port =
        reason.starts_with("port ") ? reason : "port " + std::to_string(serverPort) + reason;
    return first + "\ncannot connect to " + host + " " + port;
}

TEST_F(MailConnectTest, ASendThatCannotReachTheServerSaysWhereAndWhyWithRetryAndSetup) {
    for (const Unreachable& c : Cases(25)) {
        SCOPED_TRACE(c.name);
        fakes::ScriptedLineServer server(c.script);
        GetSettings().smtpHost =
            c.host.empty() ? "127.0.0.1:" + std::to_string(server.Port()) : c.host;
        ResetSmtpServer();
        dialogs->records.clear();
        dialogs->PushResult(kAnswerCancel);
        MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
        dialog.Body()->setPlainText("keep me");
        ::testing::internal::CaptureStdout();
        dialog.Send();
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(dialogs->records.size(), 1u);
        EXPECT_EQ(dialogs->records[0].caption, "mail Article");
        EXPECT_EQ(dialogs->records[0].text,
                  Expected("Mail failed to be transmitted", c.shownHost, server.Port(), c.reason));
        EXPECT_EQ(dialogs->records[0].buttons, MessageButtons::kRetrySetupCancel);
        EXPECT_EQ(dialogs->records[0].icon, MessageIcon::kExclamation);
        EXPECT_FALSE(dialog.done);
        EXPECT_EQ(dialog.Body()->toPlainText(), "keep me");
    }
}

TEST_F(MailConnectTest, AFetchThatCannotReachTheServerSaysWhereAndWhyWithRetryAndSetup) {
    for (const Unreachable& c : Cases(110)) {
        SCOPED_TRACE(c.name);
        fakes::ScriptedLineServer server(c.script);
        GetSettings().popHost =
            c.host.empty() ? "127.0.0.1:" + std::to_string(server.Port()) : c.host;
        ResetPop3Server();
        dialogs->records.clear();
        dialogs->PushResult(kAnswerCancel);
        auto window = std::make_unique<MailWindow>(nullptr, "Mail", menu.get());
        ::testing::internal::CaptureStdout();
        window->HandleCommand(kCmdFetchMail);
        ::testing::internal::GetCapturedStdout();
        const std::string line =
            Expected("Error retrieving mail", c.shownHost, server.Port(), c.reason);
        ASSERT_EQ(dialogs->records.size(), 1u);
        EXPECT_EQ(dialogs->records[0].caption, "Fetch Mail");
        EXPECT_EQ(dialogs->records[0].text, line);
        EXPECT_EQ(dialogs->records[0].buttons, MessageButtons::kRetrySetupCancel);
        EXPECT_EQ(window->statusLine->text().toStdString(),
                  "Not connected - " + line.substr(line.find('\n') + 1));
    }
}

// Retry tries the same server again; Setup... lets the user name another one, and a Setup
// left with Cancel tries nothing.
TEST_F(MailConnectTest, RetryAndSetupInTheBoxTryAgain) {
    struct Case {
        const char* name;
        std::vector<int> answers;
        bool setupAccepted;
        std::size_t boxes;
        int setups;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"Retry, then Setup names the live server", {kAnswerRetry, kAnswerSetup}, true, 2, 1, true},
        {"Setup left with Cancel", {kAnswerSetup}, false, 1, 1, false},
        {"Cancel", {kAnswerCancel}, true, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sending, then fetching, each with its own live server behind the dead one.
        testing::SinkServer smtp(
            "220 fake", {"250 hello", "250 sender", "250 rcpt", "354 go", "250 queued", "221 bye"});
        testing::SinkServer pop("+OK ready", {"+OK user", "+OK logged in", "+OK 0 0", "+OK bye"});
        const std::string dead = "127.0.0.1:" + std::to_string(deadPort);
        GetSettings().smtpHost = dead;
        GetSettings().popHost = dead;
        ResetSmtpServer();
        ResetPop3Server();
        int setups = 0;
        SetSetupRunner([&] {
            ++setups;
            if (!c.setupAccepted) return false;
            GetSettings().smtpHost = "127.0.0.1:" + std::to_string(smtp.Port());
            GetSettings().popHost = "127.0.0.1:" + std::to_string(pop.Port());
            return true;
        });

        dialogs->records.clear();
        for (int answer : c.answers) dialogs->PushResult(answer);
        MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
        dialog.Send();
        EXPECT_EQ(dialogs->records.size(), c.boxes);
        EXPECT_EQ(setups, c.setups);
        EXPECT_EQ(dialog.done, c.sent);
        if (c.sent) {
            EXPECT_TRUE(smtp.Ended());
        }

        GetSettings().popHost = dead;
        setups = 0;
        dialogs->records.clear();
        for (int answer : c.answers) dialogs->PushResult(answer);
        auto window = std::make_unique<MailWindow>(nullptr, "Mail", menu.get());
        window->HandleCommand(kCmdFetchMail);
        EXPECT_EQ(dialogs->records.size(), c.boxes);
        EXPECT_EQ(setups, c.setups);
        EXPECT_EQ(window->statusLine->text().toStdString(),
                  c.sent ? "You have no mail"
                         : "Not connected - cannot connect to 127.0.0.1 port " +
                               std::to_string(deadPort) + ": connection refused");
    }
}

// After Setup names another mail server, a sending goes there or nowhere: never to the
// server named before, even while the new name cannot be found.
TEST_F(MailConnectTest, ASendAfterTheServerChangedNeverGoesToThePreviousOne) {
    // The Cc the dialog fills in is a second recipient.
    const std::vector<std::string> replies = {"250 hello", "250 sender", "250 rcpt", "250 rcpt",
                                              "354 go",    "250 queued", "221 bye"};
    uint16_t portA = 0;
    {
        testing::SinkServer first("220 first", replies);
        portA = first.Port();
        GetSettings().smtpHost = "127.0.0.1:" + std::to_string(portA);
        MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
        dialog.SetFieldText(kMailToId, "ann@example.test");
        dialog.Send();
        ASSERT_TRUE(dialog.done);
        ASSERT_TRUE(first.Ended());
        ASSERT_TRUE(dialogs->records.empty());
    }
    // Whatever listens where the first server was must hear nothing from here on.
    fakes::ScriptedLineServer previous({fakes::Send("220 previous")}, portA);
    testing::SinkServer second("220 second", replies);
    struct Case {
        const char* what;
        std::string host;
        bool sent;
        std::string box;  // the box shown, empty for none
    };
    const std::vector<Case> cases = {
        {"a name that cannot be found", "moved.invalid", false,
         "Mail failed to be transmitted\ncannot connect to moved.invalid port " +
             std::to_string(portA) + ": unknown host"},
        {"the second server", "127.0.0.1:" + std::to_string(second.Port()), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetSettings().smtpHost = c.host;
        dialogs->records.clear();
        dialogs->PushResult(kAnswerCancel);
        MailDialog dialog(nullptr, "Mail_dlg", MailMode::kMail, nullptr);
        dialog.SetFieldText(kMailToId, "ann@example.test");
        ::testing::internal::CaptureStdout();
        dialog.Send();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(dialog.done, c.sent);
        if (c.box.empty()) {
            EXPECT_TRUE(dialogs->records.empty());
        } else {
            ASSERT_EQ(dialogs->records.size(), 1u);
            EXPECT_EQ(dialogs->records[0].text, c.box);
            EXPECT_EQ(dialogs->records[0].buttons, MessageButtons::kRetrySetupCancel);
        }
        EXPECT_EQ(previous.Received(), "");
    }
    EXPECT_TRUE(second.Ended());
    EXPECT_FALSE(second.Joined().empty());
}

}  // namespace
}  // namespace norvane
