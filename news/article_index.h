// The article index of the current group: one entry per unread article from XHDR, kept in
// thread order, read marks over Xref, and the lines of the News window's item list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvane {

class NewsSession;

struct ArticleInfo {
    int32_t number = 0;
    std::string subject;  // as XHDR returned it, at most 255 characters
    std::string from;     // DisplayName of the From header
    std::string lines;    // the Lines header, e.g. "23"; empty for nothing or "(none)"
    std::string date;
    std::string xref;  // a server name, then group:number entries
    std::string messageId;   // the Message-ID from the overview, empty without one
    std::string references;  // the References from the overview, blank-separated IDs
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

private:
    void Order() const;

    std::vector<std::unique_ptr<ArticleInfo>> entries_;  // in arrival order
    std::vector<std::string> threadKeys_;  // upper-cased subjects without reply prefixes
    std::vector<bool> replies_;            // whether the subject starts with a reply prefix
    mutable std::vector<ArticleInfo*> order_;
    mutable bool ordered_ = true;
    mutable bool lastInsertTakeable_ = false;  // until the order is next read
};

// The subject as threading compares it: upper case, reply prefixes and surrounding blanks
// taken off. True when the subject itself starts with a reply prefix.
bool SubjectThreadKey(const std::string& subject, std::string& key);

// Scans currentGroup with GROUP and XHDR SUBJECT, FROM, LINES, DATE and XREF for ten
// articles at a time (all five in one write unless the nobatch setting is given).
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

inline constexpr const char* kScanningStatus = "Scanning";

}  // namespace norvane
