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

// messagePath holds the body; empty for none (a cancel). True when the server said 240.
bool PostArticle(NewsSession& session, const PostHeaders& headers, const std::string& messagePath);

// The header set of a cancel of the fetched article: its own headers and
// "cancel <its Message-ID>" as the Control value.
PostHeaders CancelHeaders(const ArticleText& article);

inline constexpr const char* kPostingStatus = "Posting";
inline constexpr const char* kPostingSent = "Posting being sent - please wait a while";

}  // namespace norvane
