// POST: the header block in its fixed order, the body and signature dot-stuffed, POST.LOG.
#include "news/posting.h"

#include <vector>

#include "core/settings.h"
#include "core/text.h"
#include "net/date_stamp.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "net/resolver.h"
#include "news/article_text.h"
#include "news/message_id.h"
#include "news/news_session.h"
#include "news/text_file.h"

namespace norvane {

namespace {

// A line break inside a header value would end the header and start another one (or, in
// the command stream, anything at all); it goes out as a blank.
std::string HeaderValue(std::string_view value) {
    std::string result(value);
    for (char& c : result)
        if (c == '\r' || c == '\n') c = ' ';
    return result;
}

// The lines of a file as they will be sent; what a read error cuts off is not sent.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    TextFileReader file;
    if (path.empty() || !file.Open(path)) return lines;
    std::string line;
    while (file.ReadLine(line)) lines.push_back(line);
    return lines;
}

class PostSender {
public:
    PostSender(LineConnection& connection, TextFileWriter& log)
        : connection_(connection), log_(log) {}

    void Send(const std::string& line) {
        const bool last = line == ".";
        connection_.WriteLine(line, last);
        if (log_.IsOpen()) log_.WriteLine(line);  // the log never stops a posting
        ProgressTick();
    }
    void SendStuffed(const std::string& line) { Send(line.starts_with('.') ? "." + line : line); }

private:
    LineConnection& connection_;
    TextFileWriter& log_;
};

}  // namespace

PostHeaders& GetPostHeaders() {
    static PostHeaders headers;
    return headers;
}

void ResetPostHeaders() { GetPostHeaders() = PostHeaders{}; }

bool PostArticle(NewsSession& session, const PostHeaders& headers, const std::string& messagePath) {
    const Settings& settings = GetSettings();
    LineConnection& connection = *session.connection;
    RestoreNewsConnection(session);

    std::string host;
    if (!AddressToName(GetNetInfo().localEndpoint, host)) host = settings.site;
    const std::string path = host + "!" + settings.user;

    std::string reply;
    SendCommandShown(connection, "POST", reply);
    if (ReplyCode(reply) != 340) return false;
    ProgressStart(kPostingStatus);

    TextFileWriter log;
    const std::string logPath = settings.mailDir + "POST.LOG";
    if (FileExists(logPath)) log.Open(logPath, TextFileWriter::Mode::AppendExisting);

    std::string from = settings.user + "@" + settings.site;
    if (!settings.fullName.empty()) from += " (" + settings.fullName + ")";
    const std::string messageId = NewMessageId(NetworkTime());

    // Read once, so the Lines header counts exactly the lines that go out.
    const std::vector<std::string> body = ReadLines(messagePath);
    const std::vector<std::string> signature =
        settings.sigName.empty() || !FileExists(settings.sigName) ? std::vector<std::string>{}
                                                                  : ReadLines(settings.sigName);
    const std::size_t lineCount = body.size() + signature.size();

    PostSender sender(connection, log);
    auto header = [&](const char* name, const std::string& value, bool always) {
        if (always || !value.empty()) sender.Send(name + HeaderValue(value));
    };
    header("Path: ", path, true);
    header("Newsgroups: ", headers.newsgroups, true);
    header("From: ", from, true);
    header("Subject: ", headers.subject, true);
    header("Date: ", DateText(), true);
    header("Message-ID: ", messageId, true);
    header("Lines: ", std::to_string(lineCount), true);
    header("Keywords: ", headers.keywords, false);
    header("Summary: ", headers.summary, false);
    header("References: ", headers.references, false);
    header("Organization: ", settings.organization, false);
    header("Distribution: ", headers.distribution, false);
    header("Control: ", headers.control, false);
    sender.Send("");
    for (const std::string& line : body) sender.SendStuffed(line);
    for (const std::string& line : signature) sender.SendStuffed(line);
    sender.Send(".");

    StatusHook(kPostingSent);
    ReadReply(connection, reply);
    StatusHook(reply);
    const bool accepted = ReplyCode(reply) == 240;
    ProgressClear();
    if (log.IsOpen()) log.Close();
    return accepted;
}

PostHeaders CancelHeaders(const ArticleText& article) {
    PostHeaders headers;
    headers.newsgroups = article.newsgroups;
    headers.subject = article.subject;
    headers.keywords = article.keywords;
    headers.summary = article.summary;
    headers.references = article.references;
    headers.distribution = article.distribution;
    headers.replyTo = article.replyTo;
    headers.control = CutText("cancel " + article.messageId);
    return headers;
}

}  // namespace norvane
