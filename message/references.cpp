// Building and trimming the References of a follow-up.
#include "message/references.h"

#include <vector>

namespace norvane {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

std::size_t JoinedSize(const std::vector<std::string_view>& ids) {
    // One blank goes between neighbours, so n IDs need n - 1; the test keeps an empty list from
    // wrapping below zero.
    std::size_t size = ids.empty() ? 0 : ids.size() - 1;
    for (std::string_view id : ids) size += id.size();
    return size;
}

}  // namespace

std::string FollowUpReferenceList(std::string_view references, std::string_view messageId,
                                  std::size_t limit) {
    // Blanks, folds and the commas some old readers put between IDs all separate them.
    std::vector<std::string_view> ids;
    // The order puts messageId last, where the trimming below never reaches. For a b c d e f it
    // drops b, then c, leaving a d e f; if that is still too long, d and e follow, leaving a f.
    // Those two stay even above limit.
    for (std::string_view rest : {references, messageId}) {
        std::size_t at = 0;
        while (at < rest.size()) {
            while (at < rest.size() && IsSpace(rest[at])) ++at;
            std::size_t end = at;
            while (end < rest.size() && !IsSpace(rest[end])) ++end;
            // Trailing separators leave end equal to at, and no empty ID is stored.
            if (end > at) ids.push_back(rest.substr(at, end - at));
            at = end;
        }
    }
    while (JoinedSize(ids) > limit && ids.size() > 4) ids.erase(ids.begin() + 1);
    while (JoinedSize(ids) > limit && ids.size() > 2) ids.erase(ids.begin() + 1);
    std::string list;
    for (std::string_view id : ids) {
        if (!list.empty()) list += ' ';
        list.append(id);
    }
    return list;
}

}  // namespace norvane
