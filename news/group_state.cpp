// Group read state, the sorted group lists, NEWS.INI and the group commands.
#include "news/group_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <new>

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
                if (open && first != previous + 1) {
                    run(start, previous);
                    open = false;
                }
                if (!open) {
                    start = first;
                    open = true;
                }
                previous = first + length - 1;
                position += length;
            }
        }
    }
    if (open) run(start, previous);
}

// Names gathered from a LIST, kept one after another in one buffer: sorting them then
// touches a few megabytes in order instead of a hundred thousand scattered allocations.
struct NameArena {
    struct Ref {
        uint32_t offset;
        uint32_t length;
    };
    std::string bytes;
    std::vector<Ref> refs;

    void Add(std::string_view name) {
        refs.push_back({static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(name.size())});
        bytes.append(name);
    }
    std::string_view Name(const Ref& ref) const {
        return std::string_view(bytes).substr(ref.offset, ref.length);
    }
    // The 8 bytes of a name from depth on, most significant first and zero-padded, so that
    // comparing these words compares the names byte by byte within that slice.
    uint64_t Word(const Ref& ref, std::size_t depth) const {
        uint64_t word = 0;
        const char* name = bytes.data() + ref.offset;
        for (std::size_t i = depth; i < depth + 8; ++i)
            word = (word << 8) | (i < ref.length ? static_cast<unsigned char>(name[i]) : 0u);
        return word;
    }

    void Sort() {
        keys_.resize(refs.size());
        scratch_.resize(refs.size());
        Sort(refs.data(), refs.data() + refs.size(), keys_.data(), scratch_.data(), 0);
    }

private:
    struct Key {
        uint64_t word;
        Ref ref;
    };

    // Compares from depth on: the bytes before it are the same in the whole range.
    bool Less(const Ref& a, const Ref& b, std::size_t depth) const {
        std::string_view x = Name(a), y = Name(b);
        return x.substr(std::min(depth, x.size())) < y.substr(std::min(depth, y.size()));
    }

    // A radix sort over 8-byte slices: the names of a large LIST share long prefixes
    // (comp.lang., alt.binaries.) over which every comparison of a comparison sort would
    // walk again. keys and scratch hold room for the range.
    void Sort(Ref* first, Ref* last, Key* keys, Key* scratch, std::size_t depth) {
        const std::size_t count = static_cast<std::size_t>(last - first);
        if (count < 16) {
            std::sort(first, last,
                      [this, depth](const Ref& a, const Ref& b) { return Less(a, b, depth); });
            return;
        }
        for (std::size_t i = 0; i < count; ++i) keys[i] = {Word(first[i], depth), first[i]};
        Key* in = keys;
        Key* out = scratch;
        for (int shift = 0; shift < 64; shift += 8) {
            std::array<std::size_t, 257> offsets{};
            for (std::size_t i = 0; i < count; ++i) ++offsets[((in[i].word >> shift) & 255) + 1];
            // A byte that every name has at this place sorts nothing.
            if (std::find(offsets.begin(), offsets.end(), count) != offsets.end()) continue;
            for (int b = 0; b < 256; ++b) offsets[b + 1] += offsets[b];
            for (std::size_t i = 0; i < count; ++i)
                out[offsets[(in[i].word >> shift) & 255]++] = in[i];
            std::swap(in, out);
        }
        for (std::size_t i = 0; i < count; ++i) first[i] = in[i].ref;
        // Names whose slices are equal are told apart by the bytes after them.
        for (std::size_t run = 0; run < count;) {
            std::size_t end = run + 1;
            bool longer = in[run].ref.length > depth + 8;
            while (end < count && in[end].word == in[run].word) {
                longer = longer || in[end].ref.length > depth + 8;
                ++end;
            }
            if (end - run > 1) {
                if (longer)
                    Sort(first + run, first + end, keys + run, scratch + run, depth + 8);
                else
                    std::sort(first + run, first + end, [this, depth](const Ref& a, const Ref& b) {
                        return Less(a, b, depth);  // NUL bytes are no end of a name
                    });
            }
            run = end;
        }
    }

    std::vector<Key> keys_, scratch_;
};

}  // namespace

// ---- UnreadSet

std::size_t UnreadSet::Find(int32_t key, bool& found) const {
    auto it = std::lower_bound(blocks_.begin(), blocks_.end(), key,
                               [](const UnreadBlock& block, int32_t k) { return block.key < k; });
    found = it != blocks_.end() && it->key == key;
    return static_cast<std::size_t>(it - blocks_.begin());
}

void UnreadSet::Include(int32_t n) {
    int32_t key = KeyOf(n);
    bool found;
    std::size_t at =
        blocks_.empty() || blocks_.back().key < key ? blocks_.size() : Find(key, found);
    if (at == blocks_.size() || blocks_[at].key != key) {
        if (blocks_.capacity() == 0) blocks_.reserve(4);
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at), UnreadBlock{key, {}});
    }
    blocks_[at].mask[BitOf(n) / 64] |= uint64_t{1} << (BitOf(n) % 64);
}

void UnreadSet::Exclude(int32_t n) {
    bool found;
    std::size_t at = Find(KeyOf(n), found);
    if (!found) return;
    std::array<uint64_t, 4>& mask = blocks_[at].mask;
    mask[BitOf(n) / 64] &= ~(uint64_t{1} << (BitOf(n) % 64));
    if (MaskEmpty(mask)) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(at));
        if (blocks_.empty())
            std::vector<UnreadBlock>().swap(blocks_);  // the list itself goes with the last block
    }
}

bool UnreadSet::Contains(int32_t n) const {
    bool found;
    std::size_t at = Find(KeyOf(n), found);
    if (!found) return false;
    return (blocks_[at].mask[BitOf(n) / 64] >> (BitOf(n) % 64)) & 1;
}

void UnreadSet::ExcludeBelow(int32_t n) {
    bool found;
    std::size_t at = Find(KeyOf(n), found);
    blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(at));
    if (found) {
        std::array<uint64_t, 4>& mask = blocks_.front().mask;
        int bit = BitOf(n);
        for (int word = 0; word < 4; ++word) {
            int keep = std::clamp(bit - word * 64, 0, 64);  // bits of this word below n
            if (keep == 64)
                mask[word] = 0;
            else if (keep > 0)
                mask[word] &= ~((uint64_t{1} << keep) - 1);
        }
        if (MaskEmpty(mask)) blocks_.erase(blocks_.begin());
    }
    if (blocks_.empty()) std::vector<UnreadBlock>().swap(blocks_);
}

void UnreadSet::IncludeRange(int32_t a, int32_t b) {
    if (a > b) return;
    int32_t firstKey = KeyOf(a), lastKey = KeyOf(b);
    auto bitsOf = [&](int32_t key, std::array<uint64_t, 4>& mask) {
        SetBits(mask, key == firstKey ? BitOf(a) : 0, key == lastKey ? BitOf(b) : 255);
    };
    if (blocks_.empty() || blocks_.back().key < firstKey) {
        // The common case (a high-water mark moving up): blocks go on at the end, with room
        // made once for a long range rather than by doubling.
        const std::size_t needed =
            blocks_.size() + static_cast<std::size_t>(int64_t{lastKey} - firstKey + 1);
        if (needed > blocks_.capacity())
            blocks_.reserve(std::max({needed, 2 * blocks_.capacity(), std::size_t{4}}));
        for (int64_t key = firstKey; key <= lastKey; ++key) {
            UnreadBlock block{static_cast<int32_t>(key), {}};
            bitsOf(block.key, block.mask);
            blocks_.push_back(block);
        }
        return;
    }
    // Otherwise one merge of the old blocks with the range's blocks.
    std::vector<UnreadBlock> merged;
    merged.reserve(blocks_.size() + static_cast<std::size_t>(int64_t{lastKey} - firstKey + 1));
    std::size_t i = 0;
    while (i < blocks_.size() && blocks_[i].key < firstKey) merged.push_back(blocks_[i++]);
    for (int64_t key = firstKey; key <= lastKey; ++key) {
        UnreadBlock block{static_cast<int32_t>(key), {}};
        if (i < blocks_.size() && blocks_[i].key == key) block = blocks_[i++];
        bitsOf(block.key, block.mask);
        merged.push_back(block);
    }
    while (i < blocks_.size()) merged.push_back(blocks_[i++]);
    blocks_ = std::move(merged);
}

int32_t UnreadSet::Lowest() const {
    if (blocks_.empty()) return kLargest;
    const UnreadBlock& block = blocks_.front();
    for (int word = 0; word < 4; ++word)
        if (block.mask[word] != 0)
            return static_cast<int32_t>(FirstOfKey(block.key) + word * 64 +
                                        std::countr_zero(block.mask[word]));
    return kLargest;
}

int32_t UnreadSet::Highest() const {
    if (blocks_.empty()) return 0;
    const UnreadBlock& block = blocks_.back();
    for (int word = 3; word >= 0; --word)
        if (block.mask[word] != 0)
            return static_cast<int32_t>(FirstOfKey(block.key) + word * 64 + 63 -
                                        std::countl_zero(block.mask[word]));
    return 0;
}

void UnreadSet::Clear() { std::vector<UnreadBlock>().swap(blocks_); }

bool UnreadSet::operator==(const UnreadSet& other) const {
    if (blocks_.size() != other.blocks_.size()) return false;
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        if (blocks_[i].key != other.blocks_[i].key || blocks_[i].mask != other.blocks_[i].mask)
            return false;
    return true;
}

// ---- GroupList

GroupList::GroupList(Ownership ownership, std::size_t initialCapacity) : ownership_(ownership) {
    groups_.reserve(initialCapacity);
}

GroupList::~GroupList() { Clear(); }

bool GroupList::Search(std::string_view name, std::size_t& position) const {
    auto it = std::lower_bound(groups_.begin(), groups_.end(), name,
                               [](const NewsGroup* group, std::string_view n) {
                                   return std::string_view(group->name) < n;
                               });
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
    if (groups_.empty() || std::string_view(groups_.back()->name) < group->name) {
        groups_.push_back(group);
        return true;
    }
    std::size_t position;
    if (Search(group->name, position)) {
        if (ownership_ == Ownership::Owns && groups_[position] != group) delete group;
        return false;
    }
    groups_.insert(groups_.begin() + static_cast<std::ptrdiff_t>(position), group);
    return true;
}

void GroupList::RemoveAt(std::size_t position) {
    if (position >= groups_.size()) return;
    NewsGroup* group = groups_[position];
    groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(position));
    if (ownership_ == Ownership::Owns) delete group;
}

bool GroupList::Remove(const NewsGroup* group) {
    std::size_t position;
    if (group == nullptr || !Search(group->name, position)) return false;
    RemoveAt(position);
    return true;
}

void GroupList::Clear() {
    if (ownership_ == Ownership::Owns)
        for (NewsGroup* group : groups_) delete group;
    groups_.clear();
}

void GroupList::RemoveWhere(const std::function<bool(const NewsGroup&)>& picked) {
    std::size_t kept = 0;
    for (NewsGroup* group : groups_) {
        if (picked(*group)) {
            if (ownership_ == Ownership::Owns) delete group;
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
        while (i < groups_.size() && std::string_view(groups_[i]->name) < group->name)
            merged.push_back(groups_[i++]);
        if (i < groups_.size() && groups_[i]->name == group->name) continue;  // released
        merged.push_back(group.release());
    }
    while (i < groups_.size()) merged.push_back(groups_[i++]);
    groups_ = std::move(merged);
}

// ---- NEWS.INI lines

bool CarriesState(const NewsGroup& group) {
    return group.subscribed || group.highWater != 0 || !group.unread.IsEmpty();
}

namespace {

// SplitFirstWord and TakeNumber of the text helpers, over a view of the line: a NEWS.INI
// of a hundred thousand groups is read without copying each line several times.
std::string_view SplitWord(std::string_view& rest) {
    std::size_t start = std::min(rest.find_first_not_of(' '), rest.size());
    std::size_t end = std::min(rest.find(' ', start), rest.size());
    std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(std::min(rest.find_first_not_of(' ', end), rest.size()));
    return word;
}

void SkipSpaces(std::string_view& rest) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
}

// An optional "-" first, spaces, digits as far as they go (wrapping, as TakeNumber does),
// spaces; consumed tells whether any of that was there.
int32_t TakeNumberView(std::string_view& rest, bool& consumed) {
    const std::size_t before = rest.size();
    bool negative = false;
    if (!rest.empty() && rest[0] == '-') {
        negative = true;
        rest.remove_prefix(1);
    }
    SkipSpaces(rest);
    uint32_t value = 0;
    while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
        value = value * 10 + static_cast<uint32_t>(rest[0] - '0');
        rest.remove_prefix(1);
    }
    SkipSpaces(rest);
    consumed = rest.size() != before;
    return static_cast<int32_t>(negative ? 0u - value : value);
}

void AppendNumber(std::string& out, int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

}  // namespace

bool ParseGroupLine(std::string_view line, bool defaultSubscribed, NewsGroup& group) {
    std::string_view rest = line;
    group = NewsGroup{};
    std::string_view name = SplitWord(rest);
    if (name.empty()) return false;
    group.name.assign(name.substr(0, kMaxText));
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
    return true;
}

void AppendGroupLine(const NewsGroup& group, std::string& out) {
    out += group.name;
    out += group.subscribed ? " Y " : " N ";
    AppendNumber(out, group.highWater);
    ForEachRun(group.unread, [&](int64_t a, int64_t b) {
        out += ' ';
        AppendNumber(out, a);
        if (b != a) {
            out += '-';
            AppendNumber(out, b);
        }
    });
}

std::string FormatGroupLine(const NewsGroup& group) {
    std::string line;
    AppendGroupLine(group, line);
    return line;
}

// ---- NEWS.INI file

void ReadGroupFile(NewsSession& session, const std::string& path) {
    TextFileReader file(kGroupLineLimit);
    if (!file.Open(path)) {
        session.modified = false;
        return;
    }
    ProgressStart(kReadingGroupsStatus);
    bool failed = false;
    try {
        std::string line;
        while (file.ReadLine(line)) {
            auto group = std::make_unique<NewsGroup>();
            if (ParseGroupLine(line, true, *group)) {
                NewsGroup* raw = group.get();
                bool subscribed = raw->subscribed;
                // A full list drops only groups without state (the file holds none that
                // matter); read marks always find their place.
                bool room = session.allGroups.Count() < session.limits.groups || CarriesState(*raw);
                if (room && session.allGroups.Insert(std::move(group)) && subscribed)
                    session.subscribedGroups.Insert(raw);
            }
            ProgressTick();
        }
        failed = file.Failed();
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed) ShowMessageFor(kReadGroupsError, kReadErrorMs);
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
    PathParts parts = SplitPath(path);
    const std::string temporary = parts.directory + parts.name + ".$$$";
    TextFileWriter file;
    if (!file.Open(temporary, TextFileWriter::Mode::Create)) {
        // modified stays set, so the save at the end of the program tries again.
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        return false;
    }
    ProgressStart(kSavingStatus);
    std::string line;
    for (const NewsGroup* group : session.allGroups.Groups()) {
        if (!CarriesState(*group)) continue;
        line.clear();
        AppendGroupLine(*group, line);
        if (!file.WriteLine(line)) break;
        ProgressTick();
    }
    ProgressClear();
    // Flushed to disk before the rename, and the old file is never deleted first: at every
    // moment one complete NEWS.INI is on the disk.
    if (!file.Close(true) || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        DeleteFile(temporary);
        return false;
    }
    SyncDirectory(parts.directory);
    session.modified = false;
    return true;
}

// ---- LIST

void MergeGroupList(NewsSession& session) {
    session.modified = true;
    if (session.listMerged) return;
    LineConnection& connection = *session.connection;
    std::string reply;
    SendCommand(connection, "LIST", reply);
    if (ExpectReply(reply, 215)) return;
    ProgressStart(kMergingStatus);

    // New names are gathered and merged in one pass at the end: inserting each one at its
    // sorted place would shift the whole list per group.
    NameArena arena;
    bool memoryLow = false;  // an allocation failed: the names after it are left out
    auto merge = [&] {
        std::vector<std::unique_ptr<NewsGroup>> fresh;
        try {
            arena.Sort();
            fresh.reserve(arena.refs.size());
            const std::vector<NewsGroup*>& known = session.allGroups.Groups();
            std::size_t cursor = 0;
            std::string_view previous;
            for (const NameArena::Ref& ref : arena.refs) {
                std::string_view name = arena.Name(ref);
                if (name == previous) continue;  // names are never empty
                previous = name;
                while (cursor < known.size() && std::string_view(known[cursor]->name) < name)
                    ++cursor;
                if (cursor < known.size() && known[cursor]->name == name) continue;  // untouched
                fresh.push_back(std::make_unique<NewsGroup>());
                fresh.back()->name.assign(name);
            }
            arena = NameArena{};
            session.allGroups.MergeSorted(std::move(fresh));
        } catch (const std::bad_alloc&) {
            memoryLow = true;
            arena = NameArena{};
            if (!fresh.empty()) {
                try {
                    session.allGroups.MergeSorted(std::move(fresh));
                } catch (const std::bad_alloc&) {
                }
            }
        }
        if (memoryLow) ShowMessageFor(kGroupListTruncated, kTruncatedMs);
        if (session.allGroups.Count() <= session.limits.groups) return;
        // Too many groups: the ones at the end of the list go, except those whose state
        // would be lost (subscribed, or read before).
        std::size_t excess = session.allGroups.Count() - session.limits.groups;
        std::vector<const NewsGroup*> doomed;
        const auto& groups = session.allGroups.Groups();
        for (auto it = groups.rbegin(); it != groups.rend() && doomed.size() < excess; ++it)
            if (!CarriesState(**it)) doomed.push_back(*it);
        std::sort(doomed.begin(), doomed.end());
        session.allGroups.RemoveWhere([&](const NewsGroup& group) {
            return std::binary_search(doomed.begin(), doomed.end(), &group);
        });
        ShowMessageFor(kGroupListTruncated, kTruncatedMs);
    };

    std::string line;
    for (;;) {
        if (!ReadRawLine(connection, line)) {
            merge();  // the groups read so far stay; listMerged stays clear
            return;
        }
        if (line == ".") break;
        ProgressTick();
        // The first word: leading spaces skipped, up to the next space.
        std::string_view name(line);
        name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
        name = name.substr(0, name.find(' '));
        if (name.empty() || memoryLow) continue;
        try {
            arena.Add(name);
        } catch (const std::bad_alloc&) {
            memoryLow = true;  // the rest of the list is read and dropped
        }
    }
    merge();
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
