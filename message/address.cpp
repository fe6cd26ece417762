// DisplayName and AddressPart of From-like header values.
#include "message/address.h"

#include <cstddef>

#include "core/text.h"

namespace norvane {

namespace {

struct Comment {
    std::size_t open = std::string_view::npos;  // position of "("
    std::size_t contentEnd = 0;                 // position of ")" (or the text's end)
    std::size_t end = 0;                        // one past the comment
    bool Found() const { return open != std::string_view::npos; }
    std::string_view Content(std::string_view text) const {
        return text.substr(open + 1, contentEnd - open - 1);
    }
};

// The last outermost parenthesised comment with something inside; nested parentheses stay
// inside it, and an unclosed "(" runs to the end of the text.
Comment FindComment(std::string_view text) {
    Comment found;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            if (depth++ == 0) start = i;
        } else if (text[i] == ')' && depth > 0) {
            if (--depth == 0 && i > start + 1) found = {start, i, i + 1};
        }
    }
    if (depth > 0 && text.size() > start + 1) found = {start, text.size(), text.size()};
    return found;
}

std::string TrimSpaces(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(' ');
    return CutText(text.substr(first, last - first + 1));
}

}  // namespace

std::string DisplayName(std::string_view text) {
    Comment comment = FindComment(text);
    if (comment.Found()) return TrimSpaces(comment.Content(text));
    std::size_t open = text.find('<');
    if (open != std::string_view::npos) {
        std::size_t close = text.find('>', open + 1);
        if (close != std::string_view::npos && !(open == 0 && close + 1 == text.size())) {
            std::string rest(text.substr(0, open));
            rest.append(text.substr(close + 1));
            return TrimSpaces(rest);
        }
    }
    return TrimSpaces(text);
}

std::string AddressPart(std::string_view text) {
    std::string rest(text);
    Comment comment = FindComment(text);
    if (comment.Found()) rest.erase(comment.open, comment.end - comment.open);
    std::size_t open = rest.rfind('<');
    if (open != std::string::npos) {
        std::size_t close = rest.find('>', open + 1);
        std::size_t length = close == std::string::npos ? std::string::npos : close - open - 1;
        rest = rest.substr(open + 1, length);
    }
    return TrimSpaces(rest);
}

}  // namespace norvane
