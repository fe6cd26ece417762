// The fetched article (or mail item): display lines plus the header values that reply,
// follow-up, forward and cancel need. News and mail both fill it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/text_list.h"
#include "message/mime_decode.h"

namespace norvane {

// Display lines beyond this are read and dropped, as when memory runs low.
inline constexpr std::size_t kArticleLineLimit = 1000000;
// The most of one message kept as received (for its parts and for saving); the rest of a
// longer one is read and dropped, as when memory runs low.
inline constexpr std::size_t kRawMessageLimit = std::size_t{64} << 20;

class ArticleText {
public:
    ArticleText() : lines(1024) {}

    void AddTextLine(const std::string& text);
    void ClearText();
    // Writes the message as received, each line with CR LF; a text without it (one cut
    // short, or never received whole) writes its display lines. Append adds to an existing
    // file (false when missing).
    bool SaveArticleText(const std::string& path, bool append) const;

    TextList lines;
    // Header values as shown: encoded words decoded, UTF-8.
    std::string newsgroups, from, subject, messageId, keywords, summary, references,
        distribution, replyTo, date;
    uint16_t maxWidth = 0;
    // The message as received (header block, empty line, body; lines ended by LF), and the
    // attachments the viewer lists under the text.
    std::string raw;
    std::vector<Attachment> attachments;
};

// The attachment whose line (listed under the text) is display line number line, or -1 when
// that line lists none (also in the full headers view, and when the list was cut short).
int AttachmentAtLine(const ArticleText& text, std::size_t line);

}  // namespace norvane
