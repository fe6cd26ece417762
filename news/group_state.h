// Per-group read state: the unread set, the group record, the sorted group lists, the
// NEWS.INI file, the merge of the server's LIST, and the group commands of the News window.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/replace_file.h"

namespace norvane {

class NewsSession;

// One 256-number slice of an unread set: bit (n mod 256) of mask stands for n.
struct UnreadBlock {
    int32_t key = 0;  // n div 256, rounded down
    std::array<uint64_t, 4> mask{};
};

// The article numbers at or below a group's high-water mark that are still unread, as
// sorted blocks found by bisection. Empty blocks are never kept, and an empty set holds no
// list at all: a hundred thousand groups without unread articles cost a pointer each.
// A set that starts at 1 holds its first run 1..n as that one number, not as blocks: a
// cross-post marked read in a group never opened leaves every number below it unread, and
// a bogus number there would otherwise cost a block per 256 numbers up to it.
class UnreadSet {
public:
    UnreadSet() noexcept = default;
    UnreadSet(const UnreadSet& other);
    UnreadSet(UnreadSet&& other) noexcept = default;
    UnreadSet& operator=(const UnreadSet& other);
    UnreadSet& operator=(UnreadSet&& other) noexcept = default;
    ~UnreadSet() = default;

    void Include(int32_t n);
    // Taking a number out of the leading run moves the numbers above it into blocks.
    void Exclude(int32_t n);
    bool Contains(int32_t n) const;
    // Drops every number below n, a block at a time (what is left of the leading run then
    // goes into blocks).
    void ExcludeBelow(int32_t n);
    // Drops every number above n.
    void ExcludeAbove(int32_t n);
    // Every number from a to b; nothing when a > b. Costs one step per block, not per number,
    // and a range that reaches the leading run only one step.
    void IncludeRange(int32_t a, int32_t b);
    // The smallest number, 2^31 - 1 when empty; the largest, 0 when empty.
    int32_t Lowest() const;
    int32_t Highest() const;
    bool IsEmpty() const { return store_ == nullptr; }
    void Clear() { store_.reset(); }

    // The set holds every number from 1 to LeadingRun() (none when 0) besides the numbers
    // of its blocks, which all lie outside 1 to LeadingRun() + 1.
    int32_t LeadingRun() const { return store_ ? store_->run : 0; }
    const std::vector<UnreadBlock>& Blocks() const;
    bool operator==(const UnreadSet& other) const;

private:
    struct Store {
        std::vector<UnreadBlock> blocks;
        int32_t run = 0;
    };

    std::size_t Find(int32_t key, bool& found) const;
    Store& Made();  // made when missing
    std::vector<UnreadBlock>& List() { return Made().blocks; }
    void DropIfEmpty();
    void BlockInclude(int32_t n);
    void BlockExclude(int32_t n);
    bool BlockContains(int32_t n) const;
    void BlockExcludeBelow(int32_t n);
    void BlockIncludeRange(int32_t a, int32_t b);
    void BlockExcludeRange(int64_t a, int64_t b);
    // Takes the numbers of the blocks that continue the leading run into it.
    void Absorb();

    std::unique_ptr<Store> store_;  // none when empty
};

class GroupList;

// A group's name, used like a std::string of bytes. The names of the groups a list makes
// itself (from NEWS.INI and LIST) stay in that list's store beside their groups; any other
// name, and every copy of a name, owns its bytes.
class GroupName {
public:
    GroupName() noexcept {}
    GroupName(const char* text) { Assign(text); }
    GroupName(const std::string& text) { Assign(text); }
    GroupName(std::string_view text) { Assign(text); }
    GroupName(const GroupName& other) { Assign(other.View()); }
    // A stored name is copied: the copy may outlive the store.
    GroupName(GroupName&& other);
    ~GroupName() { Free(); }

    GroupName& operator=(const GroupName& other);
    GroupName& operator=(GroupName&& other);
    GroupName& operator=(const char* text) { return operator=(std::string_view(text)); }
    GroupName& operator=(const std::string& text) { return operator=(std::string_view(text)); }
    GroupName& operator=(std::string_view text);

    std::string_view View() const noexcept { return {data_, size_}; }
    operator std::string_view() const noexcept { return View(); }
    operator std::string() const { return std::string(View()); }

    const char* data() const noexcept { return data_; }
    const char* c_str() const noexcept { return data_; }  // NUL-terminated, as a std::string
    std::size_t size() const noexcept { return size_; }
    std::size_t length() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const char* begin() const noexcept { return data_; }
    const char* end() const noexcept { return data_ + size_; }
    char operator[](std::size_t position) const noexcept { return data_[position]; }
    char front() const noexcept { return data_[0]; }
    char back() const noexcept { return data_[size_ - 1]; }
    std::string substr(std::size_t position = 0, std::size_t count = std::string_view::npos) const {
        return std::string(View().substr(position, count));
    }
    int compare(std::string_view other) const noexcept { return View().compare(other); }
    std::size_t find(std::string_view text, std::size_t from = 0) const noexcept {
        return View().find(text, from);
    }
    std::size_t find(char c, std::size_t from = 0) const noexcept { return View().find(c, from); }
    std::size_t rfind(char c, std::size_t from = std::string_view::npos) const noexcept {
        return View().rfind(c, from);
    }
    bool starts_with(std::string_view prefix) const noexcept { return View().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return View().ends_with(suffix); }

    friend bool operator==(const GroupName& a, const GroupName& b) noexcept {
        return a.View() == b.View();
    }
    friend bool operator==(const GroupName& a, std::string_view b) noexcept {
        return a.View() == b;
    }
    friend bool operator==(const GroupName& a, const std::string& b) noexcept {
        return a.View() == std::string_view(b);
    }
    friend bool operator==(const GroupName& a, const char* b) noexcept {
        return a.View() == std::string_view(b);
    }
    // Byte by byte, as std::string compares.
    friend auto operator<=>(const GroupName& a, const GroupName& b) noexcept {
        return a.View() <=> b.View();
    }
    friend auto operator<=>(const GroupName& a, std::string_view b) noexcept {
        return a.View() <=> b;
    }
    friend auto operator<=>(const GroupName& a, const std::string& b) noexcept {
        return a.View() <=> std::string_view(b);
    }
    friend auto operator<=>(const GroupName& a, const char* b) noexcept {
        return a.View() <=> std::string_view(b);
    }
    friend std::string operator+(std::string a, const GroupName& b) {
        return std::move(a.append(b.View()));
    }
    friend std::string operator+(const GroupName& a, std::string_view b) {
        return std::string(a.View()).append(b);
    }

private:
    friend class GroupList;  // its store places names

    void Assign(std::string_view text);
    void Free() noexcept;

    static constexpr char kNone[1] = "";
    const char* data_ = kNone;
    uint32_t size_ = 0;
    bool owned_ = false;
};

std::ostream& operator<<(std::ostream& out, const GroupName& name);

struct NewsGroup {
    GroupName name;         // as the server spells it, at most 255 characters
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
    // names already present are released.
    void MergeSorted(std::vector<std::unique_ptr<NewsGroup>> groups);

    // A new group (unsubscribed, never read) whose record and name live in the list's own
    // store, so that a NEWS.INI or LIST of a hundred thousand groups costs a few large
    // blocks instead of two allocations per group. Owning lists only (a borrowing list
    // gives nullptr). The group is the list's from here on: hand it to Insert or
    // MergeMade, or give it back with Release. Throws std::bad_alloc.
    NewsGroup* MakeGroup(std::string_view name);
    // Releases a group the list owns but does not hold.
    void Release(NewsGroup* group);
    // MergeSorted for groups MakeGroup gave; names already present are released. When it
    // throws std::bad_alloc, nothing was merged and every group handed in is released.
    void MergeMade(std::vector<NewsGroup*> groups);

    const std::vector<NewsGroup*>& Groups() const { return groups_; }

private:
    class Store;

    Ownership ownership_;
    std::vector<NewsGroup*> groups_;
    std::unique_ptr<Store> store_;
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
bool SaveGroupFile(NewsSession& session, const std::string& path,
                   ReplaceFault fault = ReplaceFault::kNone);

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
