// The merge of the server's LIST into the group list: groups made as the lines arrive,
// sorted by a radix sort where they come out of order, merged once.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "core/text.h"
#include "net/line_connection.h"
#include "news/group_parts.h"
#include "news/group_state.h"
#include "news/news_session.h"

namespace norvane {

using namespace group_parts;

namespace {

constexpr uint32_t kTruncatedMs = 100;

// Scratch memory for one sort, given back at the end of the scope.
class ScopedBlock {
public:
    explicit ScopedBlock(std::size_t bytes) : block_(MapBlock(bytes)) {}
    ~ScopedBlock() { UnmapBlock(block_); }
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;
    char* Data() const { return block_.data; }

private:
    MappedBlock block_;
};

bool NameLess(const NewsGroup* a, const NewsGroup* b) { return a->name.View() < b->name.View(); }

// The names from depth on; the bytes before depth are the same in the range being sorted.
std::string_view NameFrom(const NewsGroup* group, std::size_t depth) {
    std::string_view name = group->name.View();
    return name.substr(std::min(depth, name.size()));
}

// A radix sort of groups by name, byte by byte from the front (most significant first):
// the names of a large LIST share long prefixes (comp.lang., alt.binaries.) over which every
// comparison of a comparison sort would walk again. Each item carries eight bytes of its
// name, so the sort touches the names only when it moves past those.
class NameSorter {
public:
    static void Sort(NewsGroup** groups, std::size_t count) {
        if (count < 2) return;
        try {
            ScopedBlock scratch(2 * count * sizeof(Item));
            Item* items = reinterpret_cast<Item*>(scratch.Data());
            for (std::size_t i = 0; i < count; ++i) items[i] = {Word(groups[i], 0), groups[i]};
            SortFrom(items, items + count, count, 0, 0, true);
            for (std::size_t i = 0; i < count; ++i) groups[i] = items[i].group;
        } catch (const std::bad_alloc&) {
            std::sort(groups, groups + count, NameLess);  // slower, but needs no memory
        }
    }

private:
    struct Item {
        uint64_t word;  // eight bytes of the name, most significant first
        NewsGroup* group;
    };

    // Below this a bucket is sorted by comparison.
    static constexpr std::size_t kSmallBucket = 32;

    // Zero-padded past the end of the name, so that comparing words compares the bytes;
    // names that then tie are told apart in full.
    static uint64_t Word(const NewsGroup* group, std::size_t from) {
        const std::size_t size = group->name.size();
        uint64_t word = 0;
        if (from + 8 <= size)
            std::memcpy(&word, group->name.data() + from, 8);
        else if (from < size)
            std::memcpy(&word, group->name.data() + from, size - from);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word;
    }

    static void Reload(Item* items, std::size_t count, std::size_t from) {
        for (std::size_t i = 0; i < count; ++i) items[i].word = Word(items[i].group, from);
    }

    // Sorts by comparison; the result ends in src when toSrc, else in dst.
    static void Finish(Item* src, Item* dst, std::size_t count, std::size_t depth,
                       std::size_t wordFrom, bool toSrc) {
        if (count > 1) {
            if (depth > wordFrom) Reload(src, count, wordFrom = depth);
            std::sort(src, src + count, [wordFrom](const Item& a, const Item& b) {
                if (a.word != b.word) return a.word < b.word;
                return NameFrom(a.group, wordFrom) < NameFrom(b.group, wordFrom);
            });
        }
        if (!toSrc) std::memcpy(static_cast<void*>(dst), src, count * sizeof(Item));
    }

    // The items in src share the bytes of their names before depth, and their words hold
    // the bytes from wordFrom on. The sorted result ends in src when toSrc, else in dst.
    static void SortFrom(Item* src, Item* dst, std::size_t count, std::size_t depth,
                         std::size_t wordFrom, bool toSrc) {
        for (;;) {
            if (depth >= wordFrom + 8) Reload(src, count, wordFrom = depth);
            if (count < kSmallBucket) return Finish(src, dst, count, depth, wordFrom, toSrc);
            // Bytes the whole bucket shares are stepped over a word at a time.
            const uint64_t first = src[0].word;
            uint64_t differ = 0;
            for (std::size_t i = 1; i < count; ++i) differ |= src[i].word ^ first;
            if (differ != 0) {
                depth = wordFrom + static_cast<std::size_t>(std::countl_zero(differ)) / 8;
                break;
            }
            // A shared word that ends in a NUL may hold names that end there and names
            // that go on with NUL bytes: those are told apart in full.
            if ((first & 255) == 0) return Finish(src, dst, count, wordFrom, wordFrom, toSrc);
            depth = wordFrom + 8;
        }
        const int shift = static_cast<int>(56 - 8 * (depth - wordFrom));
        auto byteOf = [shift](const Item& item) {
            return static_cast<unsigned>(item.word >> shift) & 255;
        };
        uint32_t ends[256] = {};
        for (std::size_t i = 0; i < count; ++i) ++ends[byteOf(src[i])];
        uint32_t sum = 0;
        for (uint32_t& slot : ends) sum += std::exchange(slot, sum);
        for (std::size_t i = 0; i < count; ++i) dst[ends[byteOf(src[i])]++] = src[i];
        // Bucket b now stands in dst up to ends[b].
        std::size_t start = 0;
        for (unsigned b = 0; b < 256; ++b) {
            const std::size_t end = ends[b], n = end - start;
            if (n == 1 || (n > 1 && b == 0))  // names that end here, or go on with a NUL
                Finish(dst + start, src + start, n, wordFrom, wordFrom, !toSrc);
            else if (n > 1)
                SortFrom(dst + start, src + start, n, depth + 1, wordFrom, !toSrc);
            start = end;
        }
    }
};

}  // namespace

namespace {

// The groups of one LIST, made in the list's store as the lines arrive and merged into it
// once at the end: inserting each at its sorted place would shift the whole list per group.
class ListMerge {
public:
    explicit ListMerge(GroupList& groups) : groups_(groups) {}
    ListMerge(const ListMerge&) = delete;
    ListMerge& operator=(const ListMerge&) = delete;
    ~ListMerge() {
        for (NewsGroup* group : made_) groups_.Release(group);
    }

    void Add(std::string_view name) {
        if (memoryLow_) return;  // the rest of the list is read and dropped
        // Servers send their active file's order: sorted, or sorted with the groups created
        // since at the end. While the names come in order, a name like the one before it
        // is a duplicate (the first stays), and only what follows the sorted part is
        // sorted at the end.
        if (inOrder_ && !made_.empty()) {
            const auto order = name.compare(made_.back()->name.View());
            if (order == 0) return;
            if (order < 0) inOrder_ = false;
        }
        NewsGroup* group = nullptr;
        try {
            group = groups_.MakeGroup(name);
            made_.push_back(group);
        } catch (const std::bad_alloc&) {
            if (group != nullptr) groups_.Release(group);
            memoryLow_ = true;
            return;
        }
        if (inOrder_) sortedUpTo_ = made_.size();
    }

    // Sorted, without duplicates, into the list; true when memory ran out on the way.
    bool Finish() {
        std::vector<NewsGroup*> made = std::move(made_);
        made_.clear();
        if (!inOrder_) SortAndDropDuplicates(made);
        try {
            groups_.MergeMade(std::move(made));  // known names stay as they are
        } catch (const std::bad_alloc&) {
            memoryLow_ = true;  // nothing merged; the groups are released
        }
        return memoryLow_;
    }

private:
    void SortAndDropDuplicates(std::vector<NewsGroup*>& made) {
        // A short sorted run first is not worth a merge of its own.
        const std::size_t head = sortedUpTo_ < made.size() / 2 ? 0 : sortedUpTo_;
        NameSorter::Sort(made.data() + head, made.size() - head);
        std::size_t kept = head;
        for (std::size_t i = head; i < made.size(); ++i) {
            if (kept > head && made[kept - 1]->name == made[i]->name)
                groups_.Release(made[i]);  // the first stays
            else
                made[kept++] = made[i];
        }
        made.resize(kept);
        if (head > 0) MergeTail(made, head);
    }

    // Merges the sorted groups after head into the sorted ones before it, from the back, so
    // that only the tail moves out of the way; a name the head holds already is dropped.
    void MergeTail(std::vector<NewsGroup*>& made, std::size_t head) {
        std::vector<NewsGroup*> tail;
        try {
            tail.assign(made.begin() + static_cast<std::ptrdiff_t>(head), made.end());
        } catch (const std::bad_alloc&) {
            // Without room for the tail: merged in place, more slowly, and duplicates
            // looked for throughout.
            std::inplace_merge(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(head),
                               made.end(), NameLess);
            auto same = [](const NewsGroup* a, const NewsGroup* b) { return a->name == b->name; };
            std::size_t kept = 0;
            for (std::size_t i = 0; i < made.size(); ++i) {
                if (kept > 0 && same(made[kept - 1], made[i]))
                    groups_.Release(made[i]);
                else
                    made[kept++] = made[i];
            }
            made.resize(kept);
            return;
        }
        std::size_t h = head, t = tail.size(), out = made.size();
        while (t > 0) {
            NewsGroup* last = tail[t - 1];
            if (h > 0) {
                const auto order = made[h - 1]->name.View().compare(last->name.View());
                if (order > 0) {
                    made[--out] = made[--h];
                    continue;
                }
                if (order == 0) {
                    groups_.Release(last);
                    --t;
                    continue;
                }
            }
            made[--out] = last;
            --t;
        }
        // Each dropped name left a gap between the head's untouched front and the rest.
        if (out > h) {
            made.erase(made.begin() + static_cast<std::ptrdiff_t>(h),
                       made.begin() + static_cast<std::ptrdiff_t>(out));
        }
    }

    GroupList& groups_;
    std::vector<NewsGroup*> made_;
    bool inOrder_ = true;         // made_ is ascending, without duplicates
    std::size_t sortedUpTo_ = 0;  // made_ before this is in order
    bool memoryLow_ = false;
};

// The first word: leading spaces skipped, up to the next space.
std::string_view FirstWordOf(std::string_view line) {
    std::string_view rest = line;
    return SplitWord(rest);
}

// A list longer than its limit loses groups from its end, except those whose state would
// be lost (subscribed, or read before).
void CutToLimit(NewsSession& session) {
    GroupList& all = session.allGroups;
    if (all.Count() <= session.limits.groups) return;
    std::size_t excess = all.Count() - session.limits.groups;
    std::vector<const NewsGroup*> doomed;
    const auto& groups = all.Groups();
    for (auto it = groups.rbegin(); it != groups.rend() && doomed.size() < excess; ++it)
        if (!CarriesState(**it)) doomed.push_back(*it);
    std::sort(doomed.begin(), doomed.end());
    all.RemoveWhere([&](const NewsGroup& group) {
        return std::binary_search(doomed.begin(), doomed.end(), &group);
    });
    ShowMessageFor(kGroupListTruncated, kTruncatedMs);
}

void FinishMerge(NewsSession& session, ListMerge& merge) {
    if (merge.Finish()) ShowMessageFor(kGroupListTruncated, kTruncatedMs);
    CutToLimit(session);
}

}  // namespace

void MergeGroupList(NewsSession& session) {
    session.modified = true;
    if (session.listMerged) return;
    LineConnection& connection = *session.connection;
    std::string reply;
    RestoreNewsConnection(session);
    SendNewsCommand(session, "LIST", reply);
    if (WrongReplyShown(reply, 215)) return;
    ProgressStart(kMergingStatus);

    ListMerge merge(session.allGroups);
    std::string line;
    for (;;) {
        if (!ReadRawLine(connection, line)) {
            FinishMerge(session, merge);  // the groups read so far stay; listMerged stays clear
            return;
        }
        if (line == ".") break;
        ProgressTick();
        const std::string_view name = FirstWordOf(line);
        if (!name.empty()) merge.Add(name);
    }
    FinishMerge(session, merge);
    session.listMerged = true;
    ProgressClear();
}
}  // namespace norvane
