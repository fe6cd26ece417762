// UnreadSet: the unread numbers of a group in 256-number blocks, with a leading run.
#include <algorithm>
#include <limits>
#include <utility>

#include "core/text.h"
#include "news/group_parts.h"
#include "news/group_state.h"

namespace norvane {

using namespace group_parts;

namespace {

constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();

int32_t KeyOf(int32_t n) { return n >> 8; }  // rounds down, also below zero
int BitOf(int32_t n) { return n & 255; }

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

}  // namespace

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
}  // namespace norvane
