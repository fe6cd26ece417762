// Reading today's messages: RFC 2047 header words, transfer encodings, charsets and
// multipart structure turned into UTF-8 lines to show and a list of attachments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// RFC 2047 encoded words (Q and B, also split across folded lines; the blank between two
// adjacent words goes) decoded to UTF-8; a broken word stays as written. Raw 8-bit text
// is UTF-8 when valid, else Windows-1252. Line breaks and other control characters of the
// result (tabs excepted) become blanks, so a value always shows as one line.
std::string DecodeHeaderWords(std::string_view raw);

struct Attachment {
    std::string name;      // the file name the sender gave (UTF-8), empty without one
    std::string mimeType;  // "application/pdf", lower case
    std::size_t size = 0;  // decoded bytes
    std::size_t part = 0;  // the part's number, for AttachmentBytes
};

struct DecodedMessage {
    // The header block as logical lines: folded lines joined, bytes as received.
    std::vector<std::string> headerLines;
    // The body to show, UTF-8, one entry per line.
    std::vector<std::string> textLines;
    std::vector<Attachment> attachments;
    // False for a message without MIME headers: its body lines are the received lines.
    bool mime = false;
};

// The message (header block, empty line, body; lines ended by LF or CR LF) decoded for the
// viewer. multipart/alternative shows its text/plain part, other multiparts show their text
// parts one after the other and list the rest as attachments; text/html with no plain part
// is shown as text with its tags taken out, never rendered.
DecodedMessage DecodeMessage(std::string_view rawMessage);

// The decoded bytes of the part numbered part (Attachment::part) of the message; false
// when the message has no such part.
bool AttachmentBytes(std::string_view rawMessage, std::size_t part, std::string& bytes);

// The viewer's line for an attachment: name, type and size.
std::string AttachmentLine(const Attachment& attachment);

// The text of an HTML document without its tags, scripts and styles, entities decoded,
// blocks and line breaks as lines.
std::vector<std::string> HtmlToTextLines(std::string_view html);

}  // namespace norvane
