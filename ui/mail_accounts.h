// The configured POP3 account, SMTP relay and mail sender, taken from the settings for the
// mail calls, which read no settings of their own.
#pragma once

#include "mail/pop3.h"
#include "mail/smtp.h"

namespace norvane {

// pop-host, pop-security (absent: tls on port 995, else none), pop-username and the
// pop-password turned back into plain text, ~/.netrc filling in what they leave unset.
Pop3Account ConfiguredPop3Account();
// smtp-host, smtp-security (or what the port implies), smtp-username and the unscrambled
// smtp-password, completed from ~/.netrc.
SmtpRelay ConfiguredSmtpRelay();
// user, site, fullname, signame and maildir.
MailSender ConfiguredMailSender();

}  // namespace norvane
