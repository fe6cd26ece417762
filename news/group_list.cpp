// GroupList: groups in byte-wise name order, without duplicates, owning or borrowing.
#include <algorithm>
#include <new>
#include <utility>

#include "news/group_state.h"

namespace norvane {

// Sets position on a miss too: it is then the place where the name belongs, which Insert uses. The
// bisection relies on groups_ staying sorted by name.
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

// An owning list takes the group over whatever the result: on false for a duplicate name it has
// been released, and the caller must not touch it again.
bool GroupList::Insert(NewsGroup* group) {
    if (group == nullptr) return false;
    // NEWS.INI is written in order, so reading it appends.
    if (groups_.empty() || groups_.back()->name.View() < group->name.View()) {
        groups_.push_back(group);
        return true;
    }
    std::size_t position;
    if (Search(group->name, position)) {
        // The pointer test spares a group that is inserted a second time, since the list still
        // holds it.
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

// Matches by name, so the record removed, and released by an owning list, is the one in the list,
// even if the argument is another record of that name.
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

// Closes the gaps in one pass and keeps the order. kept never runs ahead of the group being read,
// so no unread entry is overwritten: dropping B from A, B, C moves C to slot 1 and cuts the size
// to 2.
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

// The incoming groups must be in name order without duplicates among themselves. On a name held by
// both, the existing record and its marks win: b, d merged with a, b, e gives a, b, d, e.
void GroupList::MergeSorted(std::vector<std::unique_ptr<NewsGroup>> groups) {
    if (groups.empty()) return;
    std::vector<NewsGroup*> merged;
    // With the full room reserved here, no later push_back allocates, so a group let go by
    // release() cannot be lost to an exception.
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

// Like MergeSorted, but for raw pointers this list has to release itself, also when the merge
// fails for lack of memory.
void GroupList::MergeMade(std::vector<NewsGroup*> groups) {
    if (groups.empty()) return;
    if (groups_.empty()) {
        // Taken over unchecked, so the order and uniqueness of the names rest on the caller.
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
}  // namespace norvane
