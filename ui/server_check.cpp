// Setup's Test: one short dialogue with each configured server, said in words.
#include "ui/server_check.h"

#include "core/server_choice.h"
#include "net/line_connection.h"
#include "ui/mail_accounts.h"
#include "ui/news_settings.h"

namespace norvane {

namespace {

// Each server whose account has a host gets its own dialogue, one after another, and the result
// becomes a flag and a line of text. CheckServers takes the accounts as an argument and does not
// read the settings itself. The news check opens a session of its own and reads the greeting and
// login state here, while the SMTP and POP checks hand back a port and a reason. One server
// failing does not stop the next.
std::string Line(const char* what, const std::string& hostText, uint16_t port,
                 const std::string& outcome) {
    // Any port typed with the host is dropped, so "news.example.org:563" reads "news.example.org
    // port 563" and not the port twice.
    return std::string(what) + " " + SplitHostPort(hostText).host + " port " +
           std::to_string(port) + ": " + outcome;
}

// The SMTP and POP callers pass true after a success, so the "asked for no login" wording can only
// come from the news check.
std::string LoginOutcome(const std::string& user, bool loggedIn) {
    if (user.empty()) return "OK";
    return loggedIn ? "OK, logged in as " + user : "OK (the server asked for no login)";
}

ServerCheckLine CheckNews(const NewsAccount& account) {
    // The test must not leave its address for the News window's next connect, nor keep
    // the News window's port for a host typed without one.
    const NewsEndpoint kept = GetNewsEndpoint();
    ResetNewsEndpoint();
    LineConnection connection;
    NewsSession session(&connection);
    std::string greeting;
    const bool opened = OpenNews(session, account, greeting);
    // A port recorded with the connect failure wins; otherwise the endpoint holds the one used. It
    // must be read before the kept endpoint is put back.
    const uint16_t port = session.connectFailure.port != 0 ? session.connectFailure.port
                                                           : GetNewsEndpoint().server.port;
    std::string outcome;
    const int32_t code = ReplyCode(greeting);
    // A greeting of 200 or 201 is not enough: a problem left in the session, such as a refused
    // login, still makes the check fail.
    const bool ok = opened && (code == 200 || code == 201) && session.problem.empty();
    if (!opened) {
        if (!session.problem.empty()) {
            // The session's own words come before the general connect error text.
            outcome = session.problem;
        } else {
            outcome = ConnectErrorText(session.connectFailure.error);
            if (!session.connectFailure.detail.empty())
                outcome += " (" + session.connectFailure.detail + ")";
        }
    } else if (code != 200 && code != 201) {
        outcome = "greeting " + greeting;
    } else if (!session.problem.empty()) {
        outcome = "login refused (" + session.problem + ")";
    } else {
        outcome = LoginOutcome(account.user, session.loggedIn);
    }
    std::string farewell;
    CloseNews(session, farewell);
    // Restored only after the session is closed, and on success and failure alike, since no path
    // returns earlier.
    GetNewsEndpoint() = kept;
    return {ok, Line("News server", account.host, port, outcome)};
}

}  // namespace

ServerCheckAccounts ServerCheckAccountsFromSettings() {
    return {NewsAccountFromSettings(), ConfiguredSmtpRelay(), ConfiguredPop3Account()};
}

std::vector<ServerCheckLine> CheckServers(const ServerCheckAccounts& accounts) {
    std::vector<ServerCheckLine> lines;
    // The test is on the host part, so an entry with only a port counts as not set.
    if (!SplitHostPort(accounts.news.host).host.empty()) lines.push_back(CheckNews(accounts.news));
    if (!SplitHostPort(accounts.smtp.host).host.empty()) {
        uint16_t port = 0;
        std::string reason;
        const bool ok = CheckSmtpRelay(accounts.smtp, port, reason);
        std::string outcome = reason;
        if (ok) {
            // A reason can come with success too; it is then shown in brackets after OK instead of
            // the login wording.
            outcome = !reason.empty() ? "OK (" + reason + ")"
                                      : LoginOutcome(accounts.smtp.credentials.user, true);
        }
        lines.push_back({ok, Line("SMTP server", accounts.smtp.host, port, outcome)});
    }
    if (!SplitHostPort(accounts.pop.host).host.empty()) {
        uint16_t port = 0;
        std::string reason;
        const bool ok = CheckPop3Account(accounts.pop, port, reason);
        lines.push_back({ok, Line("POP server", accounts.pop.host, port,
                                  ok ? LoginOutcome(accounts.pop.user, true) : reason)});
    }
    return lines;
}

}  // namespace norvane
