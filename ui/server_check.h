// Setup's Test: each configured server is reached with what the fields say now, and the
// outcome is put into one line of words per server.
#pragma once

#include <string>
#include <vector>

#include "mail/pop3.h"
#include "mail/smtp.h"
#include "news/news_session.h"

namespace norvane {

// The three servers as a connect would be given them from the settings record now.
struct ServerCheckAccounts {
    NewsAccount news;
    SmtpRelay smtp;
    Pop3Account pop;
};
ServerCheckAccounts ServerCheckAccountsFromSettings();

struct ServerCheckLine {
    bool ok = false;
    std::string text;
};
// "News server news.example.org port 119: OK", "...: connection refused": one line for each
// server whose host is set, in the order news, SMTP, POP; none when no host is set. Nothing
// kept between connects (the news, SMTP and POP addresses) is changed.
std::vector<ServerCheckLine> CheckServers(const ServerCheckAccounts& accounts);

}  // namespace norvane
