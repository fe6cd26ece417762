// Header lines as news and mail read and write them: the headers an ArticleText keeps, line
// breaks blanked in values that go out, and the sender line of the user.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

class ArticleText;

// A kept header is found by its name at the start of the line, case as written, and its
// value is the text after the line's first word. They count in this order: From, Date,
// Subject, Keywords, Summary, Reply-To, Newsgroups, References, Distribution, Message-ID.
// With full headers off the news viewer shows the lines of the first five, the mail viewer
// those of the first six.
inline constexpr std::size_t kNotKeptHeader = static_cast<std::size_t>(-1);
inline constexpr std::size_t kNewsShownHeaders = 5;
inline constexpr std::size_t kMailShownHeaders = 6;

// Stores the value of a kept header line in its field of text; returns the header's place
// in the order above, or kNotKeptHeader (text unchanged) for any other line.
std::size_t TakeKeptHeader(const std::string& line, ArticleText& text);

// The most of a References value kept from a fetched message: far more than any real thread
// needs, little enough that a hostile header cannot grow without end.
inline constexpr std::size_t kReferencesKeptLimit = std::size_t{16} << 10;

// The header fields of text from the logical (unfolded) header lines of a message, encoded
// words decoded and each value cut to 255 bytes between letters; References is kept whole up
// to kReferencesKeptLimit, cut only after a whole ID. show gets the decoded lines of the first
// shownHeaders kept headers, in order.
void TakeDecodedHeaders(const std::vector<std::string>& headerLines, ArticleText& text,
                        std::size_t shownHeaders,
                        const std::function<void(const std::string&)>& show);

// A line break inside a header value would end the header and start another one (or, in a
// command, anything at all); each CR and LF becomes a blank.
std::string BlankLineBreaks(std::string_view value);

// "user@site", followed by " (Full Name)" when there is one.
std::string SenderLine(std::string_view user, std::string_view site, std::string_view fullName);

}  // namespace norvane
