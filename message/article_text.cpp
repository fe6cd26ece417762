// The display lines and header values of a fetched article, and saving them to a file.
#include "message/article_text.h"

#include <algorithm>

#include "core/text.h"
#include "core/text_file.h"

namespace norvane {

void ArticleText::AddTextLine(const std::string& text) {
    std::string line = text.size() > kMaxText ? CutText(text) : text;
    if (line.size() > maxWidth) maxWidth = static_cast<uint16_t>(line.size());
    lines.Add(std::move(line));
}

void ArticleText::ClearText() {
    lines.Clear();
    for (std::string* field : {&newsgroups, &from, &subject, &messageId, &keywords, &summary,
                               &references, &distribution, &replyTo, &date})
        field->clear();
    maxWidth = 0;
}

bool ArticleText::SaveArticleText(const std::string& path, bool append) const {
    TextFileWriter file;
    if (!file.Open(path,
                   append ? TextFileWriter::Mode::AppendExisting : TextFileWriter::Mode::Create))
        return false;
    for (const std::string& line : lines.Lines())
        if (!file.WriteLine(line)) break;
    return file.Close();
}

}  // namespace norvane
