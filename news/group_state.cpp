// Group read state, the sorted group lists, NEWS.INI and the group commands.
#include "news/group_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <utility>

#include "core/text.h"
#include "net/line_connection.h"
#include "news/news_session.h"
#include "news/text_file.h"

namespace norvane {

namespace {

constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
// NEWS.INI lines are the program's own: a group with many unread runs writes a line far
// longer than 255 characters, and reading it in pieces would turn the rest into bogus groups.
constexpr std::size_t kGroupLineLimit = 16 * 1024 * 1024;
constexpr uint32_t kReadErrorMs = 2000;
constexpr uint32_t kSaveErrorMs = 5000;
constexpr uint32_t kTruncatedMs = 100;

int32_t KeyOf(int32_t n) { return n >> 8; }  // rounds down, also below zero
int BitOf(int32_t n) { return n & 255; }
int64_t FirstOfKey(int32_t key) { return static_cast<int64_t>(key) * 256; }

bool MaskEmpty(const std::array<uint64_t, 4>& mask) {
    return (mask[0] | mask[1] | mask[2] | mask[3]) == 0;
}

// Sets bits from..to (0-255, inclusive) of a mask.
void SetBits(std::array<uint64_t, 4>& mask, int from, int to) {
    for (int word = from / 64; word <= to / 64; ++word) {
        int low = std::max(from, word * 64) - word * 64;
        int high = std::min(to, word * 64 + 63) - word * 64;
        uint64_t bits = high == 63 ? ~uint64_t{0} : ((uint64_t{1} << (high + 1)) - 1);
        bits &= ~((uint64_t{1} << low) - 1);
        mask[word] |= bits;
    }
}

// Calls run(a, b) for every run of consecutive numbers in the set, in ascending order.
template <typename Run>
void ForEachRun(const UnreadSet& set, Run run) {
    bool open = false;
    int64_t start = 0, previous = 0;
    auto add = [&](int64_t first, int64_t last) {
        if (open && first != previous + 1) {
            run(start, previous);
            open = false;
        }
        if (!open) {
            start = first;
            open = true;
        }
        previous = last;
    };
    // The leading run goes in its place among the blocks, which hold nothing next to it.
    bool leadingRun = set.LeadingRun() > 0;
    for (const UnreadBlock& block : set.Blocks()) {
        for (int word = 0; word < 4; ++word) {
            uint64_t bits = block.mask[word];
            int position = 0;
            while (position < 64) {
                uint64_t rest = bits >> position;
                if (rest == 0) break;
                int gap = std::countr_zero(rest);
                position += gap;
                int length = std::countr_one(rest >> gap);
                int64_t first = FirstOfKey(block.key) + word * 64 + position;
                if (leadingRun && first > 0) {
                    add(1, set.LeadingRun());
                    leadingRun = false;
                }
                add(first, first + length - 1);
                position += length;
            }
        }
    }
    if (leadingRun) add(1, set.LeadingRun());
    if (open) run(start, previous);
}

// Large blocks are mapped on their own and offered huge pages: first touching a 4 KiB page
// costs more than the work a LIST or NEWS.INI does in it, and a huge page is touched once.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct MappedBlock {
    char* data = nullptr;
    std::size_t size = 0;
};

MappedBlock MapBlock(std::size_t bytes) {
    const bool huge = bytes >= kHugePage;
    const std::size_t size = huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
    const std::size_t mapped = huge ? size + kHugePage : size;
    void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    char* data = static_cast<char*>(at);
    if (huge) {
        // A huge page needs an aligned 2 MiB of its own: the slack on both sides goes back.
        const auto address = reinterpret_cast<std::uintptr_t>(data);
        char* aligned = data + ((kHugePage - address % kHugePage) % kHugePage);
        if (aligned != data) ::munmap(data, static_cast<std::size_t>(aligned - data));
        if (const std::size_t tail = static_cast<std::size_t>(data + mapped - (aligned + size)))
            ::munmap(aligned + size, tail);
        data = aligned;
        ::madvise(data, size, MADV_HUGEPAGE);  // advice only: without it the block still works
    }
    return {data, size};
}

void UnmapBlock(const MappedBlock& block) {
    if (block.data != nullptr) ::munmap(block.data, block.size);
}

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

// ---- UnreadSet

UnreadSet::UnreadSet(const UnreadSet& other)
    : store_(other.store_ ? std::make_unique<Store>(*other.store_) : nullptr) {}

UnreadSet& UnreadSet::operator=(const UnreadSet& other) {
    if (this != &other) *this = UnreadSet(other);
    return *this;
}

const std::vector<UnreadBlock>& UnreadSet::Blocks() const {
    static const std::vector<UnreadBlock> kNoBlocks;
    return store_ ? store_->blocks : kNoBlocks;
}

UnreadSet::Store& UnreadSet::Made() {
    if (!store_) {
        store_ = std::make_unique<Store>();
        store_->blocks.reserve(4);
    }
    return *store_;
}

// The list itself goes with the last block, unless the leading run is left.
void UnreadSet::DropIfEmpty() {
    if (store_ && store_->blocks.empty() && store_->run == 0) store_.reset();
}

std::size_t UnreadSet::Find(int32_t key, bool& found) const {
    const std::vector<UnreadBlock>& blocks = Blocks();
    auto it = std::lower_bound(blocks.begin(), blocks.end(), key,
                               [](const UnreadBlock& block, int32_t k) { return block.key < k; });
    found = it != blocks.end() && it->key == key;
    return static_cast<std::size_t>(it - blocks.begin());
}

void UnreadSet::BlockInclude(int32_t n) {
    const int32_t key = KeyOf(n);
    std::vector<UnreadBlock>& blocks = List();
    bool found;
    std::size_t at = blocks.empty() || blocks.back().key < key ? blocks.size() : Find(key, found);
    if (at == blocks.size() || blocks[at].key != key)
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), UnreadBlock{key, {}});
    blocks[at].mask[BitOf(n) / 64] |= uint64_t{1} << (BitOf(n) % 64);
}

void UnreadSet::BlockExclude(int32_t n) {
    bool found;
    std::size_t at = Find(KeyOf(n), found);
    if (!found) return;
    std::vector<UnreadBlock>& blocks = store_->blocks;
    std::array<uint64_t, 4>& mask = blocks[at].mask;
    mask[BitOf(n) / 64] &= ~(uint64_t{1} << (BitOf(n) % 64));
    if (MaskEmpty(mask)) blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
}

bool UnreadSet::BlockContains(int32_t n) const {
    bool found;
    std::size_t at = Find(KeyOf(n), found);
    if (!found) return false;
    return (store_->blocks[at].mask[BitOf(n) / 64] >> (BitOf(n) % 64)) & 1;
}

void UnreadSet::BlockExcludeBelow(int32_t n) {
    if (!store_) return;
    std::vector<UnreadBlock>& blocks = store_->blocks;
    bool found;
    std::size_t at = Find(KeyOf(n), found);
    blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(at));
    if (found) {
        std::array<uint64_t, 4>& mask = blocks.front().mask;
        int bit = BitOf(n);
        for (int word = 0; word < 4; ++word) {
            int keep = std::clamp(bit - word * 64, 0, 64);  // bits of this word below n
            if (keep == 64)
                mask[word] = 0;
            else if (keep > 0)
                mask[word] &= ~((uint64_t{1} << keep) - 1);
        }
        if (MaskEmpty(mask)) blocks.erase(blocks.begin());
    }
}

void UnreadSet::BlockIncludeRange(int32_t a, int32_t b) {
    if (a > b) return;
    int32_t firstKey = KeyOf(a), lastKey = KeyOf(b);
    auto bitsOf = [&](int32_t key, std::array<uint64_t, 4>& mask) {
        SetBits(mask, key == firstKey ? BitOf(a) : 0, key == lastKey ? BitOf(b) : 255);
    };
    const std::size_t span = static_cast<std::size_t>(int64_t{lastKey} - firstKey + 1);
    std::vector<UnreadBlock>& blocks = List();
    if (blocks.empty() || blocks.back().key <= firstKey) {
        // The common cases (a high-water mark moving up, NEWS.INI read in ascending order):
        // the range goes into the last block and new blocks at the end, with room made
        // once for a long range rather than by doubling.
        int64_t key = firstKey;
        if (!blocks.empty() && blocks.back().key == firstKey) {
            bitsOf(firstKey, blocks.back().mask);
            ++key;
        }
        const std::size_t needed =
            blocks.size() + static_cast<std::size_t>(int64_t{lastKey} + 1 - key);
        if (needed > blocks.capacity())
            blocks.reserve(std::max({needed, 2 * blocks.capacity(), std::size_t{4}}));
        for (; key <= lastKey; ++key) {
            UnreadBlock block{static_cast<int32_t>(key), {}};
            bitsOf(block.key, block.mask);
            blocks.push_back(block);
        }
        return;
    }
    // Otherwise one merge of the old blocks with the range's blocks.
    std::vector<UnreadBlock> merged;
    merged.reserve(blocks.size() + span);
    std::size_t i = 0;
    while (i < blocks.size() && blocks[i].key < firstKey) merged.push_back(blocks[i++]);
    for (int64_t key = firstKey; key <= lastKey; ++key) {
        UnreadBlock block{static_cast<int32_t>(key), {}};
        if (i < blocks.size() && blocks[i].key == key) block = blocks[i++];
        bitsOf(block.key, block.mask);
        merged.push_back(block);
    }
    while (i < blocks.size()) merged.push_back(blocks[i++]);
    blocks = std::move(merged);
}

void UnreadSet::BlockExcludeRange(int64_t a, int64_t b) {
    a = std::max<int64_t>(a, std::numeric_limits<int32_t>::min());
    b = std::min<int64_t>(b, kLargest);
    if (!store_ || a > b) return;
    const int32_t low = static_cast<int32_t>(a), high = static_cast<int32_t>(b);
    const int32_t firstKey = KeyOf(low), lastKey = KeyOf(high);
    std::vector<UnreadBlock>& blocks = store_->blocks;
    bool found;
    const std::size_t from = Find(firstKey, found);
    std::size_t to = from;
    for (; to < blocks.size() && blocks[to].key <= lastKey; ++to) {
        std::array<uint64_t, 4> bits{};
        SetBits(bits, blocks[to].key == firstKey ? BitOf(low) : 0,
                blocks[to].key == lastKey ? BitOf(high) : 255);
        for (int word = 0; word < 4; ++word) blocks[to].mask[word] &= ~bits[word];
    }
    blocks.erase(std::remove_if(blocks.begin() + static_cast<std::ptrdiff_t>(from),
                                blocks.begin() + static_cast<std::ptrdiff_t>(to),
                                [](const UnreadBlock& block) { return MaskEmpty(block.mask); }),
                 blocks.begin() + static_cast<std::ptrdiff_t>(to));
}

void UnreadSet::Absorb() {
    int32_t& run = store_->run;
    std::vector<UnreadBlock>& blocks = store_->blocks;
    while (run < kLargest) {
        const int32_t next = run + 1;
        bool found;
        const std::size_t at = Find(KeyOf(next), found);
        if (!found) return;
        std::array<uint64_t, 4>& mask = blocks[at].mask;
        int bit = BitOf(next);
        while (bit < 256) {
            const int word = bit / 64, offset = bit % 64;
            const int ones = std::countr_one(mask[word] >> offset);
            if (ones == 0) break;
            const int taken = std::min(ones, 64 - offset);
            const uint64_t bits =
                taken == 64 ? ~uint64_t{0} : ((uint64_t{1} << taken) - 1) << offset;
            mask[word] &= ~bits;
            bit += taken;
            if (taken < 64 - offset) break;
        }
        const bool whole = bit == 256;
        run = static_cast<int32_t>(FirstOfKey(KeyOf(next)) + bit - 1);
        if (MaskEmpty(mask)) blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
        if (!whole) return;
    }
}

void UnreadSet::Include(int32_t n) {
    const int32_t run = LeadingRun();
    if (n >= 1 && n <= run) return;
    if (int64_t{n} == int64_t{run} + 1) {
        Made().run = n;
        Absorb();
        return;
    }
    BlockInclude(n);
}

void UnreadSet::Exclude(int32_t n) {
    const int32_t run = LeadingRun();
    if (n >= 1 && n <= run) {
        store_->run = n - 1;
        if (n < run) BlockIncludeRange(n + 1, run);
    } else {
        BlockExclude(n);
    }
    DropIfEmpty();
}

bool UnreadSet::Contains(int32_t n) const {
    return (n >= 1 && n <= LeadingRun()) || BlockContains(n);
}

void UnreadSet::ExcludeBelow(int32_t n) {
    const int32_t run = LeadingRun();
    if (n > 1 && run > 0) {
        store_->run = 0;
        BlockIncludeRange(n, run);
    }
    BlockExcludeBelow(n);
    DropIfEmpty();
}

void UnreadSet::ExcludeAbove(int32_t n) {
    if (!store_) return;
    store_->run = std::clamp(n, 0, store_->run);
    BlockExcludeRange(int64_t{n} + 1, kLargest);
    DropIfEmpty();
}

void UnreadSet::IncludeRange(int32_t a, int32_t b) {
    if (a > b) return;
    const int32_t run = LeadingRun();
    if (b >= 1 && int64_t{a} <= int64_t{run} + 1) {
        // The range reaches the leading run: what it holds from 1 on joins the run.
        if (a < 1) BlockIncludeRange(a, 0);
        if (b > run) {
            BlockExcludeRange(int64_t{run} + 2, b);
            Made().run = b;
            Absorb();
        }
        return;
    }
    BlockIncludeRange(a, b);
}

int32_t UnreadSet::Lowest() const {
    const std::vector<UnreadBlock>& blocks = Blocks();
    int32_t lowest = kLargest;
    if (!blocks.empty()) {
        const UnreadBlock& block = blocks.front();
        for (int word = 0; word < 4; ++word)
            if (block.mask[word] != 0) {
                lowest = static_cast<int32_t>(FirstOfKey(block.key) + word * 64 +
                                              std::countr_zero(block.mask[word]));
                break;
            }
    }
    return LeadingRun() > 0 ? std::min(lowest, 1) : lowest;
}

int32_t UnreadSet::Highest() const {
    const std::vector<UnreadBlock>& blocks = Blocks();
    if (blocks.empty()) return LeadingRun();
    int32_t highest = 0;
    const UnreadBlock& block = blocks.back();
    for (int word = 3; word >= 0; --word)
        if (block.mask[word] != 0) {
            highest = static_cast<int32_t>(FirstOfKey(block.key) + word * 64 + 63 -
                                           std::countl_zero(block.mask[word]));
            break;
        }
    return LeadingRun() > 0 ? std::max(highest, LeadingRun()) : highest;
}

bool UnreadSet::operator==(const UnreadSet& other) const {
    if (LeadingRun() != other.LeadingRun()) return false;
    const std::vector<UnreadBlock>& mine = Blocks();
    const std::vector<UnreadBlock>& theirs = other.Blocks();
    if (mine.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < mine.size(); ++i)
        if (mine[i].key != theirs[i].key || mine[i].mask != theirs[i].mask) return false;
    return true;
}

// ---- GroupName

GroupName::GroupName(GroupName&& other) {
    if (!other.owned_) {
        Assign(other.View());
        return;
    }
    data_ = std::exchange(other.data_, kNone);
    size_ = std::exchange(other.size_, 0);
    owned_ = std::exchange(other.owned_, false);
}

GroupName& GroupName::operator=(const GroupName& other) {
    if (this != &other) Assign(other.View());
    return *this;
}

GroupName& GroupName::operator=(GroupName&& other) {
    if (this == &other) return *this;
    if (!other.owned_) {
        Assign(other.View());
        return *this;
    }
    Free();
    data_ = std::exchange(other.data_, kNone);
    size_ = std::exchange(other.size_, 0);
    owned_ = std::exchange(other.owned_, false);
    return *this;
}

GroupName& GroupName::operator=(std::string_view text) {
    Assign(text);
    return *this;
}

void GroupName::Assign(std::string_view text) {
    // Copied before the old bytes go: the text may be a part of them.
    char* copy = nullptr;
    if (!text.empty()) {
        copy = new char[text.size() + 1];
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    Free();
    if (copy != nullptr) {
        data_ = copy;
        size_ = static_cast<uint32_t>(text.size());
        owned_ = true;
    }
}

void GroupName::Free() noexcept {
    if (owned_) delete[] data_;
    data_ = kNone;
    size_ = 0;
    owned_ = false;
}

std::ostream& operator<<(std::ostream& out, const GroupName& name) {
    return out.write(name.data(), static_cast<std::streamsize>(name.size()));
}

// ---- GroupList

// The blocks an owning list keeps the groups it makes in: each group's record followed by
// its name and a NUL. A block goes back when its last group is released.
class GroupList::Store {
public:
    Store() = default;
    ~Store() {
        for (const Block& block : blocks_) UnmapBlock({block.data, block.size});
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // A default group and room for its name (copied, with a NUL after it).
    NewsGroup* Make(std::string_view name, char*& text) {
        const std::size_t bytes = RecordBytes(name.size());
        if (static_cast<std::size_t>(end_ - next_) < bytes) NewBlock(bytes);
        char* at = next_;
        next_ += bytes;
        ++blocks_[current_].live;
        text = at + sizeof(NewsGroup);
        std::memcpy(text, name.data(), name.size());
        text[name.size()] = '\0';
        return new (at) NewsGroup();
    }

    // False when the group is none of the store's.
    bool Release(NewsGroup* group) {
        const std::size_t index = Find(reinterpret_cast<const char*>(group));
        if (index == kNone) return false;
        group->~NewsGroup();
        Block& block = blocks_[index];
        if (--block.live > 0) return true;
        if (index == current_) {
            next_ = block.data;  // the block that fills next starts over
        } else {
            UnmapBlock({block.data, block.size});
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(index));
            if (index < current_) --current_;
        }
        return true;
    }

private:
    struct Block {
        char* data;
        std::size_t size;
        std::size_t live;  // groups made here and not yet released
    };

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    static std::size_t RecordBytes(std::size_t nameSize) {
        constexpr std::size_t align = alignof(NewsGroup);
        return (sizeof(NewsGroup) + nameSize + 1 + align - 1) / align * align;
    }

    static bool Before(const char* address, const Block& block) {
        return std::less<const char*>()(address, block.data);
    }

    // The block holding the address, found by bisection over the blocks in address order.
    std::size_t Find(const char* address) const {
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), address, Before);
        if (it == blocks_.begin()) return kNone;
        --it;
        if (!std::less<const char*>()(address, it->data + it->size)) return kNone;
        return static_cast<std::size_t>(it - blocks_.begin());
    }

    // A huge page each: smaller blocks first would save little and cost a page fault per
    // 4 KiB of them.
    void NewBlock(std::size_t bytes) {
        blocks_.reserve(blocks_.size() + 1);
        const MappedBlock mapped = MapBlock(std::max(bytes, kHugePage));
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), mapped.data, Before);
        it = blocks_.insert(it, Block{mapped.data, mapped.size, 0});
        current_ = static_cast<std::size_t>(it - blocks_.begin());
        next_ = mapped.data;
        end_ = mapped.data + mapped.size;
    }

    std::vector<Block> blocks_;    // in address order
    std::size_t current_ = kNone;  // the block new groups go to
    char* next_ = nullptr;         // its free part
    char* end_ = nullptr;
};

GroupList::GroupList(Ownership ownership, std::size_t initialCapacity) : ownership_(ownership) {
    groups_.reserve(initialCapacity);
}

GroupList::~GroupList() { Clear(); }

bool GroupList::Search(std::string_view name, std::size_t& position) const {
    auto it = std::lower_bound(
        groups_.begin(), groups_.end(), name,
        [](const NewsGroup* group, std::string_view n) { return group->name.View() < n; });
    position = static_cast<std::size_t>(it - groups_.begin());
    return it != groups_.end() && (*it)->name == name;
}

NewsGroup* GroupList::Find(std::string_view name) const {
    std::size_t position;
    return Search(name, position) ? groups_[position] : nullptr;
}

int32_t GroupList::IndexOf(const NewsGroup* group) const {
    std::size_t position;
    if (group == nullptr || !Search(group->name, position)) return -1;
    return static_cast<int32_t>(position);
}

bool GroupList::Insert(NewsGroup* group) {
    if (group == nullptr) return false;
    // NEWS.INI is written in order, so reading it appends.
    if (groups_.empty() || groups_.back()->name.View() < group->name.View()) {
        groups_.push_back(group);
        return true;
    }
    std::size_t position;
    if (Search(group->name, position)) {
        if (ownership_ == Ownership::Owns && groups_[position] != group) Release(group);
        return false;
    }
    groups_.insert(groups_.begin() + static_cast<std::ptrdiff_t>(position), group);
    return true;
}

void GroupList::RemoveAt(std::size_t position) {
    if (position >= groups_.size()) return;
    NewsGroup* group = groups_[position];
    groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(position));
    if (ownership_ == Ownership::Owns) Release(group);
}

bool GroupList::Remove(const NewsGroup* group) {
    std::size_t position;
    if (group == nullptr || !Search(group->name, position)) return false;
    RemoveAt(position);
    return true;
}

void GroupList::Clear() {
    if (ownership_ == Ownership::Owns)
        for (NewsGroup* group : groups_) Release(group);
    groups_.clear();
}

void GroupList::RemoveWhere(const std::function<bool(const NewsGroup&)>& picked) {
    std::size_t kept = 0;
    for (NewsGroup* group : groups_) {
        if (picked(*group)) {
            if (ownership_ == Ownership::Owns) Release(group);
        } else {
            groups_[kept++] = group;
        }
    }
    groups_.resize(kept);
}

void GroupList::MergeSorted(std::vector<std::unique_ptr<NewsGroup>> groups) {
    if (groups.empty()) return;
    std::vector<NewsGroup*> merged;
    merged.reserve(groups_.size() + groups.size());
    std::size_t i = 0;
    for (std::unique_ptr<NewsGroup>& group : groups) {
        while (i < groups_.size() && groups_[i]->name.View() < group->name.View())
            merged.push_back(groups_[i++]);
        if (i < groups_.size() && groups_[i]->name == group->name) continue;  // released
        merged.push_back(group.release());
    }
    while (i < groups_.size()) merged.push_back(groups_[i++]);
    groups_ = std::move(merged);
}

NewsGroup* GroupList::MakeGroup(std::string_view name) {
    if (ownership_ != Ownership::Owns) return nullptr;
    if (store_ == nullptr) store_ = std::make_unique<Store>();
    char* text = nullptr;
    NewsGroup* group = store_->Make(name, text);
    group->name.data_ = text;
    group->name.size_ = static_cast<uint32_t>(name.size());
    return group;
}

void GroupList::Release(NewsGroup* group) {
    if (group == nullptr) return;
    if (store_ == nullptr || !store_->Release(group)) delete group;
}

void GroupList::MergeMade(std::vector<NewsGroup*> groups) {
    if (groups.empty()) return;
    if (groups_.empty()) {
        groups_ = std::move(groups);
        return;
    }
    std::vector<NewsGroup*> merged;
    try {
        merged.reserve(groups_.size() + groups.size());
    } catch (const std::bad_alloc&) {
        for (NewsGroup* group : groups) Release(group);
        throw;
    }
    std::size_t i = 0;
    for (NewsGroup* group : groups) {
        while (i < groups_.size() && groups_[i]->name.View() < group->name.View())
            merged.push_back(groups_[i++]);
        if (i < groups_.size() && groups_[i]->name == group->name) {
            Release(group);
            continue;
        }
        merged.push_back(group);
    }
    while (i < groups_.size()) merged.push_back(groups_[i++]);
    groups_ = std::move(merged);
}

// ---- NEWS.INI lines

bool CarriesState(const NewsGroup& group) {
    return group.subscribed || group.highWater != 0 || !group.unread.IsEmpty();
}

namespace {

// SplitFirstWord and TakeNumber of the text helpers, over a view of the line and spelled
// out byte by byte: a NEWS.INI of a hundred thousand groups is read without copying each
// line several times or calling a search per blank.
const char* SkipBlanks(const char* at, const char* end) {
    while (at != end && *at == ' ') ++at;
    return at;
}

std::string_view SplitWord(std::string_view& rest) {
    const char* end = rest.data() + rest.size();
    const char* start = SkipBlanks(rest.data(), end);
    const void* blank = std::memchr(start, ' ', static_cast<std::size_t>(end - start));
    const char* stop = blank == nullptr ? end : static_cast<const char*>(blank);
    const char* next = SkipBlanks(stop, end);
    rest = std::string_view(next, static_cast<std::size_t>(end - next));
    return std::string_view(start, static_cast<std::size_t>(stop - start));
}

// An optional "-" first, blanks, digits as far as they go (wrapping, as TakeNumber does),
// blanks; consumed tells whether any of that was there.
int32_t TakeNumberView(std::string_view& rest, bool& consumed) {
    const char* at = rest.data();
    const char* end = at + rest.size();
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    at = SkipBlanks(at, end);
    uint32_t value = 0;
    while (at != end && static_cast<unsigned char>(*at - '0') < 10) {
        value = value * 10 + static_cast<uint32_t>(*at - '0');
        ++at;
    }
    at = SkipBlanks(at, end);
    consumed = at != rest.data();
    rest = std::string_view(at, static_cast<std::size_t>(end - at));
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Room for one number in decimal, sign included.
constexpr std::size_t kNumberRoom = 20;

// A group's line as NEWS.INI holds it, without the line end, written into a sink that
// gives room for some bytes (Room) and is then told where the writing ended (Used).
template <typename Sink>
void WriteGroupLine(const NewsGroup& group, Sink& sink) {
    const std::string_view name = group.name.View();
    char* at = sink.Room(name.size() + 3 + kNumberRoom);
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    std::memcpy(at, group.subscribed ? " Y " : " N ", 3);
    at = std::to_chars(at + 3, at + 3 + kNumberRoom, group.highWater).ptr;
    sink.Used(at);
    ForEachRun(group.unread, [&](int64_t a, int64_t b) {
        char* item = sink.Room(2 + 2 * kNumberRoom);
        *item++ = ' ';
        item = std::to_chars(item, item + kNumberRoom, a).ptr;
        if (b != a) {
            *item++ = '-';
            item = std::to_chars(item, item + kNumberRoom, b).ptr;
        }
        sink.Used(item);
    });
}

// Lines appended to a string.
class StringSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    char* Room(std::size_t bytes) {
        used_ = out_.size();
        out_.resize(used_ + bytes);
        return out_.data() + used_;
    }
    void Used(const char* end) { out_.resize(static_cast<std::size_t>(end - out_.data())); }

private:
    std::string& out_;
    std::size_t used_ = 0;
};

// Lines gathered in one buffer that goes to the file whenever it is full.
class FileSink {
public:
    explicit FileSink(TextFileWriter& file) : file_(file), buffer_(kBufferBytes, '\0') {}
    char* Room(std::size_t bytes) {
        if (buffer_.size() - used_ < bytes) Flush();
        if (buffer_.size() < bytes) buffer_.resize(bytes);
        return buffer_.data() + used_;
    }
    void Used(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    void EndLine() {
        char* at = Room(2);
        at[0] = '\r';
        at[1] = '\n';
        Used(at + 2);
    }
    bool Flush() {
        const bool written = file_.Write(std::string_view(buffer_.data(), used_));
        used_ = 0;
        return written;
    }
    bool Failed() const { return file_.Failed(); }

private:
    static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
    TextFileWriter& file_;
    std::string buffer_;
    std::size_t used_ = 0;
};

}  // namespace

namespace {

// Everything after the name: the mark, the high-water mark and the unread items. False
// when a word stood where a number belongs: the line is not one this program wrote.
bool ParseGroupState(std::string_view rest, bool defaultSubscribed, NewsGroup& group) {
    bool clean = true;
    group.subscribed = defaultSubscribed;
    if (!rest.empty() && (rest[0] == 'Y' || rest[0] == 'N'))
        group.subscribed = SplitWord(rest) == "Y";
    bool consumed;
    group.highWater = TakeNumberView(rest, consumed);
    while (!rest.empty()) {
        int32_t a = TakeNumberView(rest, consumed);
        if (!consumed) {
            // A word that is no number: skipped, so the reading always moves on.
            SplitWord(rest);
            clean = false;
            continue;
        }
        int32_t b = a;
        if (!rest.empty() && rest[0] == '-') {
            rest.remove_prefix(1);
            b = TakeNumberView(rest, consumed);
        }
        // Unread numbers lie between 1 and the high-water mark; a junk range outside them
        // would only cost memory.
        group.unread.IncludeRange(std::max(a, 1), std::min(b, group.highWater));
    }
    return clean;
}

}  // namespace

bool ParseGroupLine(std::string_view line, bool defaultSubscribed, NewsGroup& group) {
    std::string_view rest = line;
    group = NewsGroup{};
    std::string_view name = SplitWord(rest);
    if (name.empty()) return false;
    group.name = name.substr(0, kMaxText);
    ParseGroupState(rest, defaultSubscribed, group);
    return true;
}

void AppendGroupLine(const NewsGroup& group, std::string& out) {
    StringSink sink(out);
    WriteGroupLine(group, sink);
}

std::string FormatGroupLine(const NewsGroup& group) {
    std::string line;
    AppendGroupLine(group, line);
    return line;
}

// ---- NEWS.INI file

void ReadGroupFile(NewsSession& session, const std::string& path) {
    session.keptGroupLines.clear();
    session.groupFileIncomplete = false;
    TextFileReader file(kGroupLineLimit, TextFileReader::LongLines::kCut);
    if (!file.Open(path)) {
        session.modified = false;
        return;
    }
    ProgressStart(kReadingGroupsStatus);
    GroupList& all = session.allGroups;
    bool failed = false;
    bool unparsed = false;
    std::string_view line;
    while (file.ReadLine(line)) {
        ProgressTick();
        if (file.LineWasCut()) {
            // Its read marks cannot all be known; a save would lose the rest of them.
            failed = true;
            break;
        }
        std::string_view rest = line;
        const std::string_view name = SplitWord(rest);
        if (name.empty()) continue;
        NewsGroup* group = nullptr;
        try {
            group = all.MakeGroup(name.substr(0, kMaxText));
            if (!ParseGroupState(rest, true, *group)) {
                // Not a line of ours: kept as it is for the next save rather than read
                // into marks it never meant.
                all.Release(group);
                group = nullptr;
                session.keptGroupLines.append(line);
                session.keptGroupLines.append("\r\n");
                unparsed = true;
                continue;
            }
            // A full list drops only groups without state (the file holds none that
            // matter); read marks always find their place.
            if (all.Count() >= session.limits.groups && !CarriesState(*group)) {
                all.Release(group);
                continue;
            }
            NewsGroup* placed = group;
            group = nullptr;  // the list has it from here on, or has released it
            if (all.Insert(placed) && placed->subscribed) {
                try {
                    session.subscribedGroups.Insert(placed);
                } catch (const std::bad_alloc&) {
                    placed->subscribed = false;  // both lists must agree; the read marks stay
                    throw;
                }
            }
        } catch (const std::bad_alloc&) {
            if (group != nullptr) all.Release(group);
            failed = true;
            break;
        }
    }
    failed = failed || file.Failed();
    // The groups after the point where reading stopped are unknown: rewriting the file
    // from what was read would drop them, so it is left as it is.
    session.groupFileIncomplete = failed;
    if (failed || unparsed) ShowMessageFor(kReadGroupsError, kReadErrorMs);
    ProgressClear();
    file.Close();
    session.modified = false;
}

namespace {

void SyncDirectory(const std::string& directory) {
    int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool SaveGroupFile(NewsSession& session, const std::string& path) {
    if (session.groupFileIncomplete) {
        // modified stays set: the marks of this run are not saved, and the user is told.
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        return false;
    }
    const std::string target = ReplacementTarget(path);
    const std::string temporary = TemporaryFileFor(target);
    TextFileWriter file;
    if (!file.Open(temporary, TextFileWriter::Mode::Create)) {
        // modified stays set, so the save at the end of the program tries again.
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        return false;
    }
    ProgressStart(kSavingStatus);
    {
        FileSink sink(file);
        for (const NewsGroup* group : session.allGroups.Groups()) {
            if (!CarriesState(*group)) continue;
            WriteGroupLine(*group, sink);
            sink.EndLine();
            if (sink.Failed()) break;
            ProgressTick();
        }
        // The lines that were not read are kept, after the groups, as they stood.
        if (!sink.Failed() && !session.keptGroupLines.empty()) {
            sink.Flush();
            file.Write(session.keptGroupLines);
        }
        sink.Flush();
    }
    ProgressClear();
    // Flushed to disk before the rename, and the old file is never deleted first: at every
    // moment one complete NEWS.INI is on the disk.
    if (!file.Close(true) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        DeleteFile(temporary);
        return false;
    }
    SyncDirectory(DirectoryOf(temporary));
    session.modified = false;
    return true;
}

// ---- LIST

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
    SendCommand(connection, "LIST", reply);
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

// ---- Group commands

namespace {

// currentGroup must stay a member of subscribedGroups, and its index must stay its position.
void KeepCurrentGroup(NewsSession& session) {
    if (session.currentGroup == nullptr) return;
    int32_t index = session.subscribedGroups.IndexOf(session.currentGroup);
    if (index >= 0 &&
        session.subscribedGroups.At(static_cast<std::size_t>(index)) == session.currentGroup) {
        session.currentGroupIndex = index;
        return;
    }
    SelectGroup(session, -1);
}

}  // namespace

void SetSubscribed(NewsSession& session, std::string_view name, bool flag) {
    NewsGroup* group = session.allGroups.Find(name);
    if (group == nullptr) return;
    group->subscribed = flag;
    if (flag)
        session.subscribedGroups.Insert(group);
    else
        session.subscribedGroups.Remove(group);
    KeepCurrentGroup(session);
    session.modified = true;
}

void UnsubscribeAll(NewsSession& session) {
    for (NewsGroup* group : session.subscribedGroups.Groups()) group->subscribed = false;
    session.subscribedGroups.Clear();
    session.currentGroup = nullptr;
    session.currentGroupIndex = -1;
    session.modified = true;
}

void DiscardGroups(NewsSession& session, bool all) {
    session.modified = true;
    session.listMerged = false;
    session.allGroups.RemoveWhere([all](const NewsGroup& group) {
        return !group.subscribed && (all || group.highWater == 0);
    });
}

void SelectGroup(NewsSession& session, int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < session.subscribedGroups.Count()) {
        session.currentGroup = session.subscribedGroups.At(static_cast<std::size_t>(index));
        session.currentGroupIndex = index;
    } else {
        session.currentGroup = nullptr;
        session.currentGroupIndex = -1;
    }
    session.articles.Clear();
    session.currentArticle = nullptr;
    session.currentArticleIndex = -1;
    session.articleText.ClearText();
}

void MarkAllRead(NewsSession& session) {
    session.modified = true;
    if (session.currentGroup != nullptr) session.currentGroup->unread.Clear();
}

void UnreadLast(NewsSession& session, int32_t count) {
    session.modified = true;
    NewsGroup* group = session.currentGroup;
    if (group == nullptr) return;
    if (count <= 0) {
        group->unread.Clear();
        group->highWater = 0;
        return;
    }
    int32_t old = group->highWater;
    int64_t lowered = group->unread.IsEmpty() ? int64_t{old} - count
                                              : int64_t{group->unread.Lowest()} - count - 1;
    // Never up: numbers above the old mark are unread already and must stay so.
    group->highWater = static_cast<int32_t>(std::clamp<int64_t>(lowered, 0, std::max(old, 0)));
    if (group->highWater < old) group->unread.IncludeRange(group->highWater + 1, old);
}

void MarkNumber(NewsGroup& group, int32_t number, bool read) {
    if (group.highWater < number) {
        group.unread.IncludeRange(group.highWater + 1, number);
        group.highWater = number;
    }
    if (read)
        group.unread.Exclude(number);
    else
        group.unread.Include(number);
}

}  // namespace norvane
