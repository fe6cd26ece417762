// The group commands of the News window: subscribing, discarding, selecting, marking.
#include "core/text.h"
#include "news/group_state.h"
#include "news/news_session.h"

namespace norvane {

namespace {

// currentGroup must stay a member of subscribedGroups, and its index must stay its position.
void KeepCurrentGroup(NewsSession& session) {
    if (session.currentGroup == nullptr) return;
    int32_t index = session.subscribedGroups.IndexOf(session.currentGroup);
    // IndexOf searches by name alone, so the pointers are compared as well: another record under
    // the same name is not the current group.
    if (index >= 0 &&
        session.subscribedGroups.At(static_cast<std::size_t>(index)) == session.currentGroup) {
        session.currentGroupIndex = index;
        return;
    }
    // The current group has left the subscribed list, so its articles and the open text go with
    // it.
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
    // An insertion or removal before the current group shifts it: at index 3, it moves to 4 when a
    // name sorting earlier comes in.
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
    // Subscribed groups stay even with all set, because subscribedGroups points at the same
    // records. Without all, a high-water mark other than 0 also keeps a group.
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
    // Reached on both branches, so selecting the same group again empties its article list too.
    session.articles.Clear();
    session.currentArticle = nullptr;
    session.currentArticleIndex = -1;
    session.articleText.ClearText();
}

void MarkAllRead(NewsSession& session) {
    session.modified = true;
    // The high-water mark stays: numbers up to it now count as read, and those above it are still
    // unread.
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
    // With nothing unread, a mark of 100 and a count of 10 give 90, and 91 to 100 become unread.
    // The 64-bit arithmetic keeps a large count from overflowing.
    int64_t lowered = group->unread.IsEmpty() ? int64_t{old} - count
                                              : int64_t{group->unread.Lowest()} - count - 1;
    // Never up: numbers above the old mark are unread already and must stay so.
    group->highWater = static_cast<int32_t>(std::clamp<int64_t>(lowered, 0, std::max(old, 0)));
    if (group->highWater < old) group->unread.IncludeRange(group->highWater + 1, old);
}

void MarkNumber(NewsGroup& group, int32_t number, bool read) {
    // Raising the mark alone would turn the skipped numbers into read ones. With the mark at 100,
    // reading 105 first makes 101 to 105 unread, then takes 105 out.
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
