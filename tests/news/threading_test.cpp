// The thread order of the article list: whole-subject matching after reply prefixes, and
// threading by References and Message-ID with its odd inputs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "news/article_index.h"

namespace norvane {
namespace {

// Feeds small sets of articles to the article list in order of arrival and checks the order the
// list then gives them. The expected numbers are places of arrival, so {1, 3, 2} means that the
// third article was put directly behind the first. The choice between references and subjects
// lives in the shared settings, so the test that compares the two sets it before filling the list.
// The last tests fill the list by hand, for a very long chain and for removal.
struct Article {
    const char* subject;
    const char* messageId = "";
    const char* references = "";
};

class ThreadingTest : public ::testing::Test {
protected:
    // One test below changes threadByReferences in settings that outlive it, so they are reset
    // before each test for a known start and after it for whatever runs next.
    void SetUp() override { ResetSettings(); }
    void TearDown() override { ResetSettings(); }

    // Inserts the articles as numbers 1, 2, ... and gives the numbers in list order.
    std::vector<int32_t> Order(const std::vector<Article>& arriving) {
        list.Clear();
        int32_t n = 1;
        for (const Article& a : arriving) {
            auto entry = std::make_unique<ArticleInfo>();
            entry->number = n++;
            entry->SetSubject(a.subject);
            entry->SetMessageId(a.messageId);
            entry->SetReferences(a.references);
            list.Insert(std::move(entry));
        }
        std::vector<int32_t> numbers;
        for (std::size_t i = 0; i < list.Count(); ++i) numbers.push_back(list.At(i)->number);
        return numbers;
    }

    ArticleList list;
};

// The return value tells whether the subject is a reply, and key receives the upper-case subject
// without reply prefixes and outer blanks. "RE[12]: Re: Gears" loses both prefixes and gives GEARS
// and true; "Re[]: Gears" has no number in its brackets, so it stays whole and is no reply.
TEST_F(ThreadingTest, SubjectKeys) {
    struct Case {
        const char* subject;
        const char* key;
        bool reply;
    };
    const std::vector<Case> cases = {
        {"Gears", "GEARS", false},
        {"Re: Gears", "GEARS", true},
        {"RE:Gears", "GEARS", true},
        {"re:   gears  ", "GEARS", true},
        {"Re: Re: Gears", "GEARS", true},
        {"Re: RE:Re:  Gears", "GEARS", true},
        {"AW: Gears", "GEARS", true},
        {"Aw: Re: Gears", "GEARS", true},
        {"Re[2]: Gears", "GEARS", true},
        {"RE[12]: Re: Gears", "GEARS", true},
        {"Re:", "", true},
        {" Re: Gears", "GEARS", false},  // a reply only when the subject starts with it
        {"Fwd: Gears", "FWD: GEARS", false},
        {"Reply: Gears", "REPLY: GEARS", false},
        {"Re[]: Gears", "RE[]: GEARS", false},
        {"Re[2: Gears", "RE[2: GEARS", false},
        {"Gear ratios", "GEAR RATIOS", false},
    };
    for (const Case& c : cases) {
        std::string key;
        EXPECT_EQ(SubjectThreadKey(c.subject, key), c.reply) << c.subject;
        EXPECT_EQ(key, c.key) << c.subject;
    }
}

// No article here has a Message-ID or References, so the subject alone places it. A reply goes
// directly behind the first article with its key, ahead of earlier replies: in the prefix row
// article 3 gives 1, 3, 2, article 4 gives 1, 4, 3, 2, and article 7 ends up right behind 1.
TEST_F(ThreadingTest, SubjectsMatchWholeNeverInPart) {
    struct Case {
        const char* what;
        std::vector<Article> arriving;
        std::vector<int32_t> order;
    };
    const std::vector<Case> cases = {
        {"a shorter reply stays out of a longer thread",
         {{"Re: Gear ratios"}, {"Other"}, {"Re: Gear"}},
         {1, 2, 3}},
        {"a longer reply stays out of a shorter thread",
         {{"Re: Gear"}, {"Other"}, {"Re: Gear ratios"}},
         {1, 2, 3}},
        {"a subject containing the reply's is another thread",
         {{"Wifi compile derailleur chain ratio"}, {"Chain ratio"}, {"Other"}, {"Re: Chain ratio"}},
         {1, 2, 4, 3}},
        {"every reply prefix threads, newest first",
         {{"Gears"},
          {"Other"},
          {"Re: Re: Gears"},
          {"RE: Gears"},
          {"AW: Gears"},
          {"Re[2]: Gears"},
          {"re:  gears  "}},
         {1, 7, 6, 5, 4, 3, 2}},
        {"trailing blanks of the original do not matter",
         {{"Gears  "}, {"B"}, {"Re: Gears"}},
         {1, 3, 2}},
        {"an original after its reply is no match for it",
         {{"Re: A"}, {"A"}, {"Re: A"}},
         {1, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Order(c.arriving), c.order);
    }
}

// In the chain row 2 and 5 have <a> as last reference and 3 has <b>, so by references 3 stays
// under 2: 1, 2, 3, 5, 4. By subject each reply goes directly behind 1, which turns them around:
// 1, 5, 3, 2, 4.
TEST_F(ThreadingTest, ReferencesAndTheSubjectOrder) {
    struct Case {
        const char* what;
        std::vector<Article> arriving;
        std::vector<int32_t> byReferences;
        std::vector<int32_t> bySubject;
    };
    // In the loop rows the earliest arrival becomes the root. C names <b>, A names <c> and B names
    // <a>: C heads A, A heads B, and C's own reference is passed over.
    const std::vector<Case> cases = {
        {"a chain, in order of arrival under each parent",
         {{"A", "<a>"},
          {"Re: A", "<b>", "<a>"},
          {"Re: A", "<c>", "<a> <b>"},
          {"B", "<d>"},
          {"Re: A", "<e>", "<a>"}},
         {1, 2, 3, 5, 4},
         {1, 5, 3, 2, 4}},
        {"a parent arriving after its reply takes it in",
         {{"Other", "<x>"}, {"Re: A", "<b>", "<a>"}, {"A", "<a>"}},
         {1, 3, 2},
         {1, 2, 3}},
        {"the last reference the list knows is the parent",
         {{"A", "<a>"}, {"Other", "<x>"}, {"Re: A", "<d>", "<a> <gone>"}},
         {1, 3, 2},
         {1, 3, 2}},
        {"without a known reference the subject places it",
         {{"A", "<a>"}, {"Other", "<x>"}, {"Re: A", "<c>", "<gone>"}, {"Re: Other", "<y>", "<x>"}},
         {1, 3, 2, 4},
         {1, 3, 2, 4}},
        {"subject replies go first, behind their match",
         {{"A", "<a>"}, {"Re: A", "<b>", "<a>"}, {"Re: A"}},
         {1, 3, 2},
         {1, 3, 2}},
        {"a loop of two: the earlier one heads it",
         {{"Z", "<z>"}, {"X", "<p>", "<q>"}, {"Re: X", "<q>", "<p>"}},
         {1, 2, 3},
         {1, 2, 3}},
        {"a loop of three and a reference to itself",
         {{"C", "<c>", "<b>"}, {"A", "<a>", "<c>"}, {"B", "<b>", "<a>"}, {"S", "<s>", "<s>"}},
         {1, 2, 3, 4},
         {1, 2, 3, 4}},
        {"a duplicate Message-ID names the first article",
         {{"A", "<a>"}, {"A again", "<a>"}, {"Re: A", "<r>", "<a>"}, {"Re: A again", "<t>", "<a>"}},
         {1, 3, 4, 2},
         {1, 3, 2, 4}},
        {"blanks and line breaks between references",
         {{"A", "<a>"}, {"B", "<b>"}, {"Re: B", "<c>", " <b>\r\n\t<a>  "}},
         {1, 3, 2},
         {1, 2, 3}},
        {"a whole subtree follows its root",
         {{"A", "<a>"},
          {"B", "<b>"},
          {"Re: A", "<c>", "<a>"},
          {"Re: A", "<d>", "<a> <c>"},
          {"Re: B", "<e>", "<b>"}},
         {1, 3, 4, 2, 5},
         {1, 4, 3, 2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Order refills the list after each switch, so neither result relies on a filled list
        // being sorted again.
        GetSettings().threadByReferences = true;
        EXPECT_EQ(Order(c.arriving), c.byReferences) << "thread-by=references";
        GetSettings().threadByReferences = false;
        EXPECT_EQ(Order(c.arriving), c.bySubject) << "thread-by=subject";
    }
}

// The thread is 50,000 levels deep, so code calling itself once per level could exhaust the stack.
// The expected order also needs ResetSettings to leave threadByReferences on: by subject, an
// original that arrives after its replies is not moved ahead of them.
TEST_F(ThreadingTest, ALongChainIsOrderedWithoutDeepRecursion) {
    constexpr int kLength = 50000;
    std::vector<std::string> ids;
    for (int i = 0; i < kLength; ++i) ids.push_back("<" + std::to_string(i) + "@x>");
    // Arriving newest first, so that every parent comes after its reply.
    for (int i = kLength - 1; i >= 0; --i) {
        auto entry = std::make_unique<ArticleInfo>();
        entry->number = i;
        entry->SetSubject(i == 0 ? "Start" : "Re: Start");
        entry->SetMessageId(ids[i]);
        if (i > 0) entry->SetReferences(ids[i - 1]);
        list.Insert(std::move(entry));
    }
    ASSERT_EQ(list.Count(), static_cast<std::size_t>(kLength));
    for (int i = 0; i < kLength; ++i) ASSERT_EQ(list.At(i)->number, i);
}

TEST_F(ThreadingTest, RemovingTheEntryJustInsertedAndOthers) {
    // The list now holds 1, 3, 2. Article 4 joins that thread through its reference alone, and
    // removing it at the index Insert returned must leave these three.
    Order({{"A", "<a>"}, {"B", "<b>"}, {"Re: A", "<c>", "<a>"}});
    auto entry = std::make_unique<ArticleInfo>();
    entry->number = 4;
    entry->SetSubject("Re: A");
    entry->SetReferences("<a>");
    ArticleInfo* raw = entry.get();
    const std::size_t position = list.Insert(std::move(entry));
    EXPECT_EQ(list.Count(), 4u);
    list.RemoveAt(position);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.IndexOf(raw), -1);

    list.RemoveAt(1);  // "Re: A", behind its parent
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.At(0)->number, 1);
    EXPECT_EQ(list.At(1)->number, 2);
    EXPECT_EQ(list.IndexOf(list.At(1)), 1);
}

}  // namespace
}  // namespace norvane
