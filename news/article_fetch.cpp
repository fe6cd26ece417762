// ARTICLE: header extraction, full or chosen header lines, the body cut into display lines.
#include "news/article_fetch.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/text.h"
#include "message/header_lines.h"
#include "message/mime_decode.h"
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
    void SetFull() { full_ = true; }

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

// Display lines are cut from a window of at most 255 bytes of the line (ending between
// letters), refilled from the rest after each cut; the first window holds the line's first
// 255 bytes as sent, so a stuffed dot taken off leaves it one byte short.
void ShowBodyLine(LineSink& sink, std::string line, bool wordWrap, bool rot13, int width,
                  bool stuffed = true) {
    std::size_t window = kMaxText;
    if (stuffed && line.starts_with("..")) {
        line.erase(0, 1);
        window = kMaxText - 1;
    }
    std::size_t at = 0;
    do {
        std::string part = CutBetweenCharacters(std::string_view(line).substr(at), window);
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

// The message as received, kept for its parts and for saving while it fits; past the
// limit only the display goes on.
struct RawMessage {
    std::string bytes;
    bool whole = true;

    void Add(std::string_view line) {
        if (!whole) return;
        if (bytes.size() + line.size() + 1 > kRawMessageLimit) {
            whole = false;
            bytes.clear();
            bytes.shrink_to_fit();
            return;
        }
        bytes.append(line);
        bytes += '\n';
    }
};

// The body of a MIME message, shown decoded once it is all there: its structure decides
// what is text and what is an attachment.
void ShowDecodedBody(LineSink& sink, ArticleText& text, const RawMessage& raw, bool wordWrap,
                     bool rot13, int width) {
    const DecodedMessage decoded = DecodeMessage(raw.bytes);
    text.attachments = decoded.attachments;
    for (const std::string& line : decoded.textLines)
        ShowBodyLine(sink, line, wordWrap, rot13, width, false);
    if (!decoded.attachments.empty()) {
        sink.Add("");
        for (const Attachment& attachment : decoded.attachments)
            sink.Add(AttachmentLine(attachment));
    }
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

    // The header block is read whole first: whether the message is MIME decides how its
    // body is shown. A message without MIME (and every message in the full headers view)
    // is shown line by line as it arrives; a MIME body once it is all there. Whatever came
    // before a failed read is still shown.
    RawMessage raw;
    std::vector<std::string> headerPieces;
    std::string header;
    std::string line;
    bool lineStart = true;
    bool bodyFollows = false;
    bool ended = true;
    for (;;) {
        const LineRead read = ReadWholeLine(connection, line, kMaxText, LineRest::Follows);
        if (read == LineRead::Failed) {
            ended = false;
            break;
        }
        ProgressTick();
        if (lineStart && line == ".") break;
        if (lineStart) UnstuffDot(line);
        if (lineStart && read == LineRead::Complete && line.empty()) {
            headerPieces.emplace_back();
            bodyFollows = true;
            break;
        }
        header += line;
        if (read == LineRead::Complete) header += '\n';
        headerPieces.push_back(ExpandTabs(line));
        lineStart = read == LineRead::Complete;
    }
    if (!header.empty() && header.back() == '\n') header.pop_back();
    raw.Add(header);

    const DecodedMessage head = DecodeMessage(header);
    TakeDecodedHeaders(head.headerLines, text, fullHeaders ? 0 : kNewsShownHeaders,
                       [&](const std::string& shown) {
                           ShowHeaderLine(sink, ExpandTabs(shown), wordWrap, width);
                       });
    if (fullHeaders)
        for (const std::string& piece : headerPieces) ShowHeaderLine(sink, piece, wordWrap, width);
    const bool decodeBody = head.mime && !fullHeaders;

    if (ended && bodyFollows) {
        sink.Add("");
        raw.Add("");
        std::string body;
        for (;;) {
            if (ReadWholeLine(connection, body, kLongestBodyLine) == LineRead::Failed) {
                ended = false;
                break;
            }
            if (body == ".") break;
            ProgressTick();
            raw.Add(body.starts_with("..") ? std::string_view(body).substr(1) : body);
            if (decodeBody) continue;
            // Once the list is full the rest is read and dropped, so the connection stays in
            // step with the server.
            ShowBodyLine(sink, fullHeaders ? body : BytesToUtf8(body), wordWrap, rot13, width);
        }
        if (decodeBody) {
            ShowDecodedBody(sink, text, raw, wordWrap, rot13, width);
        } else if (head.mime && raw.whole) {
            text.attachments = DecodeMessage(raw.bytes).attachments;
        }
    }
    if (raw.whole && ended) text.raw = std::move(raw.bytes);
    if (!ended) return false;
    ProgressClear();
    if (sink.Full() || !raw.whole) ShowMessageFor(kArticleLowMemory, kLowMemoryMs);
    return true;
}

}  // namespace norvane
