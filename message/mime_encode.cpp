// RFC 2047 header words through GMime, the MIME header lines of a body, quoted-printable and
// header folding for what the user writes.
#include "message/mime_encode.h"

#include <gmime/gmime.h>

#include <algorithm>

#include "message/address.h"
#include "message/mime_library.h"

namespace norvane {

namespace {

// GMime hands out strings the caller frees.
std::string TakeGString(char* text) {
    // A null result becomes an empty string; otherwise the text is copied before g_free, because
    // the buffer is gone afterwards.
    if (text == nullptr) return {};
    std::string result(text);
    g_free(text);
    return result;
}

constexpr const char* kHex = "0123456789ABCDEF";

// Taking an unsigned char keeps c >> 4 within 0 to 15 as an index, where a negative char would
// shift to a negative one. 0xE9 gives "=E9".
std::string Escape(unsigned char c) { return {'=', kHex[c >> 4], kHex[c & 0x0F]}; }

}  // namespace

bool IsAscii(std::string_view text) {
    // The cast matters where char is signed: an 8-bit byte would be negative there and pass the
    // test. Empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string EncodeHeaderText(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    EnsureMimeLibrary();
    // The copy supplies the terminating NUL that the C function needs and a string_view does not
    // guarantee.
    return TakeGString(
        g_mime_utils_header_encode_text(nullptr, std::string(text).c_str(), "UTF-8"));
}

std::string EncodeHeaderPhrase(std::string_view phrase) {
    if (IsAscii(phrase)) return std::string(phrase);
    EnsureMimeLibrary();
    return TakeGString(
        g_mime_utils_header_encode_phrase(nullptr, std::string(phrase).c_str(), "UTF-8"));
}

std::string EncodedSenderLine(std::string_view user, std::string_view site,
                              std::string_view fullName) {
    std::string line = std::string(user) + "@" + std::string(site);
    // An empty name leaves the bare address, without a pair of empty parentheses.
    if (!fullName.empty()) line += " (" + EncodeHeaderPhrase(fullName) + ")";
    return line;
}

std::string EncodeAddressHeader(std::string_view list) {
    if (IsAscii(list)) return std::string(list);
    const AddressList parsed = ParseAddressList(list);
    std::vector<AddressList::Span> names = parsed.names;
    std::sort(
        names.begin(), names.end(),
        [](const AddressList::Span& a, const AddressList::Span& b) { return a.begin > b.begin; });
    // From the back, so the spans before each replacement keep their places.
    std::string out(list);
    for (const AddressList::Span& span : names) {
        // Read from list, not out: the spans are offsets into list, which the replacements leave
        // untouched.
        const std::string_view name = list.substr(span.begin, span.end - span.begin);
        if (IsAscii(name)) continue;
        std::string plain;
        bool quoted = false;
        // Quoting comes off before encoding, or the marks would become part of the name: "Müller,
        // Jan" in quotes is encoded as Müller, Jan. Within quotes a backslash gives way to the
        // character after it; outside them it is kept.
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] == '"') {
                quoted = !quoted;
            } else if (name[i] == '\\' && quoted && i + 1 < name.size()) {
                plain += name[++i];
            } else {
                plain += name[i];
            }
        }
        out.replace(span.begin, span.end - span.begin, EncodeHeaderPhrase(plain));
    }
    return out;
}

std::vector<std::string> FoldHeaderLine(std::string_view line, std::size_t width) {
    std::vector<std::string> lines;
    // The header name and its first word never part.
    const std::size_t nameEnd = line.find(' ');
    while (line.size() > width) {
        std::size_t cut = line.rfind(' ', width);
        // On the first pass the blank after the header name is no place to cut. Later remainders
        // start with a blank at 0, and cutting there would remove nothing and loop forever.
        const std::size_t lowest = lines.empty() && nameEnd != std::string_view::npos ? nameEnd : 0;
        if (cut == std::string_view::npos || cut <= lowest) {
            // A word longer than the width goes whole onto its line.
            cut = line.find(' ', std::max<std::size_t>(lowest + 1, 1));
            // With no further blank the rest cannot be split, so it goes out longer than width.
            if (cut == std::string_view::npos) break;
        }
        lines.emplace_back(line.substr(0, cut));
        // The blank stays at the front of the remainder and marks it as a continuation. With width
        // 5, "A: bb cc" is cut at 5 into "A: bb" and " cc".
        line.remove_prefix(cut);
    }
    lines.emplace_back(line);
    return lines;
}

std::vector<std::string> QuotedPrintableLines(std::string_view line) {
    constexpr std::size_t kWidth = 76;
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        // A blank at the line's end would be taken off on the way; it goes encoded.
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        const std::string piece = literal ? std::string(1, static_cast<char>(c)) : Escape(c);
        // Room for the piece and, unless it ends the line, a soft break "=".
        const std::size_t room = last ? kWidth : kWidth - 1;
        // For 80 plain letters the 76th finds 75 in current and no room, so 75 letters and "=" go
        // out and 5 follow. With exactly 76 the last letter still fits, as no "=" is needed. An
        // escape moves whole, never split across lines.
        if (current.size() + piece.size() > room) {
            lines.push_back(current + "=");
            current.clear();
        }
        current += piece;
    }
    // Pushed even when empty, so an empty input line still yields one empty output line.
    lines.push_back(current);
    return lines;
}

MimeBody EncodeBody(std::vector<std::string> lines, BodyTransport transport) {
    MimeBody body;
    // A body with no lines counts as ASCII too. One 8-bit byte in any line changes the charset and
    // encoding for the whole body.
    const bool ascii = std::all_of(lines.begin(), lines.end(),
                                   [](const std::string& line) { return IsAscii(line); });
    body.headers.push_back("MIME-Version: 1.0");
    if (ascii) {
        body.headers.push_back("Content-Type: text/plain; charset=us-ascii");
        body.headers.push_back("Content-Transfer-Encoding: 7bit");
        body.lines = std::move(lines);
        return body;
    }
    body.headers.push_back("Content-Type: text/plain; charset=UTF-8");
    if (transport == BodyTransport::kEightBit) {
        body.headers.push_back("Content-Transfer-Encoding: 8bit");
        body.lines = std::move(lines);
        body.eightBit = true;
        return body;
    }
    body.headers.push_back("Content-Transfer-Encoding: quoted-printable");
    for (const std::string& line : lines) {
        // Each line is encoded on its own, so its real end remains a hard line break and only the
        // pieces before its last end in "=".
        for (std::string& piece : QuotedPrintableLines(line))
            body.lines.push_back(std::move(piece));
    }
    return body;
}

}  // namespace norvane
