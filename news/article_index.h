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
};

// Entries in thread order: a subject starting with "Re:" (any case) goes right behind the
// first entry whose subject, without its own "Re:", contains it or is contained in it.
class ArticleList {
public:
    explicit ArticleList(std::size_t initialCapacity = 256);

    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    ArticleInfo* At(std::size_t position) const { return entries_[position].get(); }

    // Inserts by the thread rule and gives the position the entry took.
    std::size_t Insert(std::unique_ptr<ArticleInfo> entry);
    void RemoveAt(std::size_t position);
    void Clear();
    // The position of the entry, or -1.
    int32_t IndexOf(const ArticleInfo* entry) const;

private:
    std::vector<std::unique_ptr<ArticleInfo>> entries_;
    std::vector<std::string> threadKeys_;  // upper-cased subjects without "RE:", per entry
};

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
