// The viewer-font text form: what NEWS.PRM stores under viewer-font.
#include "core/viewer_font.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(ViewerFontTest, InitialDescriptionFormatsAsFourteenFields) {
    // The font state is shared within the process, so it is reset first; otherwise the result
    // could depend on which test ran before.
    ResetViewerFontState();
    EXPECT_EQ(FormatViewerFont(GetViewerFontState().fontDescription),
              "System,-12,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_FALSE(GetViewerFontState().useFixedFont);
}

TEST(ViewerFontTest, ParseTakesFaceThenNumbers) {
    struct Case {
        const char* name;
        std::string text;
        std::string formatted;
    };
    // Missing numbers become 0. The first five numbers are signed 16-bit values, so 65535 reads as
    // -1; the other eight are bytes, so 257 reads as 1, -1 as 255 and 300 as 44 (300 - 256). Text
    // that is no number ends the reading: in "F,12,abc,7" the 7 is not picked up and stays 0.
    const std::vector<Case> cases = {
        {"partial list", "Courier New,-13,0,0,0,700,1",
         "Courier New,-13,0,0,0,700,1,0,0,0,0,0,0,0"},
        {"no comma: all numbers 0", "Arial", "Arial,0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"empty text", "", ",0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"bytes keep their low 8 bits", "F,1,2,3,4,5,256,257,-1,9,10,11,12,300",
         "F,1,2,3,4,5,0,1,255,9,10,11,12,44"},
        {"words keep their low 16 bits", "F,65535,32768", "F,-1,-32768,0,0,0,0,0,0,0,0,0,0,0"},
        {"face cut at 31", std::string(40, 'f') + ",1",
         std::string(31, 'f') + ",1,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"junk stops the numbers", "F,12,abc,7", "F,12,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"extra numbers ignored", "F,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15",
         "F,1,2,3,4,5,6,7,8,9,10,11,12,13"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatViewerFont(ParseViewerFont(c.text)), c.formatted) << c.name;

    FontDescription courier = ParseViewerFont("Courier New,-13,0,0,0,700,1");
    EXPECT_EQ(courier.faceName, "Courier New");
    EXPECT_EQ(courier.height, -13);
    EXPECT_EQ(courier.weight, 700);
    EXPECT_EQ(courier.italic, 1);
    EXPECT_EQ(courier.underline, 0);
}

TEST(ViewerFontTest, FormatThenParseGivesTheSameDescription) {
    // The values stay inside what the text form can hold: a name under 31 characters without a
    // comma, numbers within 16 bits and flags within a byte. Beyond these limits parsing would
    // change them and the round trip would not be equal.
    FontDescription d;
    d.faceName = "DejaVu Sans Mono";
    d.height = -15;
    d.width = 7;
    d.escapement = -900;
    d.orientation = 900;
    d.weight = 400;
    d.italic = 1;
    d.underline = 1;
    d.strikeOut = 1;
    d.charSet = 238;
    d.outPrecision = 3;
    d.clipPrecision = 2;
    d.quality = 1;
    d.pitchAndFamily = 49;
    EXPECT_EQ(ParseViewerFont(FormatViewerFont(d)), d);
}

}  // namespace
}  // namespace norvane
