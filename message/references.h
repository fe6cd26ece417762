// The References of a follow-up: every ID the thread needs, trimmed from the middle only
// when the header line would pass the line limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvane {

// What fits after "References: " in one line of at most 998 bytes.
inline constexpr std::size_t kReferencesLimit = 998 - 12;

// The article's References followed by its own Message-ID, blank-separated. When that is
// longer than limit, whole IDs go from the middle: the first (the thread's start) and the
// last three (the parent and its nearest ancestors) stay (RFC 5537). Only when those four
// alone do not fit do the ancestors after the first go too; the parent always stays.
std::string FollowUpReferenceList(std::string_view references, std::string_view messageId,
                                  std::size_t limit = kReferencesLimit);

}  // namespace norvane
