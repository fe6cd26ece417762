// Message-IDs: the NEWS.ID counter in the mail directory, the user, the time and the site.
#include "message/message_id.h"

#include <ctime>
#include <random>

#include "core/settings.h"
#include "core/text.h"
#include "core/text_file.h"

namespace norvane {

std::string NewMessageId(int64_t time, const std::string& mailDir, const std::string& user,
                         const std::string& site) {
    const std::string path = mailDir + "NEWS.ID";

    uint32_t number = 0;
    TextFileReader reader;
    if (reader.Open(path)) {
        std::string line;
        if (reader.ReadLine(line)) number = static_cast<uint32_t>(TakeNumber(line));
    }
    reader.Close();
    ++number;
    const std::string counter = IntToText(static_cast<int32_t>(number));

    // The counter is used even when it cannot be stored: a posting never fails for it.
    TextFileWriter writer;
    if (writer.Open(path, TextFileWriter::Mode::Create)) {
        writer.WriteLine(counter);
        writer.Close();
    }

    // Without a time server the counter alone is not enough: a mail directory that cannot
    // be written, a new one, or two programs reading NEWS.ID at once give the same number
    // again. The local clock and a random part keep those IDs apart.
    std::string stamp = std::to_string(time);
    if (time == 0) {
        std::random_device random;
        stamp = std::to_string(static_cast<int64_t>(std::time(nullptr))) + "." +
                HexLong(static_cast<uint32_t>(random()));
    }
    return CutText("<" + user + "." + counter + "." + stamp + "@" + site + ">");
}

std::string NewMessageId(int64_t time) {
    const Settings& settings = GetSettings();
    return NewMessageId(time, settings.mailDir, settings.user, settings.site);
}

}  // namespace norvane
