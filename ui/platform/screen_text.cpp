// Screen text from bytes and back, by the one encoding rule of core/text.h: strict UTF-8 when
// the bytes are valid, else Windows-1252.
#include "ui/platform/screen_text.h"

#include "core/text.h"

namespace norvane {

QString ScreenText(std::string_view bytes) {
    // Every list row is painted through here: valid text (nearly all) goes over uncopied.
    if (IsValidUtf8Text(bytes)) {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    const std::string utf8 = BytesToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string BytesFromScreen(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace norvane
