// Cancel during mail transfers, against the scripted line server: a POP3 message without
// end and an SMTP server that never answers the end of the data both stop at once, through
// the failure paths the protocols already have.
#include <gtest/gtest.h>

#include <memory>

#include "fakes/line_server.h"
#include "net/clock.h"
#include "net/net_params.h"
#include "protocol_test_support.h"

namespace norvane {
namespace {

using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using fakes::SendRaw;
using fakes::Wait;
using testing::CrLf;
using testing::ReadFile;
using testing::WriteFile;

// Waits pass in fake seconds, so the receive time-out (33 s) costs no real time and the
// time a transfer took after the Cancel can be told exactly.
class MailCancelTest : public testing::MailProtocolTest {
protected:
    void SetUp() override {
        MailProtocolTest::SetUp();
        SetReceiveTimeout(600);
        SetClockSourceForTest([this] { return now; });
        SetPumpHook([this] { now += 1000; });
    }
    void TearDown() override {
        SetPumpHook(nullptr);
        SetClockSourceForTest(nullptr);
        MailProtocolTest::TearDown();
    }
    // Cancel is pressed once a status text containing part has been shown.
    void CancelAfter(const std::string& part) {
        SetCancelHook([this, part] {
            if (cancelledAt == 0 && StatusContains(part)) cancelledAt = now;
            return cancelledAt != 0;
        });
    }

    uint64_t now = 1000000;
    uint64_t cancelledAt = 0;
};

TEST_F(MailCancelTest, CancelEndsAPop3MessageWithoutEndAndDeletesNothing) {
    MailFolders folders(dir.Path());
    folders.ScanFolders();
    ASSERT_TRUE(folders.CreateFolder(kIncomingMail));
    const std::string inbox =
        folders.FolderPath(folders.folders[folders.FolderIndex(kIncomingMail)]);
    std::string endless;
    for (int i = 0; i < 200000; ++i) endless += "more text\r\n";
    ScriptedLineServer server({Send("+OK POP3 ready"), Expect("USER fred"), Send("+OK"),
                               Expect("PASS s3cret"), Send("+OK"), Expect("STAT"),
                               Send("+OK 1 100"), Expect("UIDL"), Send("-ERR no unique ids"),
                               Expect("RETR 1"), Send("+OK message follows"),
                               Send("Subject: endless"), SendRaw(endless), Wait(600000)});
    const Pop3Account account{
        .host = "127.0.0.1:" + std::to_string(server.Port()), .user = "fred", .password = "s3cret"};
    CancelAfter("Retrieving document 1: 50");
    EXPECT_EQ(FetchMail(folders, account, GetPop3Server()), -1);
    EXPECT_NE(cancelledAt, 0u);
    EXPECT_FALSE(StatusContains("Retrieving document 1: 1000"));
    EXPECT_EQ(server.Received().find("DELE"), std::string::npos);
    EXPECT_EQ(ReadFile(inbox), CrLf({"/title Incoming Mail"}));
}

TEST_F(MailCancelTest, CancelEndsTheWaitForTheSmtpReplyToTheData) {
    MailSender sender;
    sender.user = "fred";
    sender.site = "example.test";
    sender.mailDir = dir.Path();
    const std::string body = dir.File("post.msg");
    WriteFile(body, CrLf({"Hello"}));
    std::string local;
    if (!AddressToName(0x0100007Fu, local)) local = FormatDottedAddress(0x0100007Fu);
    ScriptedLineServer server({Send("220 mx ready"), Expect("HELO " + local), Send("250 hello"),
                               Expect("MAIL FROM: <fred@example.test>"), Send("250 ok"),
                               Expect("RCPT TO:<ann@example.test>"), Send("250 ok"), Expect("DATA"),
                               Send("354 go"), Wait(600000)});
    const SmtpRelay relay{.host = "127.0.0.1:" + std::to_string(server.Port())};
    CancelAfter("Mailing");
    EXPECT_FALSE(
        SendMail(relay, GetSmtpServer(), sender, {"ann@example.test", "subject", ""}, body, false));
    ASSERT_NE(cancelledAt, 0u);
    // Not the receive time-out of half a minute.
    EXPECT_LT(now - cancelledAt, 3000u);
}

}  // namespace
}  // namespace norvane
