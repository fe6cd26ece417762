// The article index scan with XHDR, the thread order, read marks over Xref and index lines.
#include "news/article_index.h"

#include <algorithm>
#include <array>
#include <new>

#include "core/settings.h"
#include "core/text.h"
#include "message/address.h"
#include "net/line_connection.h"
#include "news/news_session.h"

namespace norvane {

namespace {

constexpr int kChunk = 10;

// How far above a group's high-water mark one Xref entry may mark an article. Marking n
// there makes every number between the mark and n unread, a block of memory per 256 of
// them: a broken or hostile server naming article 2147483647 would cost some 300 MB. No
// group gains a million articles between two scans. A group without a mark yet has no
// such bound: the numbers below n become the unread set's leading run, one number, and its
// first scan cuts that run to the server's range.
constexpr int64_t kXrefSpanLimit = int64_t{1} << 20;

// The subject of an entry as the thread rule compares it: upper case, "RE:" taken off.
bool ThreadKey(const std::string& subject, std::string& key) {
    key = UpperCase(subject);
    bool reply = key.compare(0, 3, "RE:") == 0;
    if (reply) key.erase(0, 3);
    return reply;
}

// An empty text occurs in no text.
bool Occurs(const std::string& needle, const std::string& haystack) {
    return !needle.empty() && haystack.find(needle) != std::string::npos;
}

enum class Field { From, Lines, Date, Xref };
struct FieldRequest {
    Field field;
    const char* command;
};
constexpr std::array<FieldRequest, 4> kFieldRequests = {{
    {Field::From, "XHDR FROM "},
    {Field::Lines, "XHDR LINES "},
    {Field::Date, "XHDR DATE "},
    {Field::Xref, "XHDR XREF "},
}};
constexpr const char* kSubjectRequest = "XHDR SUBJECT ";

void Fill(ArticleInfo& entry, Field field, const std::string& rest) {
    if (field == Field::From) {
        entry.from = DisplayName(rest);
        return;
    }
    std::string value = rest == "(none)" ? std::string() : rest;
    switch (field) {
        case Field::Lines:
            entry.lines = std::move(value);
            break;
        case Field::Date:
            entry.date = std::move(value);
            break;
        default:
            entry.xref = std::move(value);
            break;
    }
}

bool InRange(const NewsSession& session, int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < session.articles.Count();
}

}  // namespace

// ---- ArticleList

ArticleList::ArticleList(std::size_t initialCapacity) {
    entries_.reserve(initialCapacity);
    threadKeys_.reserve(initialCapacity);
}

std::size_t ArticleList::Insert(std::unique_ptr<ArticleInfo> entry) {
    std::string key;
    std::size_t position = entries_.size();
    if (ThreadKey(entry->subject, key)) {
        for (std::size_t i = 0; i < threadKeys_.size(); ++i) {
            if (Occurs(threadKeys_[i], key) || Occurs(key, threadKeys_[i])) {
                position = i + 1;
                break;
            }
        }
    }
    threadKeys_.insert(threadKeys_.begin() + static_cast<std::ptrdiff_t>(position), std::move(key));
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    return position;
}

void ArticleList::RemoveAt(std::size_t position) {
    if (position >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    threadKeys_.erase(threadKeys_.begin() + static_cast<std::ptrdiff_t>(position));
}

void ArticleList::Clear() {
    entries_.clear();
    threadKeys_.clear();
}

int32_t ArticleList::IndexOf(const ArticleInfo* entry) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].get() == entry) return static_cast<int32_t>(i);
    return -1;
}

XhdrLine ParseXhdrLine(std::string line) {
    XhdrLine result;
    result.number = TakeNumber(line);
    result.rest = std::move(line);
    return result;
}

// ---- The scan

void ScanGroup(NewsSession& session) {
    session.modified = true;
    session.articles.Clear();
    session.currentArticle = nullptr;
    session.currentArticleIndex = -1;
    session.articleText.ClearText();
    NewsGroup* group = session.currentGroup;
    if (group == nullptr) return;
    LineConnection& connection = *session.connection;

    std::string reply;
    RestoreNewsConnection(session, false);
    SendNewsCommand(session, "GROUP " + group->name, reply);
    if (WrongReplyShown(reply, 211)) return;
    TakeNumber(reply);
    const int32_t count = TakeNumber(reply);
    const int32_t first = TakeNumber(reply);
    const int32_t serverLast = TakeNumber(reply);

    // Numbers above the server's last article are unread by the mark alone. Dropping them
    // first keeps the run a cross-post left in a group never opened (every number below it)
    // to the server's range when what is left of it goes into blocks.
    group->unread.ExcludeAbove(serverLast);
    // Articles the server no longer has are gone from the unread set, and count as read.
    group->unread.ExcludeBelow(first);
    if (int64_t{first} - 1 > group->highWater) group->highWater = first - 1;
    if (group->highWater > serverLast) group->highWater = serverLast;
    const int32_t adjustedHighWater = group->highWater;
    const int64_t start = group->unread.IsEmpty()
                              ? int64_t{group->highWater} + 1
                              : std::min(group->highWater, group->unread.Lowest());
    if (count <= 0 || start > serverLast) return;

    ProgressStart(kScanningStatus);
    bool lowMemory = false;
    int64_t last = serverLast;
    const bool batch = GetSettings().batch;
    std::vector<ArticleInfo*> chunk;
    chunk.reserve(kChunk);
    std::string line;

    for (int64_t h = start; h <= last; h += kChunk) {
        const int64_t e = std::min(h + kChunk - 1, last);
        const std::string range = std::to_string(h) + "-" + std::to_string(e);
        chunk.clear();

        if (batch) {
            // All five requests in one write; the replies then follow one another.
            std::string requests = kSubjectRequest + range;
            for (const FieldRequest& request : kFieldRequests)
                requests += "\r\n" + (request.command + range);
            connection.WriteLine(requests, true);
            ReadReply(connection, reply);
        } else {
            SendNewsCommand(session, kSubjectRequest + range, reply);
        }

        // The time-out reply means the server is gone or silent: every further chunk would
        // only wait out the same time-out again, so the scan ends as a failed line read does.
        if (WrongReplyShown(reply, 221)) {
            if (reply == kTimeoutReply) return;
        } else {
            for (;;) {
                if (!ReadRawLine(connection, line)) return;
                if (line == ".") break;
                ProgressTick();
                XhdrLine entryLine = ParseXhdrLine(std::move(line));
                const int32_t n = entryLine.number;
                // A line for an article outside the request is junk; taking it would let
                // one bad number raise the high-water mark to anything.
                if (lowMemory || n < h || n > e || group->IsRead(n)) continue;
                auto entry = std::make_unique<ArticleInfo>();
                entry->number = n;
                entry->subject = CutText(entryLine.rest);
                ArticleInfo* raw = entry.get();
                bool full = false;
                try {
                    std::size_t position = session.articles.Insert(std::move(entry));
                    if (session.articles.Count() > session.limits.articles) {
                        session.articles.RemoveAt(position);
                        full = true;
                    }
                } catch (const std::bad_alloc&) {
                    full = true;
                }
                if (full) {
                    // The next scan goes on from this article; an article that was unread
                    // before stays so.
                    lowMemory = true;
                    last = int64_t{n} - 1;
                    if (n > adjustedHighWater) group->unread.Exclude(n);
                    continue;
                }
                chunk.push_back(raw);
                group->unread.Include(n);
            }
        }

        for (const FieldRequest& request : kFieldRequests) {
            if (batch)
                ReadReply(connection, reply);
            else
                SendNewsCommand(session, request.command + range, reply);
            if (WrongReplyShown(reply, 221)) {
                if (reply == kTimeoutReply) return;
                continue;
            }
            std::size_t cursor = 0;
            for (;;) {
                if (!ReadRawLine(connection, line)) return;
                if (line == ".") break;
                XhdrLine fieldLine = ParseXhdrLine(std::move(line));
                // The responses list their numbers in ascending order, as the subjects did.
                // An entry the response passes over keeps the field empty, and the entries
                // after it still get theirs.
                while (cursor < chunk.size() && chunk[cursor]->number < fieldLine.number) ++cursor;
                if (cursor < chunk.size() && fieldLine.number == chunk[cursor]->number)
                    Fill(*chunk[cursor++], request.field, fieldLine.rest);
            }
        }

        if (CancelHook()) last = std::min(e, last);
    }
    ProgressClear();
    // A scan cut short by Cancel or a full list never lowers the mark: what was read above
    // the point where it stopped stays read.
    group->highWater = static_cast<int32_t>(std::max<int64_t>(adjustedHighWater, last));
}

// ---- Entries

void SelectArticle(NewsSession& session, int32_t index) {
    if (InRange(session, index)) {
        session.currentArticle = session.articles.At(static_cast<std::size_t>(index));
        session.currentArticleIndex = index;
    } else {
        session.currentArticle = nullptr;
        session.currentArticleIndex = -1;
    }
    session.articleText.ClearText();
}

bool IsArticleRead(const NewsSession& session, int32_t index) {
    if (!InRange(session, index) || session.currentGroup == nullptr) return false;
    return !session.currentGroup->unread.Contains(
        session.articles.At(static_cast<std::size_t>(index))->number);
}

void MarkArticle(NewsSession& session, int32_t index, bool read) {
    session.modified = true;
    if (!InRange(session, index)) return;
    const ArticleInfo& entry = *session.articles.At(static_cast<std::size_t>(index));
    if (entry.xref.empty()) {
        if (session.currentGroup != nullptr) MarkNumber(*session.currentGroup, entry.number, read);
        return;
    }
    std::string rest = AfterFirstWord(entry.xref);  // the server name goes
    while (!rest.empty()) {
        std::string word = SplitFirstWord(rest);
        if (word.empty()) break;
        std::size_t colon = word.find(':');
        if (colon == std::string::npos) continue;
        const int32_t number = TextToInt(std::string_view(word).substr(colon + 1));
        if (number < 1) continue;  // no article number: nothing to mark
        NewsGroup* group = session.allGroups.Find(std::string_view(word).substr(0, colon));
        if (group == nullptr) continue;
        // The scan knows the current group's range: its entry for this group can name no
        // number above the one the scan listed, or above the mark the scan left.
        const bool current = group == session.currentGroup;
        if (current ? number > std::max(group->highWater, entry.number)
                    : group->highWater != 0 && number > int64_t{group->highWater} + kXrefSpanLimit)
            continue;
        // A number read far down the leading run of a group not scanned since a cross-post
        // left that run would move the rest of it into blocks: the same bogus-number cost.
        const int32_t run = group->unread.LeadingRun();
        if (!current && read && number <= run && run - number > kXrefSpanLimit) continue;
        MarkNumber(*group, number, read);
    }
}

std::string ArticleLine(const NewsSession& session, int32_t index, int32_t format,
                        std::size_t maximumLength, int32_t authorWidth) {
    if (session.currentGroup == nullptr || !InRange(session, index)) return {};
    const ArticleInfo& entry = *session.articles.At(static_cast<std::size_t>(index));
    const char mark = IsArticleRead(session, index) ? '*' : ' ';
    auto author = [&](int64_t width) {
        return entry.from.substr(0, static_cast<std::size_t>(std::max<int64_t>(width, 0)));
    };
    std::string line;
    switch (format) {
        case 1:
            line = IntToText(entry.number) + mark + entry.subject;
            break;
        case 2:
            line = mark + entry.subject;
            if (!entry.lines.empty()) line += " (" + entry.lines + " lines)";
            break;
        case 3:
            line = author(int64_t{authorWidth} + 1) + '\t' + mark + entry.subject;
            break;
        case 4:
            line = author(int64_t{authorWidth} - static_cast<int64_t>(entry.lines.size())) + '\t' +
                   entry.lines + '\t' + mark + entry.subject;
            break;
        default:
            return {};
    }
    return line.substr(0, maximumLength);
}

}  // namespace norvane
