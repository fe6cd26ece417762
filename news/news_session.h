// The news state of the News window and its link to the server: the group lists, the index
// of the current group and the fetched article; connecting (with the capabilities, TLS and
// login sequence), the one send path that answers 480, QUIT and catch-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "message/article_text.h"
#include "net/driver.h"
#include "net/endpoint.h"
#include "news/article_index.h"
#include "news/group_state.h"

namespace norvane {

class LineConnection;

// List limits: large by default; reaching one is handled like running low on memory.
inline constexpr std::size_t kGroupListLimit = 1000000;
inline constexpr std::size_t kArticleListLimit = 1000000;

// How the link to the news server is protected, as the nntp-security setting says.
enum class NewsSecurity { None, StartTls, Tls };

// What the session connects with, handed in by the user interface from its settings: the
// host text ("name" or "name:port"), the protection, and the login in plain text (an empty
// user: none known). The session keeps it for the reconnects it makes on its own.
struct NewsAccount {
    std::string host;
    NewsSecurity security = NewsSecurity::None;
    std::string user;
    std::string password;
    // COMPRESS DEFLATE after the login when the server offers it (setting nntp-compress).
    bool compress = true;
};

struct NewsLimits {
    std::size_t groups = kGroupListLimit;          // allGroups
    std::size_t articles = kArticleListLimit;      // articles
    std::size_t articleLines = kArticleLineLimit;  // lines of articleText
};

class NewsSession {
public:
    explicit NewsSession(LineConnection* connection);
    ~NewsSession();
    NewsSession(const NewsSession&) = delete;
    NewsSession& operator=(const NewsSession&) = delete;

    LineConnection* connection;         // not owned
    GroupList allGroups;                // owns every NewsGroup
    GroupList subscribedGroups;         // the same groups, owns none
    NewsGroup* currentGroup = nullptr;  // a group of subscribedGroups
    ArticleList articles;               // the index of currentGroup
    ArticleInfo* currentArticle = nullptr;
    ArticleText articleText;  // the fetched article
    bool listMerged = false;
    bool modified = false;
    int32_t currentGroupIndex = -1;
    int32_t currentArticleIndex = -1;
    NewsLimits limits;  // tests lower them to reach the cut-off paths
    // NEWS.INI as read: lines that were no group lines, written back as they were, and
    // whether reading stopped early, so that no save may replace the file.
    std::string keptGroupLines;
    bool groupFileIncomplete = false;

    NewsAccount account;  // set by OpenNews and SetNewsAccount
    // The server's CAPABILITIES lines as last read on this connection; empty when it was
    // not asked or did not say (an old server's 500).
    std::vector<std::string> capabilities;
    // Whether this connection has an overview for the scan (asked once per connection),
    // and its LIST OVERVIEW.FMT lines.
    enum class Overview { Unknown, None, Over, Xover };
    Overview overview = Overview::Unknown;
    std::vector<std::string> overviewFormat;
    bool loggedIn = false;  // AUTHINFO accepted on this connection
    // The server refused this login: it is not sent again, to a server that may lock the
    // account after a few tries, until the account is set again.
    bool loginRefused = false;
    // Why the last connect failed or its login did not succeed, in words; empty for neither.
    std::string problem;
    // Why the last connect failed (host, port, reason); error None after a success.
    ConnectFailure connectFailure;
};

// The server endpoint, kept between connects: a host text without ":port" reuses the last
// port, and a failed name lookup the last address, but only while the host name is the one
// that address was found for: a login meant for a new server must not go to the old one.
struct NewsEndpoint {
    Endpoint server{.port = 119};
    std::string resolvedName;  // the host name server's address belongs to; empty for none
    std::vector<Endpoint> addresses;  // every address of that name, server first
};
NewsEndpoint& GetNewsEndpoint();
void ResetNewsEndpoint();

// Start-up of the news unit: status text goes nowhere until the News window installs its
// display.
void InitNewsUnit();

// Replies the session puts in place of the server's when a command cannot go on; like the
// time-out reply, no operation accepts them, so each is shown where a wrong reply is.
inline constexpr const char* kLoginFailedReply =
    "481 News server authentication failed - check the user name and password";
inline constexpr const char* kEncryptionRequiredReply = "483 The news server requires encryption";
inline constexpr const char* kLoginNotEncryptedReply =
    "483 Login not sent - the connection to the news server is not encrypted";
// Why a connect that must be encrypted was not made.
inline constexpr const char* kNoStartTls = "The news server does not offer STARTTLS";
inline constexpr const char* kCompressionFailed = "Compression with the news server failed";
inline constexpr const char* kTlsFailed = "Unable to start TLS with the news server";

// Takes the account for the next connects (the one open now stays as it is) and forgets
// that the server refused the last login.
void SetNewsAccount(NewsSession& session, const NewsAccount& account);

// Sets the account, connects to its host and reads the greeting. A greeting of any code
// counts as a connect. Then, when the account has a login or a protection to set up, and
// the server greeted with 200 or 201: CAPABILITIES, MODE READER when listed (and
// CAPABILITIES again), STARTTLS when the account asks for it, and AUTHINFO when a login
// is known and the server lists AUTHINFO USER. Without either, the dialogue is the plain
// one it always was: the greeting, then the operations' own commands. NewsSecurity::Tls
// opens with TLS from the first byte; either way the certificate is checked against the
// host name of the host text, not the address it resolved to. False when no
// connection was made or it could not be protected as asked (problem says why); a refused
// login leaves the connection open and problem set.
bool OpenNews(NewsSession& session, const NewsAccount& account, std::string& greeting);

// The one send path of the news operations: sends command and reads the reply. A 480
// (authentication required) is answered by logging in with the account and sending the
// command once more; when no login is known the 480 stays the reply. A login that fails
// makes the reply kLoginFailedReply (481, 482: never tried again, see loginRefused),
// kEncryptionRequiredReply (483) or kLoginNotEncryptedReply (the account asks for TLS and
// the connection has none: the password is not sent); a 483 to any command reads as
// kEncryptionRequiredReply. The password never reaches the status hook.
void SendNewsCommand(NewsSession& session, const std::string& command, std::string& reply);
// The same, showing the command and its reply through the status hook (POST).
void SendNewsCommandShown(NewsSession& session, const std::string& command, std::string& reply);
// Servers drop a connection that stays idle (INN before the first command after ten
// seconds, later after its client time-out), and the user's next action would then fail on
// the dead link. Every server operation of the news library calls this before its first
// command: it opens the connection again when the server has closed its side or a read
// left it out of step (a time-out or a Cancel in the middle of a reply); a connection the
// program closed itself (disconnected, or never made) is left closed. A new connection goes
// through the whole sequence of OpenNews with the session's account (capabilities, TLS,
// login) and gets the state of the old one back, the current group (reselectGroup false:
// the operation's own first command is GROUP). True when the connection can be used.
bool RestoreNewsConnection(NewsSession& session, bool reselectGroup = true);

// QUIT when connected, the farewell (empty when none), and Close in any case.
void CloseNews(NewsSession& session, std::string& reply);
// Marks every article of currentGroup up to the server's last one as read.
void CatchUp(NewsSession& session);

}  // namespace norvane
