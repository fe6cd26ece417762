// POP3 retrieval: every waiting message goes through pop.tmp into "Incoming Mail" and is
// deleted on the server only once it is on disk in the folder.
#include "mail/pop3.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <set>

#include "core/text.h"
#include "mail/fetch_record.h"
#include "mail/folder_lines.h"
#include "mail/private_files.h"
#include "message/address.h"
#include "net/line_connection.h"
#include "net/resolver.h"

namespace norvane {

namespace {

constexpr const char* kWorkFileName = "pop.tmp";
// A message line is taken whole up to this many bytes, and a longer one in parts of this
// size: a whole number of folder lines, so a long line is stored as it always was.
constexpr std::size_t kMessageLinePart = 256 * kMaxText;

// Made afresh and exclusively for each message: a name left by a crash, or a link planted
// under it, is removed, never written through.
std::FILE* CreateWorkFile(const std::string& path) { return CreatePrivateFile(path, true); }

std::function<void(const char*, int32_t)>& StepHook() {
    static std::function<void(const char*, int32_t)> hook;
    return hook;
}

void Step(const char* step, int32_t n) {
    if (StepHook()) StepHook()(step, n);
}

// The unique ids of UIDL (RFC 1939), by message number; false when the listing broke off.
bool ReadUniqueIds(LineConnection& connection, std::map<int32_t, std::string>& ids) {
    for (;;) {
        std::string line;
        if (!ReadRawLine(connection, line)) return false;
        if (line == ".") return true;
        std::string rest = line;
        const int32_t n = TakeNumber(rest);
        const std::string uid = FirstWord(rest);
        if (n > 0 && !uid.empty()) ids[n] = uid;
    }
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

bool SameHostName(const std::string& a, const std::string& b) {
    return LowerCase(a) == LowerCase(b);
}

// RFC 2595: STLS only when CAPA lists it, and after a refusal or a failed upgrade nothing
// more is said in clear but QUIT. False with problem set ends the retrieval.
bool UpgradeToTls(LineConnection& connection, const std::string& host, std::string& problem) {
    const std::string notLoggedIn = "; the connection was closed without logging in";
    std::string reply;
    SendCommandShown(connection, "CAPA", reply);
    bool offered = false;
    if (ReplyIsOk(reply)) {
        for (std::string line;;) {
            if (!ReadRawLine(connection, line)) {
                problem = "The POP server " + host + " broke off its capability list" + notLoggedIn;
                return false;
            }
            if (line == ".") break;
            if (UpperCase(FirstWord(line)) == "STLS") offered = true;
        }
    }
    if (!offered) {
        problem = "The POP server " + host + " does not offer encryption (STLS)" + notLoggedIn;
        return false;
    }
    SendCommandShown(connection, "STLS", reply);
    if (!ReplyIsOk(reply)) {
        problem = "The POP server " + host + " refused encryption (STLS): " + reply + notLoggedIn;
        return false;
    }
    if (!connection.StartTls(host)) {
        problem = connection.SecurityFailure();
        return false;
    }
    return true;
}

struct Retrieval {
    LineConnection& connection;
    MailFolders& folders;
    FetchRecord* record;  // none without UIDL
    std::map<int32_t, std::string> ids;
    std::set<std::string> deleted;  // ids whose DELE was accepted
    int32_t fetched = 0;
    std::string failure;
};

bool Delete(Retrieval& r, int32_t n) {
    std::string reply;
    SendCommandShown(r.connection, "DELE " + IntToText(n), reply);
    if (!ReplyIsOk(reply)) return false;
    if (r.record != nullptr) r.deleted.insert(r.ids[n]);
    Step("deleted", n);
    return true;
}

// Receives message n into the work file, stores it in "Incoming Mail" and deletes it on
// the server. False ends the retrieval; failure then says why, when it is ours to say.
bool FetchOne(Retrieval& r, int32_t n) {
    LineConnection& connection = r.connection;
    MailFolders& folders = r.folders;
    const std::string number = IntToText(n);
    const std::string uid = r.record != nullptr ? r.ids[n] : std::string();
    if (r.record != nullptr && r.record->Stored(uid)) {
        // Stored by a retrieval that ended before the server deleted it.
        ++r.fetched;
        return Delete(r, n);
    }
    const std::string workPath = folders.directory + kWorkFileName;
    std::FILE* work = CreateWorkFile(workPath);
    if (work == nullptr) {
        r.failure = "Unable to create " + workPath;
        return false;
    }
    std::string reply;
    SendCommandShown(connection, "RETR " + number, reply);
    if (!ReplyIsOk(reply)) {
        std::fclose(work);
        return false;
    }
    ProgressStart("Retrieving document " + number + ":");

    std::string sender, date;
    bool written = true;
    bool received = true;
    bool lineStart = true;
    for (;;) {
        std::string part;
        const LineRead read = ReadWholeLine(connection, part, kMessageLinePart, LineRest::Follows);
        if (read == LineRead::Failed) {
            received = false;
            break;
        }
        const bool lineEnded = read == LineRead::Complete;
        // The end marker, the stuffed dot and the headers belong to the start of a line; the
        // tail of a long line that happens to be "." or ".." is message text.
        if (lineStart && lineEnded && part == ".") break;
        if (lineStart) {
            const std::string head = part.substr(0, kMaxText);
            if (sender.empty() && StartsWith(head, "From:")) sender = AfterFirstWord(head);
            if (date.empty() && StartsWith(head, "Date:")) date = AfterFirstWord(head);
        }
        // Folder lines are at most 255 bytes: a longer line is stored as several, and each
        // of them could be taken for a separator.
        std::size_t at = 0;
        do {
            const std::string piece = part.substr(at, kMaxText);
            std::string line = StartsWith(piece, kSeparatorStart) ? ">" + piece : piece;
            if (lineStart && at == 0 && StartsWith(line, "..")) line.erase(0, 1);
            if (!WriteFolderLine(work, line)) {
                written = false;
                break;
            }
            ProgressTick();
            at += kMaxText;
        } while (at < part.size());
        if (!written) break;
        lineStart = lineEnded;
    }
    ProgressClear();
    written = std::fclose(work) == 0 && written;
    if (!received) return false;
    if (!written) {
        r.failure = "Unable to write " + workPath + " - message " + number + " left on the server";
        return false;
    }

    folders.SelectFolder(folders.IncomingIndex());
    const MailFolder* inbox = folders.CurrentFolder();
    const std::string inboxPath = inbox != nullptr ? folders.FolderPath(*inbox) : std::string();
    std::FILE* source = std::fopen(workPath.c_str(), "rbe");
    // The id goes into the record as pending before the append is committed, so that a
    // stop between the commit and the record still finds the message stored.
    bool stored = source != nullptr &&
                  folders.AppendMessage(source, DisplayName(sender), date, [&](int64_t offset) {
                      if (r.record != nullptr && !r.record->NotePending(uid, inboxPath, offset)) {
                          return false;
                      }
                      Step("pending", n);
                      return true;
                  });
    if (source != nullptr) std::fclose(source);
    if (!stored) {
        // Not stored means not deleted: the message stays on the server for the next try.
        r.failure = "Unable to store message " + number + " in \"" + kIncomingMail +
                    "\" - it stays on the server";
        return false;
    }
    ++r.fetched;
    Step("stored", n);
    // Without its id in the record the message would be stored again next time; it is
    // found as pending, but a record that cannot be written is no place to go on.
    if (r.record != nullptr) {
        if (!r.record->NoteStored(uid)) {
            r.failure = "Unable to write " + r.record->Path() + " - message " + number +
                        " stays on the server";
            return false;
        }
        Step("recorded", n);
    }
    return Delete(r, n);
}

}  // namespace

Pop3Server& GetPop3Server() {
    static Pop3Server server;
    return server;
}

void ResetPop3Server() { GetPop3Server() = Pop3Server{}; }

void SetFetchStepHook(std::function<void(const char*, int32_t)> hook) {
    StepHook() = std::move(hook);
}

std::string FetchFailureText(const FetchReport& report) {
    if (!report.problem.empty()) return report.problem;
    if (report.count <= 0) return {};
    if (report.quitRefused) {
        return IntToText(report.fetched) + " of " + IntToText(report.count) +
               " messages fetched; the server did not delete them, so they stay on the server" +
               (report.idsKept ? " (they will not be stored again)" : "");
    }
    return IntToText(report.fetched) + " of " + IntToText(report.count) +
           " messages fetched; the rest stay on the server";
}

int FetchMail(MailFolders& folders, const Pop3Account& account, Pop3Server& server,
              FetchReport* report) {
    FetchReport ignored;
    FetchReport& result = report != nullptr ? *report : ignored;
    result = FetchReport{};
    // A line break would end USER or PASS early and send the rest as a command of its own.
    if (HasLineBreak(account.user) || HasLineBreak(account.password)) {
        result.problem = "The POP user name or password contains a line break; nothing was sent";
        StatusHook(result.problem);
        return -1;
    }
    const ServerChoice choice =
        ChooseServer(ServerKind::kPop3, account.host, SecurityName(account.security));
    Endpoint endpoint = SameHostName(server.host, choice.host) ? server.endpoint : Endpoint{};
    endpoint.port = choice.port;
    const Lookup lookup = ResolveEndpoints(account.host, endpoint.port);
    if (lookup.result == LookupResult::Found) {
        endpoint = lookup.addresses.front();
    } else if (ParseHostText(account.host).hasPort) {
        endpoint.port = ParseHostText(account.host).port;
    }
    StatusHook("POP Host is " + account.host + " (" + endpoint.AddressText() + ")");
    auto unreachable = [&](ConnectFailure failure) {
        failure.host = choice.host;
        if (failure.port == 0) failure.port = endpoint.port;
        result.connectFailure = failure;
        return failure;
    };
    if (!endpoint.HasAddress()) {
        ConnectFailure failure;
        failure.error = lookup.result == LookupResult::Cancelled ? ConnectError::Cancelled
                        : choice.host.empty()                    ? ConnectError::NotConfigured
                                                                 : ConnectError::UnknownHost;
        unreachable(failure);
        if (!choice.host.empty()) {
            result.problem = kUnableToLocate + choice.host;
            StatusHook(result.problem);
        }
        return -1;
    }
    server.endpoint = endpoint;
    server.host = choice.host;

    LineConnection connection;
    const bool implicitTls = choice.security == Security::kTls;
    const std::vector<Endpoint> addresses =
        lookup.result == LookupResult::Found ? lookup.addresses : std::vector<Endpoint>{endpoint};
    if (!(implicitTls ? connection.OpenTls(addresses, choice.host) : connection.Open(addresses))) {
        const ConnectFailure failure = unreachable(connection.OpenFailure());
        result.problem = implicitTls ? connection.SecurityFailure() : ConnectFailureText(failure);
        StatusHook(result.problem);
        return -1;
    }

    std::string reply;
    int32_t count = 0;
    bool ok = connection.Connected();
    if (ok) {
        StatusHook("Connected to POP host");
        ReadReply(connection, reply);
        StatusHook(reply);
        ok = ReplyIsOk(reply);
        // A greeting that never came: told as a connection that could not be made.
        if (!ok && connection.ReadFailure() != ConnectError::None) {
            ConnectFailure failure;
            failure.error = connection.ReadFailure();
            result.problem = ConnectFailureText(unreachable(failure));
        }
    } else {
        ConnectFailure failure;
        failure.error = ConnectError::Closed;
        result.problem = ConnectFailureText(unreachable(failure));
    }
    if (ok && choice.security == Security::kStartTls) {
        ok = UpgradeToTls(connection, choice.host, result.problem);
    }
    if (ok && choice.security != Security::kNone && !connection.Encrypted()) {
        // Whatever went wrong above, the login never goes out in clear.
        result.problem = "The connection to " + choice.host + " is not encrypted";
        ok = false;
    }
    if (ok) {
        SendCommandShown(connection, "USER " + account.user, reply);
        ok = ReplyIsOk(reply);
    }
    if (ok) {
        // Not shown: the command carries the password.
        SendCommand(connection, "PASS " + account.password, reply);
        StatusHook(reply);
        ok = ReplyIsOk(reply);
    }
    if (ok) {
        SendCommandShown(connection, "STAT", reply);
        std::string rest = AfterFirstWord(reply);
        count = TakeNumber(rest);
        ok = ReplyIsOk(reply) && count >= 0;
        if (ok) result.count = count;
    }

    FetchRecord record(folders.directory, choice.host, account.user);
    Retrieval r{connection, folders, nullptr, {}, {}, 0, {}};
    if (ok && count > 0) {
        // A server without UIDL is fetched as before: each message once per retrieval.
        SendCommandShown(connection, "UIDL", reply);
        if (ReplyIsOk(reply)) {
            ok = ReadUniqueIds(connection, r.ids);
            if (ok && !record.Load()) {
                r.failure = "Unable to read " + record.Path();
                ok = false;
            }
            if (ok) r.record = &record;
        }
    }
    for (int32_t n = 1; ok && n <= count; ++n) {
        if (r.record != nullptr && r.ids.count(n) == 0) {
            r.failure = "No unique id for message " + IntToText(n) + " - it stays on the server";
            ok = false;
            break;
        }
        ok = FetchOne(r, n);
    }
    result.fetched = r.fetched;
    result.idsKept = r.record != nullptr;

    bool quitAccepted = false;
    if (connection.Connected()) {
        Step("quit", 0);
        SendCommandShown(connection, "QUIT", reply);
        // Only an accepted QUIT makes the server delete what DELE marked (RFC 1939).
        quitAccepted = ReplyIsOk(reply);
        if (!quitAccepted && r.fetched > 0) result.quitRefused = true;
    }
    connection.Close();
    // The last message's copy is in the folder or still on the server.
    ::unlink((folders.directory + kWorkFileName).c_str());
    if (quitAccepted && r.record != nullptr) {
        // Ids the server still has are kept; the deleted ones will never be listed again.
        std::set<std::string> keep;
        for (const auto& [n, uid] : r.ids) {
            if (r.deleted.count(uid) == 0) keep.insert(uid);
        }
        record.KeepOnly(keep);
    } else if (quitAccepted && ok && count == 0 && FileExists(record.Path()) && record.Load()) {
        record.KeepOnly({});
    }
    // Said last, so that the status line keeps it after the dialogue's own lines.
    if (!r.failure.empty()) StatusHook(r.failure);
    if (!result.problem.empty()) StatusHook(result.problem);
    if (!ok || (count > 0 && !quitAccepted)) return -1;
    ProgressClear();
    return count;
}

bool CheckPop3Account(const Pop3Account& account, uint16_t& port, std::string& reason) {
    reason.clear();
    const ServerChoice choice =
        ChooseServer(ServerKind::kPop3, account.host, SecurityName(account.security));
    port = choice.port;
    if (HasLineBreak(account.user) || HasLineBreak(account.password)) {
        reason = "the user name or password contains a line break";
        return false;
    }
    // A test says whether the name works, so it never falls back on a kept address.
    const Lookup lookup = ResolveEndpoints(account.host, choice.port);
    if (lookup.result != LookupResult::Found) {
        reason = ConnectErrorText(lookup.result == LookupResult::Cancelled ? ConnectError::Cancelled
                                  : choice.host.empty() ? ConnectError::NotConfigured
                                                        : ConnectError::UnknownHost);
        return false;
    }
    port = lookup.addresses.front().port;
    LineConnection connection;
    const bool implicitTls = choice.security == Security::kTls;
    if (!(implicitTls ? connection.OpenTls(lookup.addresses, choice.host)
                      : connection.Open(lookup.addresses))) {
        reason = connection.OpenFailureText();
        return false;
    }
    std::string reply;
    ReadReply(connection, reply);
    StatusHook(reply);
    bool ok = ReplyIsOk(reply);
    if (!ok) reason = reply == kTimeoutReply ? "no greeting" : "greeting " + reply;
    if (ok && choice.security == Security::kStartTls) {
        ok = UpgradeToTls(connection, choice.host, reason);
    }
    if (ok && choice.security != Security::kNone && !connection.Encrypted()) {
        reason = "the connection is not encrypted";
        ok = false;
    }
    if (ok && !account.user.empty()) {
        SendCommandShown(connection, "USER " + account.user, reply);
        if (ReplyIsOk(reply)) {
            // Not shown: the command carries the password.
            SendCommand(connection, "PASS " + account.password, reply);
            StatusHook(reply);
        }
        ok = ReplyIsOk(reply);
        if (!ok) reason = "login refused (" + reply + ")";
    }
    if (connection.Connected()) SendCommandShown(connection, "QUIT", reply);
    connection.Close();
    return ok;
}

}  // namespace norvane
