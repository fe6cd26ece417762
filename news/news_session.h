// The news state of the News window and its link to the server: the group lists, the index
// of the current group and the fetched article; connecting, QUIT and catch-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "message/article_text.h"
#include "net/endpoint.h"
#include "news/article_index.h"
#include "news/group_state.h"

namespace norvane {

class LineConnection;

// List limits: large by default; reaching one is handled like running low on memory.
inline constexpr std::size_t kGroupListLimit = 1000000;
inline constexpr std::size_t kArticleListLimit = 1000000;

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
};

// The server endpoint, kept between connects: a host text without ":port" reuses the last
// port, and a failed name lookup the last address.
struct NewsEndpoint {
    Endpoint server{.port = 119};
};
NewsEndpoint& GetNewsEndpoint();
void ResetNewsEndpoint();

// Start-up of the news unit: status text goes nowhere until the News window installs its
// display.
void InitNewsUnit();

// Connects to the nntp-host setting and reads the greeting, whatever its code.
bool OpenNews(NewsSession& session, std::string& greeting);
// Servers drop a connection that stays idle (INN before the first command after ten
// seconds, later after its client time-out), and the user's next action would then fail on
// the dead link. Every server operation of the news library calls this before its first
// command: it opens the connection again when the server has closed its side or a read
// left it out of step (a time-out or a Cancel in the middle of a reply); a connection the
// program closed itself (disconnected, or never made) is left closed. A new connection gets
// the state of the old one back, today the current group (reselectGroup false: the
// operation's own first command is GROUP). True when the connection can be used.
bool RestoreNewsConnection(NewsSession& session, bool reselectGroup = true);

// QUIT when connected, the farewell (empty when none), and Close in any case.
void CloseNews(NewsSession& session, std::string& reply);
// Marks every article of currentGroup up to the server's last one as read.
void CatchUp(NewsSession& session);

}  // namespace norvane
