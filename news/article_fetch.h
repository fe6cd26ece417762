// Fetching the current article with ARTICLE into the session's ArticleText: chosen or full
// headers, the body dot-unstuffed and cut to the viewer's width, optionally rot 13.
#pragma once

#include <string>
#include <string_view>

namespace norvane {

class NewsSession;

// A refused article (reply not 220) is shown for 2 seconds and leaves the text empty.
void FetchArticle(NewsSession& session, bool wordWrap, bool fullHeaders, bool rot13, int width);

std::string Rot13(std::string_view text);

inline constexpr const char* kReadingStatus = "Reading";
inline constexpr const char* kArticleLowMemory = "Low memory - unable to completely load article";

}  // namespace norvane
