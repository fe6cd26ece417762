// ARTICLE: header extraction, full or chosen header lines, the body cut into display lines.
#include "news/article_fetch.h"

#include <algorithm>
#include <new>

#include "core/text.h"
#include "message/header_lines.h"
#include "net/line_connection.h"
#include "news/news_session.h"

namespace norvane {

namespace {

constexpr std::size_t kLongestBodyLine = std::size_t{1} << 20;
constexpr uint32_t kLowMemoryMs = 2000;

void UnstuffDot(std::string& line) {
    if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
}

// Adds display lines while the list has room; false once it is full.
class LineSink {
public:
    LineSink(ArticleText& text, std::size_t limit) : text_(text), limit_(limit) {}

    bool Add(const std::string& line) {
        if (full_) return false;
        if (text_.lines.Count() >= limit_) {
            full_ = true;
            return false;
        }
        try {
            text_.AddTextLine(line);
        } catch (const std::bad_alloc&) {
            full_ = true;
            return false;
        }
        return true;
    }
    bool Full() const { return full_; }
    // The longest body line that can still make a difference: every display line takes at
    // most 256 bytes of its line (255 and the blank it breaks at), and once the list is full
    // the rest is read only to be dropped. A line is never held beyond a megabyte (some four
    // thousand display lines): a server that sends one line without end must not fill memory.
    std::size_t BodyLineLimit() const {
        const std::size_t count = text_.lines.Count();
        const std::size_t room = full_ || count >= limit_ ? 0 : limit_ - count;
        return std::min((room + 1) * (kMaxText + 1), kLongestBodyLine);
    }

private:
    ArticleText& text_;
    std::size_t limit_;
    bool full_ = false;
};

void ShowHeaderLine(LineSink& sink, std::string line, bool wordWrap, int width) {
    if (!wordWrap) {
        sink.Add(line);
        return;
    }
    do {
        sink.Add(ExpandTabs(TakeWrapped(line, width)));
    } while (!line.empty());
}

// Display lines are cut from a window of at most 255 bytes of the line, refilled from the
// rest after each cut; the first window holds the line's first 255 bytes as sent, so a
// stuffed dot taken off leaves it one byte short.
void ShowBodyLine(LineSink& sink, std::string line, bool wordWrap, bool rot13, int width) {
    std::size_t window = kMaxText;
    if (line.starts_with("..")) {
        line.erase(0, 1);
        window = kMaxText - 1;
    }
    std::size_t at = 0;
    do {
        std::string part = line.substr(at, window);
        const std::size_t taken = part.size();
        // Expanded here as well: a part that fits whole may come back as it was.
        std::string display = ExpandTabs(wordWrap ? TakeWrapped(part, width)
                                                  : TakeColumns(part, static_cast<int>(kMaxText)));
        at += taken - part.size();
        window = kMaxText;
        // Once the list is full the rest is read and dropped, so the connection stays in
        // step with the server.
        sink.Add(rot13 ? Rot13(display) : display);
        ProgressTick();
    } while (at < line.size());
}

}  // namespace

std::string Rot13(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>('a' + (c - 'a' + 13) % 26);
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
    return result;
}

bool FetchArticle(NewsSession& session, bool wordWrap, bool fullHeaders, bool rot13, int width) {
    ArticleText& text = session.articleText;
    text.ClearText();
    if (session.currentArticle == nullptr) return false;
    LineConnection& connection = *session.connection;
    width = std::clamp(width, 1, static_cast<int>(kMaxText));

    std::string reply;
    RestoreNewsConnection(session);
    SendNewsCommand(session, "ARTICLE " + IntToText(session.currentArticle->number), reply);
    // A refused or expired article sends no lines: waiting for them would only end in the
    // receive time-out.
    if (WrongReplyShown(reply, 220)) return false;
    ProgressStart(kReadingStatus);
    LineSink sink(text, session.limits.articleLines);

    std::string line;
    bool bodyFollows = false;
    for (;;) {
        if (!ReadRawLine(connection, line)) return false;
        ProgressTick();
        line = ExpandTabs(line);
        if (line == ".") break;
        UnstuffDot(line);
        if (fullHeaders) ShowHeaderLine(sink, line, wordWrap, width);
        if (line.empty()) {
            bodyFollows = true;
            break;
        }
        const std::size_t kept = TakeKeptHeader(line, text);
        if (!fullHeaders && kept < kNewsShownHeaders) ShowHeaderLine(sink, line, wordWrap, width);
    }

    if (bodyFollows) {
        sink.Add("");
        std::string body;
        for (;;) {
            if (ReadWholeLine(connection, body, sink.BodyLineLimit()) == LineRead::Failed)
                return false;
            if (body == ".") break;
            ShowBodyLine(sink, body, wordWrap, rot13, width);
        }
    }
    ProgressClear();
    if (sink.Full()) ShowMessageFor(kArticleLowMemory, kLowMemoryMs);
    return true;
}

}  // namespace norvane
