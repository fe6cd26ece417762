// Decoding of received messages with GMime: header words, bodies, charsets and parts. The
// rest of the program sees only the plain types of mime_decode.h.
#include "message/mime_decode.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>

#include "core/text.h"
#include "message/mime_library.h"

namespace norvane {

namespace {

// ---- Small owners for the GLib objects, so that every return path lets them go.

struct ObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
using OwnedChars = std::unique_ptr<char, GFree>;

// The parser options of every call: loose RFC 2047 (words inside other words and quoted
// strings, as real mail has them), and 8-bit bytes without a charset read as UTF-8 when
// they are valid, else as Windows-1252.
GMimeParserOptions* Options() {
    static GMimeParserOptions* options = [] {
        EnsureMimeLibrary();
        GMimeParserOptions* made = g_mime_parser_options_new();
        static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(made, fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(made, GMIME_RFC_COMPLIANCE_LOOSE);
        return made;
    }();
    return options;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A decoded value may carry line breaks or NUL (an encoded "=0A"); shown or quoted as they
// are they would break the line, or the header a reply is made from.
std::string BlankControls(std::string text, bool keepTabs = false) {
    for (char& c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && !(keepTabs && c == '\t')) || c == 0x7F)
            c = ' ';
    return text;
}

// Lines of text, LF or CR LF; a last line end adds no empty line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::string LowerAscii(std::string_view text) { return LowerCase(text); }

// Where the body starts (after the empty line that ends the header block), and the header
// block's logical lines.
std::size_t SplitHeader(std::string_view raw, std::vector<std::string>& headerLines) {
    std::size_t at = 0;
    while (at < raw.size()) {
        std::size_t end = raw.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? raw.size() : end + 1;
        if (end == std::string_view::npos) end = raw.size();
        std::string_view line = raw.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = next;
        if (line.empty()) return at;
        if (IsBlank(line.front()) && !headerLines.empty()) {
            // The tab that indents a continuation is folding, not text.
            headerLines.back() += ' ';
            headerLines.back() += line.substr(1);
        } else {
            headerLines.emplace_back(line);
        }
    }
    return raw.size();
}

bool HasMimeHeaders(const std::vector<std::string>& headerLines) {
    for (const std::string& line : headerLines) {
        const std::string name = LowerAscii(line.substr(0, line.find(':')));
        if (name == "mime-version" || name == "content-type" || name == "content-transfer-encoding")
            return true;
    }
    return false;
}

// The text of a part in its charset as UTF-8. Without a charset, or one that says nothing
// about 8-bit bytes, each line follows the 8-bit rule on its own, as a message without MIME
// headers does; Latin-1 is read as Windows-1252, its superset that mail from Windows means.
std::vector<std::string> TextAsUtf8Lines(std::string_view bytes, const char* charset) {
    std::string name = charset == nullptr ? std::string() : LowerAscii(charset);
    const bool eightBitRule = name.empty() || name == "us-ascii" || name == "utf-8" ||
                              name == "utf8" || name == "iso-8859-1" || name == "latin1" ||
                              name == "windows-1252" || name == "cp1252";
    if (!eightBitRule) {
        iconv_t cd = g_mime_iconv_open("UTF-8", g_mime_charset_iconv_name(charset));
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            OwnedChars converted(g_mime_iconv_strndup(cd, bytes.data(), bytes.size()));
            g_mime_iconv_close(cd);
            if (converted) {
                std::vector<std::string> lines = SplitLines(converted.get());
                for (std::string& line : lines) line = BytesToUtf8(line);
                return lines;
            }
        }
    }
    std::vector<std::string> lines = SplitLines(bytes);
    for (std::string& line : lines) line = BytesToUtf8(line);
    return lines;
}

std::string DecodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) return {};
    Owned<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

// ---- Walking the parts

// Every leaf part has a number in the order the walk meets it, nested messages included;
// AttachmentBytes finds a part again by walking the same way.
struct Walk {
    DecodedMessage* message = nullptr;  // null when only looking for one part
    std::size_t next = 0;
    std::size_t wanted = static_cast<std::size_t>(-1);
    std::string* found = nullptr;
    bool done = false;

    void Separate() {
        if (message != nullptr && !message->textLines.empty()) message->textLines.emplace_back();
    }
    void AddLines(std::vector<std::string> lines) {
        if (message == nullptr) return;
        Separate();
        for (std::string& line : lines) message->textLines.push_back(std::move(line));
    }
};

bool IsType(GMimeObject* object, const char* type, const char* subtype) {
    GMimeContentType* contentType = g_mime_object_get_content_type(object);
    return contentType != nullptr && g_mime_content_type_is_type(contentType, type, subtype);
}

bool IsAttachmentDisposition(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

void WalkObject(GMimeObject* object, Walk& walk, bool shown);

void WalkLeaf(GMimePart* part, Walk& walk, bool shown) {
    GMimeObject* object = GMIME_OBJECT(part);
    const std::size_t number = walk.next++;
    if (walk.message == nullptr) {
        if (number == walk.wanted) {
            *walk.found = DecodedContent(part);
            walk.done = true;
        }
        return;
    }
    if (!shown) return;
    const bool text = IsType(object, "text", "*");
    if (text && !IsAttachmentDisposition(object)) {
        GMimeContentType* contentType = g_mime_object_get_content_type(object);
        const char* charset = g_mime_content_type_get_parameter(contentType, "charset");
        const std::string content = DecodedContent(part);
        if (IsType(object, "text", "html")) {
            std::string utf8;
            for (const std::string& line : TextAsUtf8Lines(content, charset)) utf8 += line + "\n";
            walk.AddLines(HtmlToTextLines(utf8));
        } else {
            walk.AddLines(TextAsUtf8Lines(content, charset));
        }
        return;
    }
    Attachment attachment;
    if (const char* name = g_mime_part_get_filename(part))
        attachment.name = BlankControls(BytesToUtf8(name));
    OwnedChars type(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object)));
    // The type goes into the viewer's line as the sender wrote it, 8-bit bytes and all.
    attachment.mimeType =
        type ? BlankControls(BytesToUtf8(LowerAscii(type.get()))) : "application/octet-stream";
    attachment.size = DecodedContent(part).size();
    attachment.part = number;
    walk.message->attachments.push_back(std::move(attachment));
}

// The child of a multipart/alternative to show: the plain text, else a nested multipart
// (which may hold it), else the HTML, else the first.
int ChosenAlternative(GMimeMultipart* multipart) {
    const int count = g_mime_multipart_get_count(multipart);
    for (const auto& wanted :
         {std::array<const char*, 2>{"text", "plain"}, std::array<const char*, 2>{"multipart", "*"},
          std::array<const char*, 2>{"text", "html"}}) {
        for (int i = 0; i < count; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            if (IsType(child, wanted[0], wanted[1]) && !IsAttachmentDisposition(child)) return i;
        }
    }
    return count > 0 ? 0 : -1;
}

void WalkMessage(GMimeMessage* message, Walk& walk, bool shown, bool nested) {
    if (nested && shown && walk.message != nullptr) {
        // A forwarded message shows who sent it and what about, then its text.
        std::vector<std::string> lines;
        GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
        for (const char* name : {"From", "Date", "Subject"}) {
            GMimeHeader* header = g_mime_header_list_get_header(headers, name);
            const char* value = header == nullptr ? nullptr : g_mime_header_get_raw_value(header);
            if (value == nullptr) continue;
            std::string shown = DecodeHeaderWords(value);
            shown.erase(0, shown.find_first_not_of(' '));
            while (!shown.empty() && shown.back() == ' ') shown.pop_back();
            lines.push_back(std::string(name) + ": " + shown);
        }
        walk.AddLines(std::move(lines));
    }
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) WalkObject(body, walk, shown);
}

void WalkObject(GMimeObject* object, Walk& walk, bool shown) {
    if (walk.done) return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        const int chosen =
            IsType(object, "multipart", "alternative") ? ChosenAlternative(multipart) : -2;
        for (int i = 0; i < count && !walk.done; ++i)
            WalkObject(g_mime_multipart_get_part(multipart, i), walk,
                       shown && (chosen == -2 || chosen == i));
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner != nullptr) WalkMessage(inner, walk, shown, true);
    } else if (GMIME_IS_PART(object)) {
        WalkLeaf(GMIME_PART(object), walk, shown);
    }
}

Owned<GMimeMessage> ParseMessage(std::string_view raw) {
    Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
    Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return Owned<GMimeMessage>(g_mime_parser_construct_message(parser.get(), Options()));
}

// ---- HTML as text

struct Entity {
    std::string_view name;
    uint32_t code;
};
constexpr std::array<Entity, 24> kEntities = {{
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},      {"apos", '\''},
    {"nbsp", ' '},     {"copy", 0xA9},    {"reg", 0xAE},     {"hellip", 0x2026}, {"mdash", 0x2014},
    {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},  {"rdquo", 0x201D},
    {"euro", 0x20AC},  {"laquo", 0xAB},   {"raquo", 0xBB},   {"auml", 0xE4},     {"ouml", 0xF6},
    {"uuml", 0xFC},    {"szlig", 0xDF},   {"eacute", 0xE9},  {"bull", 0x2022},
}};

// The entity at text[at] ('&'), appended to out; the bytes it took, 0 when it is none.
std::size_t TakeEntity(std::string_view text, std::size_t at, std::string& out) {
    // Only the next few bytes can hold the end: a search to the text's end from every '&'
    // took quadratic time on a body of ampersands.
    const std::size_t near = text.substr(at, 11).find(';');
    if (near == std::string_view::npos) return 0;
    const std::size_t semicolon = at + near;
    const std::string_view name = text.substr(at + 1, semicolon - at - 1);
    uint32_t code = 0;
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        for (char c : digits) {
            const int value = c >= '0' && c <= '9'          ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
            if (value < 0) return 0;
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(value);
            if (code > 0x10FFFF) return 0;
        }
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    } else {
        const auto found = std::find_if(kEntities.begin(), kEntities.end(),
                                        [&](const Entity& e) { return e.name == name; });
        if (found == kEntities.end()) return 0;
        code = found->code;
    }
    AppendUtf8(out, code < 0x20 && code != '\t' ? ' ' : code);
    return semicolon - at + 1;
}

bool IsBlockTag(std::string_view name) {
    static constexpr std::array<std::string_view, 18> kBlocks = {
        "br", "p",  "div",   "tr",         "li",  "h1", "h2", "h3", "h4",
        "h5", "h6", "table", "blockquote", "pre", "hr", "ul", "ol", "title"};
    return std::find(kBlocks.begin(), kBlocks.end(), name) != kBlocks.end();
}

// GMime joins the payloads of adjacent B words before it decodes them, so the padding of
// the first ends the second ("=?UTF-8?B?w6Q=?= =?UTF-8?B?w7Y=?=" came out as one letter).
// Each B word is given to it as the Q word of the same bytes, which joins safely; the
// bytes of a letter split between two words still meet before the charset is applied.
bool DecodeBase64Word(std::string_view payload, std::string& bytes) {
    uint32_t bits = 0;
    int count = 0;
    std::size_t i = 0;
    for (; i < payload.size() && payload[i] != '='; ++i) {
        const int value = Base64Digit(payload[i]);
        if (value < 0) return false;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    for (; i < payload.size(); ++i)
        if (payload[i] != '=') return false;
    return true;
}

// Stands for the "=?" of a word GMime must not see: U+FFFF, a noncharacter no text holds.
constexpr std::string_view kHiddenWordStart = "\xEF\xBF\xBF";

std::string BWordsAsQWords(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t at = 0;
    // The first "?=" at or after the last place asked; the places only grow, so a word
    // that never ends is searched to the text's end once, not once per "=?".
    std::size_t wordEnd = 0;
    bool wordEndKnown = false;
    const auto findWordEnd = [&](std::size_t from) {
        if (!wordEndKnown || (wordEnd != std::string_view::npos && wordEnd < from)) {
            wordEnd = text.find("?=", from);
            wordEndKnown = true;
        }
        return wordEnd;
    };
    for (;;) {
        const std::size_t start = text.find("=?", at);
        if (start == std::string_view::npos) break;
        const std::size_t charsetEnd = text.find('?', start + 2);
        const bool bWord = charsetEnd != std::string_view::npos && charsetEnd > start + 2 &&
                           charsetEnd + 2 < text.size() &&
                           (text[charsetEnd + 1] == 'B' || text[charsetEnd + 1] == 'b') &&
                           text[charsetEnd + 2] == '?';
        const std::size_t end = bWord ? findWordEnd(charsetEnd + 3) : std::string_view::npos;
        std::string bytes;
        if (end == std::string_view::npos ||
            text.substr(start + 2, charsetEnd - start - 2).find_first_of(" \t") !=
                std::string_view::npos ||
            !DecodeBase64Word(text.substr(charsetEnd + 3, end - charsetEnd - 3), bytes)) {
            out.append(text.substr(at, start - at));
            // GMime would make a broken B word into nothing; it is kept as written.
            out += bWord ? kHiddenWordStart : "=?";
            at = start + 2;
            continue;
        }
        out.append(text.substr(at, charsetEnd + 1 - at));
        out += "Q?";
        for (unsigned char c : bytes) {
            if (std::isalnum(c)) {
                out += static_cast<char>(c);
            } else {
                out += '=';
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
        }
        out += "?=";
        at = end + 2;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace

std::vector<std::string> HtmlToTextLines(std::string_view html) {
    std::string text;
    bool pre = false;
    for (std::size_t i = 0; i < html.size();) {
        const char c = html[i];
        if (c == '<') {
            if (html.substr(i, 4) == "<!--") {
                const std::size_t end = html.find("-->", i + 4);
                i = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            const std::size_t end = html.find('>', i + 1);
            if (end == std::string_view::npos) break;
            std::string_view tag = html.substr(i + 1, end - i - 1);
            const bool closing = !tag.empty() && tag.front() == '/';
            if (closing) tag.remove_prefix(1);
            std::size_t nameEnd = 0;
            while (nameEnd < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[nameEnd]))))
                ++nameEnd;
            const std::string name = LowerCase(tag.substr(0, nameEnd));
            i = end + 1;
            if (!closing && (name == "script" || name == "style" || name == "title")) {
                // Their content is code, or the window caption a browser would show.
                const std::string close = "</" + name;
                std::size_t at = i;
                for (;;) {
                    at = html.find("</", at);
                    if (at == std::string_view::npos) break;
                    if (LowerCase(html.substr(at, close.size())) == close) break;
                    at += 2;
                }
                const std::size_t closeEnd = at == std::string_view::npos ? at : html.find('>', at);
                i = closeEnd == std::string_view::npos ? html.size() : closeEnd + 1;
                continue;
            }
            if (name == "pre") pre = !closing;
            if (IsBlockTag(name)) text += '\n';
            if (name == "td" || name == "th") text += ' ';
            continue;
        }
        if (c == '&') {
            const std::size_t taken = TakeEntity(html, i, text);
            if (taken > 0) {
                i += taken;
                continue;
            }
        }
        if (c == '\r') {
            ++i;
            continue;
        }
        if (!pre && (c == '\n' || c == '\t' || c == ' ')) {
            if (!text.empty() && text.back() != ' ' && text.back() != '\n') text += ' ';
            ++i;
            continue;
        }
        text += c;
        ++i;
    }
    std::vector<std::string> lines;
    bool lastEmpty = true;  // no empty lines at the start
    for (std::string line : SplitLines(text)) {
        line.erase(0, line.find_first_not_of(' '));
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty() && lastEmpty) continue;
        lastEmpty = line.empty();
        lines.push_back(BlankControls(std::move(line)));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string DecodeHeaderWords(std::string_view raw) {
    // Unfolding takes only the line ends; the blanks after them stay (and go between two
    // encoded words, as RFC 2047 says).
    std::string unfolded;
    unfolded.reserve(raw.size());
    bool afterBreak = false;
    for (char c : raw) {
        if (c == '\r' || c == '\n') {
            afterBreak = true;
            continue;
        }
        // The tab that indents a continuation is folding, not text.
        unfolded += afterBreak && c == '\t' ? ' ' : c;
        afterBreak = false;
    }
    unfolded = BytesToUtf8(unfolded);
    if (unfolded.find("=?") == std::string::npos) return BlankControls(std::move(unfolded), true);
    // GMime reads the text up to a NUL.
    std::replace(unfolded.begin(), unfolded.end(), '\0', ' ');
    unfolded = BWordsAsQWords(unfolded);
    OwnedChars decoded(g_mime_utils_header_decode_text(Options(), unfolded.c_str()));
    std::string result = decoded ? BytesToUtf8(decoded.get()) : unfolded;
    for (std::size_t at = result.find(kHiddenWordStart); at != std::string::npos;
         at = result.find(kHiddenWordStart, at + 2))
        result.replace(at, kHiddenWordStart.size(), "=?");
    return BlankControls(std::move(result), true);
}

DecodedMessage DecodeMessage(std::string_view rawMessage) {
    DecodedMessage decoded;
    const std::size_t bodyStart = SplitHeader(rawMessage, decoded.headerLines);
    decoded.mime = HasMimeHeaders(decoded.headerLines);
    if (decoded.mime) {
        Owned<GMimeMessage> message = ParseMessage(rawMessage);
        if (message) {
            Walk walk;
            walk.message = &decoded;
            WalkMessage(message.get(), walk, true, false);
            return decoded;
        }
        decoded.mime = false;
    }
    for (std::string& line : SplitLines(rawMessage.substr(bodyStart)))
        decoded.textLines.push_back(BytesToUtf8(line));
    return decoded;
}

bool AttachmentBytes(std::string_view rawMessage, std::size_t part, std::string& bytes) {
    bytes.clear();
    Owned<GMimeMessage> message = ParseMessage(rawMessage);
    if (!message) return false;
    Walk walk;
    walk.wanted = part;
    walk.found = &bytes;
    WalkMessage(message.get(), walk, true, false);
    return walk.done;
}

std::string AttachmentLine(const Attachment& attachment) {
    // A long name is cut so that type and size still fit on the line.
    const std::string name =
        attachment.name.empty() ? "(no name)" : CutBetweenCharacters(attachment.name, 160);
    return CutBetweenCharacters("Attachment: " + name + " (" + attachment.mimeType + ", " +
                                std::to_string(attachment.size) + " bytes)");
}

}  // namespace norvane
