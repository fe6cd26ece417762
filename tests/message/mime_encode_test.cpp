// Encoding what the user writes: header words, address headers, folding, body MIME headers
// and quoted-printable.
#include "message/mime_encode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

// Checks each step that turns typed text into header and body lines fit for sending. Names and
// header text become encoded words only where they hold bytes outside ASCII, and long header lines
// are folded at blanks. EncodeBody picks the MIME headers from the content and the transport, and
// uses quoted-printable when UTF-8 has to pass a 7-bit one. QuotedPrintableLines is tested by
// itself for escapes and line lengths.
TEST(MimeEncodeTest, HeaderValuesAreEncodedOnlyWhenNotAscii) {
    struct Case {
        const char* what;
        std::string text, encoded;
    };
    // Only the word with the umlaut is encoded and its neighbors stay readable. ASCII that merely
    // resembles an encoded word, such as "=?z?=", is left alone.
    const std::vector<Case> cases = {
        {"ASCII stays as typed, specials and all", "Re: (x) \"y\", =?z?=", "Re: (x) \"y\", =?z?="},
        {"empty", "", ""},
        {"a UTF-8 word",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "=?UTF-8?b?R3LDvMOfZQ==?="},
        {"ASCII words around stay plain",
         "Re: Gr\xC3\xBC\xC3\x9F"
         "e aus Bonn",
         "Re: =?UTF-8?b?R3LDvMOfZQ==?= aus Bonn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodeHeaderText(c.text), c.encoded);
        // Unchanged output doubles as the expected answer of IsAscii, so a new case must change
        // exactly when it holds a byte outside ASCII.
        EXPECT_EQ(IsAscii(c.text), c.text == c.encoded);
    }
}

// Only the names are encoded: an address is never touched, and the structure of the list
// (quotes, groups, comments) stays where it was.
TEST(MimeEncodeTest, AddressHeadersEncodeTheNamesOnly) {
    struct Case {
        const char* what;
        std::string list, encoded;
    };
    // The comma inside "Doe, John" does not end an address. Quotes around an encoded name have to
    // go, because an encoded word within a quoted string is not decoded by readers.
    const std::vector<Case> cases = {
        {"ASCII unchanged", "\"Doe, John\" <jd@x.test>, ann@x.test",
         "\"Doe, John\" <jd@x.test>, ann@x.test"},
        {"a name before an angle address", "J\xC3\xBCrgen <j@x.test>",
         "=?UTF-8?b?SsO8cmdlbg==?= <j@x.test>"},
        {"a quoted name loses its quotes to the encoding", "\"J\xC3\xBCrgen\" <j@x.test>, a@x.test",
         "=?UTF-8?b?SsO8cmdlbg==?= <j@x.test>, a@x.test"},
        {"a comment after a bare address", "j@x.test (J\xC3\xBCrgen)",
         "j@x.test (=?UTF-8?b?SsO8cmdlbg==?=)"},
        {"a group's name", "Fr\xC3\xBCnde: a@x.test;", "=?UTF-8?b?RnLDvG5kZQ==?=: a@x.test;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodeAddressHeader(c.list), c.encoded);
    }
    EXPECT_EQ(EncodedSenderLine("fred", "x.test", "J\xC3\xBCrgen"),
              "fred@x.test (=?UTF-8?b?SsO8cmdlbg==?=)");
    EXPECT_EQ(EncodedSenderLine("fred", "x.test", "Fred"), "fred@x.test (Fred)");
}

TEST(MimeEncodeTest, FoldingCutsAtBlanksOnly) {
    struct Case {
        const char* what;
        std::string line;
        std::size_t width;
        std::vector<std::string> lines;
    };
    // The width includes its last column: "Subject: aaaa bbbb" is exactly 18 bytes and stays
    // together. The blank at a cut moves to the start of the next line, which marks it as a
    // continuation. The blank after the header name is no place to cut, even if the first word
    // then runs past the width.
    const std::vector<Case> cases = {
        {"short lines stay", "Subject: a b", 76, {"Subject: a b"}},
        {"at the last blank that fits",
         "Subject: aaaa bbbb cccc",
         18,
         {"Subject: aaaa bbbb", " cccc"}},
        {"the name keeps its first word",
         "Subject: aaaaaaaaaaaa bb",
         10,
         {"Subject: aaaaaaaaaaaa", " bb"}},
        {"a word longer than the width stays whole",
         "To: a " + std::string(30, 'w') + " b",
         10,
         {"To: a", " " + std::string(30, 'w'), " b"}},
        {"no blank, no fold", std::string(30, 'x'), 10, {std::string(30, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FoldHeaderLine(c.line, c.width), c.lines);
    }
}

TEST(MimeEncodeTest, BodiesGetTheirMimeHeaders) {
    // The "-- " line ends in a blank, which must survive; 7bit leaves it as it is.
    const std::vector<std::string> ascii = {"Hello", "", "-- ", "Fred"};
    const std::vector<std::string> utf8 = {
        "Gr\xC3\xBC\xC3\x9F"
        "e",
        "plain"};
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        BodyTransport transport;
        std::vector<std::string> headers, out;
        bool eightBit;
    };
    // The content decides first: ASCII, and also a body without lines, is 7bit on both transports.
    // Only for other text does the transport choose between 8bit and quoted-printable, and
    // eightBit is true just where the raw UTF-8 bytes remain in the lines.
    const std::vector<Case> cases = {
        {"ASCII is 7bit us-ascii, whatever the transport",
         ascii,
         BodyTransport::kSevenBit,
         {"MIME-Version: 1.0", "Content-Type: text/plain; charset=us-ascii",
          "Content-Transfer-Encoding: 7bit"},
         ascii,
         false},
        {"ASCII over 8-bit is 7bit too",
         ascii,
         BodyTransport::kEightBit,
         {"MIME-Version: 1.0", "Content-Type: text/plain; charset=us-ascii",
          "Content-Transfer-Encoding: 7bit"},
         ascii,
         false},
        {"UTF-8 over 8-bit goes as it is",
         utf8,
         BodyTransport::kEightBit,
         {"MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
          "Content-Transfer-Encoding: 8bit"},
         utf8,
         true},
        {"UTF-8 over 7-bit is quoted-printable",
         utf8,
         BodyTransport::kSevenBit,
         {"MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
          "Content-Transfer-Encoding: quoted-printable"},
         {"Gr=C3=BC=C3=9Fe", "plain"},
         false},
        {"no lines at all",
         {},
         BodyTransport::kSevenBit,
         {"MIME-Version: 1.0", "Content-Type: text/plain; charset=us-ascii",
          "Content-Transfer-Encoding: 7bit"},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MimeBody body = EncodeBody(c.lines, c.transport);
        EXPECT_EQ(body.headers, c.headers);
        EXPECT_EQ(body.lines, c.out);
        EXPECT_EQ(body.eightBit, c.eightBit);
    }
}

TEST(MimeEncodeTest, QuotedPrintableLines) {
    struct Case {
        const char* what;
        std::string line;
        std::vector<std::string> lines;
    };
    // Seventy letters and "=C3" make 73 bytes. Adding "=A4" would make 76 and leave no room for
    // the "=" of the soft break, so the cut comes before it.
    const std::string seventy(70, 'a');
    // A line that goes on holds at most 75 bytes and its "=", so 80 letters split into 75 and 5,
    // while a last line may use all 76. In "end \t" only the tab is escaped, since the blank
    // before it is then no longer at the end.
    const std::vector<Case> cases = {
        {"printable ASCII stays", "a b.c", {"a b.c"}},
        {"the equals sign is escaped", "1+1=2", {"1+1=3D2"}},
        {"a blank or tab at the end is escaped", "end \t", {"end =09"}},
        {"blanks inside stay", "a  b", {"a  b"}},
        {"control bytes are escaped", std::string("a\x01", 2), {"a=01"}},
        {"the empty line", "", {""}},
        {"a soft break keeps lines at 76",
         std::string(80, 'x'),
         {std::string(75, 'x') + "=", std::string(5, 'x')}},
        {"76 bytes fit on the last line", std::string(76, 'x'), {std::string(76, 'x')}},
        {"an escape is never split", seventy + "\xC3\xA4\xC3\xA4", {seventy + "=C3=", "=A4=C3=A4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QuotedPrintableLines(c.line), c.lines);
    }
}

}  // namespace
}  // namespace norvane
