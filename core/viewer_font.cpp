// The shared viewer-font description and its text form, the value of the key viewer-font.
#include "core/viewer_font.h"

#include "core/text.h"

namespace norvane {

namespace {
// Counted in bytes, and applied both when a name is read and when it is written.
constexpr std::size_t kMaxFaceName = 31;
}

// Built on the first call and handed out by reference, so a change made by one caller is seen by
// the others.
ViewerFontState& GetViewerFontState() {
    static ViewerFontState state;
    return state;
}

// Assigns into the same object, so references taken earlier stay valid and then read the defaults,
// zoom included.
void ResetViewerFontState() { GetViewerFontState() = ViewerFontState(); }

FontDescription ParseViewerFont(std::string_view text) {
    FontDescription description;
    std::string rest(text);
    description.faceName = CutText(CutAt(rest, ','), kMaxFaceName);
    // With the commas blanked, the numbers after the name can be taken one by one from the front
    // of rest.
    for (char& c : rest) {
        if (c == ',') c = ' ';
    }
    // Each number keeps only the low bits its field holds, as the stored layout does.
    for (int16_t* field : {&description.height, &description.width, &description.escapement,
                           &description.orientation, &description.weight}) {
        *field = static_cast<int16_t>(TakeNumber(rest));
    }
    // The order must match FormatViewerFont. A value of 300 is kept as 44 here, and 65524 becomes
    // -12 in a 16-bit field.
    for (uint8_t* field :
         {&description.italic, &description.underline, &description.strikeOut, &description.charSet,
          &description.outPrecision, &description.clipPrecision, &description.quality,
          &description.pitchAndFamily}) {
        *field = static_cast<uint8_t>(TakeNumber(rest));
    }
    return description;
}

std::string FormatViewerFont(const FontDescription& description) {
    std::string text = CutText(description.faceName, kMaxFaceName);
    for (int16_t value : {description.height, description.width, description.escapement,
                          description.orientation, description.weight}) {
        // The default description gives "System,-12" followed by twelve times ",0".
        text += ',' + IntToText(value);
    }
    for (uint8_t value : {description.italic, description.underline, description.strikeOut,
                          description.charSet, description.outPrecision, description.clipPrecision,
                          description.quality, description.pitchAndFamily}) {
        text += ',' + IntToText(value);
    }
    return text;
}

}  // namespace norvane
