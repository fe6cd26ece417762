// The fetched article (or mail item): display lines plus the header values that reply,
// follow-up, forward and cancel need. News and mail both fill it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/text_list.h"

namespace norvane {

// Display lines beyond this are read and dropped, as when memory runs low.
inline constexpr std::size_t kArticleLineLimit = 1000000;

class ArticleText {
public:
    ArticleText() : lines(1024) {}

    void AddTextLine(const std::string& text);
    void ClearText();
    // Writes every line with CR LF; append adds to an existing file (false when missing).
    bool SaveArticleText(const std::string& path, bool append) const;

    TextList lines;
    std::string newsgroups, from, subject, messageId, keywords, summary, references,
        distribution, replyTo, date;
    uint16_t maxWidth = 0;
};

}  // namespace norvane
