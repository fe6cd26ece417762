// What the group-state files share among themselves: the run walk of an unread set, the
// mapped blocks under the group store and the LIST sort, and the NEWS.INI line pieces that
// reading, writing and LIST use alike. Only news/'s group-state files include it.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "news/group_state.h"

namespace norvane::group_parts {

inline int64_t FirstOfKey(int32_t key) { return static_cast<int64_t>(key) * 256; }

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

MappedBlock MapBlock(std::size_t bytes);
void UnmapBlock(const MappedBlock& block);

inline const char* SkipBlanks(const char* at, const char* end) {
    while (at != end && *at == ' ') ++at;
    return at;
}

// The first word of rest, blanks around it skipped; rest goes on after them. Inline: it runs
// several times for every NEWS.INI and LIST line, in more than one of the group files.
inline std::string_view SplitWord(std::string_view& rest) {
    const char* end = rest.data() + rest.size();
    const char* start = SkipBlanks(rest.data(), end);
    const void* blank = std::memchr(start, ' ', static_cast<std::size_t>(end - start));
    const char* stop = blank == nullptr ? end : static_cast<const char*>(blank);
    const char* next = SkipBlanks(stop, end);
    rest = std::string_view(next, static_cast<std::size_t>(end - next));
    return std::string_view(start, static_cast<std::size_t>(stop - start));
}

// Everything after the name: the mark, the high-water mark and the unread items. False
// when a word stood where a number belongs: the line is not one this program wrote.
bool ParseGroupState(std::string_view rest, bool defaultSubscribed, NewsGroup& group);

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

}  // namespace norvane::group_parts
