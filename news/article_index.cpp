// The article index scan with XHDR, the thread order, read marks over Xref and index lines.
#include "news/article_index.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <new>
#include <string_view>

#include "core/settings.h"
#include "core/text.h"
#include "message/address.h"
#include "message/mime_decode.h"
#include "net/clock.h"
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

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the reply prefix at position in a subject, or 0: "RE:", "AW:", or either
// with a count in brackets ("RE[2]:"), in any case of letters.
std::size_t ReplyPrefix(std::string_view text, std::size_t position) {
    if (text.size() - position < 2) return 0;
    const char first = Upper(text[position]), second = Upper(text[position + 1]);
    if (!(first == 'R' && second == 'E') && !(first == 'A' && second == 'W')) return 0;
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

// The part of a subject that threading compares, letters in any case: without its reply
// prefixes and surrounding blanks. reply tells whether the subject starts with a prefix.
std::string_view SubjectKeyPart(std::string_view subject, bool& reply) {
    reply = ReplyPrefix(subject, 0) != 0;
    std::size_t begin = 0;
    for (;;) {
        while (begin < subject.size() && Blank(subject[begin])) ++begin;
        const std::size_t prefix = ReplyPrefix(subject, begin);
        if (prefix == 0) break;
        begin += prefix;
    }
    std::size_t end = subject.size();
    while (end > begin && Blank(subject[end - 1])) --end;
    return subject.substr(begin, end - begin);
}

bool SameUpper(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// FNV-1a over the bytes (upper-cased when asked), mixed at the end so that the low bits a
// table slot is taken from vary with every byte.
uint64_t TextHash(std::string_view text, bool upper) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(upper ? Upper(c) : c);
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

constexpr uint32_t kNoEntry = UINT32_MAX;

// Entry numbers by a text of theirs, in open addressing. A node-based hash map would take
// more than the entries' own texts for as long as the order is worked out.
class EntryTable {
public:
    explicit EntryTable(std::size_t count) {
        std::size_t size = 16;
        while (size < count * 2) size *= 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
    }

    // The entry stored with the hash for which same(entry) holds; without one, stores
    // entry when add is set. kNoEntry when there was none.
    template <typename Same>
    uint32_t Find(uint64_t hash, uint32_t entry, bool add, Same same) {
        const auto check = static_cast<uint32_t>(hash >> 32);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.entry == kNoEntry) {
                if (add) slot = Slot{entry, check};
                return kNoEntry;
            }
            if (slot.check == check && same(slot.entry)) return slot.entry;
        }
    }

private:
    struct Slot {
        uint32_t entry = kNoEntry;
        uint32_t check = 0;  // the hash's high half, so that most strangers cost no compare
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// The message IDs of a References text, last first.
void ReferenceIds(std::string_view references, std::vector<std::string_view>& ids) {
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
        // The name as the list shows it: encoded words decoded after the address is gone.
        entry.SetFrom(CutBetweenCharacters(DecodeHeaderWords(DisplayName(rest))));
        return;
    }
    const std::string_view value = rest == "(none)" ? std::string_view() : rest;
    switch (field) {
        case Field::Lines:
            entry.SetLines(value);
            break;
        case Field::Date:
            entry.SetDate(value);
            break;
        default:
            entry.SetXref(value);
            break;
    }
}

bool InRange(const NewsSession& session, int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < session.articles.Count();
}

}  // namespace

// ---- ArticleList

ArticleInfo::ArticleInfo(const ArticleInfo& other) : number(other.number) { *this = other; }

ArticleInfo& ArticleInfo::operator=(const ArticleInfo& other) {
    if (this == &other) return *this;
    number = other.number;
    const uint32_t size = other.end_[kTextFields - 1];
    std::unique_ptr<char[]> text;
    if (size != 0) {
        text = std::make_unique_for_overwrite<char[]>(size);
        std::memcpy(text.get(), other.text_.get(), size);
    }
    text_ = std::move(text);
    std::copy(std::begin(other.end_), std::end(other.end_), std::begin(end_));
    return *this;
}

ArticleInfo::ArticleInfo(ArticleInfo&& other) noexcept { *this = std::move(other); }

ArticleInfo& ArticleInfo::operator=(ArticleInfo&& other) noexcept {
    if (this == &other) return *this;
    number = other.number;
    text_ = std::move(other.text_);
    std::copy(std::begin(other.end_), std::end(other.end_), std::begin(end_));
    std::fill(std::begin(other.end_), std::end(other.end_), 0);
    return *this;
}

void ArticleInfo::SetText(TextField field, std::string_view text) {
    const uint32_t begin = field == 0 ? 0 : end_[field - 1];
    const uint32_t oldSize = end_[field] - begin;
    const uint32_t total = end_[kTextFields - 1];
    // Every text comes from one line of a reply, far below the 4 GB the offsets can tell.
    const std::size_t room = UINT32_MAX - (total - oldSize);
    if (text.size() > room) text = text.substr(0, room);
    const auto size = static_cast<uint32_t>(text.size());
    if (size == oldSize) {
        // The text may be a view into this very block.
        if (size != 0) std::memmove(text_.get() + begin, text.data(), size);
        return;
    }
    const uint32_t newTotal = total - oldSize + size;
    std::unique_ptr<char[]> block;
    if (newTotal != 0) {
        block = std::make_unique_for_overwrite<char[]>(newTotal);
        if (begin != 0) std::memcpy(block.get(), text_.get(), begin);
        if (size != 0) std::memcpy(block.get() + begin, text.data(), size);
        if (total != end_[field])
            std::memcpy(block.get() + begin + size, text_.get() + end_[field], total - end_[field]);
    }
    text_ = std::move(block);
    for (int i = field; i < kTextFields; ++i) end_[i] = end_[i] - oldSize + size;
}

bool SubjectThreadKey(std::string_view subject, std::string& key) {
    bool reply = false;
    key = UpperCase(SubjectKeyPart(subject, reply));
    return reply;
}

ArticleList::ArticleList(std::size_t initialCapacity) { entries_.reserve(initialCapacity); }

ArticleInfo* ArticleList::At(std::size_t position) const {
    if (!ordered_) Order();
    return order_[position];
}

std::size_t ArticleList::Insert(std::unique_ptr<ArticleInfo> entry) {
    // Grows by half again so that inserting stays amortised constant time.
    if (entries_.size() == entries_.capacity())
        entries_.reserve(entries_.size() + entries_.size() / 2 + 256);
    entries_.push_back(std::move(entry));
    ordered_ = false;
    lastInsertTakeable_ = true;
    return entries_.size() - 1;
}

void ArticleList::RemoveAt(std::size_t position) {
    if (position >= entries_.size()) return;
    if (lastInsertTakeable_ && position == entries_.size() - 1) {
        entries_.pop_back();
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
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(position));
    depth_.erase(depth_.begin() + static_cast<std::ptrdiff_t>(position));
}

void ArticleList::Clear() {
    entries_.clear();
    order_.clear();
    depth_.clear();
    ordered_ = true;
    lastInsertTakeable_ = false;
}

int32_t ArticleList::Depth(std::size_t position) const {
    if (!ordered_) Order();
    return position < depth_.size() ? depth_[position] : 0;
}

int32_t ArticleList::IndexOf(const ArticleInfo* entry) const {
    if (!ordered_) Order();
    for (std::size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == entry) return static_cast<int32_t>(i);
    return -1;
}

// The whole order from the entries in arrival order, in time linear in their number
// (hash tables): first every article under the last article of the list its References
// name, then the articles left without a parent by the subject rule, then depth first.
// What it works with is let go as soon as it is done with, the old order first: while it
// works it should take little beside the index itself.
void ArticleList::Order() const {
    const std::size_t n = entries_.size();
    std::vector<ArticleInfo*>().swap(order_);
    std::vector<int32_t>().swap(depth_);
    std::vector<uint32_t> parent(n, kNoEntry);

    if (GetSettings().threadByReferences) {
        bool anyId = false;
        {
            // A Message-ID given twice names the first article with it.
            EntryTable byId(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::string_view id = entries_[i]->messageId();
                if (id.empty()) continue;
                anyId = true;
                byId.Find(TextHash(id, false), static_cast<uint32_t>(i), true,
                          [&](uint32_t e) { return entries_[e]->messageId() == id; });
            }
            std::vector<std::string_view> ids;
            for (std::size_t i = 0; anyId && i < n; ++i) {
                ReferenceIds(entries_[i]->references(), ids);
                for (std::string_view id : ids) {
                    const uint32_t found =
                        byId.Find(TextHash(id, false), kNoEntry, false,
                                  [&](uint32_t e) { return entries_[e]->messageId() == id; });
                    if (found != kNoEntry && found != i) {
                        parent[i] = found;
                        break;
                    }
                }
            }
        }
        if (anyId) {
            // References that go round in a loop would hide the whole loop: the earliest
            // article of each loop loses its parent and is placed by its subject.
            std::vector<uint8_t> state(n, 0);  // 0 not seen, 1 on the current path, 2 done
            std::vector<uint32_t> path;
            for (std::size_t i = 0; i < n; ++i) {
                path.clear();
                uint32_t j = static_cast<uint32_t>(i);
                while (j != kNoEntry && state[j] == 0) {
                    state[j] = 1;
                    path.push_back(j);
                    j = parent[j];
                }
                if (j != kNoEntry && state[j] == 1) {
                    uint32_t earliest = j;
                    for (uint32_t k = parent[j]; k != j; k = parent[k])
                        earliest = std::min(earliest, k);
                    parent[earliest] = kNoEntry;
                }
                for (uint32_t k : path) state[k] = 2;
            }
        }
    }

    // Children as linked lists: those by subject in reverse order of arrival (each new
    // reply goes right behind its match), then those by References in order of arrival.
    std::vector<uint32_t> subjectFirst(n, kNoEntry), referenceFirst(n, kNoEntry), next(n, kNoEntry);
    std::vector<bool> top(n, false);
    {
        // The subject keys are views into the subjects, compared without regard to case:
        // a copy of each would hold a second copy of every subject.
        EntryTable firstWithKey(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (parent[i] != kNoEntry) continue;
            bool reply = false;
            const std::string_view key = SubjectKeyPart(entries_[i]->subject(), reply);
            if (!key.empty()) {
                const uint32_t found = firstWithKey.Find(
                    TextHash(key, true), static_cast<uint32_t>(i), true, [&](uint32_t e) {
                        bool ignored = false;
                        return SameUpper(SubjectKeyPart(entries_[e]->subject(), ignored), key);
                    });
                if (found != kNoEntry && reply) {
                    next[i] = subjectFirst[found];
                    subjectFirst[found] = static_cast<uint32_t>(i);
                    continue;
                }
            }
            top[i] = true;
        }
    }
    // Backwards, so that each list of children by References is in order of arrival.
    for (std::size_t i = n; i-- > 0;) {
        const uint32_t p = parent[i];
        if (p == kNoEntry) continue;
        next[i] = referenceFirst[p];
        referenceFirst[p] = static_cast<uint32_t>(i);
    }
    std::vector<uint32_t>().swap(parent);

    order_.reserve(n);
    depth_.reserve(n);
    std::vector<std::pair<uint32_t, int32_t>> stack;  // entry and its depth
    std::vector<uint32_t> children;
    for (std::size_t root = 0; root < n; ++root) {
        if (!top[root]) continue;
        stack.emplace_back(static_cast<uint32_t>(root), 0);
        while (!stack.empty()) {
            const auto [at, depth] = stack.back();
            stack.pop_back();
            order_.push_back(entries_[at].get());
            depth_.push_back(depth);
            children.clear();
            for (uint32_t c = subjectFirst[at]; c != kNoEntry; c = next[c]) children.push_back(c);
            for (uint32_t c = referenceFirst[at]; c != kNoEntry; c = next[c]) children.push_back(c);
            for (auto c = children.rbegin(); c != children.rend(); ++c)
                stack.emplace_back(*c, depth + 1);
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

// ---- The overview

bool OverviewFormat::HasSubject() const {
    return std::find(fields.begin(), fields.end(), OverviewField::Subject) != fields.end();
}

bool OverviewFormat::HasXref() const {
    return std::find(fields.begin(), fields.end(), OverviewField::Xref) != fields.end();
}

OverviewFormat ParseOverviewFormat(const std::vector<std::string>& lines) {
    OverviewFormat format;
    for (const std::string& line : lines) {
        std::string name = LowerCase(line);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        OverviewField field = OverviewField::Other;
        if (name == "subject:")
            field = OverviewField::Subject;
        else if (name == "from:")
            field = OverviewField::From;
        else if (name == "date:")
            field = OverviewField::Date;
        else if (name == "message-id:")
            field = OverviewField::MessageId;
        else if (name == "references:")
            field = OverviewField::References;
        else if (name == "lines:" || name == ":lines")
            field = OverviewField::Lines;
        else if (name == "xref:full")
            field = OverviewField::Xref;
        format.fields.push_back(field);
    }
    return format;
}

OverviewLine ParseOverviewLine(std::string_view line, const OverviewFormat& format) {
    OverviewLine result;
    std::size_t tab = line.find('\t');
    const std::string_view number = line.substr(0, tab);
    int64_t value = 0;
    for (char c : number) {
        if (c < '0' || c > '9' || value > INT32_MAX) return result;
        value = value * 10 + (c - '0');
    }
    if (number.empty() || value < 1 || value > INT32_MAX) return result;
    result.number = static_cast<int32_t>(value);
    for (OverviewField field : format.fields) {
        if (tab == std::string_view::npos) break;  // the fields left out stay empty
        const std::size_t begin = tab + 1;
        tab = line.find('\t', begin);
        std::string_view text =
            line.substr(begin, tab == std::string_view::npos ? tab : tab - begin);
        switch (field) {
            case OverviewField::Subject:
                result.subject = text;
                break;
            case OverviewField::From:
                result.from = text;
                break;
            case OverviewField::Date:
                result.date = text;
                break;
            case OverviewField::MessageId:
                result.messageId = text;
                break;
            case OverviewField::References:
                result.references = text;
                break;
            case OverviewField::Lines:
                result.lines = text;
                break;
            case OverviewField::Xref:
                // A full field carries its header name; anything else is no Xref.
                if (text.size() >= 5 && LowerCase(text.substr(0, 5)) == "xref:") {
                    text.remove_prefix(5);
                    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
                    result.xref = text;
                }
                break;
            default:
                break;
        }
    }
    return result;
}

// ---- The scan

namespace {

// Articles per overview request, and requests in flight: a range is one reply of a few
// hundred kilobytes, and a few of them queued keep the link busy through the round trips.
constexpr int64_t kOverviewRange = 2000;
constexpr std::size_t kRangesInFlight = 8;
// The longest overview line taken whole; a longer one is cut (its fields after the cut stay
// empty) and the rest dropped.
constexpr std::size_t kOverviewLineLimit = 64 * 1024;
constexpr uint32_t kProgressInterval = 250;  // milliseconds between progress texts

std::string Grouped(int64_t value) {
    std::string digits = std::to_string(value);
    for (int64_t i = static_cast<int64_t>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

// What the scan of one group has decided so far, whichever commands list the articles.
struct Scan {
    NewsSession& session;
    NewsGroup& group;
    int32_t adjustedHighWater;
    int64_t start;
    int64_t last;  // lowered by a full index, Cancel or a refusal
    bool lowMemory = false;
    uint32_t nextProgress = DeadlineAfter(kProgressInterval);
    int64_t total;

    // The article n, listed by a request for h to e, as an entry of the index; nullptr for
    // a number the scan passes over.
    ArticleInfo* Take(int32_t n, int64_t h, int64_t e, const std::string& subject) {
        // A line for an article outside the request is junk; taking it would let one bad
        // number raise the high-water mark to anything.
        if (lowMemory || n < h || n > e || group.IsRead(n)) return nullptr;
        auto entry = std::make_unique<ArticleInfo>();
        entry->number = n;
        entry->SetSubject(CutBetweenCharacters(DecodeHeaderWords(subject)));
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
            // The next scan goes on from this article; an article that was unread before
            // stays so.
            lowMemory = true;
            last = int64_t{n} - 1;
            if (n > adjustedHighWater) group.unread.Exclude(n);
            return nullptr;
        }
        group.unread.Include(n);
        return raw;
    }

    // How far the scan is, a few times a second rather than per line.
    void Progress(int64_t reached) {
        if (!Expired(nextProgress)) return;
        nextProgress = DeadlineAfter(kProgressInterval);
        const int64_t done = std::clamp<int64_t>(reached - start + 1, 0, total);
        StatusHook("Scanning newsgroup: " + Grouped(done) + " of " + Grouped(total));
    }
};

// The field replies of XHDR list ascending numbers; fills the entries of chunk they name.
// False when the read failed.
bool ReadFieldLines(LineConnection& connection, const std::vector<ArticleInfo*>& chunk,
                    Field field) {
    std::string line;
    std::size_t cursor = 0;
    for (;;) {
        if (!ReadRawLine(connection, line)) return false;
        if (line == ".") return true;
        XhdrLine fieldLine = ParseXhdrLine(std::move(line));
        // An entry the response passes over keeps the field empty, and the entries after
        // it still get theirs.
        while (cursor < chunk.size() && chunk[cursor]->number < fieldLine.number) ++cursor;
        if (cursor < chunk.size() && fieldLine.number == chunk[cursor]->number)
            Fill(*chunk[cursor++], field, fieldLine.rest);
    }
}

// Whether this connection scans by the overview, asked once per connection: a server that
// gave its capabilities must list OVER; one not asked gets LIST OVERVIEW.FMT and then XOVER,
// which servers had long before CAPABILITIES. False also when the answer cannot be used.
// The question goes in one write with groupCommand, whose reply is then in reply and
// groupAnswered true: the first scan of a connection waits for one round trip less.
bool UseOverview(NewsSession& session, OverviewFormat& format, const std::string& groupCommand,
                 std::string& reply, bool& groupAnswered) {
    groupAnswered = false;
    if (!GetSettings().batch) return false;
    if (session.overview == NewsSession::Overview::Unknown) {
        session.overview = NewsSession::Overview::None;
        bool listed = false;
        for (std::string line : session.capabilities)
            if (UpperCase(SplitFirstWord(line)) == "OVER") listed = true;
        if (!session.capabilities.empty() && !listed) return false;
        LineConnection& connection = *session.connection;
        connection.WriteLine("LIST OVERVIEW.FMT\r\n" + groupCommand, true);
        groupAnswered = true;
        std::string probe;
        ReadReply(connection, probe);
        if (probe == kTimeoutReply) {
            reply = probe;
            return false;
        }
        std::vector<std::string> lines;
        if (ReplyCode(probe) == 215) {
            std::string line;
            for (;;) {
                if (ReadWholeLine(connection, line, kMaxText) == LineRead::Failed) {
                    reply = kTimeoutReply;
                    return false;
                }
                if (line == ".") break;
                lines.push_back(line);
            }
        }
        ReadReply(connection, reply);
        // Asked again once the login the server wants is made.
        if (ReplyCode(probe) == 480) session.overview = NewsSession::Overview::Unknown;
        if (ReplyCode(probe) != 215 || !ParseOverviewFormat(lines).HasSubject()) return false;
        session.overviewFormat = std::move(lines);
        session.overview = listed ? NewsSession::Overview::Over : NewsSession::Overview::Xover;
    }
    if (session.overview == NewsSession::Overview::None) return false;
    format = ParseOverviewFormat(session.overviewFormat);
    return true;
}

// The overview ranges, sent ahead of their replies. False when the scan ends where it is
// (a failed read: the mark stays).
bool ScanOverview(Scan& scan, const OverviewFormat& format) {
    NewsSession& session = scan.session;
    LineConnection& connection = *session.connection;
    const std::string verb = session.overview == NewsSession::Overview::Over ? "OVER " : "XOVER ";
    struct Pending {
        int64_t h, e;
        bool xref;  // an XHDR XREF follows the overview
    };
    std::deque<Pending> pending;
    bool askXref = !format.HasXref();
    bool stop = false;  // no further requests
    int64_t next = scan.start;
    std::string reply, line;
    std::vector<ArticleInfo*> chunk;

    for (;;) {
        std::string requests;
        while (!stop && pending.size() < kRangesInFlight && next <= scan.last) {
            const int64_t e = std::min(next + kOverviewRange - 1, scan.last);
            const std::string range = std::to_string(next) + "-" + std::to_string(e);
            if (!requests.empty()) requests += "\r\n";
            requests += verb + range;
            if (askXref) requests += std::string("\r\n") + "XHDR XREF " + range;
            pending.push_back({next, e, askXref});
            next = e + 1;
        }
        if (!requests.empty()) connection.WriteLine(requests, true);
        if (pending.empty()) return true;
        const Pending p = pending.front();
        pending.pop_front();
        // A range the scan has given up on is still read, to keep the dialogue in step.
        const bool wanted = !stop;
        chunk.clear();

        ReadReply(connection, reply);
        if (reply == kTimeoutReply) {
            WrongReplyShown(reply, 224);
            return false;
        }
        const int32_t code = ReplyCode(reply);
        if (code == 224) {
            int32_t lines = 0;
            for (;;) {
                const LineRead read = ReadWholeLine(connection, line, kOverviewLineLimit);
                if (read == LineRead::Failed) return false;
                if (line == ".") break;
                if (!wanted) continue;
                OverviewLine entryLine = ParseOverviewLine(line, format);
                ArticleInfo* entry = scan.Take(entryLine.number, p.h, p.e, entryLine.subject);
                if ((++lines & 63) == 0) scan.Progress(entryLine.number);
                if (entry == nullptr) continue;
                Fill(*entry, Field::From, entryLine.from);
                Fill(*entry, Field::Lines, entryLine.lines);
                Fill(*entry, Field::Date, entryLine.date);
                if (!p.xref) Fill(*entry, Field::Xref, entryLine.xref);
                entry->SetMessageId(entryLine.messageId);
                entry->SetReferences(entryLine.references);
                // The numbers ascend within a reply; a line out of order is left out of
                // the XHDR XREF matching.
                if (chunk.empty() || chunk.back()->number < entry->number) chunk.push_back(entry);
            }
        } else if (code != 423 && wanted) {
            // 423: no article in the range. Any other refusal ends the scan with one
            // message; the mark goes up to what was listed.
            WrongReplyShown(reply, 224);
            stop = true;
            scan.last = std::min(scan.last, p.h - 1);
        }

        if (p.xref) {
            ReadReply(connection, reply);
            if (reply == kTimeoutReply) {
                WrongReplyShown(reply, 221);
                return false;
            }
            if (ReplyCode(reply) == 221) {
                if (!ReadFieldLines(connection, wanted ? chunk : std::vector<ArticleInfo*>{},
                                    Field::Xref))
                    return false;
            } else if (askXref) {
                // Shown once; the later ranges go without.
                WrongReplyShown(reply, 221);
                askXref = false;
            }
        }
        if (wanted) scan.Progress(p.e);
        if (!stop && CancelHook()) {
            scan.last = std::min(p.e, scan.last);
            stop = true;
            // Cancel gives up the replies still on their way with the connection.
            if (!pending.empty()) {
                connection.Abandon();
                return true;
            }
        }
    }
}

// Chunks whose XHDR requests are sent before the first of their replies is read: enough to
// keep a link with a round trip of tens of milliseconds busy, few enough that a refusal or
// Cancel leaves little on its way.
constexpr std::size_t kChunksInFlight = 16;

// Reads the entries of one XHDR SUBJECT reply into chunk. False when the read failed.
bool ReadSubjectLines(Scan& scan, LineConnection& connection, int64_t h, int64_t e,
                      std::vector<ArticleInfo*>& chunk) {
    std::string line;
    for (;;) {
        if (!ReadRawLine(connection, line)) return false;
        if (line == ".") return true;
        XhdrLine entryLine = ParseXhdrLine(std::move(line));
        ArticleInfo* entry = scan.Take(entryLine.number, h, e, entryLine.rest);
        if (entry != nullptr) chunk.push_back(entry);
    }
}

// A reply nobody wants any more, read to its end to keep the dialogue in step.
bool SkipReply(LineConnection& connection) {
    std::string reply;
    ReadReply(connection, reply);
    if (reply == kTimeoutReply) return false;
    return ReplyCode(reply) != 221 || ReadFieldLines(connection, {}, Field::From);
}

// XHDR for ten articles at a time, one command after the other (the nobatch setting). False
// when the scan ends where it is.
bool ScanXhdrOneByOne(Scan& scan) {
    NewsSession& session = scan.session;
    std::vector<ArticleInfo*> chunk;
    chunk.reserve(kChunk);
    std::array<bool, kFieldRequests.size()> refused{};
    std::string reply;

    for (int64_t h = scan.start; h <= scan.last; h += kChunk) {
        const int64_t e = std::min(h + kChunk - 1, scan.last);
        const std::string range = std::to_string(h) + "-" + std::to_string(e);
        chunk.clear();
        SendNewsCommand(session, kSubjectRequest + range, reply);
        // The time-out reply means the server is gone or silent: every further chunk would
        // only wait out the same time-out again, so the scan ends as a failed line read does.
        if (WrongReplyShown(reply, 221)) {
            if (reply == kTimeoutReply) return false;
            // A server that refuses XHDR refuses it for every chunk: one message, and the
            // scan ends, the mark up to what was listed. A chunk without articles (423) is
            // no refusal.
            const int32_t code = ReplyCode(reply);
            if (code >= 500 || code == 412) {
                scan.last = h - 1;
                return true;
            }
        } else if (!ReadSubjectLines(scan, *session.connection, h, e, chunk)) {
            return false;
        }
        for (std::size_t i = 0; i < kFieldRequests.size(); ++i) {
            if (refused[i]) continue;
            SendNewsCommand(session, kFieldRequests[i].command + range, reply);
            if (WrongReplyShown(reply, 221)) {
                if (reply == kTimeoutReply) return false;
                // A field refused once is not asked for again.
                if (ReplyCode(reply) >= 500) refused[i] = true;
                continue;
            }
            if (!ReadFieldLines(*session.connection, chunk, kFieldRequests[i].field))
                return false;
        }
        scan.Progress(e);
        if (CancelHook()) scan.last = std::min(e, scan.last);
    }
    return true;
}

// XHDR for ten articles at a time, the requests of several chunks ahead of their replies.
// False when the scan ends where it is.
bool ScanXhdrBatched(Scan& scan) {
    LineConnection& connection = *scan.session.connection;
    using Asked = std::array<bool, kFieldRequests.size()>;
    struct Pending {
        int64_t h, e;
        Asked asked;  // the field requests sent after the subject one
    };
    std::deque<Pending> pending;
    Asked refused{};
    bool stop = false;  // no further requests; the replies on their way are read and dropped
    // The first chunk goes alone: a server that refuses XHDR, or a scan that ends in the first
    // chunk, then leaves nothing on its way and the connection stays in step.
    std::size_t window = 1;
    int64_t next = scan.start;
    std::vector<ArticleInfo*> chunk;
    chunk.reserve(kChunk);
    std::string reply;

    for (;;) {
        std::string requests;
        while (!stop && pending.size() < window && next <= scan.last) {
            const int64_t e = std::min(next + kChunk - 1, scan.last);
            const std::string range = std::to_string(next) + "-" + std::to_string(e);
            Pending p{next, e, {}};
            if (!requests.empty()) requests += "\r\n";
            requests += kSubjectRequest + range;
            for (std::size_t i = 0; i < kFieldRequests.size(); ++i) {
                p.asked[i] = !refused[i];
                if (p.asked[i]) requests += "\r\n" + (kFieldRequests[i].command + range);
            }
            pending.push_back(p);
            next = e + 1;
        }
        if (!requests.empty()) connection.WriteLine(requests, true);
        if (pending.empty()) return true;
        const Pending p = pending.front();
        pending.pop_front();
        chunk.clear();

        if (stop) {
            if (!SkipReply(connection)) return false;
            for (std::size_t i = 0; i < kFieldRequests.size(); ++i)
                if (p.asked[i] && !SkipReply(connection)) return false;
            continue;
        }

        ReadReply(connection, reply);
        // The time-out reply means the server is gone or silent: every further chunk would
        // only wait out the same time-out again, so the scan ends as a failed line read does.
        bool subjects = true;
        if (WrongReplyShown(reply, 221)) {
            if (reply == kTimeoutReply) return false;
            // A server that refuses XHDR refuses it for every chunk: one message, and the
            // scan ends, the mark up to what was listed. A chunk without articles (423) is
            // no refusal.
            const int32_t code = ReplyCode(reply);
            if (code >= 500 || code == 412) {
                subjects = false;
                scan.last = p.h - 1;
            }
        } else if (!ReadSubjectLines(scan, connection, p.h, p.e, chunk)) {
            return false;
        }

        for (std::size_t i = 0; i < kFieldRequests.size(); ++i) {
            if (!p.asked[i]) continue;
            ReadReply(connection, reply);
            if (ReplyCode(reply) == 221) {
                if (!ReadFieldLines(connection, chunk, kFieldRequests[i].field)) return false;
                continue;
            }
            if (reply == kTimeoutReply) {
                if (subjects) WrongReplyShown(reply, 221);
                return false;
            }
            // The chunks already on their way when a field was first refused are refused
            // too; the message was shown once. After a refused subject the rest is dropped
            // without a word.
            if (subjects && !refused[i]) WrongReplyShown(reply, 221);
            // A field refused once is not asked for again.
            if (ReplyCode(reply) >= 500) refused[i] = true;
        }
        if (!subjects) {
            stop = true;
            continue;
        }

        window = kChunksInFlight;
        scan.Progress(p.e);
        if (CancelHook()) {
            scan.last = std::min(p.e, scan.last);
            stop = true;
            // Cancel gives up the replies still on their way with the connection.
            if (!pending.empty()) {
                connection.Abandon();
                return true;
            }
        }
    }
}

}  // namespace

void ScanGroup(NewsSession& session) {
    session.modified = true;
    session.articles.Clear();
    session.currentArticle = nullptr;
    session.currentArticleIndex = -1;
    session.articleText.ClearText();
    NewsGroup* group = session.currentGroup;
    if (group == nullptr) return;

    std::string reply;
    RestoreNewsConnection(session, false);
    OverviewFormat format;
    const std::string groupCommand = "GROUP " + group->name;
    bool groupAnswered = false;
    const bool overview = UseOverview(session, format, groupCommand, reply, groupAnswered);
    // The one send path answers what asks for a login or encryption.
    const int32_t groupCode = ReplyCode(reply);
    if (!groupAnswered || groupCode == 480 || groupCode == 483)
        SendNewsCommand(session, groupCommand, reply);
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
    Scan scan{.session = session,
              .group = *group,
              .adjustedHighWater = adjustedHighWater,
              .start = start,
              .last = serverLast,
              .total = int64_t{serverLast} - start + 1};
    const bool scanned = overview               ? ScanOverview(scan, format)
                         : GetSettings().batch ? ScanXhdrBatched(scan)
                                               : ScanXhdrOneByOne(scan);
    if (!scanned) return;
    ProgressClear();
    // A scan cut short by Cancel or a full list never lowers the mark: what was read above
    // the point where it stopped stays read.
    group->highWater = static_cast<int32_t>(std::max<int64_t>(adjustedHighWater, scan.last));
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
    if (entry.xref().empty()) {
        if (session.currentGroup != nullptr) MarkNumber(*session.currentGroup, entry.number, read);
        return;
    }
    std::string rest = AfterFirstWord(entry.xref());  // the server name goes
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
    // Cut between letters: a UTF-8 letter cut in two makes the whole line invalid UTF-8,
    // and the screen then shows every byte of it, subject included, as Windows-1252.
    auto author = [&](int64_t width) {
        return CutBetweenCharacters(entry.from(),
                                    static_cast<std::size_t>(std::max<int64_t>(width, 0)));
    };
    const std::string_view subject = entry.subject();
    const std::string_view lines = entry.lines();
    std::string line;
    switch (format) {
        case 1:
            line = IntToText(entry.number) + mark;
            line += subject;
            break;
        case 2:
            line = mark;
            line += subject;
            if (!lines.empty()) {
                line += " (";
                line += lines;
                line += " lines)";
            }
            break;
        case 3:
            line = author(int64_t{authorWidth} + 1) + '\t' + mark;
            line += subject;
            break;
        case 4:
            line = author(int64_t{authorWidth} - static_cast<int64_t>(lines.size())) + '\t';
            line += lines;
            line += '\t';
            line += mark;
            line += subject;
            break;
        default:
            return {};
    }
    return CutBetweenCharacters(line, maximumLength);
}

}  // namespace norvane
