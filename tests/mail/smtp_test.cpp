// SMTP sending against the scripted line server: the exact dialogue and data lines,
// dot-stuffing, the posting log, and where a refusal stops the sending.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/text.h"
#include "fakes/line_server.h"
#include "fakes/udp_responder.h"
#include "mail/smtp.h"
#include "message/address.h"
#include "message/mime_encode.h"
#include "net/driver.h"
#include "net/net_params.h"
#include "net/resolver.h"
#include "protocol_test_support.h"

namespace norvane {
namespace {

using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using fakes::Step;
using testing::CrLf;
using testing::ReadFile;
using testing::WriteFile;

// 1 January 1996 00:00:00 UTC as a time server says it: seconds since 1900, big-endian.
const std::string kTimeBytes("\xB4\x91\xA2\x80", 4);
// A loopback address of its own, so the time port is not shared with other tests.
constexpr uint32_t kTimeServer = 0x2C2C007Fu;  // 127.0.44.44

// Fixture for the SMTP tests. Each test gets its own relay, sender and body file, but the object
// behind GetSmtpServer() is shared by the whole process, so what one sending stores there is still
// present in the next. A test scripts a ScriptedLineServer, points relay at its port through Mail,
// and then compares the received bytes and the files in dir.
class SmtpTest : public testing::MailProtocolTest {
protected:
    // The base class runs first, then the paths built from dir are filled in. Both files are
    // written here, so a test that needs another text or no file overwrites or removes them before
    // it sends.
    void SetUp() override {
        MailProtocolTest::SetUp();
        sender = {.user = "fred",
                  .site = "example.test",
                  .fullName = "Fred Bloggs",
                  .signatureFile = dir.File("SIG.TXT"),
                  .mailDir = dir.Path()};
        body = dir.File("post.msg");
        // The lines cover the dot-stuffing rule from both sides: ".", ".." and ".hidden" begin
        // with a dot and must gain one, while " ." begins with a blank and must not. "From me" has
        // to arrive without any mark in front of it.
        WriteFile(body, CrLf({"Hello", ".", "..", " .", ".hidden", "From me"}));
        // ".sig" begins with a dot, so the signature needs the same stuffing as the body, and the
        // blank at the end of "-- " has to survive the sending.
        WriteFile(sender.signatureFile, CrLf({"-- ", ".sig"}));
    }

    // Both the message ID and the Date line ask the time server.
    bool StartTimeServer() {
        // Binding port 37 takes root on Unix because it is below 1024. A false result means no
        // time server is running, and the caller then skips the test instead of failing it.
        if (::geteuid() != 0) return false;
        // Two turns with one answer each, one for every question a mail asks. kTimeBytes is
        // 3029443200; less the 2208988800 seconds between 1900 and 1970 that gives 820454400, the
        // number the expected Message-ID ends in.
        timeServer = std::make_unique<fakes::ScriptedUdpResponder>(
            std::vector<fakes::UdpTurn>{{fakes::Answer(kTimeBytes)}, {fakes::Answer(kTimeBytes)}},
            kTimeServer, 37);
        // A responder that could not start is reported before its address goes into the net info,
        // so a failed start leaves the list of time servers as it was.
        if (!timeServer->Failure().empty()) return false;
        GetNetInfo().timeServers[0] = kTimeServer;
        return true;
    }

    static std::string LocalName() {
        std::string name;
        if (!AddressToName(0x0100007Fu, name)) name = FormatDottedAddress(0x0100007Fu);
        return name;
    }

    // Sends to the given server on the port it reports. Finished(2000) comes before the return so
    // that the script has a bounded time to end before a test reads Received() or Failure(). Its
    // result is dropped here; tests that care about a complete dialogue check it or Failure()
    // themselves.
    bool Mail(ScriptedLineServer& server, const std::string& to, const std::string& subject,
              const std::string& cc, bool withSignature = true) {
        relay.host = "127.0.0.1:" + std::to_string(server.Port());
        bool sent = SendMessage(to, subject, cc, withSignature);
        server.Finished(2000);
        return sent;
    }

    // Sends to whatever relay.host holds, for tests that choose the host themselves or have no
    // server at all. The kept server from GetSmtpServer() is handed in each time, so a second call
    // sees the endpoint the first one stored.
    bool SendMessage(const std::string& to, const std::string& subject, const std::string& cc,
                     bool withSignature = true) {
        return SendMail(relay, GetSmtpServer(), sender, {to, subject, cc}, body, withSignature);
    }

    // The dialogue up to the accepted DATA for one recipient.
    static std::vector<Step> UpToData(const std::string& recipient) {
        // The script stops after the 354 reply, so the caller has to append what it expects of the
        // data. It fits a mail with exactly one recipient and no login, since it begins with HELO
        // and holds a single RCPT TO.
        return {Send("220 mx.example.test ready"), Expect("HELO " + LocalName()),
                Send("250 mx.example.test"), Expect("MAIL FROM: <fred@example.test>"),
                Send("250 ok"), Expect("RCPT TO:<" + recipient + ">"), Send("250 ok"),
                Expect("DATA"), Send("354 go ahead")};
    }

    // Without credentials the sending opens with HELO; a test that sets them gets EHLO.
    SmtpRelay relay;
    MailSender sender;
    std::string body;
    // A member rather than a local of StartTimeServer, so the responder lives until the test is
    // over and can answer while the mail is being sent. It stays null in tests that do not start
    // it.
    std::unique_ptr<fakes::ScriptedUdpResponder> timeServer;
};

TEST_F(SmtpTest, SendsTheDialogueAndTheDataLinesInTheirOrder) {
    if (!StartTimeServer()) GTEST_SKIP() << "needs root for a time server on port 37";
    // The log is written only if the file is already there, so an empty one is created first.
    // WithoutPostLogNothingIsLogged checks the opposite case.
    WriteFile(dir.File("POST.LOG"), "");
    // One list serves twice, as the lines the server must read and as the content of POST.LOG. In
    // "fred.1.820454400" the 1 is the counter kept in NEWS.ID and the rest is the time from the
    // scripted answer; the Date line shows the same second.
    const std::vector<std::string> data = {
        "To: Ann Example <ann@example.test>", "From: fred@example.test (Fred Bloggs)",
        "Subject: Lunch", "Date: Mon, 1 Jan 1996 00:00:00 GMT",
        "cc: bob@example.test,carl@example.test", "Message-ID: <fred.1.820454400@example.test>",
        "MIME-Version: 1.0", "Content-Type: text/plain; charset=us-ascii",
        "Content-Transfer-Encoding: 7bit", "", "Hello", "..", "...", " .", "..hidden", "From me",
        "-- ", "..sig", "."};
    // Recipients from To come before those from cc, with one reply read after each command. The
    // server checks the order, so a command sent too early or twice shows up in Failure().
    std::vector<Step> script = {
        Send("220 mx.example.test ready"), Expect("HELO " + LocalName()), Send("250 hello"),
        Expect("MAIL FROM: <fred@example.test>"), Send("250 ok"),
        Expect("RCPT TO:<ann@example.test>"), Send("250 ok"),
        Expect("RCPT TO:<bob@example.test>"), Send("250 ok"),
        Expect("RCPT TO:<carl@example.test>"), Send("250 ok"), Expect("DATA"), Send("354 go")};
    for (const std::string& line : data) script.push_back(Expect(line));
    script.push_back(Send("250 queued"));
    script.push_back(Expect("QUIT"));
    script.push_back(Send("221 bye"));
    ScriptedLineServer server(script);

    // The uneven blanks around the cc addresses test that they are removed both from the RCPT TO
    // commands and from the cc header, which the data list shows without any.
    EXPECT_TRUE(Mail(server, "Ann Example <ann@example.test>", "Lunch",
                     " bob@example.test ,  carl@example.test"));
    EXPECT_EQ(server.Failure(), "");
    EXPECT_TRUE(server.Finished());
    // The log holds the lines as they went over the wire, with the doubled dots and the closing
    // "." included, not the text as it was typed.
    EXPECT_EQ(ReadFile(dir.File("POST.LOG")), CrLf(data));
    // No NEWS.ID existed before, so the first number given out is 1, and it is stored for the next
    // message.
    EXPECT_EQ(ReadFile(dir.File("NEWS.ID")), "1\r\n");
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    EXPECT_TRUE(StatusShown("Connecting to SMTP host"));
    EXPECT_TRUE(StatusShown("SMTP Host is " + host + " (127.0.0.1)"));
    EXPECT_TRUE(StatusShown("220 mx.example.test ready"));
    EXPECT_TRUE(StatusShown("MAIL FROM: <fred@example.test>"));
}

TEST_F(SmtpTest, WithoutPostLogNothingIsLogged) {
    std::vector<Step> script = UpToData("ann@example.test");
    // The script ends with the first header line. By then the sending has passed the point where a
    // log would be begun, and as no final reply comes, the result of Mail is of no interest and is
    // ignored.
    script.push_back(Expect("To: ann@example.test"));
    ScriptedLineServer server(script);
    Mail(server, "ann@example.test", "s", "");
    EXPECT_FALSE(FileExists(dir.File("POST.LOG")));
}

// The lines after the DATA reply, up to the end of the data, as the server got them.
std::vector<std::string> DataLines(const std::string& received) {
    std::vector<std::string> lines;
    // Without an accepted DATA command there is nothing to cut out and the result is empty. For
    // "DATA\r\nHi\r\n.\r\nQUIT\r\n" the six characters of the command line are passed over and the
    // result is "Hi" and ".".
    std::size_t at = received.find("DATA\r\n");
    if (at == std::string::npos) return lines;
    std::string rest = received.substr(at + 6);
    while (!rest.empty()) {
        std::size_t end = rest.find("\r\n");
        // A last line without its CRLF is dropped, so the result holds complete lines only.
        if (end == std::string::npos) break;
        lines.push_back(rest.substr(0, end));
        rest.erase(0, end + 2);
        // A text line that is a lone dot arrives as "..", so the first bare "." is the end of the
        // data. Stopping there keeps the QUIT that follows out of the result.
        if (lines.back() == ".") break;
    }
    return lines;
}

// Sends to a server that takes everything and returns the data lines it got.
class SmtpDataTest : public SmtpTest {
protected:
    // Builds the dialogue from the same fields it sends, takes the data unchecked and leaves the
    // judgement of the lines to the caller. The result of the sending goes to sent if that is not
    // null.
    std::vector<std::string> SendAndRead(const std::string& to, const std::string& subject,
                                         const std::string& cc, bool withSignature = true,
                                         bool* sent = nullptr) {
        std::vector<Step> script = {Send("220 ready"), Expect("HELO " + LocalName()), Send("250 hi"),
                                    Expect("MAIL FROM: <fred@example.test>"), Send("250 ok")};
        // Lists are split at plain commas here, so callers must not pass a quoted name, comment or
        // group with a comma in it; EachAddressOfTheListsIsOneRecipient writes out its recipients
        // for those.
        std::string rest = to + "," + cc;
        while (!rest.empty()) {
            std::string address = AddressPart(CutAt(rest, ','));
            if (address.empty()) continue;
            script.push_back(Expect("RCPT TO:<" + address + ">"));
            script.push_back(Send("250 ok"));
        }
        script.push_back(Expect("DATA"));
        script.push_back(Send("354 go"));
        script.push_back(fakes::SkipUntil("."));
        script.push_back(Send("250 queued"));
        // The closing reply is queued without an Expect for QUIT, so these tests judge the data
        // only; the order around QUIT is checked by the tests that script it.
        script.push_back(Send("221 bye"));
        ScriptedLineServer server(script);
        bool ok = Mail(server, to, subject, cc, withSignature);
        if (sent != nullptr) *sent = ok;
        EXPECT_EQ(server.Failure(), "");
        std::vector<std::string> lines = DataLines(server.Received());
        // Date and Message-ID depend on the clock; their places are checked, not their text.
        for (std::string& line : lines) {
            if (line.rfind("Date: ", 0) == 0) line = "Date: *";
            if (line.rfind("Message-ID: <fred.", 0) == 0) line = "Message-ID: *";
        }
        return lines;
    }
};

TEST_F(SmtpDataTest, HeaderLinesFollowTheFields) {
    // head holds the lines before Date, the part that varies with the fields. The loop appends the
    // lines that are common to the cases, and the cc line where there is one.
    struct Case {
        const char* what;
        std::string fullName;
        std::string to, subject, cc;
        std::vector<std::string> head;
    };
    // In the last case the CR and the LF each become a blank, hence the two blanks in "Hi  Bcc:".
    // If the line end went through, the rest of the subject would be read as a header of its own.
    const std::vector<Case> cases = {
        {"no full name gives the bare address", "", "a@x.test", "s", "",
         {"To: a@x.test", "From: fred@example.test", "Subject: s"}},
        {"no cc line without cc", "Fred", "Ann <a@x.test>", "", "",
         {"To: Ann <a@x.test>", "From: fred@example.test (Fred)", "Subject: "}},
        {"empty pieces of the lists are skipped", "", "a@x.test,,b@x.test", "s", ",c@x.test,",
         {"To: a@x.test,,b@x.test", "From: fred@example.test", "Subject: s"}},
        {"line ends inside a field stay inside its header", "", "a@x.test",
         "Hi\r\nBcc: evil@x.test", "",
         {"To: a@x.test", "From: fred@example.test", "Subject: Hi  Bcc: evil@x.test"}},
    };
    for (const Case& c : cases) {
        sender.fullName = c.fullName;
        std::vector<std::string> lines = SendAndRead(c.to, c.subject, c.cc);
        std::vector<std::string> expected = c.head;
        expected.push_back("Date: *");
        if (!c.cc.empty()) expected.push_back("cc: " + RemoveBlanks(c.cc));
        expected.push_back("Message-ID: *");
        expected.push_back("MIME-Version: 1.0");
        expected.push_back("Content-Type: text/plain; charset=us-ascii");
        expected.push_back("Content-Transfer-Encoding: 7bit");
        expected.push_back("");
        ASSERT_GE(lines.size(), expected.size()) << c.what;
        // Cuts off the body and the signature, so that the comparison ends with the empty line
        // after the headers. The size check before it keeps resize from adding empty lines to a
        // short result.
        lines.resize(expected.size());
        EXPECT_EQ(lines, expected) << c.what;
    }
}

TEST_F(SmtpDataTest, BodyAndSignatureAreDotStuffed) {
    bool sent = false;
    std::vector<std::string> lines = SendAndRead("a@x.test", "s", "", true, &sent);
    EXPECT_TRUE(sent);
    ASSERT_GE(lines.size(), 10u);
    // Eight header lines come first: To, From, Subject, Date, Message-ID and the three MIME lines.
    // Index 8 is therefore the empty line that separates them from the text. With a cc the offset
    // would be 9.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()),
              (std::vector<std::string>{"", "Hello", "..", "...", " .", "..hidden", "From me",
                                        "-- ", "..sig", "."}));
}

TEST_F(SmtpDataTest, SignatureOnlyWhenAskedAndPresent) {
    std::vector<std::string> lines = SendAndRead("a@x.test", "s", "", false);
    ASSERT_GE(lines.size(), 2u);
    // The last element is the closing ".", so the one before it is the last line of text. "From
    // me" there means that nothing of the signature followed the body.
    EXPECT_EQ(lines[lines.size() - 2], "From me");
    // With the file gone, a request for a signature gives the same text as no request at all.
    std::remove(sender.signatureFile.c_str());
    lines = SendAndRead("a@x.test", "s", "", true);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "From me");
}

TEST_F(SmtpDataTest, LongLinesGoInPiecesAndAStuffedLineKeepsItsLastCharacter) {
    // The dotted line is 255 characters long, exactly one full piece, and the stuffed dot makes it
    // 256. If the dot counted towards the piece, the last "d" would be cut off or land on a line
    // of its own.
    const std::string dotted = "." + std::string(254, 'd');
    WriteFile(body, CrLf({std::string(300, 'x'), dotted}));
    std::vector<std::string> lines = SendAndRead("a@x.test", "s", "", false);
    ASSERT_GE(lines.size(), 4u);
    // The 300 characters arrive as 255 and 45, each piece as a line of its own. The dotted line
    // stays whole with its extra dot in front.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{std::string(255, 'x'), std::string(45, 'x'), "." + dotted,
                                        "."}));
}

// A signature written with an old editor in Latin-1 or Windows-1252 goes out as UTF-8 (here
// quoted-printable, the server announced nothing), so the charset label is true.
TEST_F(SmtpDataTest, TheSignatureGoesOutAsUtf8) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> sent;
    };
    // The byte FC is a u with two dots in Latin-1 and becomes C3 BC. The bytes 93, 94 and 80 are
    // control codes in Latin-1 but curly quotes and the euro sign in Windows-1252. The blank at
    // the end of "-- " is written as =20, as quoted-printable asks for a blank at a line end.
    const Case cases[] = {
        {"Latin-1", "-- \r\nJ\xFCrgen M\xFCller\r\n", {"--=20", "J=C3=BCrgen M=C3=BCller"}},
        {"Windows-1252", "\x93quoted\x94 \x80\n", {"=E2=80=9Cquoted=E2=80=9D =E2=82=AC"}},
        {"UTF-8 stays as it is", "J\xC3\xBCrgen\r\n", {"J=C3=BCrgen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(sender.signatureFile, c.file);
        std::vector<std::string> lines = SendAndRead("a@x.test", "s", "");
        // The body is plain ASCII here, so the signature alone decides that the label of the whole
        // message is UTF-8.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Type: text/plain; charset=UTF-8"),
                  lines.end());
        ASSERT_GE(lines.size(), c.sent.size() + 1);
        // Counts back from the end: the closing "." is left out and the signature lines stand
        // directly before it.
        EXPECT_EQ(std::vector<std::string>(lines.end() - 1 - c.sent.size(), lines.end() - 1),
                  c.sent);
    }
}

// The work file with the typed text gone: nothing is sent (a mail without its text would be
// reported as sent and the window closed), and the reason is told.
TEST_F(SmtpDataTest, AMissingBodyFileSendsNothing) {
    std::remove(body.c_str());
    // A server is really listening, so the failure cannot come from the connection. Empty
    // Received() shows that not even HELO was sent.
    ScriptedLineServer server({Send("220 ready")});
    std::string why;
    relay.host = "127.0.0.1:" + std::to_string(server.Port());
    EXPECT_FALSE(SendMail(relay, GetSmtpServer(), sender, {"a@x.test", "s", ""}, body, false, &why));
    EXPECT_EQ(why, kUnreadableText);
    EXPECT_EQ(server.Received(), "");
}

// Each address of an RFC 5322 list is one RCPT TO: a comma inside a quoted name, a comment
// or a group does not split it (the old split at every comma sent RCPT TO:<"Doe>).
TEST_F(SmtpTest, EachAddressOfTheListsIsOneRecipient) {
    struct Case {
        const char* what;
        std::string to, cc;
        std::vector<std::string> recipients;
    };
    const std::vector<Case> cases = {
        {"a quoted name with a comma",
         "\"Doe, John\" <jd@example.com>, ann@example.com",
         "",
         {"jd@example.com", "ann@example.com"}},
        {"a comment with a comma",
         "jd@example.com (Doe, John)",
         "ann@example.com",
         {"jd@example.com", "ann@example.com"}},
        {"a group gives its members",
         "friends: a@x.test, \"B, b\" <b@x.test>;, c@x.test",
         "",
         {"a@x.test", "b@x.test", "c@x.test"}},
        {"an empty group gives none", "undisclosed-recipients:;", "d@x.test", {"d@x.test"}},
        {"a cc of names with blanks",
         "a@x.test",
         "Ann Other <ann@x.test> , bob@x.test",
         {"a@x.test", "ann@x.test", "bob@x.test"}},
    };
    // The recipients are written out by hand instead of being derived, so a wrong split in the
    // parser cannot hide behind the same split in the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Step> script = {Send("220 ready"), Expect("HELO " + LocalName()),
                                    Send("250 hi"), Expect("MAIL FROM: <fred@example.test>"),
                                    Send("250 ok")};
        for (const std::string& address : c.recipients) {
            script.push_back(Expect("RCPT TO:<" + address + ">"));
            script.push_back(Send("250 ok"));
        }
        script.push_back(Expect("DATA"));
        script.push_back(Send("354 go"));
        // The To header goes out as it was typed, group name and quotes included, although the
        // recipients are the single addresses taken from it.
        script.push_back(Expect("To: " + c.to));
        script.push_back(fakes::SkipUntil("."));
        script.push_back(Send("250 queued"));
        script.push_back(Expect("QUIT"));
        script.push_back(Send("221 bye"));
        ScriptedLineServer server(script);
        EXPECT_TRUE(Mail(server, c.to, "s", c.cc));
        EXPECT_EQ(server.Failure(), "");
    }
}

// A list with a piece that is no address is not sent at all: the reason names the piece,
// and no server is asked, so nothing goes to some of the recipients only.
TEST_F(SmtpTest, ABadAddressStopsTheMailBeforeTheServerIsAsked) {
    struct Case {
        const char* what;
        std::string to, cc, bad;
    };
    const std::vector<Case> cases = {
        {"an address without a domain after @", "ann@x.test, bob@", "", "bob@"},
        {"an unclosed quote", "\"Doe, John <jd@x.test>", "", "\"Doe, John <jd@x.test>"},
        {"an unclosed angle address", "Ann <ann@x.test", "", "Ann <ann@x.test"},
        {"a name without an address", "John Doe", "", "John Doe"},
        {"a blank inside the address", "a@x.test", "ann @x .test", "ann @x .test"},
        {"text after the angle address", "Ann <ann@x.test> more", "", "Ann <ann@x.test> more"},
        {"an unclosed comment", "ann@x.test (Ann", "", "ann@x.test (Ann"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Status lines pile up over the cases. Without the clearing, a connection line from an
        // earlier case would be taken for one of this case.
        status.clear();
        // The host is complete and could be tried, so a missing "Connecting" line shows that the
        // address check comes before the connection, not that a host was lacking.
        relay.host = "127.0.0.1:1";
        std::string failure;
        EXPECT_FALSE(
            SendMail(relay, GetSmtpServer(), sender, {c.to, "s", c.cc}, body, true, &failure));
        EXPECT_EQ(failure, "The address " + c.bad + " is not valid, and the mail is not sent");
        EXPECT_FALSE(StatusShown("Connecting to SMTP host"));
    }
}

// Typed UTF-8 reaches the server as MIME: names and subject as encoded words, the text
// 8bit after an EHLO that announced 8BITMIME (with BODY=8BITMIME on MAIL FROM), else
// quoted-printable, since a server that did not say 8BITMIME may strip the eighth bit.
TEST_F(SmtpTest, Utf8MailIsMimeAndQuotedPrintableWithout8BitMime) {
    sender.fullName = "J\xC3\xBCrgen";
    // The literals are split after \x9F because the following "e" is a hex digit and would be read
    // as part of the escape. The blank at the end of the first line and its "=" are there for the
    // quoted-printable rules.
    WriteFile(body, CrLf({"Gr\xC3\xBC\xC3\x9F"
                          "e = gr\xC3\xBC\xC3\x9F"
                          "e ",
                          ".\xC3\xA9"}));
    const std::string to =
        "\"M\xC3\xBCller, Ann\" <ann@x.test>, bob@x.test (B\xC3\xB6"
        "b)";
    const std::vector<std::string> head = {
        "To: =?UTF-8?b?TcO8bGxlciw=?= Ann <ann@x.test>, bob@x.test", " (=?UTF-8?b?QsO2Yg==?=)",
        "From: fred@example.test (=?UTF-8?b?SsO8cmdlbg==?=)", "Subject: =?UTF-8?b?R3LDvMOfZQ==?="};
    struct Case {
        const char* what;
        bool extended;
        std::vector<std::string> ehloReply;
        std::string mailFrom;
        std::vector<std::string> mime;
    };
    // In quoted-printable "=" becomes =3D and a blank at the line end =20, while 8bit leaves both
    // alone. The dot is doubled in either form: the line with one dot goes out as "..=C3=A9" or as
    // ".." with the raw bytes.
    const std::vector<Case> cases = {
        {"after HELO nothing is known: quoted-printable",
         false,
         {},
         "MAIL FROM: <fred@example.test>",
         {"MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
          "Content-Transfer-Encoding: quoted-printable", "",
          "Gr=C3=BC=C3=9Fe =3D gr=C3=BC=C3=9Fe=20", "..=C3=A9", "--=20", "..sig"}},
        {"EHLO without 8BITMIME: quoted-printable",
         true,
         {"250-mx.example.test", "250 SIZE 1000000"},
         "MAIL FROM: <fred@example.test>",
         {"MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
          "Content-Transfer-Encoding: quoted-printable", "",
          "Gr=C3=BC=C3=9Fe =3D gr=C3=BC=C3=9Fe=20", "..=C3=A9", "--=20", "..sig"}},
        {"EHLO with 8BITMIME: 8bit",
         true,
         {"250-mx.example.test", "250 8BITMIME"},
         "MAIL FROM: <fred@example.test> BODY=8BITMIME",
         {"MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
          "Content-Transfer-Encoding: 8bit", "",
          "Gr\xC3\xBC\xC3\x9F"
          "e = gr\xC3\xBC\xC3\x9F"
          "e ",
          "..\xC3\xA9", "-- ", "..sig"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A login the server does not ask for takes the extended dialogue without AUTH.
        relay.credentials = c.extended ? Credentials{"fred", "secret"} : Credentials{};
        std::vector<Step> script = {Send("220 ready")};
        if (c.extended) {
            script.push_back(Expect("EHLO " + LocalName()));
            for (const std::string& line : c.ehloReply) script.push_back(Send(line));
        } else {
            script.push_back(Expect("HELO " + LocalName()));
            script.push_back(Send("250 hi"));
        }
        // The four commands are the same for each case but for MAIL FROM, and DATA is answered
        // with 354 since any text may follow only after that reply.
        for (const std::string& line : {c.mailFrom, std::string("RCPT TO:<ann@x.test>"),
                                        std::string("RCPT TO:<bob@x.test>"), std::string("DATA")}) {
            script.push_back(Expect(line));
            script.push_back(Send(line == "DATA" ? "354 go" : "250 ok"));
        }
        for (const std::string& line : head) script.push_back(Expect(line));
        script.push_back(fakes::SkipUntil("."));
        script.push_back(Send("250 queued"));
        script.push_back(Expect("QUIT"));
        script.push_back(Send("221 bye"));
        ScriptedLineServer server(script);
        Mail(server, to,
             "Gr\xC3\xBC\xC3\x9F"
             "e",
             "");
        EXPECT_EQ(server.Failure(), "");
        std::vector<std::string> lines = DataLines(server.Received());
        // Date and Message-ID stand between the checked head and this line and depend on the
        // clock, so the comparison starts again at MIME-Version. The closing "." is taken off
        // because the expected lists leave it out.
        const auto at = std::find(lines.begin(), lines.end(), "MIME-Version: 1.0");
        ASSERT_NE(at, lines.end());
        std::vector<std::string> tail(at, lines.end());
        if (!tail.empty() && tail.back() == ".") tail.pop_back();
        EXPECT_EQ(tail, c.mime);
    }
}

TEST_F(SmtpTest, RefusalsStopTheDialogue) {
    struct Case {
        const char* what;
        std::vector<Step> script;
        std::vector<std::string> sent;
        bool quit;
    };
    const std::string helo = "HELO " + LocalName();
    const std::string from = "MAIL FROM: <fred@example.test>";
    // Each script ends with the refusing reply, and sent lists the commands up to and including
    // the refused one. In the case with two greeting lines, the second one is taken as the reply
    // to HELO, and as it says 220 and not 250 the dialogue ends there.
    const std::vector<Case> cases = {
        {"greeting refused", {Send("554 go away")}, {}, false},
        {"greeting over several lines fails HELO",
         {Send("220-mx first line"), Send("220 mx second line"), Expect(helo), Send("250 hi")},
         {helo}, false},
        {"HELO refused", {Send("220 hi"), Expect(helo), Send("501 bad")}, {helo}, false},
        {"sender refused",
         {Send("220 hi"), Expect(helo), Send("250 hi"), Expect(from), Send("550 no")},
         {helo, from}, false},
        {"a refused recipient stops the recipients",
         {Send("220 hi"), Expect(helo), Send("250 hi"), Expect(from), Send("250 ok"),
          Expect("RCPT TO:<a@x.test>"), Send("250 ok"), Expect("RCPT TO:<b@y.test>"),
          Send("550 Invalid recipient: <b@y.test>")},
         {helo, from, "RCPT TO:<a@x.test>", "RCPT TO:<b@y.test>"}, false},
        {"DATA refused",
         {Send("220 hi"), Expect(helo), Send("250 hi"), Expect(from), Send("250 ok"),
          Expect("RCPT TO:<a@x.test>"), Send("250 ok"), Expect("RCPT TO:<b@y.test>"),
          Send("250 ok"), Expect("RCPT TO:<c@z.test>"), Send("250 ok"), Expect("DATA"),
          Send("503 no")},
         {helo, from, "RCPT TO:<a@x.test>", "RCPT TO:<b@y.test>", "RCPT TO:<c@z.test>", "DATA"},
         false},
    };
    for (const Case& c : cases) {
        ScriptedLineServer server(c.script);
        EXPECT_FALSE(Mail(server, "A <a@x.test>, b@y.test", "s", "c@z.test")) << c.what;
        EXPECT_EQ(server.Failure(), "") << c.what;
        // The comparison covers all bytes received, so it also shows that after these refusals no
        // further recipient, no data and no QUIT is sent.
        EXPECT_EQ(server.Received(), CrLf(c.sent)) << c.what;
    }
}

TEST_F(SmtpTest, ARefusedMessageStillQuits) {
    std::vector<Step> script = UpToData("a@x.test");
    // The message is read to its end before the 554, unlike the cases of RefusalsStopTheDialogue,
    // where the refusal comes before any data.
    script.push_back(fakes::SkipUntil("."));
    script.push_back(Send("554 rejected"));
    script.push_back(Send("221 bye"));
    ScriptedLineServer server(script);
    EXPECT_FALSE(Mail(server, "a@x.test", "s", ""));
    EXPECT_EQ(server.Failure(), "");
    // The QUIT comes after the script's last step; wait until the server has read it.
    const std::string end = "\r\n.\r\nQUIT\r\n";
    std::string sent = server.Received();
    // Polls up to 200 times with 10 ms between, about two seconds, and leaves as soon as the QUIT
    // has arrived. If it does not come, the comparison below fails.
    for (int i = 0; i < 200 && sent.find(end) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sent = server.Received();
    }
    ASSERT_GE(sent.size(), end.size());
    EXPECT_EQ(sent.substr(sent.size() - end.size()), end);
}

TEST_F(SmtpTest, NoServerMakesNoConnection) {
    relay.host = "";
    EXPECT_FALSE(SendMessage("a@x.test", "s", ""));
    uint16_t port = 0;
    {
        // The server is started only to obtain a port number and is gone at the end of the block,
        // so the later sending meets a port where it no longer listens.
        ScriptedLineServer gone({});
        port = gone.Port();
    }
    relay.host = "127.0.0.1:" + std::to_string(port);
    EXPECT_FALSE(SendMessage("a@x.test", "s", ""));
}

TEST_F(SmtpTest, TheServerAndPortAreKeptBetweenSendings) {
    // The greeting is already a refusal, so no mail is delivered. The endpoint is kept all the
    // same, because it is stored for a connection that was made and not for a mail that was
    // accepted.
    ScriptedLineServer first({Send("554 no")});
    Mail(first, "a@x.test", "s", "");
    EXPECT_EQ(GetSmtpServer().endpoint.Ipv4(), 0x0100007Fu);
    EXPECT_EQ(GetSmtpServer().endpoint.port, first.Port());
    // Without a port of its own the host keeps the one given before.
    relay.host = "127.0.0.1";
    SendMessage("a@x.test", "s", "");
    EXPECT_EQ(GetSmtpServer().endpoint.port, first.Port());
}

// The kept address answers for the server it was found for and for no other: once the
// host, its port or the security has changed, a name that cannot be found sends nothing,
// where it used to hand the mail to the server named before.
TEST_F(SmtpTest, AKeptAddressIsUsedOnlyForTheServerItWasFoundFor) {
    struct Case {
        const char* what;
        std::string host;  // "{A}" stands for the first server's port, "{B}" for another's
        Security security;
        char to;  // 'A': the first server's port gets the mail, 'B': the other, 0: none
        std::string shownHost;
        const char* shownPort;  // "A" or "B", the port the failure names
    };
    // The first three cases differ from the first sending in nothing that matters, so the kept
    // address may be used. "moved.invalid" lies under a top-level name reserved for never
    // resolving. Where it has no port, the failure names A, the port kept from before.
    const std::vector<Case> cases = {
        {"the same name, no longer found", "mail.example.test:{A}", Security::kNone, 'A', "", ""},
        {"the same name in capitals", "MAIL.example.test:{A}", Security::kNone, 'A', "", ""},
        {"the same name without its port", "mail.example.test", Security::kNone, 'A', "", ""},
        {"another name that cannot be found", "moved.invalid", Security::kNone, 0, "moved.invalid",
         "A"},
        {"another name on the same port", "moved.invalid:{A}", Security::kNone, 0, "moved.invalid",
         "A"},
        {"the same name on another port", "mail.example.test:{B}", Security::kNone, 0,
         "mail.example.test", "B"},
        {"the same name under STARTTLS", "mail.example.test:{A}", Security::kStartTls, 0,
         "mail.example.test", "A"},
        {"another server that is found", "127.0.0.1:{B}", Security::kNone, 'B', "", ""},
    };
    auto dialogue = [] {
        std::vector<Step> script = UpToData("a@x.test");
        script.push_back(fakes::SkipUntil("."));
        script.push_back(Send("250 queued"));
        return script;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The kept server outlives a case, so it is cleared first. Otherwise the address found in
        // one case could answer for the next.
        ResetSmtpServer();
        relay.security = Security::kNone;
        WriteFile(dir.File("hosts"), "127.0.0.1 localhost mail.example.test\n");
        SetHostsPathForTest(dir.File("hosts"));
        uint16_t portA = 0;
        {
            // The block ends the first server before previous is started, since both use port A.
            // The first sending must succeed, as it is the one that stores the address under test.
            ScriptedLineServer first(dialogue());
            portA = first.Port();
            relay.host = "mail.example.test:" + std::to_string(portA);
            ASSERT_TRUE(SendMessage("a@x.test", "first", ""));
            first.Finished(2000);
        }
        // The name is gone from the hosts file; a server listens where the first one was.
        WriteFile(dir.File("hosts"), "127.0.0.1 localhost\n");
        ScriptedLineServer previous(dialogue(), portA);
        ScriptedLineServer other(dialogue());
        const std::string a = std::to_string(portA);
        const std::string b = std::to_string(other.Port());
        std::string host = c.host;
        if (const auto at = host.find("{A}"); at != std::string::npos) host.replace(at, 3, a);
        if (const auto at = host.find("{B}"); at != std::string::npos) host.replace(at, 3, b);
        relay.host = host;
        relay.security = c.security;
        const bool sent = SendMessage("a@x.test", "second", "");
        EXPECT_EQ(sent, c.to != 0);
        // A server that was not meant to get the mail must have received nothing at all, not even
        // a HELO. With 0 in c.to both stay empty.
        EXPECT_EQ(previous.Received().empty(), c.to != 'A');
        EXPECT_EQ(other.Received().empty(), c.to != 'B');
        const ConnectFailure& failure = GetSmtpServer().connectFailure;
        if (c.to == 0) {
            EXPECT_EQ(failure.error, ConnectError::UnknownHost);
            EXPECT_EQ(failure.host, c.shownHost);
            EXPECT_EQ(std::to_string(failure.port), std::string(c.shownPort) == "A" ? a : b);
        } else {
            // A sending that succeeds must leave no failure behind in the kept server, or a later
            // reader would report an old error.
            EXPECT_EQ(failure.error, ConnectError::None);
        }
    }
}

}  // namespace
}  // namespace norvane
