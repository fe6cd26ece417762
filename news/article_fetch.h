// Fetching the current article with ARTICLE into the session's ArticleText: chosen or full
// headers, the body dot-unstuffed and cut to the viewer's width, optionally rot 13.
#pragma once

#include <string>
#include <string_view>

namespace norvane {

class NewsSession;

// A refused article (reply not 220) is shown for 2 seconds and leaves the text empty.
// True when the article was read to its end (cut short only by the line limit, if at all):
// only then has the user seen it. A read that fails or is cancelled keeps the lines it
// got, and the connection, out of step, is opened again by the next command.
bool FetchArticle(NewsSession& session, bool wordWrap, bool fullHeaders, bool rot13, int width);

std::string Rot13(std::string_view text);

inline constexpr const char* kReadingStatus = "Reading";
inline constexpr const char* kArticleLowMemory = "Low memory - unable to completely load article";

}  // namespace norvane
