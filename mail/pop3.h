// Mail retrieval from a POP3 account into the folder "Incoming Mail".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/server_choice.h"
#include "mail/mail_folders.h"
#include "net/driver.h"
#include "net/endpoint.h"

namespace norvane {

// Whose mail is fetched and from where; the caller fills it (the configured account from
// the settings) and keeps the password out of everything shown or logged.
struct Pop3Account {
    std::string host;  // name or dotted address, optionally ":port"
    std::string user;
    std::string password;  // plain text; goes into PASS and nowhere else
    // tls: TLS from the first byte; starttls: CAPA must list STLS and the upgrade must
    // succeed before USER, or the connection is closed. Without ":port" the port is 110,
    // or 995 for tls.
    Security security = Security::kNone;
};

// The POP3 server's address and port, kept from one retrieval to the next: a later
// resolution of the same host name that fails leaves the last address. An address is
// never used for another name than the one it was found for, or a changed pop-host that
// does not resolve would send the password to the previous server.
struct Pop3Server {
    Endpoint endpoint{.port = 110};
    std::string host;  // the name endpoint's address was found for
};
// The one kept for the configured account.
Pop3Server& GetPop3Server();
void ResetPop3Server();

// What became of one retrieval, for the words the user is shown.
struct FetchReport {
    int32_t count = -1;     // messages the server reported; -1 before STAT answered
    int32_t fetched = 0;    // of them, how many are now in a folder (stored by this or an
                            // earlier retrieval)
    bool quitRefused = false;  // the server did not accept QUIT, so it deleted nothing
    bool idsKept = false;      // the server lists unique ids: nothing is stored twice
    // Why the retrieval could not start, for the user: a host that cannot be found, a
    // refused certificate or upgrade, a login that cannot be sent. Never holds the password.
    std::string problem;
    // Why the server's greeting was never reached (the host as written, the port, the
    // reason), for the box that offers Retry and Setup; error None otherwise.
    ConnectFailure connectFailure;
};

// Fetches every waiting message of account, reached at server, through the work file
// pop.tmp into "Incoming Mail" and deletes it on the server once it is stored on disk. With
// UIDL, the ids of the stored messages are kept in a record file of folders.directory
// (FetchRecord, one per host and user) before DELE, so a message already stored is only
// deleted next time. Returns the number of messages the server reported, or -1 when the
// retrieval failed (report says how far it came).
int FetchMail(MailFolders& folders, const Pop3Account& account, Pop3Server& server,
              FetchReport* report = nullptr);

// The sentence for a retrieval that ended early (the problem when there is one), empty
// when there is nothing to add to "Error retrieving mail".
std::string FetchFailureText(const FetchReport& report);

// Called at the named steps of a retrieval with the message number: "stored" (appended,
// before its id is recorded), "pending" (on disk, before the append is committed),
// "recorded" (id recorded, before DELE), "deleted", "quit" (before QUIT). For tests that
// stop the program at such a step.
void SetFetchStepHook(std::function<void(const char* step, int32_t n)> hook);

// Setup's Test of an account: the greeting, STLS when the security asks for it, USER and PASS
// when a user is given, then QUIT; nothing is fetched or deleted and no kept address changes.
// True when the server accepted all of it; otherwise reason says why in words. port is the
// port tried.
bool CheckPop3Account(const Pop3Account& account, uint16_t& port, std::string& reason);

}  // namespace norvane
