// Mail retrieval from the configured POP3 server into the folder "Incoming Mail".
#pragma once

#include <cstdint>

#include "mail/mail_folders.h"

namespace norvane {

// The POP3 server's address and port, kept from one retrieval to the next.
struct Pop3Server {
    uint32_t address = 0;
    uint16_t port = 110;
};
Pop3Server& GetPop3Server();
void ResetPop3Server();

// Fetches every waiting message through the work file pop.tmp into "Incoming Mail" and
// deletes it on the server once it is stored on disk. Returns the number of messages the
// server reported, or -1 when the retrieval failed (messages stored before the failure
// stay stored and deleted on the server; the rest stay on the server).
int FetchMail(MailFolders& folders);

}  // namespace norvane
