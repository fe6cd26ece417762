// Decoding of real-world headers and bodies: encoded words, transfer encodings, charsets
// with and without a declaration, multipart structure, attachments and HTML-only mail.
#include "message/mime_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

using Lines = std::vector<std::string>;

// Feeds raw headers and whole messages to the decoder and compares the results with UTF-8 text,
// attachment lists and bytes. DecodeHeaderWords works on a single header value, while
// DecodeMessage takes a full message and yields unfolded header lines, text lines and attachments.
// The part number in a listed attachment is the key that AttachmentBytes later uses to fetch its
// content from the same raw message. The sample kMixed serves both steps, so its list entry and
// its bytes have to agree.
TEST(MimeDecodeTest, HeaderWords) {
    struct Case {
        const char* name;
        std::string raw;
        std::string shown;
    };
    // Literals are split before a letter such as "e" because a hex escape would take it in as
    // another digit. In the split-letter case zg== gives the byte CE and sQ== gives B1, and only
    // together are they one UTF-8 letter, so the bytes of adjacent words must be joined before the
    // charset is converted. Words that cannot be decoded come back exactly as written.
    const std::vector<Case> cases = {
        {"plain ASCII stays", "Meeting at noon", "Meeting at noon"},
        {"Q word", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=",
         "Gr\xc3\xbc\xc3\x9f"
         "e"},
        {"Q word with underscores for blanks",
         "=?iso-8859-1?q?Caf=E9_cr=E8me?=", "Caf\xc3\xa9 cr\xc3\xa8me"},
        {"B word", "=?UTF-8?B?zpHOu86tzr7Osc69zrTPgc6/z4I=?=",
         "\xce\x91\xce\xbb\xce\xad\xce\xbe\xce\xb1\xce\xbd\xce\xb4\xcf\x81\xce\xbf\xcf\x82"},
        {"text around a word keeps its blanks", "Re: =?UTF-8?Q?M=C3=BCller?= says hi",
         "Re: M\xc3\xbcller says hi"},
        {"adjacent words are joined without the blank", "=?UTF-8?Q?Gr=C3=BC?= =?UTF-8?Q?=C3=9Fe?=",
         "Gr\xc3\xbc\xc3\x9f"
         "e"},
        {"a word split across folded lines",
         "=?UTF-8?Q?Gr=C3=BC?=\r\n =?UTF-8?Q?=C3=9Fe?= aus Wien",
         "Gr\xc3\xbc\xc3\x9f"
         "e aus Wien"},
        {"adjacent padded B words both count",
         "=?UTF-8?B?w6Q=?= =?UTF-8?B?w7Y=?=", "\xc3\xa4\xc3\xb6"},
        {"a letter split between two B words", "=?UTF-8?B?zg==?= =?UTF-8?B?sQ==?=", "\xce\xb1"},
        {"a B word that is not base64 stays", "=?UTF-8?B?w6*Q?=", "=?UTF-8?B?w6*Q?="},
        {"windows-1252 word", "=?windows-1252?Q?=93quoted=94?=", "\xe2\x80\x9cquoted\xe2\x80\x9d"},
        {"a broken word stays as written", "=?UTF-8?Q?unfinished", "=?UTF-8?Q?unfinished"},
        {"a word with a bad encoding letter stays", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
        {"raw UTF-8 without a word", "J\xc3\xbcrgen", "J\xc3\xbcrgen"},
        {"raw Latin-1 becomes UTF-8", "J\xfcrgen", "J\xc3\xbcrgen"},
        {"raw Windows-1252 quotes", "\x93hi\x94", "\xe2\x80\x9chi\xe2\x80\x9d"},
        {"an encoded line break becomes a blank", "=?UTF-8?Q?one=0Atwo?=", "one two"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeHeaderWords(c.raw), c.shown) << c.name;
}

// A raw message with everything DecodeMessage should make of it. The attachments hold name, type,
// size after decoding and part number, and mime is false just for the message that has no MIME
// headers.
struct BodyCase {
    const char* name;
    std::string raw;
    Lines text;
    std::vector<Attachment> attachments;
    bool mime;
};

// Turns a list into one string, so a single comparison covers all four fields and a failure prints
// them readably. The PDF of kMixed becomes "[report.pdf|application/pdf|12|2]", and an empty list
// becomes an empty string.
std::string Describe(const std::vector<Attachment>& list) {
    std::string out;
    for (const Attachment& a : list)
        out += "[" + a.name + "|" + a.mimeType + "|" + std::to_string(a.size) + "|" +
               std::to_string(a.part) + "]";
    return out;
}

// Parts are numbered from 0 and the multipart containers are not counted: the plain text is 0, the
// HTML alternative 1 and the PDF 2. The base64 lines decode to 9 and 3 bytes, which gives the size
// of 12. Changing the order or the content of the parts changes the numbers expected in Bodies and
// in AttachmentBytesAreTheDecodedPart.
const std::string kMixed =
    "From: a@example.com\r\n"
    "Subject: report\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "This is a multi-part message in MIME format.\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Hall=C3=B6chen, the report is attached and this line is long enough to =\r\n"
    "need a soft break.\r\n"
    "--inner\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<p>Hall&ouml;chen</p>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQK\r\n"
    "AAEC\r\n"
    "--outer--\r\n";

TEST(MimeDecodeTest, Bodies) {
    // Line ends of a base64 body come from the decoded bytes: its raw break falls inside "world",
    // and the final CR LF adds no empty line. Without a usable charset each line is judged on its
    // own, so a valid UTF-8 line stays while its neighbor is read as Windows-1252. In HTML a new
    // paragraph leaves an empty line before it and a br only starts a new line; scripts, styles,
    // comments and images leave no text.
    const std::vector<BodyCase> cases = {
        {"no MIME headers: lines as sent, Latin-1 read as Windows-1252",
         "From: a\nSubject: s\n\nfirst\nsch\xf6n \x80 5\n\xc3\xa4 stays\n",
         {"first", "sch\xc3\xb6n \xe2\x82\xac 5", "\xc3\xa4 stays"},
         {},
         false},
        {"quoted-printable soft breaks join lines",
         "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
         "Content-Transfer-Encoding: quoted-printable\n\n"
         "Gr=C3=BC=C3=9Fe aus =\nWien\n=3D equals\n",
         {"Gr\xc3\xbc\xc3\x9f"
          "e aus Wien",
          "= equals"},
         {},
         true},
        {"base64 with CR LF lines",
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n"
         "SGVsbG8sIHdv\r\ncmxkIQ0KU2Vjb25kIGxpbmUNCg==\r\n",
         {"Hello, world!", "Second line"},
         {},
         true},
        {"ISO-8859-7 charset converted",
         "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-7\n"
         "Content-Transfer-Encoding: 8bit\n\n\xe1\xe2\xe3\n",
         {"\xce\xb1\xce\xb2\xce\xb3"},
         {},
         true},
        {"8-bit without a charset: Windows-1252 when not UTF-8",
         "MIME-Version: 1.0\nContent-Transfer-Encoding: 8bit\n\n\x93quoted\x94\nG\xc3\xbcnter\n",
         {"\xe2\x80\x9cquoted\xe2\x80\x9d", "G\xc3\xbcnter"},
         {},
         true},
        {"a charset that lies about UTF-8 falls back per line",
         "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\nbad \xe9t\xe9\n",
         {"bad \xc3\xa9t\xc3\xa9"},
         {},
         true},
        {"multipart/mixed: the plain alternative, then the attachment listed",
         kMixed,
         {"Hall\xc3\xb6"
          "chen, the report is attached and this line is long enough to need a "
          "soft break."},
         {{"report.pdf", "application/pdf", 12, 2}},
         true},
        {"html only: shown as text without tags, entities decoded",
         "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
         "<html><head><style>p { color: red }</style><script>alert(1)</script></head>"
         "<body><p>Caf&eacute; &amp; <b>bar</b></p><!-- hidden --><p>second&nbsp;line<br>"
         "third &#8364; &#x41;</p><img src=\"http://tracker.example/x.png\"></body></html>\n",
         {"Caf\xc3\xa9 & bar", "", "second line", "third \xe2\x82\xac A"},
         {},
         true},
        {"html only: the head's title is no text of the page",
         "MIME-Version: 1.0\nContent-Type: text/html\n\n"
         "<html><head><TITLE>Newsletter</TITLE></head><body><h1>This month</h1></body></html>\n",
         {"This month"},
         {},
         true},
        {"a forwarded message shows its sender, subject and text",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
         "Content-Type: text/plain\n\nsee below\n--b\nContent-Type: message/rfc822\n\n"
         "From: =?UTF-8?Q?J=C3=BCrgen?= <j@example.com>\nSubject: inner\n\ninner text\n--b--\n",
         {"see below", "", "From: J\xc3\xbcrgen <j@example.com>", "Subject: inner", "",
          "inner text"},
         {},
         true},
        {"an attachment without a name and an encoded file name",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
         "Content-Type: text/plain\n\nbody\n--b\nContent-Type: application/octet-stream\n"
         "Content-Transfer-Encoding: base64\n\nAAEC\n--b\nContent-Type: image/png\n"
         "Content-Disposition: attachment; filename*=UTF-8''%CE%B1.png\n\nxyz\n--b--\n",
         {"body"},
         {{"", "application/octet-stream", 3, 1}, {"\xce\xb1.png", "image/png", 3, 2}},
         true},
        {"8-bit bytes in an attachment's type are shown as letters",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
         "Content-Type: application/x-\xf6\xbc\x90\xa0" "2\n\nxyz\n--b--\n",
         {},
         {{"", "application/x-\xc3\xb6\xc2\xbc\xc2\x90\xc2\xa0" "2", 3, 0}},
         true},
    };
    for (const BodyCase& c : cases) {
        const DecodedMessage decoded = DecodeMessage(c.raw);
        EXPECT_EQ(decoded.textLines, c.text) << c.name;
        // The order of the attachments counts too, since the entries are strung together as they
        // come.
        EXPECT_EQ(Describe(decoded.attachments), Describe(c.attachments)) << c.name;
        EXPECT_EQ(decoded.mime, c.mime) << c.name;
    }
}

// Unfolding removes only the CR LF and keeps the blank that began the next line. The encoded words
// stay encoded here; passing the value to DecodeHeaderWords would drop that blank and give "ab".
TEST(MimeDecodeTest, HeaderLinesAreUnfoldedAndKeptAsSent) {
    const DecodedMessage decoded =
        DecodeMessage("Subject: =?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=\r\nFrom: x\r\n\r\nbody\r\n");
    // The parentheses around the list keep the macro from taking its comma as the start of another
    // argument.
    EXPECT_EQ(decoded.headerLines, (Lines{"Subject: =?UTF-8?Q?a?= =?UTF-8?Q?b?=", "From: x"}));
}

TEST(MimeDecodeTest, AttachmentBytesAreTheDecodedPart) {
    std::string bytes;
    // Part 2 is the number Bodies expects in the attachment list for this message.
    ASSERT_TRUE(AttachmentBytes(kMixed, 2, bytes));
    // The length is spelled out because the content has a zero byte at which a plain literal would
    // end: 9 bytes of text and 3 binary ones.
    EXPECT_EQ(bytes, std::string("%PDF-1.4\n\x00\x01\x02", 12));
    // The message has parts 0 to 2 only, and an unknown number is reported by the return value.
    EXPECT_FALSE(AttachmentBytes(kMixed, 7, bytes));
    EXPECT_EQ(AttachmentLine({"report.pdf", "application/pdf", 12, 2}),
              "Attachment: report.pdf (application/pdf, 12 bytes)");
    // An empty name gets a placeholder, and a size of 0 is still shown.
    EXPECT_EQ(AttachmentLine({"", "image/png", 0, 1}),
              "Attachment: (no name) (image/png, 0 bytes)");
}

}  // namespace
}  // namespace norvane
