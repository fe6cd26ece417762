// What the news library is handed from the settings: the account a connect uses and the
// sender of a posting. The protocol code reads no settings of its own.
#pragma once

#include "news/news_session.h"
#include "news/posting.h"

namespace norvane {

// The news server, its protection and the login, as the settings give them now.
NewsAccount NewsAccountFromSettings();
// The poster of an article: user, site, full name, organization, signature, POST.LOG.
PostSender PostSenderFromSettings();

}  // namespace norvane
