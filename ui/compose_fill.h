// What the Mail and Post dialogs start with, and who may cancel an article: plain functions
// of the fetched article and the settings, so the rules are checked without a window.
#pragma once

#include <cstddef>
#include <string>

#include "ui/compose_entry.h"

namespace norvane {

class ArticleText;

// The quoted or forwarded body is built within this many bytes; lines that do not fit
// are left out.
inline constexpr std::size_t kQuoteBudget = 65520;

enum class QuoteStyle { kQuote, kForward };

// The user's own address: user "@" site.
std::string OwnAddress();

// The subject of a reply or follow-up: "Re: " in front unless it starts with "Re:".
std::string ReplySubject(const std::string& subject);

// The attribution or forward line, then every line quoted (">" in front) or copied, each
// ended by CR LF, within kQuoteBudget.
std::string QuoteBody(QuoteStyle style, const ArticleText& source);

struct MailFields {
    std::string to, subject, cc, body;
};
MailFields FillMailFields(MailMode mode, const ArticleText& source);

struct PostFields {
    std::string newsgroups, subject, keywords, summary, distribution, body;
};
// currentGroup: the name of the News window's current group, "" when there is none.
PostFields FillPostFields(PostMode mode, const ArticleText& article,
                          const std::string& currentGroup);

// References of a follow-up: the article's references and its message-ID, trimmed from the
// middle only when the header line would pass 998 bytes (FollowUpReferenceList).
std::string FollowUpReferences(const ArticleText& article);

// Only an article whose From address is the own address may be cancelled; letter case and
// display names do not count.
bool MayCancelArticle(const ArticleText& article);

}  // namespace norvane
