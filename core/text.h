// Small stateless operations on text, numbers, paths and the process's parameters and
// environment; every other module builds on them, so their edge behaviour is exact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// A text holds at most 255 bytes; longer results are cut with CutText.
inline constexpr std::size_t kMaxText = 255;
std::string CutText(std::string_view text, std::size_t width = kMaxText);
// Shown text is UTF-8 where it is valid, so a cut for the screen must not split a letter:
// the bytes of one well-formed UTF-8 sequence count as one character, every other byte as
// one character of its own (raw Windows-1252 text is cut anywhere, as CutText does).
std::size_t CharacterLength(std::string_view text, std::size_t at);
// At most width bytes of text, cut between characters: the cut moves back to the start of
// a character it would split, so no half sequence is left at the end (typed text and shown
// text alike). Bytes that are not UTF-8 are cut where CutText cuts them.
std::string CutBetweenCharacters(std::string_view text, std::size_t width = kMaxText);
bool IsValidUtf8Text(std::string_view bytes);
// The value of a base64 digit (RFC 4648 alphabet), -1 for any other character.
int Base64Digit(char c);
// Bytes as UTF-8: unchanged when valid UTF-8, else read as Windows-1252 (the five bytes it
// leaves undefined keep their C1 code points).
std::string BytesToUtf8(std::string_view bytes);

// The answer of LookupOption for a key without a value: the one byte 255.
extern const std::string kNotSet;
inline bool IsNotSet(const std::string& value) { return value == kNotSet; }

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
std::string RemoveBlanks(std::string_view text);
std::string FirstWord(std::string_view text);
std::string AfterFirstWord(std::string_view text);
std::string SplitFirstWord(std::string& text);
std::string CutAt(std::string& text, char delimiter);

int32_t TakeNumber(std::string& text);
int32_t TextToInt(std::string_view text);
std::string IntToText(int32_t value);
std::string IntToTextPadded(int32_t value, int width);
int32_t MinLong(int32_t a, int32_t b);
int32_t MaxLong(int32_t a, int32_t b);
int32_t ClampLong(int32_t value, int32_t low, int32_t high);

std::string HexByte(uint8_t value);
std::string HexWord(uint16_t value);
std::string HexLong(uint32_t value);

std::string ExpandTabs(std::string_view text);
std::string TakeColumns(std::string& text, int width);
std::string TakeWrapped(std::string& text, int width);

struct PathParts {
    std::string directory;  // with its trailing '/'
    std::string name;
    std::string extension;  // with its dot
};
PathParts SplitPath(std::string_view path);
std::string DirectoryOf(std::string_view path);
bool FileExists(const std::string& name);
bool DeleteFile(const std::string& name);

// The program's parameters (without its own path) and environment strings, captured once
// at start. Tests hand in their own lists.
void CaptureProcessArguments(int argc, char** argv, char** envp);
void SetProcessArguments(std::vector<std::string> parameters, std::vector<std::string> environment);
const std::vector<std::string>& CommandLineParameters();
int EnvironmentCount();
std::string EnvironmentString(int n);
std::string EnvironmentValue(std::string_view name);

std::string LookupCommandLine(std::string_view key);
std::string LookupOption(std::string_view key);

}  // namespace norvane
