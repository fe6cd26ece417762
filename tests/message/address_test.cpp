// DisplayName and AddressPart over the shapes From values take.
#include "message/address.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

struct AddressCase {
    const char* what;
    const char* text;
    const char* displayName;
    const char* address;
};

TEST(AddressTest, DisplayNameAndAddressOfFromValues) {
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
    const std::string withNul("fr\0ed <a\0b>", 11);
    EXPECT_EQ(AddressPart(withNul), std::string("a\0b", 3));
    EXPECT_EQ(DisplayName(withNul), std::string("fr\0ed", 5));
    const std::string longName(400, 'n');
    EXPECT_EQ(DisplayName(longName + " <a@b>").size(), 255u);
}

}  // namespace
}  // namespace norvane
