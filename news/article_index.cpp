// The article index scan with XHDR, the thread order, read marks over Xref and index lines.
#include "news/article_index.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>
#include <unordered_map>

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

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The length of the reply prefix at position in an upper-cased subject, or 0: "RE:",
// "AW:", or either with a count in brackets ("RE[2]:").
std::size_t ReplyPrefix(const std::string& text, std::size_t position) {
    if (text.compare(position, 2, "RE") != 0 && text.compare(position, 2, "AW") != 0) return 0;
    std::size_t i = position + 2;
    if (i < text.size() && text[i] == '[') {
        std::size_t digits = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits || i >= text.size() || text[i] != ']') return 0;
        ++i;
    }
    if (i >= text.size() || text[i] != ':') return 0;
    return i + 1 - position;
}

// The message IDs of a References text, last first.
void ReferenceIds(const std::string& references, std::vector<std::string_view>& ids) {
    ids.clear();
    std::size_t end = references.size();
    while (end > 0) {
        while (end > 0 && (Blank(references[end - 1]) || references[end - 1] == '\r' ||
                           references[end - 1] == '\n'))
            --end;
        std::size_t begin = end;
        while (begin > 0 && !Blank(references[begin - 1]) && references[begin - 1] != '\r' &&
               references[begin - 1] != '\n')
            --begin;
        if (begin < end) ids.emplace_back(references.data() + begin, end - begin);
        end = begin;
    }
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

bool SubjectThreadKey(const std::string& subject, std::string& key) {
    const std::string upper = UpperCase(subject);
    const bool reply = ReplyPrefix(upper, 0) != 0;
    std::size_t begin = 0;
    for (;;) {
        while (begin < upper.size() && Blank(upper[begin])) ++begin;
        const std::size_t prefix = ReplyPrefix(upper, begin);
        if (prefix == 0) break;
        begin += prefix;
    }
    std::size_t end = upper.size();
    while (end > begin && Blank(upper[end - 1])) --end;
    key.assign(upper, begin, end - begin);
    return reply;
}

ArticleList::ArticleList(std::size_t initialCapacity) {
    entries_.reserve(initialCapacity);
    threadKeys_.reserve(initialCapacity);
    replies_.reserve(initialCapacity);
}

ArticleInfo* ArticleList::At(std::size_t position) const {
    if (!ordered_) Order();
    return order_[position];
}

std::size_t ArticleList::Insert(std::unique_ptr<ArticleInfo> entry) {
    std::string key;
    const bool reply = SubjectThreadKey(entry->subject, key);
    // Room in all three first, so that a failed allocation leaves them in step; each grows
    // by half again so that inserting stays amortised constant time.
    if (entries_.size() == entries_.capacity()) {
        const std::size_t room = entries_.size() + entries_.size() / 2 + 256;
        entries_.reserve(room);
        threadKeys_.reserve(room);
        replies_.reserve(room);
    }
    threadKeys_.push_back(std::move(key));
    replies_.push_back(reply);
    entries_.push_back(std::move(entry));
    ordered_ = false;
    lastInsertTakeable_ = true;
    return entries_.size() - 1;
}

void ArticleList::RemoveAt(std::size_t position) {
    if (position >= entries_.size()) return;
    if (lastInsertTakeable_ && position == entries_.size() - 1) {
        entries_.pop_back();
        threadKeys_.pop_back();
        replies_.pop_back();
        lastInsertTakeable_ = false;
        ordered_ = false;
        return;
    }
    lastInsertTakeable_ = false;
    const ArticleInfo* gone = At(position);
    std::size_t i = 0;
    while (entries_[i].get() != gone) ++i;
    const auto at = static_cast<std::ptrdiff_t>(i);
    entries_.erase(entries_.begin() + at);
    threadKeys_.erase(threadKeys_.begin() + at);
    replies_.erase(replies_.begin() + at);
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(position));
}

void ArticleList::Clear() {
    entries_.clear();
    threadKeys_.clear();
    replies_.clear();
    order_.clear();
    ordered_ = true;
    lastInsertTakeable_ = false;
}

int32_t ArticleList::IndexOf(const ArticleInfo* entry) const {
    if (!ordered_) Order();
    for (std::size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == entry) return static_cast<int32_t>(i);
    return -1;
}

// The whole order from the entries in arrival order, in time linear in their number
// (hash maps): first every article under the last article of the list its References name,
// then the articles left without a parent by the subject rule, then depth first.
void ArticleList::Order() const {
    const std::size_t n = entries_.size();
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> parent(n, kNone);

    if (GetSettings().threadByReferences) {
        // A Message-ID given twice names the first article with it.
        std::unordered_map<std::string_view, std::size_t> byId;
        byId.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            if (!entries_[i]->messageId.empty()) byId.emplace(entries_[i]->messageId, i);
        if (!byId.empty()) {
            std::vector<std::string_view> ids;
            for (std::size_t i = 0; i < n; ++i) {
                ReferenceIds(entries_[i]->references, ids);
                for (std::string_view id : ids) {
                    auto found = byId.find(id);
                    if (found != byId.end() && found->second != i) {
                        parent[i] = found->second;
                        break;
                    }
                }
            }
            // References that go round in a loop would hide the whole loop: the earliest
            // article of each loop loses its parent and is placed by its subject.
            std::vector<uint8_t> state(n, 0);  // 0 not seen, 1 on the current path, 2 done
            std::vector<std::size_t> path;
            for (std::size_t i = 0; i < n; ++i) {
                path.clear();
                std::size_t j = i;
                while (j != kNone && state[j] == 0) {
                    state[j] = 1;
                    path.push_back(j);
                    j = parent[j];
                }
                if (j != kNone && state[j] == 1) {
                    std::size_t earliest = j;
                    for (std::size_t k = parent[j]; k != j; k = parent[k])
                        earliest = std::min(earliest, k);
                    parent[earliest] = kNone;
                }
                for (std::size_t k : path) state[k] = 2;
            }
        }
    }

    // Children as linked lists: those by subject in reverse order of arrival (each new
    // reply goes right behind its match), then those by References in order of arrival.
    std::vector<std::size_t> subjectFirst(n, kNone), referenceFirst(n, kNone),
        referenceLast(n, kNone), next(n, kNone);
    std::vector<bool> top(n, false);
    std::unordered_map<std::string_view, std::size_t> firstWithKey;
    firstWithKey.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i] != kNone) {
            const std::size_t p = parent[i];
            if (referenceLast[p] == kNone)
                referenceFirst[p] = i;
            else
                next[referenceLast[p]] = i;
            referenceLast[p] = i;
            continue;
        }
        const std::string& key = threadKeys_[i];
        if (!key.empty()) {
            auto [found, added] = firstWithKey.emplace(key, i);
            if (!added && replies_[i]) {
                next[i] = subjectFirst[found->second];
                subjectFirst[found->second] = i;
                continue;
            }
        }
        top[i] = true;
    }

    order_.clear();
    order_.reserve(n);
    std::vector<std::size_t> stack;
    std::vector<std::size_t> children;
    for (std::size_t root = 0; root < n; ++root) {
        if (!top[root]) continue;
        stack.push_back(root);
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            order_.push_back(entries_[at].get());
            children.clear();
            for (std::size_t c = subjectFirst[at]; c != kNone; c = next[c]) children.push_back(c);
            for (std::size_t c = referenceFirst[at]; c != kNone; c = next[c]) children.push_back(c);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
    ordered_ = true;
    lastInsertTakeable_ = false;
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
