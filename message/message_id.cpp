// Message-IDs: the NEWS.ID counter in the mail directory, the user, the time and the site.
#include "message/message_id.h"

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

    return CutText("<" + user + "." + counter + "." + std::to_string(time) + "@" + site + ">");
}

std::string NewMessageId(int64_t time) {
    const Settings& settings = GetSettings();
    return NewMessageId(time, settings.mailDir, settings.user, settings.site);
}

}  // namespace norvane
