// The viewer-font description in its stored layout, and its text form in NEWS.PRM.
#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// Field order and widths follow the stored text form (five 16-bit numbers, eight bytes).
struct FontDescription {
    int16_t height = -12;
    int16_t width = 0;
    int16_t escapement = 0;
    int16_t orientation = 0;
    int16_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::string faceName = "System";  // at most 31 characters
    bool operator==(const FontDescription&) const = default;
};

// Shared by every viewer; the UI keeps the font handles made from it.
struct ViewerFontState {
    FontDescription fontDescription;
    bool useFixedFont = false;
    // Steps of 10 % from the chosen size (Ctrl+plus/minus/0), kept in viewer-zoom once the
    // user has zoomed, so a file that never zoomed gets no line.
    int zoom = 0;
    bool zoomChosen = false;
};
inline constexpr int kZoomStepsOut = -6;
inline constexpr int kZoomStepsIn = 12;
ViewerFontState& GetViewerFontState();
void ResetViewerFontState();

FontDescription ParseViewerFont(std::string_view text);
std::string FormatViewerFont(const FontDescription& description);

}  // namespace norvane
