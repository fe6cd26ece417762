// The References of a follow-up: the parent's ID is added, and only a line past 998 bytes
// loses IDs, whole ones from the middle.
#include "message/references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

// "<n.padding@x>", each the same length, so the cases can count what fits.
std::string Id(int n) { return "<" + std::to_string(100 + n) + "." + std::string(40, 'p') + "@x>"; }

// Joins the IDs with one blank each, so a list of n IDs takes n * (idSize + 1) - 1 bytes. The
// limits in the cases are built on that sum.
std::string Ids(const std::vector<int>& numbers) {
    std::string list;
    for (int n : numbers) list += (list.empty() ? "" : " ") + Id(n);
    return list;
}

TEST(ReferencesTest, FollowUpReferencesKeepTheFirstAndTheLastThree) {
    // All IDs have this size because 100 + n keeps three digits for the numbers used here.
    const std::size_t idSize = Id(0).size();  // 48
    std::vector<int> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(i);
    struct Case {
        const char* what;
        std::string references, messageId;
        std::size_t limit;
        std::string expected;
    };
    // Traced with 48-byte IDs: 21 IDs need 21 * 49 - 1 = 1028 bytes, so a limit of 1027 costs one
    // ID. Six need 293 and the limit is 294, four need exactly 195, and at 144 even three (146)
    // are too long, which leaves the two ends.
    const std::vector<Case> cases = {
        {"no references: the ID alone", "", Id(1), kReferencesLimit, Ids({1})},
        {"the ID follows the references", Ids({0, 1}), Id(2), kReferencesLimit, Ids({0, 1, 2})},
        {"folds, tabs and commas between IDs become one blank",
         Id(0) + "\r\n\t" + Id(1) + ", " + Id(2) + "  ", Id(3), kReferencesLimit,
         Ids({0, 1, 2, 3})},
        {"what fits stays whole", Ids(twenty), Id(20), 21 * (idSize + 1) - 1,
         Ids({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})},
        {"one byte over drops the second ID", Ids(twenty), Id(20), 21 * (idSize + 1) - 2,
         Ids({0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})},
        {"the middle goes until the line fits", Ids(twenty), Id(20), 6 * (idSize + 1),
         Ids({0, 16, 17, 18, 19, 20})},
        {"never the first and the last three", Ids(twenty), Id(20), 4 * (idSize + 1) - 1,
         Ids({0, 18, 19, 20})},
        {"when even four do not fit, the first and the parent", Ids(twenty), Id(20), 3 * idSize,
         Ids({0, 20})},
        {"the default limit: a line of at most 998 bytes", Ids(twenty) + " " + Ids(twenty), Id(20),
         kReferencesLimit, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string list = FollowUpReferenceList(c.references, c.messageId, c.limit);
        // An empty expected text means that only the general checks below apply.
        if (!c.expected.empty()) {
            EXPECT_EQ(list, c.expected);
        }
        EXPECT_LE(list.size(), c.limit);
        // Without references the parent's ID is itself the first one, so there is no Id(0) to look
        // for.
        if (!c.references.empty()) {
            EXPECT_EQ(list.substr(0, idSize), Id(0));
        }
        // The parent's ID has to end the list whatever was dropped.
        EXPECT_EQ(list.substr(list.size() - c.messageId.size()), c.messageId);
    }
}

}  // namespace
}  // namespace norvane
