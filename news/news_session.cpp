// The NNTP session: the session object, connecting, QUIT and catch-up with GROUP.
#include "news/news_session.h"

#include <algorithm>

#include "core/settings.h"
#include "core/text.h"
#include "net/line_connection.h"
#include "net/resolver.h"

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

bool OpenNews(NewsSession& session, std::string& greeting) {
    greeting.clear();
    NewsEndpoint& endpoint = GetNewsEndpoint();
    // A failed look-up leaves the address of the last one that worked.
    ResolveHostPort(GetSettings().nntpHost, endpoint.server);
    LineConnection& connection = *session.connection;
    if (!connection.Open(endpoint.server)) return false;
    if (!connection.Connected()) return false;
    bool lineEnded = false;
    // Whatever code the greeting carries, the connection counts as made.
    return connection.ReadLine(greeting, kMaxText, lineEnded);
}

bool RestoreNewsConnection(NewsSession& session, bool reselectGroup) {
    LineConnection& connection = *session.connection;
    TcpSocket& socket = connection.Socket();
    if (socket.handle == 0 && !connection.OutOfStep()) return false;
    if (socket.handle != 0) {
        TcpStatus(socket);
        if (socket.state == kStateEstablished) return true;
        // What the server left unread before closing (a time-out notice) is of no use now.
        connection.Abandon();
    }
    std::string greeting;
    if (!OpenNews(session, greeting)) return false;
    StatusHook(greeting);
    // The new connection knows nothing of the old one's state, and the command about to be
    // sent relies on it: the group is selected again here (as authentication and TLS will
    // be), or ARTICLE would be answered with 412.
    if (!reselectGroup || session.currentGroup == nullptr) return true;
    std::string reply;
    SendCommand(connection, "GROUP " + session.currentGroup->name, reply);
    return ReplyCode(reply) == 211;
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
    SendCommand(*session.connection, "GROUP " + group->name, reply);
    if (WrongReplyShown(reply, 211)) return;
    TakeNumber(reply);  // the code
    TakeNumber(reply);  // the estimated count
    TakeNumber(reply);  // the first article
    group->highWater = TakeNumber(reply);
}

}  // namespace norvane
