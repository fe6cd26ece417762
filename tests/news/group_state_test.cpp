// Unread sets, the sorted group lists, NEWS.INI lines and files, and the group commands.
#include "news/group_state.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/text.h"
#include "core/text_file.h"
#include "news/news_session.h"
#include "news_test_support.h"

namespace norvane {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

// The offset of 6 holds only for this one-letter name with an unset mark: "x N 0 1-5" gives "1-5",
// and "x N 0" with its 5 characters gives an empty string.
std::string Numbers(const UnreadSet& set) {
    NewsGroup group;
    group.name = "x";
    group.unread = set;
    std::string line = FormatGroupLine(group);  // "x N 0 ..." — the items follow
    return line.size() > 6 ? line.substr(6) : "";
}

TEST(UnreadSetTest, BehavesLikeASetOfNumbersAcrossBlocks) {
    // Random operations against a plain set, over numbers that cross block boundaries
    // and go below zero.
    std::mt19937 random(7);
    // Ranges start from these numbers and run up to 699 further, so the set reaches from -600 to
    // 2699. The fixed seed above repeats the same run after a failure.
    std::uniform_int_distribution<int32_t> number(-600, 2000);
    UnreadSet set;
    std::set<int32_t> model;
    for (int step = 0; step < 20000; ++step) {
        int32_t n = number(random);
        switch (random() % 4) {
            case 0:
                set.Include(n);
                model.insert(n);
                break;
            case 1:
                set.Exclude(n);
                model.erase(n);
                break;
            case 2: {
                int32_t b = n + static_cast<int32_t>(random() % 700);
                set.IncludeRange(n, b);
                for (int32_t i = n; i <= b; ++i) model.insert(i);
                break;
            }
            default:
                // Cutting away everything below n happens in only one of fifty of these turns;
                // done each time, it would keep the set too small to test much. lower_bound(n)
                // leaves n itself in the model, so ExcludeBelow() must keep it too.
                if (random() % 50 == 0) {
                    set.ExcludeBelow(n);
                    model.erase(model.begin(), model.lower_bound(n));
                }
        }
        ASSERT_EQ(set.Contains(n), model.count(n) == 1);
        ASSERT_EQ(set.IsEmpty(), model.empty());
        // An empty model has no first or last element to compare with. What an empty set answers
        // is checked in the next test.
        if (!model.empty()) {
            ASSERT_EQ(set.Lowest(), *model.begin());
            ASSERT_EQ(set.Highest(), *model.rbegin());
        }
        // A block is kept only while it holds at least one number. A set that left an empty block
        // behind could still answer Contains() correctly, so the masks are looked at directly.
        for (const UnreadBlock& block : set.Blocks())
            ASSERT_TRUE(block.mask[0] | block.mask[1] | block.mask[2] | block.mask[3]);
    }
}

// An empty set gives the largest int32_t as its lowest and 0 as its highest, so a caller that must
// tell empty from filled should ask IsEmpty().
TEST(UnreadSetTest, EmptySetAnswersAndTheLastBlockReleasesTheList) {
    UnreadSet set;
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(set.Lowest(), 2147483647);
    EXPECT_EQ(set.Highest(), 0);
    set.Include(300);
    set.Include(5);
    EXPECT_EQ(set.Blocks().size(), 2u);
    set.Exclude(300);
    set.Exclude(5);
    EXPECT_TRUE(set.IsEmpty());
    // The capacity is checked as well as the size: clearing a vector keeps its memory, so the set
    // has to give the storage back when its last block goes.
    EXPECT_EQ(set.Blocks().capacity(), 0u);
    // A range whose end lies before its start adds nothing and is no error.
    set.IncludeRange(10, 5);
    EXPECT_TRUE(set.IsEmpty());
    // The range ends at the largest int32_t, where a counter of that type could not step past the
    // end. A loop that tests n <= last would overflow there.
    set.IncludeRange(2147483000, 2147483647);
    EXPECT_EQ(set.Highest(), 2147483647);
    EXPECT_TRUE(set.Contains(2147483000));
    EXPECT_FALSE(set.Contains(2147482999));
}

TEST(UnreadSetTest, ALeadingRunBehavesLikeTheNumbersItStandsFor) {
    // Numbers around 1, where the set holds its first run as one number: every operation
    // against a plain set, and the written runs against the plain set's.
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> number(-40, 900);
    UnreadSet set;
    std::set<int32_t> model;
    // Writes the model the way Numbers() writes the set. For 1, 2, 3, 7 the inner loop moves b up
    // to 3 and stops at 7, giving " 1-3"; the next turn adds " 7", and the first blank is cut off
    // at the end. The inner loop already leaves the iterator on the next run, so the outer one has
    // no step of its own.
    auto written = [&model] {
        std::string runs;
        for (auto it = model.begin(); it != model.end();) {
            int32_t a = *it, b = a;
            while (++it != model.end() && *it == b + 1) ++b;
            runs += " " + std::to_string(a) + (a == b ? "" : "-" + std::to_string(b));
        }
        return runs.empty() ? runs : runs.substr(1);
    };
    for (int step = 0; step < 20000; ++step) {
        const int32_t n = number(random);
        switch (random() % 6) {
            case 0:
            case 1:
                set.Include(n);
                model.insert(n);
                break;
            case 2:
                set.Exclude(n);
                model.erase(n);
                break;
            case 3: {
                // Half of the ranges start at 1 + n % 5, which lies between -3 and 5, because a
                // remainder takes the sign of n. That makes many ranges begin before, at or just
                // after 1, where the leading run is made, joined or extended.
                const int32_t a = random() % 2 ? n : 1 + n % 5;
                const int32_t b = a + static_cast<int32_t>(random() % 400);
                set.IncludeRange(a, b);
                for (int32_t i = a; i <= b; ++i) model.insert(i);
                break;
            }
            case 4:
                // ExcludeAbove() keeps n itself, as upper_bound(n) does in the model. Like the cut
                // from below it is done rarely, so that the set has time to grow.
                if (random() % 8 == 0) {
                    set.ExcludeAbove(n);
                    model.erase(model.upper_bound(n), model.end());
                }
                break;
            default:
                if (random() % 20 == 0) {
                    set.ExcludeBelow(n);
                    model.erase(model.begin(), model.lower_bound(n));
                }
        }
        // The neighbours of n catch an operation that reaches one number too far. The first number
        // after the leading run is where the run and the blocks meet; with no run that probe is 1.
        for (int32_t probe : {n - 1, n, n + 1, 1, set.LeadingRun() + 1})
            ASSERT_EQ(set.Contains(probe), model.count(probe) == 1) << probe;
        ASSERT_EQ(set.IsEmpty(), model.empty());
        // Whenever 1 is in the set it must be held in the run, however it got there. A 1 left in a
        // block would give one set two forms, and comparing them would be harder.
        ASSERT_EQ(set.LeadingRun() > 0, model.count(1) == 1);
        if (!model.empty()) {
            ASSERT_EQ(set.Lowest(), *model.begin());
            ASSERT_EQ(set.Highest(), *model.rbegin());
        }
        // Writing out the whole set is much slower than a probe, so it is done only every fiftieth
        // step, 400 times in all. The copy checks that the run is carried over and compared along
        // with the blocks.
        if (step % 50 == 0) {
            ASSERT_EQ(Numbers(set), written());
            UnreadSet copy = set;
            ASSERT_TRUE(copy == set);
        }
    }
}

// Held in blocks, a run of this length would need memory in proportion to its two thousand million
// numbers. Held as one number it costs nothing, and Include() and Exclude() at its upper end only
// move that number, up to the largest int32_t.
TEST(UnreadSetTest, AHugeRunFromOneCostsNoBlocks) {
    UnreadSet set;
    set.IncludeRange(1, 2147483646);
    EXPECT_TRUE(set.Blocks().empty());
    EXPECT_EQ(Numbers(set), "1-2147483646");
    set.Include(2147483647);
    EXPECT_EQ(set.LeadingRun(), 2147483647);
    set.Exclude(2147483647);
    set.Exclude(2147483646);
    EXPECT_TRUE(set.Blocks().empty());
    set.ExcludeAbove(5000);
    EXPECT_EQ(Numbers(set), "1-5000");
    set.ExcludeBelow(4990);  // what is left goes into a block
    // A run has to begin at 1. After the cut the lowest number is 4990, so the eleven numbers left
    // can no longer be held that way.
    EXPECT_EQ(set.LeadingRun(), 0);
    EXPECT_EQ(set.Blocks().size(), 1u);
    EXPECT_EQ(Numbers(set), "4990-5000");
}

// Seven names go in and six stay, as the second "alt" is refused. Order is by unsigned byte:
// capitals before small letters, and the byte 0xe9 after all of ASCII.
TEST(GroupListTest, KeepsByteOrderAndRefusesDuplicates) {
    GroupList list(GroupList::Ownership::Owns);
    for (const char* name : {"alt.x", "Alt", "alt", "comp.a", "alt", "\xe9t\xe9", "a"}) {
        auto group = std::make_unique<NewsGroup>();
        group->name = name;
        // The mark of 1 tells these groups from the fresh ones below, whose mark is not set. That
        // is how the check after the merge can see which "a" was kept.
        group->highWater = 1;
        list.Insert(std::move(group));
    }
    std::vector<std::string> names;
    for (const NewsGroup* group : list.Groups()) names.push_back(group->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alt", "a", "alt", "alt.x", "comp.a", "\xe9t\xe9"}));
    EXPECT_EQ(list.IndexOf(list.Find("alt.x")), 3);
    EXPECT_EQ(list.Find("alt.y"), nullptr);

    // The new names are already in byte order, as MergeSorted() asks by its name. "a" is there
    // before, so six groups and two new ones make eight, with "b" moving "comp.a" on to index 5.
    std::vector<std::unique_ptr<NewsGroup>> fresh;
    for (const char* name : {"a", "b", "zz"}) {
        fresh.push_back(std::make_unique<NewsGroup>());
        fresh.back()->name = name;
    }
    list.MergeSorted(std::move(fresh));
    ASSERT_EQ(list.Count(), 8u);
    EXPECT_EQ(list.Find("a")->highWater, 1);  // the group already there stays
    EXPECT_EQ(list.At(7)->name, "\xe9t\xe9");
    EXPECT_EQ(list.At(5)->name, "comp.a");
    EXPECT_EQ(list.At(6)->name, "zz");
}

TEST(GroupNameTest, ACopyOfAStoredNameOutlivesItsList) {
    // The name has 6 bytes with a NUL in the middle, so the length is given. A copy that went by C
    // string rules would end after "a.b".
    const std::string bytes("a.b\0c\xe9", 6);
    NewsGroup copy;
    GroupName taken, assigned;
    std::string asText;
    {
        GroupList list(GroupList::Ownership::Owns);
        NewsGroup* made = list.MakeGroup(bytes);
        ASSERT_TRUE(list.Insert(made));
        made->unread.Include(7);
        // All four ways of taking the name out are tried while the list lives: copying the group,
        // moving the name, assigning it, and turning it into a string. Each must end with bytes of
        // its own, because the list frees its storage at the closing brace.
        copy = *made;
        taken = std::move(made->name);  // a stored name is copied, and stays where it was
        assigned = made->name;
        asText = made->name;
        // The group is still in the list, which finds and sorts by name, so a move must not leave
        // this name empty.
        EXPECT_EQ(made->name, bytes);
    }  // the list's blocks are gone
    for (const GroupName* name : {&copy.name, &taken, &assigned}) {
        EXPECT_EQ(*name, bytes);
        EXPECT_EQ(name->size(), 6u);
        // The byte behind the sixth must be the end mark, so c_str() can be handed on even though
        // the name holds a NUL itself.
        EXPECT_EQ(name->c_str()[6], '\0');
    }
    EXPECT_EQ(asText, bytes);
    EXPECT_TRUE(copy.unread.Contains(7));
}

TEST(GroupNameTest, ComparesAndJoinsLikeAString) {
    GroupName name = "comp.lang";
    const std::string text = "comp.lang";
    // Each side is tried with a literal and with a string, since a comparison that works with the
    // name on the left need not compile with it on the right.
    EXPECT_TRUE(name == "comp.lang" && name == text && text == name && "comp.lang" == name);
    EXPECT_TRUE(name < "comp.lang.c" && name > "comp" && name < GroupName("comp.langs"));
    EXPECT_TRUE(GroupName("Z") < GroupName("a")) << "byte order, upper case first";
    EXPECT_TRUE(GroupName("\xe9") > GroupName("z")) << "bytes above 127 after ASCII";
    EXPECT_TRUE(name.starts_with("comp.") && name.ends_with(".lang"));
    EXPECT_EQ(name.find('.'), 4u);
    EXPECT_EQ(name.rfind('x'), std::string_view::npos);
    EXPECT_LT(name.compare("comp.m"), 0);
    EXPECT_EQ("GROUP " + name, "GROUP comp.lang");
    EXPECT_EQ(name + ".c", "comp.lang.c");
    std::string appended = "x ";
    appended += name;
    EXPECT_EQ(appended, "x comp.lang");
    // The new value lies inside the old one, from byte 5 on, so an assignment that let go of the
    // old bytes before copying would read what is gone.
    name = name.substr(5);  // from a part of itself
    EXPECT_EQ(name, "lang");
    name = std::string();
    EXPECT_TRUE(name.empty());
    // An empty name still has to give a pointer to an end mark. A null pointer would fail this
    // comparison.
    EXPECT_STREQ(name.c_str(), "");
}

TEST(GroupListTest, GroupsMadeInTheStoreAreReleasedWhereverTheyGo) {
    // Enough groups for several blocks, each with an unread set of its own: the leak
    // checker of the asan build sees any set a release forgets.
    GroupList list(GroupList::Ownership::Owns);
    // The number is filled up to six digits, so byte order is number order and the tail of x
    // cannot change it: 5 gives "group.000005" and five x. The tail makes the lengths differ from
    // group to group. Numbers of seven digits would make the count of zeros wrap below zero.
    auto name = [](int i) {
        std::string n = std::to_string(i);
        return "group." + std::string(6 - n.size(), '0') + n + std::string(i % 40, 'x');
    };
    for (int i = 0; i < 60000; ++i) {
        NewsGroup* group = list.MakeGroup(name(i));
        group->highWater = i + 1;
        // The highest unread number is i % 700 + 1 and the mark is i + 1, so the one can be worked
        // out from the other later. For i = 700 the mark is 701 and only article 1 is unread.
        group->unread.IncludeRange(1, i % 700 + 1);
        ASSERT_TRUE(list.Insert(group));
    }
    ASSERT_FALSE(list.Insert(list.MakeGroup(name(5)))) << "a made duplicate is released";
    auto heap = std::make_unique<NewsGroup>();
    heap->name = name(3);
    ASSERT_FALSE(list.Insert(std::move(heap))) << "a duplicate from outside is deleted";
    auto outsider = std::make_unique<NewsGroup>();
    outsider->name = "group.outsider";
    outsider->highWater = 9;  // odd, and unread up to 9 like the others: it stays
    outsider->unread.Include(9);
    ASSERT_TRUE(list.Insert(std::move(outsider)));

    // Group i has mark i + 1, so this removes the odd i and leaves 30000 of the 60000, and the
    // outsider with its 9. RemoveAt(0) then takes name(0), and name(59998) with its mark of 59999
    // was still there to remove.
    list.RemoveWhere([](const NewsGroup& group) { return group.highWater % 2 == 0; });
    list.RemoveAt(0);
    ASSERT_TRUE(list.Remove(list.Find(name(59998))));
    ASSERT_EQ(list.Count(), 30000u - 2 + 1);
    // New groups take the room the released ones left.
    std::vector<NewsGroup*> more = {list.MakeGroup(name(2))};  // there already: released
    for (int i = 60000; i < 70000; ++i) more.push_back(list.MakeGroup(name(i)));
    list.MergeMade(more);
    EXPECT_EQ(list.Count(), 30000u - 2 + 1 + 10000);
    // The mark of 3 is the one set in the first loop, so the old group was kept and the newly made
    // one, which had no mark, was given up.
    EXPECT_EQ(list.Find(name(2))->highWater, 3);
    EXPECT_EQ(list.Find(name(0)), nullptr);
    // The strict comparison finds both a wrong order and a name that is there twice. Written as i
    // + 1 < Count(), the bound would also hold for an empty list.
    for (std::size_t i = 0; i + 1 < list.Count(); ++i)
        ASSERT_LT(list.At(i)->name, list.At(i + 1)->name);
    for (const NewsGroup* group : list.Groups()) {
        // The groups of the merge were given no mark and no unread numbers, so the rule of the
        // first loop does not apply to them. The outsider does fit it: (9 - 1) % 700 + 1 is 9.
        if (group->highWater == 0) continue;
        ASSERT_EQ(group->unread.Highest(), (group->highWater - 1) % 700 + 1) << group->name;
    }
    EXPECT_TRUE(list.Find("group.outsider")->unread.Contains(9));

    GroupList borrowing(GroupList::Ownership::Borrows);
    EXPECT_EQ(borrowing.MakeGroup("x"), nullptr) << "only an owning list makes groups";
}

// An empty writtenBack stands for a line that is not a group at all, or for a group without state,
// which a save leaves out.
struct LineCase {
    const char* what;
    std::string line;
    bool parsed;
    std::string writtenBack;  // empty: not written
};

TEST(GroupLineTest, LinesParseAndWriteBack) {
    // "Yes" begins with Y, so it is taken as the mark, but it is not Y and the group is
    // unsubscribed. A small y is no mark: the group stays subscribed, no number can be read at
    // that place, the mark becomes 0, and 20 and 3 lie above it. 99999999999 less 23 times 2^32 is
    // 1215752191. A dash with nothing behind it, as in "7-", adds no article.
    const LineCase cases[] = {
        {"unsubscribed and untouched", "comp.misc N 0", true, ""},
        {"no mark means subscribed", "alt.test 500 480-482", true, "alt.test Y 500 480-482"},
        {"a range written with blanks", "rec.x Y 100 90 - 92 95", true, "rec.x Y 100 90-92 95"},
        {"a range written backwards adds nothing", "a.b Y 20 10-5", true, "a.b Y 20"},
        {"only Y itself subscribes", "a.b Yes 20 3", true, "a.b N 20 3"},
        {"lower case is no mark", "a.b y 20 3", true, "a.b Y 0"},
        {"junk words are skipped", "a.b Y 20 x 3 junk 5-6 7-", true, "a.b Y 20 3 5-6"},
        {"a name alone", "a.b", true, "a.b Y 0"},
        {"leading blanks before the name", "   a.b N 4 2", true, "a.b N 4 2"},
        {"blank line", "    ", false, ""},
        {"empty line", "", false, ""},
        {"numbers outside 1 to the mark are no articles", "a.b Y 10 -3 0 8-40", true,
         "a.b Y 10 8-10"},
        {"a number too large wraps", "a.b Y 99999999999 1-5", true, "a.b Y 1215752191 1-5"},
        {"the largest number", "a.b N 2147483647 2147483646-2147483647", true,
         "a.b N 2147483647 2147483646-2147483647"},
        {"NUL bytes are junk", std::string("a.b Y 5 1\0 3\0", 13), true, "a.b Y 5 1 3"},
        {"a tab is part of the name", "a.b\tY 5", true, "a.b\tY Y 5"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        NewsGroup group;
        ASSERT_EQ(ParseGroupLine(c.line, true, group), c.parsed);
        if (!c.parsed) continue;
        // CarriesState() decides whether there is a line at all, and FormatGroupLine() only how it
        // looks, so the two have to be asked in this order.
        EXPECT_EQ(CarriesState(group) ? FormatGroupLine(group) : "", c.writtenBack);
    }
}

// The parse as the text helpers spell it out: SplitFirstWord for the name and the mark,
// TakeNumber for every number.
NewsGroup ReferenceParse(const std::string& line) {
    NewsGroup group;
    std::string rest = line;
    group.name = CutText(SplitFirstWord(rest));
    group.subscribed = true;
    // A word counts as the mark by its first letter but subscribes only if it is exactly "Y". Any
    // other word is left in place and is then met by TakeNumber() below.
    if (!rest.empty() && (rest[0] == 'Y' || rest[0] == 'N'))
        group.subscribed = SplitFirstWord(rest) == "Y";
    group.highWater = TakeNumber(rest);
    while (!rest.empty()) {
        std::size_t before = rest.size();
        int32_t a = TakeNumber(rest);
        // No number was taken when the length has not changed. The word must then be skipped, or
        // the loop would stand at the same place for good.
        if (rest.size() == before) {
            SplitFirstWord(rest);
            continue;
        }
        int32_t b = a;
        if (!rest.empty() && rest[0] == '-') {
            rest.erase(0, 1);
            b = TakeNumber(rest);
        }
        // The counter has 64 bits because the end can be the largest int32_t, which a 32-bit
        // counter could not step past. The bounds drop what lies below 1 or above the mark: with
        // mark 10, "8-40" adds 8 to 10. A range written backwards does not enter the loop.
        for (int64_t n = std::max(a, 1); n <= std::min(b, group.highWater); ++n)
            group.unread.Include(static_cast<int32_t>(n));
    }
    return group;
}

TEST(GroupLineTest, ParsingAgreesWithTheTextHelpersOnRandomLines) {
    // The words are chosen to meet the special cases: marks that are none, dashes with and without
    // numbers, a tab, a NUL, and 4294967311, which is 2^32 + 15 and so wraps to 15.
    const std::vector<std::string> words = {"comp.misc",
                                            "Y",
                                            "N",
                                            "Yes",
                                            "y",
                                            "-",
                                            " - ",
                                            "12",
                                            "-7",
                                            "300",
                                            "1-5",
                                            "9-2",
                                            "40-",
                                            "x",
                                            "\t",
                                            "",
                                            std::string("\0", 1),
                                            "4294967311",
                                            "  ",
                                            "-  3"};
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        for (int n = static_cast<int>(random() % 9); n > 0; --n) {
            line += words[random() % words.size()];
            // One word in three gets no blank after it, so words also run together: "300" and
            // "1-5" can become "3001-5". Such lines are hard to think of by hand, which is why two
            // parsers are compared instead of fixed results.
            if (random() % 3 != 0) line += ' ';
        }
        NewsGroup group;
        const bool parsed = ParseGroupLine(line, true, group);
        const NewsGroup expected = ReferenceParse(line);
        // A line is refused only when it has no name. After that there is no group to compare, so
        // the loop goes on to the next line.
        ASSERT_EQ(parsed, !expected.name.empty()) << "'" << line << "'";
        if (!parsed) continue;
        ASSERT_EQ(group.name, expected.name) << "'" << line << "'";
        ASSERT_EQ(group.subscribed, expected.subscribed) << "'" << line << "'";
        ASSERT_EQ(group.highWater, expected.highWater) << "'" << line << "'";
        ASSERT_TRUE(group.unread == expected.unread) << "'" << line << "'";
    }
}

TEST(GroupLineTest, UnreadRunsWriteTheirEnds) {
    NewsGroup group;
    group.name = "g";
    group.highWater = 1000;
    group.subscribed = true;
    // The numbers lie on both sides of 256 and 512, where a run could be broken in two by the way
    // the set stores it. It must be written as one, 255-257 and 511-512, and a run of a single
    // number without a dash.
    for (int32_t n : {1, 3, 4, 255, 256, 257, 511, 512, 1000}) group.unread.Include(n);
    EXPECT_EQ(FormatGroupLine(group), "g Y 1000 1 3-4 255-257 511-512 1000");
    group.unread.Clear();
    group.unread.IncludeRange(64, 700);
    EXPECT_EQ(FormatGroupLine(group), "g Y 1000 64-700");
}

class GroupFileTest : public testing::NewsFixture {
protected:
    // The groups in list order, each as it would be written. Groups without state are included,
    // though a save would leave them out.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const NewsGroup* group : session->allGroups.Groups())
            lines.push_back(FormatGroupLine(*group));
        return lines;
    }
};

TEST_F(GroupFileTest, RoundTripKeepsEveryReadMarkAndOrder) {
    std::string many = "busy.group Y 5000";
    // Every third number from 1 to 4999 makes 1667 runs of one number each. None of them touch, so
    // the line is written back exactly as it was read.
    for (int n = 1; n < 5000; n += 3) many.append(" ").append(std::to_string(n));  // > 255 bytes
    WriteWholeFile(Path("NEWS.INI"),
                   "comp.os.misc Y 310 290-295 301\r\n"
                   "alt.test 500 480-482\n"  // written by hand: LF alone, no mark
                   "comp.misc N 0\r\n"       // carries nothing: not written back
                   "alt.test N 1 1\r\n"      // the second line of a name is ignored
                   "\r\n" +
                       many + "\r\n" + "old.group N 77 3\r\n");
    // Set beforehand so that the check after the read shows that reading clears it: what was just
    // loaded has nothing to save.
    session->modified = true;
    ReadGroupFile(*session, Path("NEWS.INI"));
    EXPECT_FALSE(session->modified);
    // comp.misc counts here although it carries nothing, since there is room for it in the list.
    // The save then drops it, so the second session below finds only four groups.
    ASSERT_EQ(session->allGroups.Count(), 5u);
    ASSERT_EQ(session->subscribedGroups.Count(), 3u);
    EXPECT_EQ(session->subscribedGroups.At(0)->name, "alt.test");
    EXPECT_EQ(session->allGroups.Find("alt.test")->highWater, 500);
    EXPECT_EQ(session->allGroups.Find("busy.group")->unread.Highest(), 4999);

    ASSERT_TRUE(SaveGroupFile(*session, Path("NEWS.INI")));
    EXPECT_EQ(ReadWholeFile(Path("NEWS.INI")),
              "alt.test Y 500 480-482\r\n" + many + "\r\n" +
                  "comp.os.misc Y 310 290-295 301\r\nold.group N 77 3\r\n");
    // The save writes to a temporary file beside NEWS.INI and puts it in place at the end, so none
    // may be left over after a success.
    EXPECT_FALSE(std::filesystem::exists(Path("NEWS.$$$")));

    NewsSession again(&connection);
    ReadGroupFile(again, Path("NEWS.INI"));
    ASSERT_EQ(again.allGroups.Count(), 4u);
    for (const NewsGroup* group : again.allGroups.Groups()) {
        const NewsGroup* before = session->allGroups.Find(group->name);
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(group->highWater, before->highWater);
        EXPECT_TRUE(group->unread == before->unread) << group->name;
        EXPECT_EQ(group->subscribed, before->subscribed);
    }
}

TEST_F(GroupFileTest, AFileOutOfOrderIsReadIntoOrder) {
    // Edited by hand: lines in no order, and a name twice (the first line counts).
    WriteWholeFile(Path("NEWS.INI"),
                   "zeta Y 9 4\r\nalpha N 3\r\nmid Y 5\r\nalpha Y 7 1\r\nbeta Y 2\r\n");
    ReadGroupFile(*session, Path("NEWS.INI"));
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"alpha N 3", "beta Y 2", "mid Y 5", "zeta Y 9 4"}));
    // The second line for alpha says Y. If it had been used, alpha would show up here although its
    // first line unsubscribed it.
    std::vector<std::string> subscribed;
    for (const NewsGroup* group : session->subscribedGroups.Groups())
        subscribed.push_back(group->name);
    EXPECT_EQ(subscribed, (std::vector<std::string>{"beta", "mid", "zeta"}));
}

// A first start has no file yet, so this is a normal case: no message is shown, and the empty
// lists count as unchanged.
TEST_F(GroupFileTest, AMissingFileGivesEmptyListsWithoutAMessage) {
    session->modified = true;
    ReadGroupFile(*session, Path("NEWS.INI"));
    EXPECT_TRUE(session->allGroups.Empty());
    EXPECT_FALSE(session->modified);
    EXPECT_TRUE(status.empty());
}

TEST_F(GroupFileTest, AReadErrorKeepsTheGroupsReadSoFar) {
    // A directory opens but cannot be read.
    std::filesystem::create_directory(Path("NEWS.INI"));
    ReadGroupFile(*session, Path("NEWS.INI"));
    EXPECT_TRUE(Shown(kReadGroupsError));
    EXPECT_EQ(status.back(), "");
}

TEST_F(GroupFileTest, AFailedSaveLeavesTheOldFileByteForByte) {
    const std::string old = "keep.me Y 10 4\r\nand.me N 3 1-2\r\n";
    WriteWholeFile(Path("NEWS.INI"), old);
    ReadGroupFile(*session, Path("NEWS.INI"));
    // Article 4 is marked read in memory only, so a save that got through would write "keep.me Y
    // 10" and differ from the old bytes.
    MarkNumber(*session->allGroups.Find("keep.me"), 4, true);
    session->modified = true;

    // The temporary file cannot be created.
    std::filesystem::create_directory(Path("NEWS.$$$"));
    EXPECT_FALSE(SaveGroupFile(*session, Path("NEWS.INI")));
    EXPECT_EQ(ReadWholeFile(Path("NEWS.INI")), old);
    EXPECT_TRUE(session->modified) << "the save at the end must try again";
    std::filesystem::remove(Path("NEWS.$$$"));

    for (int i = 0; i < 5000; ++i) {
        auto group = std::make_unique<NewsGroup>();
        group->name = "filler." + std::to_string(i);
        // A mark above zero gives each filler state of its own, so the saves below have 5000 more
        // lines to write.
        group->highWater = i + 1;
        session->allGroups.Insert(std::move(group));
    }
    // The temporary file cannot be written (the disk is full), synced or renamed.
    for (ReplaceFault fault : {ReplaceFault::kWrite, ReplaceFault::kSync, ReplaceFault::kRename}) {
        status.clear();
        EXPECT_FALSE(SaveGroupFile(*session, Path("NEWS.INI"), fault));
        EXPECT_TRUE(Shown(kSaveGroupsError));
        EXPECT_EQ(ReadWholeFile(Path("NEWS.INI")), old);
        EXPECT_FALSE(std::filesystem::exists(Path("NEWS.$$$")));
        EXPECT_TRUE(session->modified);
    }
    // A link left where the temporary file goes is never written through.
    if (std::filesystem::exists("/dev/full")) {
        // Writing to /dev/full fails with a full disk on systems that have it. The save can
        // succeed only if the link is put out of the way instead of being written through.
        std::filesystem::create_symlink("/dev/full", Path("NEWS.$$$"));
        EXPECT_TRUE(SaveGroupFile(*session, Path("NEWS.INI")));
        EXPECT_FALSE(std::filesystem::exists(Path("NEWS.$$$")));
        // The save just done cleared the flag, so it is set again to let the last save show that
        // it clears it.
        session->modified = true;
    }

    ASSERT_TRUE(SaveGroupFile(*session, Path("NEWS.INI")));
    EXPECT_FALSE(session->modified);
    // "and.me N 3 1-2" and its line end are 16 bytes and "filler.0" is 8, so the 24 bytes show
    // that the old group comes first and the fillers after it, in byte order.
    EXPECT_EQ(ReadWholeFile(Path("NEWS.INI")).substr(0, 24), "and.me N 3 1-2\r\nfiller.0");
}

TEST_F(GroupFileTest, EveryLineEndReadsAndNoGroupIsLostOnSave) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> groups;  // as read, in order
        std::string saved;                // NEWS.INI after a save
        bool message;                     // the read error is shown
    };
    // Lines read with any of the three ends are written with CR LF. In the last case "fifteen" is
    // a word that ParseGroupLine() would skip, and a save would then lose it. The file reader sets
    // such a line aside instead, shows the message, and the save puts it back unchanged behind the
    // sorted groups.
    const std::vector<Case> cases = {
        {"lone CRs of an old Mac editor",
         "comp.os.misc Y 310 290-295 301\ralt.test N 50 7\rrec.x Y 9\r",
         {"alt.test N 50 7", "comp.os.misc Y 310 290-295 301", "rec.x Y 9"},
         "alt.test N 50 7\r\ncomp.os.misc Y 310 290-295 301\r\nrec.x Y 9\r\n",
         false},
        {"all three line ends mixed, no final one",
         "a Y 1\r\nb Y 2\nc Y 3\rd Y 4",
         {"a Y 1", "b Y 2", "c Y 3", "d Y 4"},
         "a Y 1\r\nb Y 2\r\nc Y 3\r\nd Y 4\r\n",
         false},
        {"a line that is no group line is kept as it was",
         "a Y 10 4\r\nb Y 20 fifteen 16\r\nc N 5 1-2\r\n",
         {"a Y 10 4", "c N 5 1-2"},
         "a Y 10 4\r\nc N 5 1-2\r\nb Y 20 fifteen 16\r\n",
         true},
    };
    for (const Case& c : cases) {
        NewsSession fresh(&connection);
        status.clear();
        WriteWholeFile(Path("NEWS.INI"), c.file);
        ReadGroupFile(fresh, Path("NEWS.INI"));
        std::vector<std::string> groups;
        for (const NewsGroup* group : fresh.allGroups.Groups())
            groups.push_back(FormatGroupLine(*group));
        EXPECT_EQ(groups, c.groups) << c.name;
        EXPECT_EQ(Shown(kReadGroupsError), c.message) << c.name;
        ASSERT_TRUE(SaveGroupFile(fresh, Path("NEWS.INI"))) << c.name;
        EXPECT_EQ(ReadWholeFile(Path("NEWS.INI")), c.saved) << c.name;
        // A second read and save must give the same bytes, so the line that was set aside is
        // neither lost nor doubled when it now stands at the end.
        NewsSession again(&connection);
        ReadGroupFile(again, Path("NEWS.INI"));
        ASSERT_TRUE(SaveGroupFile(again, Path("NEWS.INI"))) << c.name;
        EXPECT_EQ(ReadWholeFile(Path("NEWS.INI")), c.saved) << c.name << ": saved twice";
    }
}

TEST_F(GroupFileTest, AFileNotReadToItsEndIsNeverReplaced) {
    // A line too long to read: the marks after the cut are unknown.
    const std::string old =
        "a Y 10 4\r\nhuge Y 99999999" + std::string(17 << 20, ' ') + "1\r\nlast Y 3 1\r\n";
    WriteWholeFile(Path("NEWS.INI"), old);
    ReadGroupFile(*session, Path("NEWS.INI"));
    EXPECT_TRUE(Shown(kReadGroupsError));
    ASSERT_NE(session->allGroups.Find("a"), nullptr);
    MarkNumber(*session->allGroups.Find("a"), 4, true);
    session->modified = true;
    status.clear();
    EXPECT_FALSE(SaveGroupFile(*session, Path("NEWS.INI")));
    EXPECT_TRUE(Shown(kSaveGroupsError)) << "the user is told the marks were not saved";
    EXPECT_TRUE(session->modified);
    // The two texts are compared inside EXPECT_TRUE, so a failure does not print 17 MB twice.
    EXPECT_TRUE(ReadWholeFile(Path("NEWS.INI")) == old);
    EXPECT_FALSE(std::filesystem::exists(Path("NEWS.$$$")));

    // A read error: the file opens but cannot be read.
    NewsSession unread(&connection);
    std::filesystem::create_directory(Path("dir.ini"));
    ReadGroupFile(unread, Path("dir.ini"));
    unread.modified = true;
    EXPECT_FALSE(SaveGroupFile(unread, Path("dir.ini")));
    EXPECT_TRUE(std::filesystem::is_directory(Path("dir.ini")));
}

// Replacing the link itself would leave the real file with its old marks. The save follows the
// link first and puts its temporary file beside the target, in "dots", where a rename stays within
// one directory.
TEST_F(GroupFileTest, ASaveThroughALinkReplacesItsTarget) {
    std::filesystem::create_directory(Path("dots"));
    WriteWholeFile(Path("dots/news.ini"), "a Y 10 4\r\n");
    std::filesystem::create_symlink("dots/news.ini", Path("NEWS.INI"));
    ReadGroupFile(*session, Path("NEWS.INI"));
    MarkNumber(*session->allGroups.Find("a"), 4, true);
    ASSERT_TRUE(SaveGroupFile(*session, Path("NEWS.INI")));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("NEWS.INI")));
    EXPECT_EQ(ReadWholeFile(Path("dots/news.ini")), "a Y 10\r\n");
    EXPECT_FALSE(std::filesystem::exists(Path("dots/news.$$$")));

    // A link to a file not yet there: the file it names is made.
    std::filesystem::create_symlink(Path("dots/fresh.ini"), Path("FRESH.INI"));
    // The session still holds group "a" from the first part. No file was read from this path, so
    // nothing stands against writing it.
    ASSERT_TRUE(SaveGroupFile(*session, Path("FRESH.INI")));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("FRESH.INI")));
    EXPECT_EQ(ReadWholeFile(Path("dots/fresh.ini")), "a Y 10\r\n");
}

// The limit of 2 is passed by the third group, "e", because a subscription is state that must not
// be lost. "c" and "d" are unsubscribed with mark 0 and are the ones left out.
TEST_F(GroupFileTest, AFullListStillTakesEveryGroupWithState) {
    session->limits.groups = 2;
    WriteWholeFile(Path("NEWS.INI"), "a Y 1\r\nb N 5\r\nc N 0\r\nd N 0 \r\ne Y 0\r\n");
    ReadGroupFile(*session, Path("NEWS.INI"));
    std::vector<std::string> names;
    for (const NewsGroup* group : session->allGroups.Groups()) names.push_back(group->name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "e"}));
}

TEST_F(GroupFileTest, GroupCommandsChangeStateAndMarkItModified) {
    WriteWholeFile(Path("NEWS.INI"), "a Y 10\r\nb Y 20 15\r\nc N 30\r\nd N 0 \r\n");
    ReadGroupFile(*session, Path("NEWS.INI"));
    // "fresh" stands for a group known only from the server: no line in the file, no mark and no
    // subscription. It is the one to go when the groups are discarded further down.
    auto group = std::make_unique<NewsGroup>();
    group->name = "fresh";
    session->allGroups.Insert(std::move(group));

    // The index counts the subscribed groups only, here "a" and "b", so 1 is "b".
    SelectGroup(*session, 1);
    ASSERT_EQ(session->currentGroup->name, "b");
    // An unknown name changes nothing and so must not cause a save.
    SetSubscribed(*session, "nope", true);
    EXPECT_FALSE(session->modified);
    SetSubscribed(*session, "a", false);  // a group before the current one leaves
    EXPECT_TRUE(session->modified);
    // The index has moved from 1 to 0 with the group, so that index and pointer still name the
    // same one.
    EXPECT_EQ(session->currentGroupIndex, 0);
    EXPECT_EQ(session->currentGroup->name, "b");
    SetSubscribed(*session, "b", false);  // the current group itself leaves
    EXPECT_EQ(session->currentGroup, nullptr);
    EXPECT_EQ(session->currentGroupIndex, -1);
    SetSubscribed(*session, "c", true);
    // Subscribing a second time must not add the group to the list again, as the count of one
    // shows.
    SetSubscribed(*session, "c", true);
    ASSERT_EQ(session->subscribedGroups.Count(), 1u);

    SelectGroup(*session, 0);
    UnsubscribeAll(*session);
    EXPECT_EQ(session->currentGroup, nullptr);
    EXPECT_TRUE(session->subscribedGroups.Empty());
    // Unsubscribing takes the group out of one list only. Its mark stays in the other, so a later
    // subscription goes on where the reading stopped.
    EXPECT_EQ(session->allGroups.Find("c")->highWater, 30);

    session->listMerged = true;
    DiscardGroups(*session, false);  // keeps the groups that were read
    EXPECT_FALSE(session->listMerged);
    // "a", "b" and "c" stay for their marks although none is subscribed now. "d" has mark 0 and
    // goes, as "fresh" does.
    EXPECT_EQ(session->allGroups.Count(), 3u);
    EXPECT_EQ(session->allGroups.Find("fresh"), nullptr);
    SetSubscribed(*session, "a", true);
    // With true only subscribed groups are kept, so "a" had to be subscribed again just before, or
    // the list would be empty.
    DiscardGroups(*session, true);
    ASSERT_EQ(session->allGroups.Count(), 1u);
    EXPECT_EQ(session->allGroups.At(0)->name, "a");
    // Both lists hold the same object, not a copy, so a mark changed through one is seen through
    // the other.
    EXPECT_EQ(session->subscribedGroups.At(0), session->allGroups.At(0));

    // An index past the end leaves no current group instead of keeping the one before.
    SelectGroup(*session, 5);
    EXPECT_EQ(session->currentGroup, nullptr);
    EXPECT_EQ(session->currentGroupIndex, -1);
}

struct UnreadLastCase {
    const char* what;
    int32_t highWater;
    std::vector<int32_t> unread;
    int32_t count;
    int32_t newHighWater;
    std::string newUnread;
};

TEST_F(GroupFileTest, UnreadLastMakesTheArticlesBeforeTheFirstUnreadUnread) {
    // The count goes back from the last article before the first unread one. With mark 100 and 95
    // unread that is 94, less 20 gives mark 74, and 75 to 100 become unread. With mark 10 and only
    // 100 unread the result would be 79, above the mark, so nothing moves. Going back to the start
    // by -1 or 0 also empties the set.
    const UnreadLastCase cases[] = {
        {"nothing unread", 100, {}, 20, 80, "81-100"},
        {"with unread articles", 100, {95, 98}, 20, 74, "75-100"},
        {"below zero stops at zero", 5, {}, 10, 0, "1-5"},
        {"unread all", 100, {95}, -1, 0, ""},
        {"a count of zero is all", 100, {}, 0, 0, ""},
        {"the mark never goes up", 10, {100}, 20, 10, "100"},
    };
    for (const UnreadLastCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case takes a group name of its own, so that unread numbers of the case before do
        // not carry over.
        NewsGroup& group = CurrentGroup(std::string("g.") + c.what, c.highWater);
        for (int32_t n : c.unread) group.unread.Include(n);
        session->modified = false;
        UnreadLast(*session, c.count);
        EXPECT_TRUE(session->modified);
        EXPECT_EQ(group.highWater, c.newHighWater);
        EXPECT_EQ(Numbers(group.unread), c.newUnread);
    }
    // Both commands have to cope with a session that has no current group.
    SelectGroup(*session, -1);
    UnreadLast(*session, 10);  // without a group nothing happens
    MarkAllRead(*session);
}

TEST_F(GroupFileTest, MarkNumberRaisesTheMarkAndLeavesThePassedNumbersUnread) {
    struct Case {
        const char* what;
        int32_t highWater;
        int32_t number;
        bool read;
        int32_t newHighWater;
        std::string newUnread;
    };
    // Raising the mark from 10 to 13 passes 11 and 12, which nobody has read, so they become
    // unread; 13 itself follows the flag. At or below the mark only the one number changes. The
    // last case passes 999999 numbers, which the set holds as a single run from 1.
    const Case cases[] = {
        {"above the mark, read", 10, 13, true, 13, "11-12"},
        {"above the mark, unread", 10, 13, false, 13, "11-13"},
        {"below the mark, unread", 10, 4, false, 10, "4"},
        {"below the mark, read", 10, 4, true, 10, ""},
        {"far above the mark", 0, 1000000, true, 1000000, "1-999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewsGroup group;
        group.highWater = c.highWater;
        MarkNumber(group, c.number, c.read);
        EXPECT_EQ(group.highWater, c.newHighWater);
        EXPECT_EQ(Numbers(group.unread), c.newUnread);
    }
}

// The mark stays at 50: articles up to it count as read when they are not in the set, so emptying
// the set is enough.
TEST_F(GroupFileTest, MarkAllReadClearsTheCurrentGroupsUnreadSet) {
    NewsGroup& group = CurrentGroup("g", 50);
    group.unread.IncludeRange(10, 20);
    MarkAllRead(*session);
    EXPECT_TRUE(group.unread.IsEmpty());
    EXPECT_EQ(group.highWater, 50);
}

TEST(TextFileTest, LinesArriveInPiecesOfTheMaximumLength) {
    // mkdtemp() writes the real name over the X's, so this has to be an array that can be changed
    // and not a pointer to a literal.
    char pattern[] = "/tmp/norvane-lines-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/f";
    const std::string exact(255, 'e');
    // Without a limit given, the reader hands out at most 255 bytes, so 300 come as 255 and 45.
    // The line of exactly 255 must not be followed by an empty piece: the one empty line expected
    // is the blank line after it. The last line ends in a lone CR.
    WriteWholeFile(path, "a\r\n" + std::string(300, 'x') + "\n" + exact + "\r\n\r\nlast\r");
    TextFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(lines, (std::vector<std::string>{"a", std::string(255, 'x'), std::string(45, 'x'),
                                               exact, "", "last"}));
    std::filesystem::remove_all(pattern);
}

TEST(TextFileTest, ACrLfSplitAcrossReadsIsOneLineEnd) {
    char pattern[] = "/tmp/norvane-lines-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/f";
    // The reader takes 65536 bytes at a time. After 65535 letters the CR is the last byte of the
    // first chunk and the LF the first of the second; after 65534 both just fit. The two CRs after
    // "b" are two line ends with an empty line between them.
    for (std::size_t before : {std::size_t{65535}, std::size_t{65534}}) {
        SCOPED_TRACE(before);
        const std::string first(before, 'a');
        WriteWholeFile(path, first + "\r\nb\r\rc");
        TextFileReader reader(kNoLineLimit);
        ASSERT_TRUE(reader.Open(path));
        std::vector<std::string> lines;
        std::string line;
        while (reader.ReadLine(line)) lines.push_back(line);
        EXPECT_EQ(lines, (std::vector<std::string>{first, "b", "", "c"}));
    }
    std::filesystem::remove_all(pattern);
}

// Lines as the reader hands them out, spelled out over the whole text at once: a line ends
// at CR LF, LF or a lone CR; a longer line arrives in pieces or loses its tail.
std::vector<std::string> ReferenceLines(const std::string& text, std::size_t maxLength,
                                        bool cut = false) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    auto takeLineEnd = [&] {
        if (at < text.size() && text[at] == '\n') {
            at += 1;
        } else if (at < text.size() && text[at] == '\r') {
            // At the very end of the text compare() sees only the CR, finds it unequal to CR LF,
            // and one byte is taken.
            at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
        }
    };
    while (at < text.size()) {
        // Only the next maxLength bytes are searched. With a limit of 3, "abcde" and CR LF give
        // "abc" and then "de"; in cut mode "de" is skipped.
        const std::string window = text.substr(at, maxLength);
        const std::size_t end = window.find_first_of("\r\n");
        if (end != std::string::npos) {
            lines.push_back(window.substr(0, end));
            at += end;
            takeLineEnd();
        } else if (window.size() == maxLength) {
            lines.push_back(window);
            at += maxLength;
            // When no line end follows, the search gives npos, and min() turns that into the end
            // of the text.
            if (cut) at = std::min(text.find_first_of("\r\n", at), text.size());
            // A line end right behind a full piece belongs to that piece. Left in place, it would
            // be read next as an empty line that the file does not have.
            takeLineEnd();
        } else {
            // A window shorter than the limit and without a line end can only be the end of the
            // text, so this is a last line that was not closed.
            lines.push_back(window);
            at = text.size();
        }
    }
    return lines;
}

TEST(TextFileTest, LinesAndPiecesAgreeWithTheRuleAcrossReadChunks) {
    char pattern[] = "/tmp/norvane-lines-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/f";
    std::mt19937 random(17);
    for (std::size_t maxLength : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                  std::size_t{255}, std::size_t{100000}}) {
        SCOPED_TRACE(maxLength);
        // Past the 64 KiB the reader takes at a time, with line ends and CRs everywhere.
        std::string text;
        const std::size_t size = 150000 + random() % 1000;
        while (text.size() < size) {
            const unsigned pick = random() % 16;
            // Of sixteen picks two are CR LF, one LF, one CR and twelve a letter. A CR may also be
            // followed by a separate LF and so become one line end; the expected lines are taken
            // from the finished text, so they take that into account.
            text += pick < 2 ? "\r\n" : pick < 3 ? "\n" : pick < 4 ? "\r" : "x";
            // 70000 letters are more than one chunk of 65536 bytes, so such a line has to be put
            // together from at least two reads.
            if (random() % 5000 == 0) text += std::string(70000, 'y');  // one long line
        }
        WriteWholeFile(path, text);
        const std::vector<std::string> expected = ReferenceLines(text, maxLength);
        // One reader fills a string and the other a view. Each keeps its own place in the file, so
        // both can be checked line by line against the same list.
        TextFileReader copying(maxLength), viewing(maxLength);
        ASSERT_TRUE(copying.Open(path));
        ASSERT_TRUE(viewing.Open(path));
        std::string line;
        std::string_view view;
        for (const std::string& wanted : expected) {
            ASSERT_TRUE(copying.ReadLine(line));
            ASSERT_EQ(line, wanted);
            ASSERT_TRUE(viewing.ReadLine(view));
            ASSERT_EQ(view, wanted);
        }
        // After the last expected line both must report the end, which shows that no extra line
        // comes, and the end of the file must not count as a failure.
        EXPECT_FALSE(copying.ReadLine(line));
        EXPECT_FALSE(viewing.ReadLine(view));
        EXPECT_FALSE(copying.Failed() || viewing.Failed());

        const std::vector<std::string> cutLines = ReferenceLines(text, maxLength, true);
        // Cutting is a mode of the reader, so it takes a new one that starts at the beginning of
        // the file. At a limit of 1 each line keeps only its first byte.
        TextFileReader cutting(maxLength, TextFileReader::LongLines::kCut);
        ASSERT_TRUE(cutting.Open(path));
        for (const std::string& wanted : cutLines) {
            ASSERT_TRUE(cutting.ReadLine(view));
            ASSERT_EQ(view, wanted);
        }
        EXPECT_FALSE(cutting.ReadLine(view));
        EXPECT_FALSE(cutting.Failed());
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace norvane
