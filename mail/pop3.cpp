// POP3 retrieval: every waiting message goes through pop.tmp into "Incoming Mail" and is
// deleted on the server only once it is on disk in the folder.
#include "mail/pop3.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/settings.h"
#include "core/text.h"
#include "mail/folder_lines.h"
#include "net/line_connection.h"
#include "net/net_params.h"
#include "net/resolver.h"
#include "news/address.h"

namespace norvane {

namespace {

constexpr const char* kWorkFileName = "pop.tmp";

bool Accepted(const std::string& reply) { return FirstWord(reply) == "+OK"; }

std::FILE* CreateWorkFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

// Receives message n into the work file, stores it in "Incoming Mail" and deletes it on
// the server. False ends the retrieval; failure then says why, when it is ours to say.
bool FetchOne(LineConnection& connection, MailFolders& folders, int32_t n,
              std::string& failure) {
    const std::string number = IntToText(n);
    const std::string workPath = folders.directory + kWorkFileName;
    std::FILE* work = CreateWorkFile(workPath);
    if (work == nullptr) {
        failure = "Unable to create " + workPath;
        return false;
    }
    std::string reply;
    SendCommandShown(connection, "RETR " + number, reply);
    if (!Accepted(reply)) {
        std::fclose(work);
        return false;
    }
    ProgressStart("Retrieving document " + number + ":");

    std::string sender, date;
    bool written = true;
    bool received = true;
    bool lineStart = true;
    for (;;) {
        std::string piece;
        bool lineEnded = false;
        if (!connection.ReadLine(piece, static_cast<uint8_t>(kMaxText), lineEnded)) {
            received = false;
            break;
        }
        // The end marker and the stuffed dot belong to the start of a line; the tail of
        // a long line that happens to be "." or ".." is message text.
        if (lineStart && lineEnded && piece == ".") break;
        std::string line = StartsWith(piece, kSeparatorStart) ? ">" + piece : piece;
        if (lineStart) {
            if (sender.empty() && StartsWith(piece, "From:")) sender = AfterFirstWord(piece);
            if (date.empty() && StartsWith(piece, "Date:")) date = AfterFirstWord(piece);
            if (StartsWith(line, "..")) line.erase(0, 1);
        }
        lineStart = lineEnded;
        if (!WriteFolderLine(work, line)) {
            written = false;
            break;
        }
        ProgressTick();
    }
    ProgressClear();
    written = std::fclose(work) == 0 && written;
    if (!received) return false;
    if (!written) {
        failure = "Unable to write " + workPath + " - message " + number + " left on the server";
        return false;
    }

    folders.SelectFolder(folders.FolderIndex(kIncomingMail));
    std::FILE* source = std::fopen(workPath.c_str(), "rbe");
    bool stored = source != nullptr && folders.AppendMessage(source, DisplayName(sender), date);
    if (source != nullptr) std::fclose(source);
    if (!stored) {
        // Not stored means not deleted: the message stays on the server for the next try.
        failure = "Unable to store message " + number + " in \"" + kIncomingMail +
                  "\" - it stays on the server";
        return false;
    }

    SendCommandShown(connection, "DELE " + number, reply);
    return Accepted(reply);
}

}  // namespace

Pop3Server& GetPop3Server() {
    static Pop3Server server;
    return server;
}

void ResetPop3Server() { GetPop3Server() = Pop3Server{}; }

int FetchMail(MailFolders& folders) {
    const Settings& settings = GetSettings();
    Pop3Server& server = GetPop3Server();
    LineConnection connection;
    ResolveHostPort(settings.popHost, server.address, server.port);
    StatusHook("POP Host is " + settings.popHost + " (" + FormatDottedAddress(server.address) + ")");
    if (server.address == 0 || !connection.Open(server.address, server.port)) return -1;

    std::string reply;
    std::string failure;
    int32_t count = 0;
    bool ok = connection.Connected();
    if (ok) {
        StatusHook("Connected to POP host");
        ReadReply(connection, reply);
        StatusHook(reply);
        ok = Accepted(reply);
    }
    if (ok) {
        SendCommandShown(connection, "USER " + settings.popUser, reply);
        ok = Accepted(reply);
    }
    if (ok) {
        // Not shown: the command carries the password.
        SendCommand(connection, "PASS " + UnscramblePassword(settings.popPassword), reply);
        StatusHook(reply);
        ok = Accepted(reply);
    }
    if (ok) {
        SendCommandShown(connection, "STAT", reply);
        std::string rest = AfterFirstWord(reply);
        count = TakeNumber(rest);
        ok = Accepted(reply) && count >= 0;
    }
    for (int32_t n = 1; ok && n <= count; ++n) ok = FetchOne(connection, folders, n, failure);

    if (connection.Connected()) SendCommandShown(connection, "QUIT", reply);
    connection.Close();
    // Said last, so that the status line keeps it after the dialogue's own lines.
    if (!failure.empty()) StatusHook(failure);
    if (!ok) return -1;
    ProgressClear();
    return count;
}

}  // namespace norvane
