// The kept-header table of ArticleText, line-break blanking and the sender line.
#include "message/header_lines.h"

#include <algorithm>
#include <array>

#include "core/text.h"
#include "message/article_text.h"
#include "message/mime_decode.h"

namespace norvane {

namespace {

struct KeptHeader {
    std::string_view name;
    std::string ArticleText::*field;
};

// No name is the start of another, so a line matches one header at most.
constexpr std::array<KeptHeader, 10> kKeptHeaders = {{
    {"From", &ArticleText::from},
    {"Date", &ArticleText::date},
    {"Subject", &ArticleText::subject},
    {"Keywords", &ArticleText::keywords},
    {"Summary", &ArticleText::summary},
    {"Reply-To", &ArticleText::replyTo},
    {"Newsgroups", &ArticleText::newsgroups},
    {"References", &ArticleText::references},
    {"Distribution", &ArticleText::distribution},
    {"Message-ID", &ArticleText::messageId},
}};

}  // namespace

std::size_t TakeKeptHeader(const std::string& line, ArticleText& text) {
    for (std::size_t i = 0; i < kKeptHeaders.size(); ++i) {
        if (!line.starts_with(kKeptHeaders[i].name)) continue;
        text.*kKeptHeaders[i].field = AfterFirstWord(line);
        return i;
    }
    return kNotKeptHeader;
}

void TakeDecodedHeaders(const std::vector<std::string>& headerLines, ArticleText& text,
                        std::size_t shownHeaders,
                        const std::function<void(const std::string&)>& show) {
    for (const std::string& line : headerLines) {
        const std::string decoded = DecodeHeaderWords(line);
        // The values come without tabs, as from a line whose tabs were expanded.
        std::string blanked = decoded;
        std::replace(blanked.begin(), blanked.end(), '\t', ' ');
        const std::size_t kept = TakeKeptHeader(blanked, text);
        if (kept == kNotKeptHeader) continue;
        std::string& value = text.*kKeptHeaders[kept].field;
        if (kKeptHeaders[kept].field == &ArticleText::references) {
            // A follow-up keeps the thread's first and last IDs, so the list stays whole
            // here and is trimmed from the middle when the follow-up is written. A piece of
            // an ID would be sent on as a reference to nothing.
            if (value.size() > kReferencesKeptLimit) {
                const std::size_t blank = value.rfind(' ', kReferencesKeptLimit);
                value.resize(blank == std::string::npos ? 0 : blank);
            }
        } else if (value.size() > kMaxText) {
            value = CutBetweenCharacters(value);
        }
        if (kept < shownHeaders) show(decoded);
    }
}

std::string BlankLineBreaks(std::string_view value) {
    std::string result(value);
    for (char& c : result)
        if (c == '\r' || c == '\n') c = ' ';
    return result;
}

std::string SenderLine(std::string_view user, std::string_view site, std::string_view fullName) {
    std::string line = std::string(user) + "@" + std::string(site);
    if (!fullName.empty()) line += " (" + std::string(fullName) + ")";
    return line;
}

}  // namespace norvane
