// POP3 retrieval against the scripted line server: the exact commands, what lands in
// "Incoming Mail", and that no message is deleted on the server before it is on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/text.h"
#include "fakes/line_server.h"
#include "mail/fetch_record.h"
#include "mail/pop3.h"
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

// Checks a mail fetch from both ends: the bytes the server receives and what is left in the folder
// files, the work file and the status lines. A test composes a list of steps with Login, Message
// and Then, starts a ScriptedLineServer on it, and runs FetchMail against that server's port,
// usually through Fetch. The server must exist before Fetch is called, because the account's host
// is built from its port. FetchMail gives a count on success and -1 when the dialogue ends badly,
// even if some messages were stored. The account, the folders and the status lines are shared
// within a test, so loops over cases reset what would carry over.
class Pop3Test : public testing::MailProtocolTest {
protected:
    // The base set-up runs first and the folders are scanned before any is created. "Other" exists
    // so that a test can show that a fetch leaves other folders alone. The inbox path is looked up
    // last, since FolderIndex needs the folder to be there.
    void SetUp() override {
        MailProtocolTest::SetUp();
        folders.ScanFolders();
        ASSERT_TRUE(folders.CreateFolder(kIncomingMail));
        ASSERT_TRUE(folders.CreateFolder("Other"));
        inboxPath = folders.FolderPath(folders.folders[folders.FolderIndex(kIncomingMail)]);
    }

    // Overwrites account.host with the running server's port on each call, so one test can fetch
    // from several servers in turn. Finished is called before returning, ahead of the callers'
    // checks of Failure() and Received().
    int Fetch(ScriptedLineServer& server, FetchReport* report = nullptr) {
        account.host = "127.0.0.1:" + std::to_string(server.Port());
        int result = FetchMail(folders, account, GetPop3Server(), report);
        server.Finished(2000);
        return result;
    }

    // The greeting and a good login, up to the STAT reply, from a server without UIDL
    // (asked only when there is mail).
    static std::vector<Step> Login(const std::string& statReply) {
        std::vector<Step> steps = {Send("+OK POP3 ready"), Expect("USER fred"), Send("+OK"),
                                   Expect("PASS s3cret"),  Send("+OK logged in"), Expect("STAT"),
                                   Send(statReply)};
        // rfind with position 0 is a prefix test. "+OK 2 320" passes both tests and gets the UIDL
        // exchange, while "+OK 0 0" and "-ERR no stat" end the list at the STAT reply. The -ERR to
        // UIDL is not a failure: the script goes on with RETR.
        if (statReply.rfind("+OK 0 ", 0) != 0 && statReply.rfind("-", 0) != 0) {
            steps.push_back(Expect("UIDL"));
            steps.push_back(Send("-ERR unknown command"));
        }
        return steps;
    }
    // The first list is taken by value, so the caller's own list does not change. The result has
    // to be assigned, as in script = Then(script, ...).
    static std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    // A message as RETR sends it, ended by the "." line.
    static std::vector<Step> Message(int n, const std::vector<std::string>& lines) {
        // The lines are handed to Send as given, so a caller who wants a body line that starts
        // with a dot must write it with the dot doubled. A lone "." among them would end the
        // message early.
        std::vector<Step> steps = {Expect("RETR " + std::to_string(n)), Send("+OK message follows")};
        for (const std::string& line : lines) steps.push_back(Send(line));
        steps.push_back(Send("."));
        return steps;
    }

    // The raw bytes of the folder file, including its "/title" line and the "From " line before
    // each message.
    std::string Inbox() const { return ReadFile(inboxPath); }
    // Reads the folder through a new MailFolders, so the result comes from the disk and not from
    // what the fetching object holds in memory. The order is that of the folder listing, which can
    // differ from the order in the file.
    std::vector<std::string> InboxSubjects() {
        MailFolders again(dir.Path());
        again.ScanFolders();
        again.SelectFolder(again.FolderIndex(kIncomingMail));
        EXPECT_TRUE(again.ScanFolder());
        return testing::Subjects(again);
    }

    Pop3Account account{.host = "", .user = "fred", .password = "s3cret"};
    // dir belongs to the base class, so it is constructed before this initializer uses it.
    MailFolders folders{dir.Path()};
    std::string inboxPath;
};

TEST_F(Pop3Test, FetchesEveryMessageIntoIncomingMailAndDeletesIt) {
    std::vector<Step> script = Login("+OK 2 320");
    // The body lines try both kinds of rewriting. "....", ".." and "..leading dot" each lose one
    // dot and become "...", "." and ".leading dot". "From me to you" gains a ">" so that it cannot
    // be read as the start of a new message, while ">From old" is stored as it came.
    script = Then(script, Message(1, {"Return-Path: <js@x>", "From: John Smith <js@x>",
                                      "Date: Mon, 1 Jan 1996 10:00:00 +0000", "Subject: one", "",
                                      "From me to you", "....", "..", "..leading dot", ">From old"}));
    script = Then(script, {Expect("DELE 1"), Send("+OK deleted")});
    script = Then(script, Message(2, {"Subject: no sender", "", "body"}));
    script = Then(script, {Expect("DELE 2"), Send("+OK deleted"), Expect("QUIT"), Send("+OK bye")});
    ScriptedLineServer server(script);

    EXPECT_EQ(Fetch(server), 2);
    EXPECT_EQ(server.Failure(), "");
    // The order matters as much as the set of commands: each DELE comes after the RETR of the same
    // message and before the next RETR. In POP3 the server removes marked messages when it accepts
    // QUIT.
    EXPECT_EQ(server.Received(), CrLf({"USER fred", "PASS s3cret", "STAT", "UIDL", "RETR 1", "DELE 1",
                                       "RETR 2", "DELE 2", "QUIT"}));
    // The separator line is "From ", the first word of the sender's name, a space and the text of
    // the Date header. The second message has neither sender nor date, so its line is "From"
    // followed by two spaces.
    EXPECT_EQ(Inbox(),
              CrLf({"/title Incoming Mail", "From John Mon, 1 Jan 1996 10:00:00 +0000",
                    "Return-Path: <js@x>", "From: John Smith <js@x>",
                    "Date: Mon, 1 Jan 1996 10:00:00 +0000", "Subject: one", "", ">From me to you",
                    "...", ".", ".leading dot", ">From old", "From  ", "Subject: no sender", "",
                    "body"}));
    // The message without a date goes after the dated one.
    EXPECT_EQ(InboxSubjects(), (std::vector<std::string>{"one", "no sender"}));
    // The other folders are untouched, and no copy of the mail stays in the work file.
    EXPECT_EQ(ReadFile(folders.FolderPath(folders.folders[folders.FolderIndex("Other")])),
              CrLf({"/title Other"}));
    EXPECT_FALSE(FileExists(dir.File("pop.tmp")));
}

TEST_F(Pop3Test, TheWorkFileIsMadeAfreshAndNeverFollowedThroughALink) {
    struct Case {
        const char* what;
        bool link;  // else a leftover file of a crash
    };
    for (const Case& c : {Case{"a link to another file", true}, Case{"a leftover file", false}}) {
        const std::string victim = dir.File("victim.txt");
        // Written anew for each case, so that the later comparison starts from known content.
        testing::WriteFile(victim, "not mail");
        ::unlink(dir.File("pop.tmp").c_str());
        // If the fetch opened pop.tmp through the link, the message text would land in victim.txt
        // and the check on its content would fail.
        if (c.link) {
            ASSERT_EQ(::symlink(victim.c_str(), dir.File("pop.tmp").c_str()), 0);
        } else {
            // The leftover has both old text and an existing mode, so the fetch meets a real file
            // where it wants to make its own.
            testing::WriteFile(dir.File("pop.tmp"), "a crashed fetch's copy");
            ::chmod(dir.File("pop.tmp").c_str(), 0644);
        }
        std::vector<Step> script = Login("+OK 1 40");
        script = Then(script, Message(1, {"Subject: linked", "", "body"}));
        script = Then(script,
                      {Expect("DELE 1"), Send("+OK deleted"), Expect("QUIT"), Send("+OK bye")});
        ScriptedLineServer server(script);
        EXPECT_EQ(Fetch(server), 1) << c.what;
        EXPECT_EQ(ReadFile(victim), "not mail") << c.what;
        EXPECT_NE(Inbox().find("Subject: linked"), std::string::npos) << c.what;
        EXPECT_FALSE(FileExists(dir.File("pop.tmp"))) << c.what;
    }
}

TEST_F(Pop3Test, TellsWhereItConnectsAndNeverShowsThePassword) {
    ScriptedLineServer server(Then(Login("+OK 0 0"), {Expect("QUIT"), Send("+OK")}));
    ASSERT_EQ(Fetch(server), 0);
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    // The host is shown as configured, port included, followed by the address it resolved to in
    // brackets.
    EXPECT_TRUE(StatusShown("POP Host is " + host + " (127.0.0.1)"));
    EXPECT_TRUE(StatusShown("Connected to POP host"));
    EXPECT_TRUE(StatusShown("+OK POP3 ready"));
    EXPECT_TRUE(StatusShown("USER fred"));
    EXPECT_TRUE(StatusShown("+OK logged in"));
    // The USER command is shown in the status lines, but for the login's second command neither
    // the argument nor the verb may appear.
    EXPECT_FALSE(StatusContains("s3cret"));
    EXPECT_FALSE(StatusContains("PASS"));
}

TEST_F(Pop3Test, NothingWaitingSendsNoRetrieveAndStillQuits) {
    ScriptedLineServer server(Then(Login("+OK 0 0"), {Expect("QUIT"), Send("+OK bye")}));
    EXPECT_EQ(Fetch(server), 0);
    EXPECT_EQ(server.Failure(), "");
    // With a count of 0 there is nothing to identify, so UIDL is left out as well as RETR.
    EXPECT_EQ(server.Received(), CrLf({"USER fred", "PASS s3cret", "STAT", "QUIT"}));
    EXPECT_EQ(Inbox(), CrLf({"/title Incoming Mail"}));
}

TEST_F(Pop3Test, RefusalsEndTheDialogueWithQuit) {
    struct Case {
        const char* what;
        std::vector<Step> script;
        std::string sent;
        std::string shown;
    };
    // Each script breaks off at the refused step and then expects QUIT, so the sent text is the
    // commands up to the refusal plus QUIT. The server's refusal must be shown word for word.
    // "+OKAY" guards against a check of the first three characters alone, which would take it for
    // success.
    const std::vector<Case> cases = {
        {"greeting refused", {Send("-ERR busy"), Expect("QUIT"), Send("+OK")}, "QUIT\r\n",
         "-ERR busy"},
        {"user refused",
         {Send("+OK"), Expect("USER fred"), Send("-ERR who"), Expect("QUIT"), Send("+OK")},
         "USER fred\r\nQUIT\r\n", "-ERR who"},
        {"wrong password",
         {Send("+OK"), Expect("USER fred"), Send("+OK"), Expect("PASS s3cret"),
          Send("-ERR [AUTH] Authentication failed."), Expect("QUIT"), Send("+OK")},
         "USER fred\r\nPASS s3cret\r\nQUIT\r\n", "-ERR [AUTH] Authentication failed."},
        {"stat refused", Then(Login("-ERR no stat"), {Expect("QUIT"), Send("+OK")}),
         "USER fred\r\nPASS s3cret\r\nSTAT\r\nQUIT\r\n", "-ERR no stat"},
        {"retrieve refused",
         Then(Login("+OK 1 10"), {Expect("RETR 1"), Send("-ERR gone"), Expect("QUIT"), Send("+OK")}),
         "USER fred\r\nPASS s3cret\r\nSTAT\r\nUIDL\r\nRETR 1\r\nQUIT\r\n", "-ERR gone"},
        {"+OK must be the whole first word",
         {Send("+OKAY"), Expect("QUIT"), Send("+OK")}, "QUIT\r\n", "+OKAY"},
    };
    for (const Case& c : cases) {
        // Without this a line shown in an earlier case could satisfy StatusShown in a later one.
        // The server state is reset too, because each case starts a server of its own.
        status.clear();
        ResetPop3Server();
        ScriptedLineServer server(c.script);
        EXPECT_EQ(Fetch(server), -1) << c.what;
        EXPECT_EQ(server.Failure(), "") << c.what;
        EXPECT_EQ(server.Received(), c.sent) << c.what;
        EXPECT_TRUE(StatusShown(c.shown)) << c.what;
        EXPECT_EQ(Inbox(), CrLf({"/title Incoming Mail"})) << c.what;
    }
}

TEST_F(Pop3Test, ACutDuringRetrieveKeepsEarlierMessagesAndLeavesTheRest) {
    std::vector<Step> script = Login("+OK 3 300");
    script = Then(script, Message(1, {"Subject: first", "", "one"}));
    script = Then(script, {Expect("DELE 1"), Send("+OK")});
    // The second message stops in the middle of a line, with no line end and no closing ".", and
    // then the connection closes.
    script = Then(script, {Expect("RETR 2"), Send("+OK"), Send("Subject: cut"), Send(""),
                           SendRaw("half a li"), Close()});
    ScriptedLineServer server(script);
    EXPECT_EQ(Fetch(server), -1);
    EXPECT_EQ(server.Failure(), "");
    const std::string sent = server.Received();
    // "RETR 2" with its CR LF is 8 bytes, so the comparison ends right after that command. Whether
    // anything such as a QUIT still arrives after the cut is left open; the two checks below rule
    // out the commands that matter.
    EXPECT_EQ(sent.substr(0, sent.find("RETR 2\r\n") + 8),
              CrLf({"USER fred", "PASS s3cret", "STAT", "UIDL", "RETR 1", "DELE 1", "RETR 2"}));
    EXPECT_EQ(sent.find("DELE 2"), std::string::npos);
    EXPECT_EQ(sent.find("RETR 3"), std::string::npos);
    EXPECT_EQ(InboxSubjects(), (std::vector<std::string>{"first"}));
    // The half message leaves no trace in the folder, not even its "From " line, although its
    // subject had already arrived.
    EXPECT_EQ(Inbox(), CrLf({"/title Incoming Mail", "From  ", "Subject: first", "", "one"}));
}

TEST_F(Pop3Test, ASilentServerEndsTheRetrievalWithoutDeleting) {
    std::vector<Step> script = Login("+OK 1 100");
    // Unlike the cut above, the connection is not closed by the script at this point: the message
    // just stops coming after one header line. The fetch has to give up by itself, return -1 and
    // store nothing of it.
    script = Then(script, {Expect("RETR 1"), Send("+OK"), Send("Subject: slow"), Wait(3000)});
    ScriptedLineServer server(script);
    EXPECT_EQ(Fetch(server), -1);
    EXPECT_EQ(server.Received().find("DELE"), std::string::npos);
    EXPECT_EQ(Inbox(), CrLf({"/title Incoming Mail"}));
}

// When the message cannot be stored it must stay on the server: no DELE, the retrieval
// ends there, QUIT goes out, and the status line names the message.
TEST_F(Pop3Test, AMessageThatCannotBeStoredIsNotDeleted) {
    struct Case {
        const char* what;
        std::function<void()> breakStore;
    };
    const std::vector<Case> cases = {
        {"no Incoming Mail folder any more",
         [this] { folders.DeleteFolder(folders.FolderIndex(kIncomingMail)); }},
        {"the folder file is gone", [this] { std::remove(inboxPath.c_str()); }},
        {"the disk is full",
         [this] {
             // On Linux /dev/full can be opened for writing, but writes to it fail with "no space
             // left". The folder thus seems present and the failure shows up only when the message
             // is written.
             std::remove(inboxPath.c_str());
             ASSERT_EQ(::symlink("/dev/full", inboxPath.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        status.clear();
        ResetPop3Server();
        // The case before may have removed the folder or its file, so the list is read from disk
        // again and the folder is created if missing. The path is looked up anew before breakStore
        // uses it.
        folders.ScanFolders();
        if (folders.FolderIndex(kIncomingMail) < 0) folders.CreateFolder(kIncomingMail);
        inboxPath = folders.FolderPath(folders.folders[folders.FolderIndex(kIncomingMail)]);
        c.breakStore();
        std::vector<Step> script = Login("+OK 2 200");
        script = Then(script, Message(1, {"Subject: keep me", "", "body"}));
        // STAT announced two messages, yet QUIT is expected straight after the first: one failed
        // store stops the fetch, so RETR 2 is not sent.
        script = Then(script, {Expect("QUIT"), Send("+OK")});
        ScriptedLineServer server(script);
        EXPECT_EQ(Fetch(server), -1) << c.what;
        EXPECT_EQ(server.Failure(), "") << c.what;
        EXPECT_EQ(server.Received(), CrLf({"USER fred", "PASS s3cret", "STAT", "UIDL", "RETR 1", "QUIT"}))
            << c.what;
        // back() on an empty vector is undefined behaviour, so the test stops here if nothing was
        // shown.
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.back(), "Unable to store message 1 in \"Incoming Mail\" - it stays on the server")
            << c.what;
        // Removes the link itself, not /dev/full, so no case leaves its broken folder file behind.
        std::remove(inboxPath.c_str());
    }
}

TEST_F(Pop3Test, LongLinesArriveInPiecesWithoutEndingTheMessage) {
    // With 255 bytes in front, the rest of each line begins a new piece. A rest of "." must not
    // end the message, and "..x" must keep both dots, because neither stands at the start of a
    // line as sent. The rest "From here" becomes a stored line of its own and is therefore quoted.
    const std::string a(255, 'a');
    const std::string b(255, 'b');
    std::vector<Step> script = Login("+OK 1 600");
    script = Then(script, {Expect("RETR 1"), Send("+OK"), Send("Subject: long"), Send(""),
                           SendRaw(a + ".\r\n"), SendRaw(b + "..x\r\n"),
                           SendRaw(a + "From here\r\n"), Send("."), Expect("DELE 1"), Send("+OK"),
                           Expect("QUIT"), Send("+OK")});
    ScriptedLineServer server(script);
    EXPECT_EQ(Fetch(server), 1);
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(Inbox(), CrLf({"/title Incoming Mail", "From  ", "Subject: long", "", a, ".", b,
                             "..x", a, ">From here"}));
}

// A line far longer than a folder line is stored in 255-byte lines, wherever it arrives in
// parts: only its start is unstuffed, and every stored line that begins "From " is quoted.
TEST_F(Pop3Test, AVeryLongLineIsStoredIn255ByteLines) {
    std::string line = ".." + std::string(80000, 'v');
    // The offsets are 765, 65280 and 76500, all multiples of 255, so each "From " falls exactly at
    // the start of a stored piece. The line is 80002 bytes long and gives 314 pieces.
    for (std::size_t at : {255u * 3, 255u * 256, 255u * 300}) line.replace(at, 5, "From ");
    std::vector<Step> script = Login("+OK 1 90000");
    script = Then(script, {Expect("RETR 1"), Send("+OK"), Send("Subject: very long"), Send(""),
                           Send(line), Send("From the next line"), Send("."), Expect("DELE 1"),
                           Send("+OK"), Expect("QUIT"), Send("+OK")});
    ScriptedLineServer server(script);
    EXPECT_EQ(Fetch(server), 1);
    EXPECT_EQ(server.Failure(), "");
    std::vector<std::string> stored = {"/title Incoming Mail", "From  ", "Subject: very long", ""};
    for (std::size_t at = 0; at < line.size(); at += 255) {
        // Pieces are cut from the line as sent, with the doubled dot still in it. The first piece
        // loses that dot and is stored with 254 bytes; the later ones keep their 255, plus a ">"
        // where they begin with "From ".
        const std::string piece = line.substr(at, 255);
        stored.push_back(at == 0                      ? piece.substr(1)
                         : piece.starts_with("From ") ? ">" + piece
                                                      : piece);
    }
    stored.push_back(">From the next line");
    EXPECT_EQ(Inbox(), CrLf(stored));
}

TEST_F(Pop3Test, SenderAndDateComeFromTheFirstHeadersOfTheirKind) {
    std::vector<Step> script = Login("+OK 1 100");
    script = Then(script, Message(1, {"Date: first date", "From: Ann Lee <ann@x>",
                                      "From: Bob <bob@x>", "Date: second", "", "x"}));
    script = Then(script, {Expect("DELE 1"), Send("+OK"), Expect("QUIT"), Send("+OK")});
    ScriptedLineServer server(script);
    ASSERT_EQ(Fetch(server), 1);
    // Cuts the file just before the first Date header, leaving the title and the separator line.
    // The later From and Date headers must not replace the values taken from the earlier ones.
    EXPECT_EQ(Inbox().substr(0, Inbox().find("Date: first")),
              CrLf({"/title Incoming Mail", "From Ann first date"}));
}

TEST_F(Pop3Test, NoServerOrNoConnectionFailsAtOnce) {
    account.host = "";
    EXPECT_EQ(FetchMail(folders, account, GetPop3Server()), -1);
    uint16_t port = 0;
    {
        // The server lives only for this block. Its port is noted and then nothing listens there,
        // so the connection attempt fails.
        ScriptedLineServer gone({});
        port = gone.Port();
    }
    account.host = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(FetchMail(folders, account, GetPop3Server()), -1);
    EXPECT_EQ(Inbox(), CrLf({"/title Incoming Mail"}));
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// With UIDL, a message already stored is only deleted at the next retrieval, whether the
// last one ended with a refused QUIT, a refused DELE or a cut; ids the server no longer
// lists are forgotten once a QUIT is accepted.
TEST_F(Pop3Test, UniqueIdsKeepEveryMessageToOneCopy) {
    const std::vector<std::string> one = {"Subject: one", "", "body"};
    const std::vector<std::string> two = {"Subject: two", "", "body"};
    // Unlike the fixture's Login, this one accepts UIDL and sends the list of message numbers and
    // ids, ended by ".".
    auto login = [](const std::string& stat, const std::vector<std::string>& uidl) {
        std::vector<Step> steps = {Send("+OK POP3 ready"), Expect("USER fred"), Send("+OK"),
                                   Expect("PASS s3cret"),  Send("+OK"),         Expect("STAT"),
                                   Send(stat),             Expect("UIDL"),      Send("+OK")};
        for (const std::string& line : uidl) steps.push_back(Send(line));
        steps.push_back(Send("."));
        return steps;
    };
    // First: both stored and marked deleted, but the server refuses QUIT.
    {
        std::vector<Step> script = login("+OK 2 100", {"1 uid-a", "2 uid-b"});
        script = Then(script, Message(1, one));
        script = Then(script, {Expect("DELE 1"), Send("+OK")});
        script = Then(script, Message(2, two));
        // Both messages are on disk by now, but the refused QUIT means the server has not
        // confirmed the deletions. The fetch returns -1 and the ids have to stay recorded.
        script = Then(script, {Expect("DELE 2"), Send("+OK"), Expect("QUIT"), Send("-ERR no")});
        ScriptedLineServer server(script);
        FetchReport report;
        EXPECT_EQ(Fetch(server, &report), -1);
        EXPECT_EQ(server.Failure(), "");
        EXPECT_TRUE(report.quitRefused);
        EXPECT_EQ(FetchFailureText(report),
                  "2 of 2 messages fetched; the server did not delete them, so they stay on the "
                  "server (they will not be stored again)");
    }
    // Next: both are listed again and only deleted; a third one is new.
    {
        std::vector<Step> script = login("+OK 3 150", {"1 uid-a", "2 uid-b", "3 uid-c"});
        // No RETR is expected for 1 and 2, since uid-a and uid-b are in the record. Only uid-c is
        // fetched, and its refused DELE turns the result into -1 although the message was stored
        // and QUIT was accepted.
        script = Then(script, {Expect("DELE 1"), Send("+OK"), Expect("DELE 2"), Send("+OK")});
        script = Then(script, Message(3, {"Subject: three", "", "body"}));
        script = Then(script, {Expect("DELE 3"), Send("-ERR locked")});
        script = Then(script, {Expect("QUIT"), Send("+OK")});
        ScriptedLineServer server(script);
        EXPECT_EQ(Fetch(server), -1);
        EXPECT_EQ(server.Failure(), "");
    }
    // Last: the third is still there (its DELE failed) and is not stored again.
    {
        // uid-c was number 3 in the last session and is number 1 now. Message numbers hold for one
        // session, so the match has to go by id. A message that is only deleted still counts in
        // the result, which is 1.
        std::vector<Step> script = login("+OK 1 50", {"1 uid-c"});
        script = Then(script, {Expect("DELE 1"), Send("+OK"), Expect("QUIT"), Send("+OK")});
        ScriptedLineServer server(script);
        EXPECT_EQ(Fetch(server), 1);
        EXPECT_EQ(server.Failure(), "");
    }
    // Equal (empty) dates list in reverse file order.
    EXPECT_EQ(InboxSubjects(), (std::vector<std::string>{"three", "two", "one"}));
    // The record is named by host and user without the port, so the three servers of this test
    // share one record even when their ports differ. After the last accepted QUIT no id is left in
    // it.
    EXPECT_EQ(ReadFile(dir.File(FetchRecord::FileName("127.0.0.1", "fred"))), "");
}

// Two accounts fetched into the same folders, each with the server it was reached at and
// a record of its own, and none of it in the settings. Both servers give their message the
// same unique id, as two mailboxes may: one account's record must not make the other's
// message look stored.
TEST_F(Pop3Test, TwoAccountsFetchIntoOneFolderWithRecordsApart) {
    // The message steps are a parameter so that they can be empty: then DELE 1 is expected right
    // after the UIDL list, which is the dialogue for a message already stored.
    auto dialogue = [](const std::string& user, const std::string& password,
                       const std::vector<Step>& message, const std::string& quitReply) {
        std::vector<Step> steps = {Send("+OK POP3 ready"),
                                   Expect("USER " + user),
                                   Send("+OK"),
                                   Expect("PASS " + password),
                                   Send("+OK"),
                                   Expect("STAT"),
                                   Send("+OK 1 40"),
                                   Expect("UIDL"),
                                   Send("+OK"),
                                   Send("1 uid-1"),
                                   Send(".")};
        steps.insert(steps.end(), message.begin(), message.end());
        steps.insert(steps.end(), {Expect("DELE 1"), Send("+OK"), Expect("QUIT"), Send(quitReply)});
        return steps;
    };
    Pop3Account fred{.host = "", .user = "fred", .password = "s3cret"};
    Pop3Account wilma{.host = "", .user = "wilma", .password = "pebbles"};
    // Separate objects, passed to FetchMail in place of GetPop3Server(), so each account keeps its
    // own endpoint.
    Pop3Server fredServer, wilmaServer;
    // fred's server does not take the QUIT, so his message stays there, recorded as stored.
    {
        ScriptedLineServer server(
            dialogue("fred", "s3cret", Message(1, {"Subject: for fred", "", "x"}), "-ERR no"));
        fred.host = "127.0.0.1:" + std::to_string(server.Port());
        // The -1 comes from the refused QUIT alone; the message itself has been stored.
        EXPECT_EQ(FetchMail(folders, fred, fredServer), -1);
        server.Finished(2000);
        EXPECT_EQ(server.Failure(), "");
    }
    {
        ScriptedLineServer server(
            dialogue("wilma", "pebbles", Message(1, {"Subject: for wilma", "", "y"}), "+OK"));
        wilma.host = "127.0.0.1:" + std::to_string(server.Port());
        EXPECT_EQ(FetchMail(folders, wilma, wilmaServer), 1);
        server.Finished(2000);
        EXPECT_EQ(server.Failure(), "");
        EXPECT_EQ(wilmaServer.endpoint.port, server.Port());
    }
    EXPECT_NE(fredServer.endpoint.port, wilmaServer.endpoint.port);
    // Read from disk with new objects. fred's record still holds uid-1 because his QUIT was
    // refused, while wilma's QUIT was accepted and her id was dropped.
    FetchRecord fredRecord(dir.Path(), "127.0.0.1", "fred");
    FetchRecord wilmaRecord(dir.Path(), "127.0.0.1", "wilma");
    ASSERT_TRUE(fredRecord.Load());
    ASSERT_TRUE(wilmaRecord.Load());
    EXPECT_TRUE(fredRecord.Stored("uid-1"));
    EXPECT_FALSE(wilmaRecord.Stored("uid-1"));
    // fred's message is listed again and only deleted.
    {
        // The empty message list means that a RETR here would not match the script. The result is
        // again 1 for a message that is only deleted.
        std::vector<Step> script = dialogue("fred", "s3cret", {}, "+OK");
        ScriptedLineServer server(script);
        fred.host = "127.0.0.1:" + std::to_string(server.Port());
        EXPECT_EQ(FetchMail(folders, fred, fredServer), 1);
        server.Finished(2000);
        EXPECT_EQ(server.Failure(), "");
    }
    // Neither message has a date, so they are listed in reverse file order: wilma's was stored
    // second and comes first. Each subject appears once, although fred's message was listed in two
    // sessions.
    EXPECT_EQ(InboxSubjects(), (std::vector<std::string>{"for wilma", "for fred"}));
    EXPECT_EQ(ReadFile(dir.File(FetchRecord::FileName("127.0.0.1", "fred"))), "");
    // Neither the settings nor the configured account's server were used.
    EXPECT_EQ(GetSettings().popHost, "");
    EXPECT_EQ(GetSettings().popUser, "");
    // Compared with a newly made Pop3Server, which shows that the shared server object still has
    // its default port.
    EXPECT_EQ(GetPop3Server().endpoint.port, Pop3Server{}.endpoint.port);
    EXPECT_FALSE(GetPop3Server().endpoint.HasAddress());
}

}  // namespace
}  // namespace norvane
