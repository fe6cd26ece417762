// Filling of the composition dialogs and the cancel permission; see compose_fill.h.
#include "ui/compose_fill.h"

#include "core/settings.h"
#include "core/text.h"
#include "message/address.h"
#include "message/article_text.h"
#include "message/references.h"

namespace norvane {

// Computes what the mail and post dialogs open with from a fetched article and the global
// settings, and decides who may cancel. FillMailFields and FillPostFields pick the fields by mode
// and lean on ReplySubject and QuoteBody for the derived text. OwnAddress supplies the Cc of a
// reply, the recipient of a forward and the address a cancel is checked against. No state is kept
// between calls; the settings are read afresh each time.
std::string OwnAddress() {
    const Settings& settings = GetSettings();
    return settings.user + "@" + settings.site;
}

std::string ReplySubject(const std::string& subject) {
    // The test is exact, so "re: x" becomes "Re: re: x", while "Re: x" comes back untouched.
    if (subject.starts_with("Re:")) return subject;
    return CutBetweenCharacters("Re: " + subject);
}

std::string QuoteBody(QuoteStyle style, const ArticleText& source) {
    std::string body;
    body.reserve(4096);
    if (style == QuoteStyle::kQuote) {
        body +=
            CutBetweenCharacters("In article " + source.messageId + " " + source.from + " writes:");
    } else {
        body += "--- Forwarded message follows ---";
    }
    body += "\r\n";
    // A line goes in only while it fits, but the line breaks of dropped lines still do,
    // so a long article is cut short rather than run together.
    for (const std::string& line : source.lines.Lines()) {
        if (!line.empty()) {
            if (style == QuoteStyle::kQuote) {
                // The 2 covers the ">" and one spare byte. With 65000 bytes built, a 600-byte line
                // gives 65602 and is dropped, yet a later 100-byte line still goes in.
                if (body.size() + line.size() + 2 < kQuoteBudget) {
                    body += '>';
                    body += line;
                }
            } else if (body.size() + line.size() < kQuoteBudget) {
                body += line;
            }
        }
        if (body.size() + 2 < kQuoteBudget) body += "\r\n";
    }
    return body;
}

MailFields FillMailFields(MailMode mode, const ArticleText& source) {
    MailFields fields;
    switch (mode) {
        // Both modes address the author and copy the user; only kReply adds the quoted text.
        case MailMode::kMail:
        case MailMode::kReply:
            fields.to = source.from;
            fields.subject = ReplySubject(source.subject);
            fields.cc = OwnAddress();
            if (mode == MailMode::kReply) fields.body = QuoteBody(QuoteStyle::kQuote, source);
            break;
        case MailMode::kForward:
            fields.to = OwnAddress();
            fields.subject = source.subject;
            fields.body = QuoteBody(QuoteStyle::kForward, source);
            break;
    }
    return fields;
}

PostFields FillPostFields(PostMode mode, const ArticleText& article,
                          const std::string& currentGroup) {
    PostFields fields;
    if (mode == PostMode::kNewArticle) {
        // The article is not read here, so every other field stays empty.
        fields.newsgroups = currentGroup;
        return fields;
    }
    fields.newsgroups = article.newsgroups;
    fields.subject = ReplySubject(article.subject);
    fields.keywords = article.keywords;
    fields.summary = article.summary;
    fields.distribution = article.distribution;
    fields.body = QuoteBody(QuoteStyle::kQuote, article);
    return fields;
}

std::string FollowUpReferences(const ArticleText& article) {
    return FollowUpReferenceList(article.references, article.messageId);
}

bool MayCancelArticle(const ArticleText& article) {
    // The whole address must match, user and site alike; both sides are lowered because either may
    // be typed in mixed case.
    return LowerCase(AddressPart(article.from)) == LowerCase(OwnAddress());
}

}  // namespace norvane
