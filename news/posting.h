// Posting an article with POST: the header block in its fixed order, the body and the
// signature dot-stuffed, the copy in POST.LOG when that file exists; and the cancel set.
#pragma once

#include <string>

namespace norvane {

class NewsSession;
class ArticleText;

// The headers of the one article about to be posted; the Post dialog and the cancel
// command fill the program's one instance.
struct PostHeaders {
    std::string newsgroups, subject, keywords, summary, references, distribution;
    std::string replyTo;  // filled by the cancel command, never sent
    std::string control;
};
PostHeaders& GetPostHeaders();
void ResetPostHeaders();

// Who posts, handed in by the caller from the settings: the From and Path parts, the
// Organization, the signature file (empty for none) and POST.LOG's path (used only when
// that file exists).
struct PostSender {
    std::string user, site, fullName, organization;
    std::string signaturePath;
    std::string logPath;
};

// messagePath holds the body; empty for none (a cancel). True when the server said 240.
// POST goes through the session's send path, so a 480 is answered by logging in first.
bool PostArticle(NewsSession& session, const PostSender& sender, const PostHeaders& headers,
                 const std::string& messagePath);

// The header set of a cancel of the fetched article: its own headers and
// "cancel <its Message-ID>" as the Control value.
PostHeaders CancelHeaders(const ArticleText& article);

inline constexpr const char* kPostingStatus = "Posting";
inline constexpr const char* kPostingSent = "Posting being sent - please wait a while";

}  // namespace norvane
