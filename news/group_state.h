// Per-group read state: the unread set, the group record, the sorted group lists, the
// NEWS.INI file, the merge of the server's LIST, and the group commands of the News window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

class NewsSession;

// One 256-number slice of an unread set: bit (n mod 256) of mask stands for n.
struct UnreadBlock {
    int32_t key = 0;  // n div 256, rounded down
    std::array<uint64_t, 4> mask{};
};

// The article numbers at or below a group's high-water mark that are still unread, as
// sorted blocks found by bisection. Empty blocks are never kept.
class UnreadSet {
public:
    void Include(int32_t n);
    void Exclude(int32_t n);
    bool Contains(int32_t n) const;
    // Drops every number below n, a block at a time.
    void ExcludeBelow(int32_t n);
    // Every number from a to b; nothing when a > b. Costs one step per block, not per number.
    void IncludeRange(int32_t a, int32_t b);
    // The smallest number, 2^31 - 1 when empty; the largest, 0 when empty.
    int32_t Lowest() const;
    int32_t Highest() const;
    bool IsEmpty() const { return blocks_.empty(); }
    void Clear();

    const std::vector<UnreadBlock>& Blocks() const { return blocks_; }
    bool operator==(const UnreadSet& other) const;

private:
    std::size_t Find(int32_t key, bool& found) const;

    std::vector<UnreadBlock> blocks_;
};

struct NewsGroup {
    std::string name;       // as the server spells it, at most 255 characters
    int32_t highWater = 0;  // every article numbered above it is unread
    UnreadSet unread;
    bool subscribed = false;

    // Read exactly when n <= highWater and n is not in unread.
    bool IsRead(int32_t n) const { return n <= highWater && !unread.Contains(n); }
};

// Groups in ascending byte-wise order of name, searched by bisection, without duplicates.
// An owning list releases the groups it loses; a borrowing list only forgets them.
class GroupList {
public:
    enum class Ownership { Owns, Borrows };

    explicit GroupList(Ownership ownership, std::size_t initialCapacity = 512);
    ~GroupList();
    GroupList(const GroupList&) = delete;
    GroupList& operator=(const GroupList&) = delete;

    std::size_t Count() const { return groups_.size(); }
    bool Empty() const { return groups_.empty(); }
    NewsGroup* At(std::size_t position) const { return groups_[position]; }

    // True with the position of the name when present; otherwise false with its sorted place.
    bool Search(std::string_view name, std::size_t& position) const;
    NewsGroup* Find(std::string_view name) const;
    // The position of the group (by name), or -1.
    int32_t IndexOf(const NewsGroup* group) const;

    // Inserts at the sorted place. A name already present leaves the list unchanged and
    // gives false; an owning list then releases the refused group.
    bool Insert(NewsGroup* group);
    bool Insert(std::unique_ptr<NewsGroup> group) { return Insert(group.release()); }
    // Removes the group at the position (an owning list releases it).
    void RemoveAt(std::size_t position);
    // Removes the group of that name if present; true when it was there.
    bool Remove(const NewsGroup* group);
    // Empties the list; an owning list releases every group.
    void Clear();
    // Removes every group the predicate picks, in one pass (an owning list releases them).
    void RemoveWhere(const std::function<bool(const NewsGroup&)>& picked);
    // Merges groups that are sorted and free of duplicates among themselves in one pass;
    // names already present are released. Used by the LIST merge.
    void MergeSorted(std::vector<std::unique_ptr<NewsGroup>> groups);

    const std::vector<NewsGroup*>& Groups() const { return groups_; }

private:
    Ownership ownership_;
    std::vector<NewsGroup*> groups_;
};

// A group that is unsubscribed, has high-water mark 0 and no unread numbers carries no
// state: it is not written to NEWS.INI, and it is the only kind a full list may drop.
bool CarriesState(const NewsGroup& group);

// One NEWS.INI line, apart from I/O. Parse gives false for a line without a name.
bool ParseGroupLine(std::string_view line, bool defaultSubscribed, NewsGroup& group);
std::string FormatGroupLine(const NewsGroup& group);
void AppendGroupLine(const NewsGroup& group, std::string& out);

// NEWS.INI: read into both lists; written through NEWS.$$$, flushed to disk and renamed
// over the old file in one step, so a failed save leaves the old file as it was.
void ReadGroupFile(NewsSession& session, const std::string& path);
bool SaveGroupFile(NewsSession& session, const std::string& path);

// LIST: every new name joins allGroups, unsubscribed and never read.
void MergeGroupList(NewsSession& session);

void SetSubscribed(NewsSession& session, std::string_view name, bool flag);
void UnsubscribeAll(NewsSession& session);
void DiscardGroups(NewsSession& session, bool all);
void SelectGroup(NewsSession& session, int32_t index);
void MarkAllRead(NewsSession& session);
// count <= 0 makes every article unread; otherwise the count articles before the first
// unread one, and everything after them, become unread.
void UnreadLast(NewsSession& session, int32_t count);
void MarkNumber(NewsGroup& group, int32_t number, bool read);

// The program's own texts of this module.
inline constexpr const char* kReadingGroupsStatus = "Reading newsgroups";
inline constexpr const char* kSavingStatus = "Saving";
inline constexpr const char* kMergingStatus = "Merging groups";
inline constexpr const char* kReadGroupsError = "Error - Unable to read sess groups";
inline constexpr const char* kSaveGroupsError = "Error - Unable to save news groups.";
inline constexpr const char* kGroupListTruncated = "Memory low - newsgroup list truncated";

}  // namespace norvane
