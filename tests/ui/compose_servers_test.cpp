// The whole reader against the real servers of tests/servers/ (INN, Dovecot, OpenSMTPD and
// the name server) with a private mail directory: reply by mail to an article and find it
// at the mail server, post and follow up and find both in the group, cancel one's own
// article, fetch mail and compress the folder after a deletion, save and append an article,
// and UTF-8 mail sent to the mail server and fetched back, shown decoded.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "compose_test_support.h"
#include "core/text.h"
#include "mail/mail_folders.h"
#include "net/resolver.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "servers/server_info.h"
#include "ui/article_viewer.h"
#include "ui/compose_layouts.h"
#include "ui/frame_window.h"
#include "ui/mail_dialog.h"
#include "ui/mail_window.h"
#include "ui/news_window.h"
#include "ui/post_dialog.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Waits (up to five seconds, in short steps) for a file below dir whose text holds every
// one of the marks; its text, or "" when none came.
std::string AwaitFile(const std::string& dir, const std::vector<std::string>& marks) {
    for (int attempt = 0; attempt < 250; ++attempt) {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
            if (!entry.is_regular_file()) continue;
            const std::string text = ReadFile(entry.path());
            bool all = true;
            for (const std::string& mark : marks) all = all && text.find(mark) != std::string::npos;
            if (all) return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// One short NNTP exchange with the server, for looking at what the reader left there.
std::string AskNews(const std::string& host, uint16_t port, const std::string& command) {
    LineConnection connection;
    uint32_t address = 0;
    std::size_t ignored = 0;
    ResolveName(host, address, ignored);
    if (!connection.Open(address, port)) return "";
    std::string reply;
    ReadReply(connection, reply);
    SendCommand(connection, command, reply);
    std::string bye;
    SendCommand(connection, "QUIT", bye);
    connection.Close();
    return reply;
}

class ServersTest : public testing::ComposeTest {
protected:
    void SetUp() override {
        testing::ComposeTest::SetUp();
        for (const char* name : {"inn", "pop3", "smtp", "dns"}) {
            info[name] = testing::ServerInfo(name);
            const std::string missing = testing::ServerMissing(info[name], name);
            if (!missing.empty()) GTEST_SKIP() << missing;
        }
        // A user of its own per test and run: message-IDs stay unique on the one server.
        user = "cmp" + std::to_string(getpid()) +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        user = user.substr(0, 40);
        for (char& c : user) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }

    // The program's start-up with the servers in NEWS.PRM and the groups in NEWS.INI.
    void StartReader(const std::vector<std::string>& groups, const std::string& popUser = "",
                     const std::string& fullName = "Compose Test") {
        const std::string dir = mailDir.Path();
        auto& inn = info["inn"];
        auto& smtp = info["smtp"];
        auto& pop = info["pop3"];
        WriteFile(dir + "NEWS.PRM",
                  "nntp-host = " + inn["NNTP_HOST"] + ":" + inn["NNTP_PORT"] + "\r\n" +
                      "smtp-host = " + smtp["SMTP_HOST"] + ":" + smtp["SMTP_PORT"] + "\r\n" +
                      "pop-host = " + pop["POP3_HOST"] + ":" + pop["POP3_PORT"] + "\r\n" +
                      "pop-username = " + popUser + "\r\n" + "pop-password = " +
                      ScramblePassword(pop["POP3_PASSWORD"]) + "\r\n" + "user = " + user +
                      "\r\nsite = example.test\r\nfullname = " + fullName + "\r\n");
        std::string ini;
        for (const std::string& group : groups) ini += group + " Y 0\r\n";
        WriteFile(dir + "NEWS.INI", ini);
        ResetSettings();
        SetProcessArguments({"-maildir=" + dir, "-dns=" + info["dns"]["DNS_HOST"]}, {});
        ResetHooks();
        InitNewsUnit();
        InitViewerFonts();
        LoadSettings();
        application = std::make_unique<ReaderApplication>("Norvane");
        frame = application->Frame();
        frame->SetupWindow();  // the About box is answered OK; then "Connecting"
        news = frame->newsWindow;
        mail = dynamic_cast<MailWindow*>(frame->mailWindow);
        ASSERT_NE(mail, nullptr);
        ASSERT_TRUE(news->statusLine->text().startsWith("200"))
            << news->statusLine->text().toStdString();
        dialogs->records.clear();
    }

    void TearDown() override {
        if (frame) frame->close();
        application.reset();
        SetPumpHook(nullptr);
        SetProcessArguments({}, {});
        testing::ComposeTest::TearDown();
    }

    // Opens the group on line `group` of the News window and reads the article on line `item`.
    void ReadArticle(const std::string& group, int item) {
        frame->MdiArea()->setActiveSubWindow(frame->NewsSubWindow());
        news->groupPane->SetSelIndex(news->groupPane->FindPrefix(group));
        news->HandleNotification(kGroupPaneId, SortedListBox::kSelectionChanged);
        news->groupPane->setFocus();
        QTest::keyClick(news->groupPane, Qt::Key_Return);
        ASSERT_GT(news->itemPane->Count(), item) << group;
        news->itemPane->SetSelIndex(item);
        news->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
        QTest::keyClick(news->itemPane, Qt::Key_Return);
        ASSERT_FALSE(news->newsSession->articleText.lines.Empty());
    }

    // A group of this test's own on the server.
    std::string NewGroup(const std::string& suffix) {
        const std::string name = "nv.compose." + user + "." + suffix;
        const std::string script =
            std::string(std::getenv("NORVANE_SOURCE_DIR")) + "/tests/servers/inn.sh";
        const std::string dir = fs::path(std::getenv("NORVANE_SERVERS_DIR")) / "inn";
        EXPECT_EQ(std::system(
                      ("'" + script + "' newgroup '" + dir + "' " + name + " >/dev/null").c_str()),
                  0);
        return name;
    }

    // Runs command on the frame with a dialog driver for the composition dialog it opens.
    template <typename Dialog>
    void Compose(int command, std::function<void(Dialog&)> act) {
        bool opened = false;
        SetModalDriverForTest([&](QDialog& d) {
            auto* dialog = dynamic_cast<Dialog*>(&d);
            ASSERT_NE(dialog, nullptr);
            opened = true;
            act(*dialog);
        });
        frame->DispatchCommand(command);
        SetModalDriverForTest(nullptr);
        EXPECT_TRUE(opened);
    }

    std::map<std::string, std::map<std::string, std::string>> info;
    std::string user;
    std::unique_ptr<ReaderApplication> application;
    FrameWindow* frame = nullptr;
    NewsWindow* news = nullptr;
    MailWindow* mail = nullptr;
};

TEST_F(ServersTest, ReplyByMailToAnArticleReachesTheMailServer) {
    StartReader({"nv.threads"});
    ReadArticle("nv.threads", 0);
    EXPECT_EQ(news->newsSession->articleText.subject, "Gears");
    news->itemPane->setFocus();
    Compose<MailDialog>(kCmdReply, [](MailDialog& dialog) {
        EXPECT_EQ(dialog.FieldText(kMailToId), "Seed Writer <seed@example.test>");
        dialog.Body()->moveCursor(QTextCursor::End);
        QTest::keyClicks(dialog.Body(), "Thanks for the gears.");
        dialog.Button(kMailSendId)->click();
    });
    EXPECT_TRUE(dialogs->records.empty()) << dialogs->records[0].text;
    EXPECT_EQ(news->statusLine->text(), "Mail sent to Seed Writer <seed@example.test>");

    const std::string root = info["smtp"]["SMTP_MAILROOT"];
    const std::string from = "From: " + user + "@example.test (Compose Test)";
    const std::string received = AwaitFile(root + "/seed@example.test", {from});
    ASSERT_FALSE(received.empty()) << "no mail for seed@example.test from " << user;
    EXPECT_NE(received.find("Subject: Re: Gears\n"), std::string::npos) << received;
    EXPECT_NE(received.find("To: Seed Writer <seed@example.test>\n"), std::string::npos);
    EXPECT_NE(received.find("\nIn article <"), std::string::npos) << received;
    EXPECT_NE(received.find("\n>Subject: Gears\n"), std::string::npos) << received;
    EXPECT_NE(received.find("Thanks for the gears."), std::string::npos) << received;
    // The copy to the own address went as well.
    EXPECT_FALSE(AwaitFile(root + "/" + user + "@example.test", {"Thanks for the gears."}).empty());
}

TEST_F(ServersTest, PostFollowUpAndCancelOnTheNewsServer) {
    const std::string group = NewGroup("post");
    StartReader({group});
    frame->MdiArea()->setActiveSubWindow(frame->NewsSubWindow());
    news->groupPane->SetSelIndex(0);
    news->HandleNotification(kGroupPaneId, SortedListBox::kSelectionChanged);
    news->groupPane->setFocus();

    // A new article: the Newsgroups field holds the current group.
    const std::string subject = "Compose test " + user;
    Compose<PostDialog>(kCmdPost, [&](PostDialog& dialog) {
        EXPECT_EQ(dialog.FieldText(kPostNewsgroupsId), group);
        dialog.SetFieldText(kPostSubjectId, subject);
        QTest::keyClicks(dialog.Body(), "The first article.");
        dialog.Button(kPostPostId)->click();
    });
    EXPECT_TRUE(dialogs->records.empty());
    EXPECT_EQ(news->statusLine->text().toStdString(), "Posted to " + group);

    // Read it and follow it up.
    ReadArticle(group, 0);
    const std::string firstId = news->newsSession->articleText.messageId;
    EXPECT_EQ(news->newsSession->articleText.subject, subject);
    Compose<PostDialog>(kCmdFollow, [&](PostDialog& dialog) {
        EXPECT_EQ(dialog.FieldText(kPostSubjectId), "Re: " + subject);
        dialog.Body()->moveCursor(QTextCursor::End);
        QTest::keyClicks(dialog.Body(), "A follow-up.");
        dialog.Button(kPostPostId)->click();
    });
    EXPECT_TRUE(dialogs->records.empty());

    // Both are in the group; the follow-up, the one unread, refers to the first.
    const auto& inn = info["inn"];
    const auto port = static_cast<uint16_t>(std::stoi(inn.at("NNTP_PORT")));
    EXPECT_EQ(AskNews(inn.at("NNTP_HOST"), port, "GROUP " + group), "211 2 1 2 " + group);
    ReadArticle(group, 0);
    ASSERT_EQ(news->itemPane->Count(), 1);
    const ArticleText& followUp = news->newsSession->articleText;
    EXPECT_EQ(followUp.subject, "Re: " + subject);
    EXPECT_EQ(followUp.references, firstId);  // the server drops the leading blank
    EXPECT_NE(std::find(followUp.lines.Lines().begin(), followUp.lines.Lines().end(),
                        ">The first article."),
              followUp.lines.Lines().end());
    const std::string followId = followUp.messageId;

    // Cancel one's own article: it is gone from the server.
    dialogs->PushResult(kAnswerOk);
    frame->DispatchCommand(kCmdCancelArticle);
    EXPECT_EQ(Asked(),
              std::vector<std::string>{"Cancel Article: Do you wish to cancel the article"});
    EXPECT_EQ(AskNews(inn.at("NNTP_HOST"), port, "STAT " + followId).substr(0, 3), "430");
    EXPECT_EQ(AskNews(inn.at("NNTP_HOST"), port, "STAT " + firstId).substr(0, 3), "223");
}

TEST_F(ServersTest, AnotherAuthorsArticleCannotBeCancelled) {
    StartReader({"nv.threads"});
    ReadArticle("nv.threads", 0);
    frame->DispatchCommand(kCmdCancelArticle);
    EXPECT_EQ(Asked(), std::vector<std::string>{
                           "Cancel Article: Not allowed to cancel other peoples articles"});
}

TEST_F(ServersTest, FetchedMailIsStoredAndTheFolderCompressedWhenLeft) {
    // A mailbox of this test's own, with two messages.
    const std::string box = "box20";
    const fs::path maildir = fs::path(info["pop3"]["POP3_MAILROOT"]) / box / "Maildir";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const char* sub : {"", "tmp", "new", "cur"}) {
        fs::create_directories(maildir / sub);
        ASSERT_EQ(chown((maildir / sub).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const std::vector<std::pair<std::string, std::string>> messages = {
        {"01.compose",
         "From: Ann Example <ann@example.test>\nSubject: keep me\nDate: Mon, 1 Jan 2024 10:00:00 "
         "+0000\n\nkept body\n"},
        {"02.compose",
         "From: bob@example.test\nSubject: delete me\nDate: Tue, 2 Jan 2024 10:00:00 "
         "+0000\n\ndeleted body\n"},
    };
    for (const auto& [name, text] : messages) {
        WriteFile(maildir / "tmp" / name, text);
        ASSERT_EQ(chown((maildir / "tmp" / name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        fs::rename(maildir / "tmp" / name, maildir / "new" / name);
    }

    StartReader({"nv.threads"}, box);
    frame->MdiArea()->setActiveSubWindow(frame->MailSubWindow());
    mail->itemPane->setFocus();
    frame->DispatchCommand(kCmdFetchMail);
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(mail->statusLine->text().toStdString(), "2 mail items retrieved");
    EXPECT_TRUE(fs::is_empty(maildir / "new") && fs::is_empty(maildir / "cur"));
    ASSERT_EQ(mail->groupPane->GetString(mail->groupPane->GetSelIndex()), "Incoming Mail");
    ASSERT_EQ(mail->itemPane->Count(), 2);
    const std::string folderFile =
        mail->mailFolders->FolderPath(*mail->mailFolders->CurrentFolder());
    EXPECT_NE(ReadFile(folderFile).find("deleted body"), std::string::npos);

    // Delete "delete me" (the second by date) with the Delete key in the item list.
    dialogs->records.clear();
    mail->itemPane->setFocus();
    mail->itemPane->SetSelIndex(1);
    mail->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
    dialogs->PushResult(kAnswerOk);
    frame->DispatchCommand(kKeyDelete);
    EXPECT_EQ(Asked(), std::vector<std::string>{"Delete Mail Item: Delete selected item"});
    ASSERT_EQ(mail->itemPane->Count(), 1);

    // Leave the folder for a new one: the file is written without the deleted message.
    dialogs->Push([] {
        ScriptedDialogs::Answer answer;
        answer.text = "Kept";
        return answer;
    }());
    mail->groupPane->setFocus();
    frame->DispatchCommand(kKeyInsert);
    EXPECT_EQ(mail->mailFolders->CurrentFolder()->title, "Kept");
    const std::string compressed = ReadFile(folderFile);
    EXPECT_EQ(compressed.rfind("/title Incoming Mail\r\nFrom ", 0), 0u) << compressed;
    EXPECT_NE(compressed.find("kept body\r\n"), std::string::npos);
    EXPECT_EQ(compressed.find("deleted body"), std::string::npos);
    EXPECT_FALSE(fs::exists(mailDir.Path() + "tempxxxx.mfl"));
}

// UTF-8 names, subject and body go out through the SMTP code as MIME, come back through
// POP3 and are shown decoded in the item list, the status line and the viewer. The mail
// server keeps what it receives in a directory of its own; the test hands the message on to
// the mailbox the POP3 server serves.
TEST_F(ServersTest, Utf8MailSentAndFetchedIsShownDecoded) {
    const std::string box = "box17";
    const std::string name = "J\xC3\xBCrgen M\xC3\xBCller";
    const std::string subject =
        "Gr\xC3\xBC\xC3\x9F"
        "e aus K\xC3\xB6ln";
    const std::string body =
        "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1, "
        "sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
        "e";
    StartReader({"nv.threads"}, box, name);
    frame->MdiArea()->setActiveSubWindow(frame->MailSubWindow());
    mail->itemPane->setFocus();
    const std::string to = "\"\xC3\x89milie, Box\" <" + box + "@example.test>";
    Compose<MailDialog>(kCmdMail, [&](MailDialog& dialog) {
        dialog.SetFieldText(kMailToId, to);
        dialog.SetFieldText(kMailSubjectId, subject);
        dialog.Body()->setPlainText(QString::fromUtf8(body));
        dialog.Button(kMailSendId)->click();
    });
    EXPECT_TRUE(Asked().empty());

    const std::string received =
        AwaitFile(info["smtp"]["SMTP_MAILROOT"] + "/" + box + "@example.test", {user});
    ASSERT_FALSE(received.empty()) << "no mail for " << box;
    // On the way it is MIME: nothing but ASCII in the header block.
    const std::string head = received.substr(0, received.find("\n\n"));
    EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    })) << head;
    EXPECT_NE(head.find("MIME-Version: 1.0"), std::string::npos) << head;
    EXPECT_NE(head.find("charset=UTF-8"), std::string::npos) << head;

    const fs::path maildir = fs::path(info["pop3"]["POP3_MAILROOT"]) / box / "Maildir";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const char* sub : {"", "tmp", "new", "cur"}) {
        fs::create_directories(maildir / sub);
        ASSERT_EQ(chown((maildir / sub).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const std::string file = "01." + user;
    WriteFile(maildir / "tmp" / file, received);
    ASSERT_EQ(chown((maildir / "tmp" / file).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    fs::rename(maildir / "tmp" / file, maildir / "new" / file);

    frame->DispatchCommand(kCmdFetchMail);
    EXPECT_TRUE(Asked().empty());
    ASSERT_EQ(mail->itemPane->Count(), 1) << mail->statusLine->text().toStdString();
    const std::string line = mail->itemPane->GetString(0);
    EXPECT_EQ(line.substr(0, line.rfind('\t')), name + "\t" + subject);
    mail->itemPane->SetSelIndex(0);
    mail->HandleNotification(kItemPaneId, SortedListBox::kSelectionChanged);
    mail->HandleNotification(kItemPaneId, SortedListBox::kDoubleClicked);
    ASSERT_NE(mail->viewer->ShownLines(), nullptr);
    const std::vector<std::string>& shown = mail->viewer->ShownLines()->Lines();
    for (const std::string& want :
         {"From: " + user + "@example.test (" + name + ")", "Subject: " + subject, body}) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), want), shown.end()) << want;
    }
    EXPECT_TRUE(mail->statusLine->text().startsWith(
        QString::fromUtf8("  " + subject + ", by " + name + ",")))
        << mail->statusLine->text().toStdString();
}

TEST_F(ServersTest, SaveAndAppendAnArticleToAFile) {
    StartReader({"nv.threads"});
    ReadArticle("nv.threads", 0);
    const std::string path = mailDir.Path() + "saved.txt";
    auto answer = [&path] {
        ScriptedDialogs::Answer a;
        a.text = path;
        return a;
    };
    dialogs->Push(answer());
    frame->DispatchCommand(kCmdSaveToFile);
    const std::string once = ReadFile(path);
    EXPECT_NE(once.find("Subject: Gears\r\n"), std::string::npos) << once;
    dialogs->Push(answer());
    frame->DispatchCommand(kCmdAppendToFile);
    EXPECT_EQ(ReadFile(path), once + once);
    for (const auto& r : dialogs->records) EXPECT_EQ(r.kind, ScriptedDialogs::Record::Kind::kFile);
}

}  // namespace
}  // namespace norvane
