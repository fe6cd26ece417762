// The article index of the current group: one entry per unread article from XHDR, kept in
// thread order, read marks over Xref, and the lines of the News window's item list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

class NewsSession;

// One article of the index. A group can list a hundred thousand of them, so the texts of
// an entry stand back to back in one heap block (none for an entry without text) rather
// than as seven strings of their own: the index then takes little more than the header
// bytes it holds. Each text is read as a view, valid until that entry next changes.
class ArticleInfo {
public:
    int32_t number = 0;

    ArticleInfo() = default;
    ArticleInfo(const ArticleInfo& other);
    ArticleInfo& operator=(const ArticleInfo& other);
    ArticleInfo(ArticleInfo&& other) noexcept;
    ArticleInfo& operator=(ArticleInfo&& other) noexcept;
    ~ArticleInfo() = default;

    // As XHDR returned it, at most 255 characters.
    std::string_view subject() const { return Text(kSubject); }
    // The DisplayName of the From header.
    std::string_view from() const { return Text(kFrom); }
    // The Lines header, e.g. "23"; empty for nothing or "(none)".
    std::string_view lines() const { return Text(kLines); }
    std::string_view date() const { return Text(kDate); }
    // A server name, then group:number entries.
    std::string_view xref() const { return Text(kXref); }
    // The Message-ID from the overview, empty without one.
    std::string_view messageId() const { return Text(kMessageId); }
    // The References from the overview, blank-separated IDs.
    std::string_view references() const { return Text(kReferences); }

    void SetSubject(std::string_view text) { SetText(kSubject, text); }
    void SetFrom(std::string_view text) { SetText(kFrom, text); }
    void SetLines(std::string_view text) { SetText(kLines, text); }
    void SetDate(std::string_view text) { SetText(kDate, text); }
    void SetXref(std::string_view text) { SetText(kXref, text); }
    void SetMessageId(std::string_view text) { SetText(kMessageId, text); }
    void SetReferences(std::string_view text) { SetText(kReferences, text); }

private:
    enum TextField : uint8_t {
        kSubject,
        kFrom,
        kLines,
        kDate,
        kXref,
        kMessageId,
        kReferences,
        kTextFields
    };

    std::string_view Text(TextField field) const {
        const uint32_t begin = field == 0 ? 0 : end_[field - 1];
        return {text_.get() + begin, end_[field] - begin};
    }
    void SetText(TextField field, std::string_view text);

    // Where each text ends in text_; the next one starts there.
    uint32_t end_[kTextFields] = {};
    std::unique_ptr<char[]> text_;
};

// Entries in thread order. An article whose References name an article of the list goes
// under the last one it names (with thread-by=references); every other article is placed by
// its subject: a subject starting with a reply prefix ("Re:", "RE:", "AW:", "Re[2]:", also
// repeated) goes right behind the first such entry whose subject, without its prefixes and
// surrounding blanks, is the same. The order is worked out when the list is next read, so
// a parent arriving after its reply still takes it in.
class ArticleList {
public:
    explicit ArticleList(std::size_t initialCapacity = 256);

    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    ArticleInfo* At(std::size_t position) const;

    // Keeps the entry and gives its number in arrival order; a RemoveAt of that number
    // before anything else changes the list takes the entry back.
    std::size_t Insert(std::unique_ptr<ArticleInfo> entry);
    void RemoveAt(std::size_t position);
    void Clear();
    // The position of the entry, or -1.
    int32_t IndexOf(const ArticleInfo* entry) const;
    // How far below the first article of its thread the entry at position stands in the
    // order (0 for a thread's first article).
    int32_t Depth(std::size_t position) const;

private:
    void Order() const;

    std::vector<std::unique_ptr<ArticleInfo>> entries_;  // in arrival order
    mutable std::vector<ArticleInfo*> order_;
    mutable std::vector<int32_t> depth_;  // beside order_
    mutable bool ordered_ = true;
    mutable bool lastInsertTakeable_ = false;  // until the order is next read
};

// The subject as threading compares it: upper case, reply prefixes and surrounding blanks
// taken off. True when the subject itself starts with a reply prefix.
bool SubjectThreadKey(std::string_view subject, std::string& key);

// Scans currentGroup after GROUP. With an overview (OVER when the capabilities list it;
// on a server not asked for them, XOVER when LIST OVERVIEW.FMT answers, once per
// connection), ranges of a few thousand articles with several requests in flight.
// Otherwise, and always under the nobatch setting, XHDR SUBJECT, FROM, LINES, DATE and
// XREF for ten articles at a time (all five in one write unless nobatch is given).
void ScanGroup(NewsSession& session);
void SelectArticle(NewsSession& session, int32_t index);
bool IsArticleRead(const NewsSession& session, int32_t index);
// Marks the entry in every group of its Xref that allGroups knows (the current group
// without an Xref).
void MarkArticle(NewsSession& session, int32_t index, bool read);
// format 1 to 4 as the title-format setting; any other gives the empty text.
std::string ArticleLine(const NewsSession& session, int32_t index, int32_t format,
                        std::size_t maximumLength, int32_t authorWidth);

// One XHDR response line, apart from I/O: the article number from its front and the rest.
struct XhdrLine {
    int32_t number = 0;
    std::string rest;
};
XhdrLine ParseXhdrLine(std::string line);

// The fields of an overview line as the server's LIST OVERVIEW.FMT orders them.
enum class OverviewField { Other, Subject, From, Date, MessageId, References, Lines, Xref };
struct OverviewFormat {
    std::vector<OverviewField> fields;
    // The index needs the subject; without a full Xref the read marks ask XHDR XREF.
    bool HasSubject() const;
    bool HasXref() const;
};
// One LIST OVERVIEW.FMT line each; "Xref" counts only as "Xref:full", since the bare form
// would leave the field's name out and a value could not be told from a missing field.
OverviewFormat ParseOverviewFormat(const std::vector<std::string>& lines);

// One OVER/XOVER response line, apart from I/O; number 0 for a line naming no article.
struct OverviewLine {
    int32_t number = 0;
    std::string subject, from, date, messageId, references, lines, xref;
};
OverviewLine ParseOverviewLine(std::string_view line, const OverviewFormat& format);

inline constexpr const char* kScanningStatus = "Scanning";

}  // namespace norvane
