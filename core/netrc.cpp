// Tokenising and looking up ~/.netrc.
#include "core/netrc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.h"

namespace norvane {

namespace {

constexpr std::size_t kMaxNetrcBytes = 1 << 20;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A cursor over the text that only moves forward. It keeps a view, not a copy, so the text passed
// in must outlive it.
class NetrcTokens {
public:
    explicit NetrcTokens(std::string_view text) : text_(text) {}

    // The next token; false at the end of the text.
    bool Next(std::string& token) {
        // Repeats because a comment may be followed by more blanks and comments. A '#' counts only
        // where a token would start: in pass#1 it is an ordinary character, while a value
        // beginning with '#' has to be quoted.
        for (;;) {
            while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
            if (at_ >= text_.size()) return false;
            // A comment runs to the end of its line.
            if (text_[at_] == '#') {
                SkipLine();
                continue;
            }
            break;
        }
        token.clear();
        // Quotes let a value hold blanks, and a backslash lets it hold a quote: "a b\"c" gives a
        // b"c. An empty pair of quotes is a valid, empty token. If the closing quote is missing,
        // the token takes the rest of the text, line ends included.
        if (text_[at_] == '"') {
            ++at_;
            while (at_ < text_.size() && text_[at_] != '"') {
                char c = text_[at_++];
                if (c == '\\' && at_ < text_.size()) c = Escaped(text_[at_++]);
                token += c;
            }
            if (at_ < text_.size()) ++at_;  // the closing quote
            return true;
        }
        while (at_ < text_.size() && !IsSpace(text_[at_])) token += text_[at_++];
        return true;
    }

    // A macro's body: the lines after the macdef line, up to an empty line.
    void SkipMacro() {
        // Drops what is left of the macdef line after the macro's name, so that the search for an
        // empty line starts with the body.
        SkipLine();
        while (at_ < text_.size()) {
            const std::size_t end = text_.find('\n', at_);
            std::string_view line = text_.substr(
                at_, end == std::string_view::npos ? std::string_view::npos : end - at_);
            at_ = end == std::string_view::npos ? text_.size() : end + 1;
            // A line holding only a carriage return also counts as empty, for files with CRLF line
            // ends; a line of blanks does not. Without an empty line the macro runs to the end of
            // the text.
            if (line.empty() || line == "\r") return;
        }
    }

private:
    static char Escaped(char c) {
        switch (c) {
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 't':
                return '\t';
            default:
                return c;
        }
    }
    void SkipLine() {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// An entry without a login fits any user, since it does not contradict the name asked for; one
// with a login must match exactly, case included.
bool Serves(const NetrcEntry& entry, std::string_view user) {
    return user.empty() || !entry.hasLogin || entry.login == user;
}

}  // namespace

// Works as a small state machine: machine and default open a new entry, and login and password
// fill the last one opened. A keyword's value is taken by the same step, so a password that reads
// "machine" does not open an entry.
std::vector<NetrcEntry> ParseNetrc(std::string_view text) {
    std::vector<NetrcEntry> entries;
    NetrcTokens tokens(text);
    std::string token;
    std::string value;
    while (tokens.Next(token)) {
        if (token == "machine") {
            NetrcEntry entry;
            // If the text ends right after the keyword, the entry stays with an empty name, which
            // no lookup matches because FindNetrcEntry turns away an empty host.
            if (tokens.Next(value)) entry.machine = value;
            entries.push_back(std::move(entry));
        } else if (token == "default") {
            NetrcEntry entry;
            entry.isDefault = true;
            entries.push_back(std::move(entry));
        } else if (token == "macdef") {
            tokens.Next(value);  // the macro's name
            tokens.SkipMacro();
        } else if (token == "login" || token == "password" || token == "account") {
            // The value is consumed even where it is not kept, as for account or before the first
            // entry; otherwise it would be read as a keyword on the next turn.
            if (!tokens.Next(value)) break;
            // Before the first machine these belong to no host.
            if (entries.empty()) continue;
            NetrcEntry& entry = entries.back();
            if (token == "login") {
                entry.login = value;
                entry.hasLogin = true;
            } else if (token == "password") {
                entry.password = value;
                entry.hasPassword = true;
            }
        }
        // Other words (a misspelt keyword, an option of another program) are passed over.
    }
    return entries;
}

const NetrcEntry* FindNetrcEntry(const std::vector<NetrcEntry>& entries, std::string_view host,
                                 std::string_view user) {
    if (host.empty()) return nullptr;
    const std::string wanted = LowerCase(host);
    // Machine entries are searched to the end before any default is considered, so a default
    // placed early in the file does not hide a later entry for the host. The pointer returned is
    // valid only as long as the vector is unchanged.
    for (const NetrcEntry& entry : entries) {
        if (!entry.isDefault && LowerCase(entry.machine) == wanted && Serves(entry, user)) {
            return &entry;
        }
    }
    for (const NetrcEntry& entry : entries) {
        if (entry.isDefault && Serves(entry, user)) return &entry;
    }
    return nullptr;
}

std::string NetrcPath() {
    std::string path = EnvironmentValue("NETRC");
    if (!path.empty()) return path;
    const std::string home = EnvironmentValue("HOME");
    if (home.empty()) return {};
    // The slash is added only where it is missing: /home/ann gives /home/ann/.netrc, and a home of
    // / gives /.netrc.
    return home + (home.back() == '/' ? "" : "/") + ".netrc";
}

std::string ReadNetrcFile(const std::string& path) {
    if (path.empty()) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes;
    char buffer[8192];
    // The size is tested before each read, so the result can pass the limit by a little less than
    // one buffer.
    while (bytes.size() < kMaxNetrcBytes) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is tried again. Any other error ends the loop like the
        // end of the file, and the bytes read so far are returned.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

}  // namespace norvane
