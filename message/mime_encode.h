// What the user writes, made into MIME: RFC 2047 header words for non-ASCII values, the
// MIME header lines of a body and its transfer encoding, and header lines folded to length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// When the work file with the typed text cannot be read back before sending: the window keeps
// the text, and nothing goes out without it.
inline constexpr const char* kUnreadableText =
    "The text to send cannot be read back from its work file; nothing was sent";

// True when every byte is 7-bit (below 0x80).
bool IsAscii(std::string_view text);

// An unstructured value (Subject, Keywords, Summary, Organization) with non-ASCII as UTF-8
// encoded words; an ASCII value comes back unchanged.
std::string EncodeHeaderText(std::string_view text);
// A display name or a comment's text: the same, with the words of a phrase quoted where
// they hold specials; an ASCII phrase comes back unchanged.
std::string EncodeHeaderPhrase(std::string_view phrase);

// "user@site (Full Name)" as SenderLine gives it, the name encoded when it is not ASCII.
std::string EncodedSenderLine(std::string_view user, std::string_view site,
                              std::string_view fullName);

// A To or Cc value: unchanged when ASCII, else every display name (the phrase before an
// angle address, a group's name, the comment after a bare address) encoded and the
// addresses left as they are.
std::string EncodeAddressHeader(std::string_view list);

// A header line cut at blanks into lines of at most width bytes where a blank allows it;
// every line after the first starts with that blank (RFC 5322 folding).
std::vector<std::string> FoldHeaderLine(std::string_view line, std::size_t width);
// Lines that carry encoded words keep to 76 (RFC 2047); others only to the hard limit.
inline constexpr std::size_t kEncodedLineWidth = 76;
inline constexpr std::size_t kHeaderLineLimit = 998;

// How a body may travel: NNTP and an SMTP server that announced 8BITMIME take 8-bit
// lines; any other SMTP server gets 7-bit only.
enum class BodyTransport { kEightBit, kSevenBit };

// The MIME header lines for a plain text body and the body lines as they go out: ASCII is
// 7bit us-ascii; anything else UTF-8, 8bit or quoted-printable by the transport.
struct MimeBody {
    std::vector<std::string> headers;
    std::vector<std::string> lines;
    bool eightBit = false;  // the lines hold 8-bit bytes (SMTP: MAIL FROM ... BODY=8BITMIME)
};
MimeBody EncodeBody(std::vector<std::string> lines, BodyTransport transport);

// One line in quoted-printable, split by soft line breaks into lines of at most 76 bytes.
std::vector<std::string> QuotedPrintableLines(std::string_view line);

}  // namespace norvane
