// POST: the header block in its fixed order, the body and signature dot-stuffed, POST.LOG.
#include "news/posting.h"

#include <vector>

#include "core/text.h"
#include "core/text_file.h"
#include "message/article_text.h"
#include "message/header_lines.h"
#include "message/message_id.h"
#include "message/mime_encode.h"
#include "message/references.h"
#include "net/data_block.h"
#include "net/date_stamp.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "net/resolver.h"
#include "news/news_session.h"

namespace norvane {

namespace {

// The lines of a file as they will be sent; what a read error cuts off is not sent. False
// when the file cannot be opened: an article without the text the user wrote is not sent.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    TextFileReader file;
    if (!file.Open(path)) return false;
    std::string line;
    while (file.ReadLine(line)) lines.push_back(line);
    return true;
}

}  // namespace

PostHeaders& GetPostHeaders() {
    static PostHeaders headers;
    return headers;
}

void ResetPostHeaders() { GetPostHeaders() = PostHeaders{}; }

bool PostArticle(NewsSession& session, const PostSender& poster, const PostHeaders& headers,
                 const std::string& messagePath) {
    LineConnection& connection = *session.connection;
    RestoreNewsConnection(session);

    std::string host;
    if (!AddressToName(GetNetInfo().localEndpoint, host)) host = poster.site;
    const std::string path = host + "!" + poster.user;

    // Read once, before the server is asked, so the Lines header counts exactly the lines
    // that go out; a cancel (no path) has no text of its own.
    std::vector<std::string> body;
    if (!messagePath.empty() && !ReadLines(messagePath, body)) {
        StatusHook(kUnreadableText);
        return false;
    }

    std::string reply;
    SendNewsCommandShown(session, "POST", reply);
    if (ReplyCode(reply) != 340) return false;
    ProgressStart(kPostingStatus);

    const std::string from = EncodedSenderLine(poster.user, poster.site, poster.fullName);
    const std::string messageId = NewMessageId(NetworkTime());

    const std::vector<std::string> signature =
        poster.signaturePath.empty() || !FileExists(poster.signaturePath)
            ? std::vector<std::string>{}
            : ReadUtf8TextLines(poster.signaturePath);
    const std::size_t lineCount = body.size() + signature.size();

    // NNTP carries 8-bit lines; a cancel has no text of its own and keeps its old form.
    std::vector<std::string> text = body;
    text.insert(text.end(), signature.begin(), signature.end());
    const bool withMime = !messagePath.empty();
    const MimeBody mime = EncodeBody(std::move(text), BodyTransport::kEightBit);

    DataBlockSender sender(connection, poster.logPath);
    auto header = [&](const char* name, const std::string& value, bool always) {
        if (!always && value.empty()) return;
        const std::string line = name + BlankLineBreaks(value);
        // Lines with encoded words keep short (RFC 2047); any line keeps to the hard limit.
        const bool encoded = line.find("=?") != std::string::npos;
        for (const std::string& piece :
             FoldHeaderLine(line, encoded ? kEncodedLineWidth : kHeaderLineLimit)) {
            sender.Line(piece);
        }
    };
    header("Path: ", path, true);
    header("Newsgroups: ", headers.newsgroups, true);
    header("From: ", from, true);
    header("Subject: ", EncodeHeaderText(headers.subject), true);
    header("Date: ", DateText(), true);
    header("Message-ID: ", messageId, true);
    header("Lines: ", std::to_string(lineCount), true);
    header("Keywords: ", EncodeHeaderText(headers.keywords), false);
    header("Summary: ", EncodeHeaderText(headers.summary), false);
    header("References: ", headers.references, false);
    header("Organization: ", EncodeHeaderText(poster.organization), false);
    header("Distribution: ", headers.distribution, false);
    header("Control: ", headers.control, false);
    if (withMime) {
        for (const std::string& line : mime.headers) sender.Line(line);
    }
    sender.Line("");
    for (const std::string& line : mime.lines) sender.StuffedLine(line);
    sender.End();

    StatusHook(kPostingSent);
    ReadReply(connection, reply);
    StatusHook(reply);
    const bool accepted = ReplyCode(reply) == 240;
    ProgressClear();
    return accepted;
}

PostHeaders CancelHeaders(const ArticleText& article) {
    PostHeaders headers;
    headers.newsgroups = article.newsgroups;
    headers.subject = article.subject;
    headers.keywords = article.keywords;
    headers.summary = article.summary;
    // The fetched list is kept whole for follow-ups; a cancel needs no more than one line.
    headers.references = FollowUpReferenceList(article.references, "");
    headers.distribution = article.distribution;
    headers.replyTo = article.replyTo;
    headers.control = CutText("cancel " + article.messageId);
    return headers;
}

}  // namespace norvane
