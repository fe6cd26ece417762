// The NNTP session: the session object, the endpoint kept between connects, QUIT and
// catch-up with GROUP.
#include "news/news_session.h"

#include <algorithm>

#include "core/text.h"
#include "net/line_connection.h"

namespace norvane {

namespace {
constexpr uint16_t kFarewellTicks = 37;  // about two seconds
}  // namespace

NewsSession::NewsSession(LineConnection* connection)
    : connection(connection),
      allGroups(GroupList::Ownership::Owns, 512),
      subscribedGroups(GroupList::Ownership::Borrows, 512),
      articles(256) {}

NewsSession::~NewsSession() {
    // The borrowed entries go first, before allGroups releases the groups themselves.
    subscribedGroups.Clear();
}

NewsEndpoint& GetNewsEndpoint() {
    static NewsEndpoint endpoint;
    return endpoint;
}

void ResetNewsEndpoint() { GetNewsEndpoint() = NewsEndpoint{}; }

void InitNewsUnit() {
    SetStatusHook([](const std::string&) {});
}

void CloseNews(NewsSession& session, std::string& reply) {
    reply.clear();
    LineConnection& connection = *session.connection;
    if (connection.Connected()) connection.WriteLine("QUIT", true);
    if (connection.Connected()) {
        // Nothing depends on the farewell, and the program may be on its way out: a server
        // that never answers QUIT is given two seconds, not the whole receive time-out.
        const uint16_t timeout = ReceiveTimeout();
        SetReceiveTimeout(std::min(timeout, kFarewellTicks));
        bool lineEnded = false;
        if (!connection.ReadLine(reply, kMaxText, lineEnded)) reply.clear();
        SetReceiveTimeout(timeout);
    }
    connection.Close();
}

void CatchUp(NewsSession& session) {
    session.modified = true;
    NewsGroup* group = session.currentGroup;
    if (group == nullptr) return;
    group->unread.Clear();
    std::string reply;
    RestoreNewsConnection(session, false);
    SendNewsCommand(session, "GROUP " + group->name, reply);
    if (WrongReplyShown(reply, 211)) return;
    TakeNumber(reply);  // the code
    TakeNumber(reply);  // the estimated count
    TakeNumber(reply);  // the first article
    group->highWater = TakeNumber(reply);
}

}  // namespace norvane
