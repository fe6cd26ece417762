// Date header values as points in time, with the obsolete forms real mail carries.
#include "message/message_date.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

// Runs ParseMessageDate over a table of date texts and compares the result with seconds since the
// start of 1970 in UTC. The zone is taken off the clock time: 10:00 at +0100 is 09:00 UTC,
// 1742288400, while 10:00 EST is 15:00 UTC, 1742310000. The form without a zone is read as UTC.
TEST(MessageDateTest, ReadsTheFormsMailCarries) {
    struct Case {
        const char* what;
        std::string text;
        bool known;
        int64_t seconds;
    };
    // The NUL case passes its length, 19, because a plain literal would end at the NUL and lose
    // the date behind it.
    const std::vector<Case> cases = {
        {"RFC 5322", "Tue, 18 Mar 2025 10:00:00 +0100", true, 1742288400},
        {"no weekday", "18 Mar 2025 10:00:00 +0100", true, 1742288400},
        {"a comment after the zone", "Tue, 18 Mar 2025 10:00:00 +0100 (CET)", true, 1742288400},
        {"a comment inside", "Tue, 18 Mar 2025 (x) 10:00:00 +0100", true, 1742288400},
        {"a zone name: EST", "18 Mar 25 10:00 EST", true, 1742310000},
        {"a zone name: PDT", "18 Mar 2025 10:00:00 PDT", true, 1742317200},
        {"GMT with a two-digit year before 2000", "Mon, 1 Jan 90 00:00:00 GMT", true, 631152000},
        {"-0000", "Fri, 31 Dec 1999 23:59:59 -0000", true, 946684799},
        {"no blank after the comma, no seconds", "Tue,18 Mar 2025 10:00 +0000", true, 1742292000},
        {"the start of the count", "1 Jan 1970 00:00:00 +0000", true, 0},
        {"a separator line's asctime form", "Tue Mar 18 10:00:00 2025", true, 1742292000},
        {"no date", "garbage", false, 0},
        {"empty", "", false, 0},
        {"a NUL does not make a date of the front", std::string("garbage\0 1 Jan 2000", 19), false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at -1 shows that the 0 expected for 1 Jan 1970 was really written.
        int64_t seconds = -1;
        EXPECT_EQ(ParseMessageDate(c.text, seconds), c.known);
        if (c.known) {
            EXPECT_EQ(seconds, c.seconds);
        }
    }
}

}  // namespace
}  // namespace norvane
