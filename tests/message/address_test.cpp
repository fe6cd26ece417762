// DisplayName and AddressPart over the shapes From values take.
#include "message/address.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norvane {
namespace {

// One text with the result expected from each of the two functions, which are tested together
// because they must agree on which part is the name and which the address.
struct AddressCase {
    const char* what;
    const char* text;
    const char* displayName;
    const char* address;
};

TEST(AddressTest, DisplayNameAndAddressOfFromValues) {
    // Both functions are lenient and give some answer for damaged text: "Fred <fred@x" still
    // yields fred@x, which ParseAddressList would reject. With no usable name, DisplayName falls
    // back to the whole trimmed text. Only the last comment is taken as the name, so "a@b (one)
    // (two)" leaves "a@b (one)" as the address.
    const AddressCase cases[] = {
        {"name then address in angle brackets", "Fred Bloggs <fred@x.org>", "Fred Bloggs",
         "fred@x.org"},
        {"address then name in parentheses", "fred@x.org (Fred Bloggs)", "Fred Bloggs",
         "fred@x.org"},
        {"address in angle brackets alone", "<fred@x.org>", "<fred@x.org>", "fred@x.org"},
        {"bare address", "fred@x.org", "fred@x.org", "fred@x.org"},
        {"the none of an empty header", "(none)", "none", ""},
        {"nested parentheses stay inside", "a@b (Fred (the boss) B)", "Fred (the boss) B", "a@b"},
        {"the last of several comments", "a@b (one) (two)", "two", "a@b (one)"},
        {"an unclosed comment runs to the end", "a@b (Fred", "Fred", "a@b"},
        {"an empty comment is no comment", "a@b ()", "a@b ()", "a@b ()"},
        {"an unclosed angle bracket", "Fred <fred@x", "Fred <fred@x", "fred@x"},
        {"the last angle bracket gives the address", "<a@b> Fred <c@d>", "Fred <c@d>", "c@d"},
        {"spaces at both ends go", "   fred@x.org   ", "fred@x.org", "fred@x.org"},
        {"quotes are part of the name", "\"Fred B\" <f@x>", "\"Fred B\"", "f@x"},
        {"a closing parenthesis alone is text", "a@b )x(", "a@b )x(", "a@b )x("},
        {"empty", "", "", ""},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DisplayName(c.text), c.displayName);
        EXPECT_EQ(AddressPart(c.text), c.address);
    }
}

TEST(AddressTest, NulBytesAndLongTextsAreBytesLikeAnyOther) {
    // The length is given because a string built from a plain literal would end at the first NUL.
    // The eleven bytes count both NULs, and the results must keep theirs.
    const std::string withNul("fr\0ed <a\0b>", 11);
    EXPECT_EQ(AddressPart(withNul), std::string("a\0b", 3));
    EXPECT_EQ(DisplayName(withNul), std::string("fr\0ed", 5));
    const std::string longName(400, 'n');
    // A name is cut to 255 bytes, so of the 400 given here 145 are lost.
    EXPECT_EQ(DisplayName(longName + " <a@b>").size(), 255u);
}

// An empty bad means the whole text was a valid list; otherwise it holds the piece that stopped
// the parsing.
struct ListCase {
    const char* what;
    std::string text;
    // The name is empty for an address that stands alone. After an error this holds the mailboxes
    // read before the bad piece.
    std::vector<std::pair<std::string, std::string>> mailboxes;  // name, address
    std::string bad;
};

TEST(AddressListTest, ListsAreParsedAsRfc5322AddressLists) {
    const std::vector<ListCase> cases = {
        {"a quoted name with a comma",
         "\"Doe, John\" <jd@example.com>, ann@example.com",
         {{"Doe, John", "jd@example.com"}, {"", "ann@example.com"}},
         ""},
        {"a comment gives the name of a bare address",
         "jd@x.test (Doe, John)",
         {{"Doe, John", "jd@x.test"}},
         ""},
        {"comments elsewhere are dropped",
         "John (the boss) Doe <jd@x.test> (work)",
         {{"John Doe", "jd@x.test"}},
         ""},
        {"a group gives its members",
         "team: a@x.test, B <b@x.test>;, c@x.test",
         {{"", "a@x.test"}, {"B", "b@x.test"}, {"", "c@x.test"}},
         ""},
        {"an empty group gives none", "undisclosed-recipients:;", {}, ""},
        {"empty pieces are skipped",
         ",a@x.test,, ,b@x.test,",
         {{"", "a@x.test"}, {"", "b@x.test"}},
         ""},
        {"escapes inside a quoted name",
         "\"A \\\"B\\\" C\" <a@x.test>",
         {{"A \"B\" C", "a@x.test"}},
         ""},
        {"a quoted local part may hold blanks and commas",
         "\"a, b\"@x.test",
         {{"", "\"a, b\"@x.test"}},
         ""},
        {"a domain literal", "a@[127.0.0.1]", {{"", "a@[127.0.0.1]"}}, ""},
        {"an obsolete route is dropped", "<@relay.test:a@x.test>", {{"", "a@x.test"}}, ""},
        {"a local name alone", "postmaster", {{"", "postmaster"}}, ""},
        {"tabs and line breaks are blanks",
         "a@x.test,\r\n\tb@x.test",
         {{"", "a@x.test"}, {"", "b@x.test"}},
         ""},
        {"empty", "", {}, ""},
        {"nothing after @", "a@x.test, bob@", {{"", "a@x.test"}}, "bob@"},
        {"nothing before @", "@x.test", {}, "@x.test"},
        {"two dots", "a..b@x.test", {}, "a..b@x.test"},
        {"an unclosed quote", "\"Doe, John <jd@x.test>", {}, "\"Doe, John <jd@x.test>"},
        {"an unclosed angle", "Ann <ann@x.test, b@x.test", {}, "Ann <ann@x.test, b@x.test"},
        {"an unclosed comment", "ann@x.test (Ann", {}, "ann@x.test (Ann"},
        {"a name without an address", "John Doe", {}, "John Doe"},
        {"words after the angle address", "Ann <a@x.test> Smith", {}, "Ann <a@x.test> Smith"},
        {"8-bit bytes in the address", "j\xC3\xBCrgen@x.test", {}, "j\xC3\xBCrgen@x.test"},
        {"the first bad piece stops the list", "x y, b@x.test", {}, "x y"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        const AddressList list = ParseAddressList(c.text);
        std::vector<std::pair<std::string, std::string>> got;
        // Mailboxes are copied into plain pairs so that the whole list, its order included, is
        // compared at once.
        for (const Mailbox& m : list.mailboxes) got.emplace_back(m.name, m.address);
        EXPECT_EQ(got, c.mailboxes);
        EXPECT_EQ(list.bad, c.bad);
        // Ok() must follow from bad alone: an empty list is valid, as "" and
        // "undisclosed-recipients:;" show, so a caller that needs a recipient has to check for an
        // empty result itself.
        EXPECT_EQ(list.Ok(), c.bad.empty());
    }
    EXPECT_EQ(BadAddressMessage("bob@"), "The address bob@ is not valid, and the mail is not sent");
}

}  // namespace
}  // namespace norvane
