// The display lines and header values of a fetched article, and saving them to a file.
#include "message/article_text.h"

#include <algorithm>

#include "core/text.h"
#include "core/text_file.h"

namespace norvane {

void ArticleText::AddTextLine(const std::string& text) {
    // Cut between letters: one split UTF-8 letter would turn the whole line to mojibake.
    std::string line = text.size() > kMaxText ? CutBetweenCharacters(text) : text;
    if (line.size() > maxWidth) maxWidth = static_cast<uint16_t>(line.size());
    lines.Add(std::move(line));
}

void ArticleText::ClearText() {
    lines.Clear();
    for (std::string* field : {&newsgroups, &from, &subject, &messageId, &keywords, &summary,
                               &references, &distribution, &replyTo, &date})
        field->clear();
    maxWidth = 0;
    raw.clear();
    attachments.clear();
}

int AttachmentAtLine(const ArticleText& text, std::size_t line) {
    // The attachment lines end the display, one for each attachment in order; a text line
    // that merely looks like one is not taken, since the place must match as well.
    const std::size_t count = text.lines.Count();
    const std::size_t listed = text.attachments.size();
    if (line >= count || count - line > listed) return -1;
    const std::size_t index = listed - (count - line);
    if (text.lines.At(line) != CutBetweenCharacters(AttachmentLine(text.attachments[index])))
        return -1;
    return static_cast<int>(index);
}

bool ArticleText::SaveArticleText(const std::string& path, bool append) const {
    TextFileWriter file;
    if (!file.Open(path,
                   append ? TextFileWriter::Mode::AppendExisting : TextFileWriter::Mode::Create))
        return false;
    if (!raw.empty()) {
        // The bytes as they came, so that a saved message keeps its encodings and parts.
        std::string_view rest(raw);
        bool ok = true;
        while (ok && !rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ok = file.WriteLine(std::string(line));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        return file.Close();
    }
    for (const std::string& line : lines.Lines())
        if (!file.WriteLine(line)) break;
    return file.Close();
}

}  // namespace norvane
