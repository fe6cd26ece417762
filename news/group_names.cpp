// GroupName and the blocks an owning GroupList makes its groups in, with the members of the
// list that reach the store.
#include <sys/mman.h>

#include <algorithm>
#include <functional>
#include <new>
#include <ostream>
#include <utility>

#include "news/group_parts.h"
#include "news/group_state.h"

namespace norvane {

namespace group_parts {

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

}  // namespace group_parts

using namespace group_parts;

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
}  // namespace norvane
