// Bytes from servers and files become screen text here, and typed text becomes bytes: the
// rule itself (UTF-8 when the bytes are valid UTF-8, else Windows-1252) is core/text.h's.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace norvane {

// Every byte sequence gives readable text; nothing is shown as replacement characters.
QString ScreenText(std::string_view bytes);
// What the user typed, as UTF-8 bytes.
std::string BytesFromScreen(const QString& text);

}  // namespace norvane
