// The texts of an index entry, which share one block: each change keeps the others whole,
// copies are deep, and a moved-from entry is empty.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "news/article_index.h"

namespace norvane {
namespace {

// Compares an ArticleInfo with a plain model, an array of separate strings, after each operation.
// Set and View turn a value of this enum into the matching setter or getter, so a test case can
// name a text as data, and Read takes a snapshot of all of them. Because the texts share storage,
// a change to one is judged by comparing the whole snapshot. The enum's order is also the index
// into the model.
enum Text { Subject, From, Lines, Date, Xref, MessageId, References };
// Must equal the number of names in the enum: Read casts each index below it to a Text. A new text
// needs this count and both switches changed together.
constexpr std::size_t kTexts = 7;
using Texts = std::array<std::string, kTexts>;

void Set(ArticleInfo& entry, Text text, std::string_view value) {
    switch (text) {
        case Subject:
            entry.SetSubject(value);
            break;
        case From:
            entry.SetFrom(value);
            break;
        case Lines:
            entry.SetLines(value);
            break;
        case Date:
            entry.SetDate(value);
            break;
        case Xref:
            entry.SetXref(value);
            break;
        case MessageId:
            entry.SetMessageId(value);
            break;
        case References:
            entry.SetReferences(value);
            break;
    }
}

// The result points into the entry and owns nothing, so a later change to the entry may leave it
// dangling.
std::string_view View(const ArticleInfo& entry, Text text) {
    switch (text) {
        case Subject:
            return entry.subject();
        case From:
            return entry.from();
        case Lines:
            return entry.lines();
        case Date:
            return entry.date();
        case Xref:
            return entry.xref();
        case MessageId:
            return entry.messageId();
        case References:
            return entry.references();
    }
    // Reached only for a value outside the enum, since the switch covers all seven names.
    return {};
}

// Copies the views into strings, so a snapshot stays valid when the entry is changed or moved
// from.
Texts Read(const ArticleInfo& entry) {
    Texts texts;
    for (std::size_t i = 0; i < kTexts; ++i) texts[i] = View(entry, static_cast<Text>(i));
    return texts;
}

TEST(ArticleInfoTest, EachChangeKeepsTheOtherTexts) {
    struct Step {
        Text text;
        std::string value;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // The middle text goes from 1 byte to 23, then to 2 and to none, so the text behind it must
    // shift both ways. The 70000 bytes are more than a 16-bit length can hold, and the NUL shows
    // that lengths are not found by searching for an end.
    const std::vector<Case> cases = {
        {"every text in order",
         {{Subject, "Gears"},
          {From, "Ann"},
          {Lines, "12"},
          {Date, "Mon, 1 Jan 2024"},
          {Xref, "h g:1"},
          {MessageId, "<1@x>"},
          {References, "<0@x>"}}},
        {"in reverse order",
         {{References, "<0@x> <1@x>"},
          {MessageId, "<2@x>"},
          {Xref, "h g:2"},
          {Date, "d"},
          {Lines, "3"},
          {From, "Bob"},
          {Subject, "Re: Gears"}}},
        {"a middle text grows, shrinks and goes",
         {{Subject, "S"},
          {Date, "D"},
          {References, "R"},
          {Date, "a much longer date text"},
          {Date, "dd"},
          {Date, ""}}},
        {"the same length in place", {{Subject, "abc"}, {Xref, "xyz"}, {Subject, "def"}}},
        {"every text gone again",
         {{Subject, "S"}, {Lines, "1"}, {Subject, ""}, {Lines, ""}, {From, "F"}}},
        {"a nul byte and a long text",
         {{From, std::string("a\0b", 3)},
          {References, std::string(70000, 'r')},
          {Subject, "after"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArticleInfo entry;
        Texts model;
        for (const Step& step : c.steps) {
            Set(entry, step.text, step.value);
            model[step.text] = step.value;
            // Comparing after each step, and stopping at the first difference, points to the
            // change that did the damage.
            ASSERT_EQ(Read(entry), model) << "after setting text " << step.text;
        }
    }
}

TEST(ArticleInfoTest, ATextSetFromTheEntryItself) {
    struct Case {
        const char* what;
        Text to;
        Text from;
        std::size_t begin, length;
    };
    // The begin and length cut the source: "Gears" from 3 for 2 is "rs", and "Ann Other" from 1
    // for 2 is "nn". Between them the new text is as long as the old one, shorter or longer.
    const std::vector<Case> cases = {
        {"the same length from itself", Subject, Subject, 0, 5},
        {"a shorter part of itself", Subject, Subject, 3, 2},
        {"another text, longer than the old", Lines, Subject, 0, 5},
        {"an earlier text's part", References, From, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArticleInfo entry;
        entry.SetSubject("Gears");
        entry.SetFrom("Ann Other");
        entry.SetLines("1");
        entry.SetReferences("<r>");
        Texts model = Read(entry);
        // This is a view into the very entry about to change, so the setter has to cope with its
        // input moving or being overwritten while it works.
        const std::string_view source = View(entry, c.from).substr(c.begin, c.length);
        // The expected text is copied before the call, because the view may no longer be good
        // afterwards.
        model[c.to] = std::string(source);
        Set(entry, c.to, source);
        EXPECT_EQ(Read(entry), model);
    }
}

TEST(ArticleInfoTest, CopiesAreWholeAndMovesLeaveNothing) {
    ArticleInfo entry;
    entry.number = 7;
    entry.SetSubject("Gears");
    entry.SetXref("h g:7");
    const Texts texts = Read(entry);

    ArticleInfo copy(entry);
    copy.SetSubject("Other");
    // Changing the copy must not show in the original, as it would if both used the same block.
    EXPECT_EQ(Read(entry), texts);
    EXPECT_EQ(copy.number, 7);
    EXPECT_EQ(copy.subject(), "Other");
    EXPECT_EQ(copy.xref(), "h g:7");

    ArticleInfo assigned;
    assigned.SetReferences("<old>");
    assigned = entry;
    EXPECT_EQ(Read(assigned), texts);
    // Both names mean one object; an assignment that released the old texts before copying would
    // lose them here.
    const ArticleInfo& same = assigned;
    assigned = same;  // to itself: the texts stay
    EXPECT_EQ(Read(assigned), texts);
    // Assigning an empty entry must clear the texts already there.
    assigned = ArticleInfo();
    EXPECT_EQ(Read(assigned), Texts());

    ArticleInfo moved(std::move(entry));
    EXPECT_EQ(Read(moved), texts);
    EXPECT_EQ(Read(entry), Texts());  // NOLINT: a moved-from entry reads as empty
    entry.SetLines("3");              // and takes new texts
    EXPECT_EQ(entry.lines(), "3");
    EXPECT_EQ(entry.subject(), "");

    ArticleInfo target;
    target.SetFrom("Someone");
    // The target held a From text and the source has none, so equality also proves that the old
    // text is gone and not merged.
    target = std::move(moved);
    EXPECT_EQ(Read(target), texts);
    EXPECT_EQ(Read(moved), Texts());  // NOLINT
}

}  // namespace
}  // namespace norvane
