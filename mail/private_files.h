// Files that hold mail or a password: created mode 0600, and rewritten through a private
// work file that is renamed over the old one in one step.
#pragma once

#include <cstdio>
#include <string>

namespace norvane {

// The ending of the work files of a rewrite; never a folder's ending.
inline constexpr const char* kRewriteEnding = ".new";

// Creates path exclusively (O_EXCL), mode 0600, for writing. A work file left by an
// earlier run that was stopped is removed first when replaceLeftover is set.
std::FILE* CreatePrivateFile(const std::string& path, bool replaceLeftover);

// Creates or truncates path, mode 0600 (also when it existed with wider rights).
std::FILE* RewritePrivateFile(const std::string& path);

// Syncs and closes work, then renames workPath over path and syncs the directory; the
// work file is removed when anything fails. False when the old file is still in place.
bool ReplaceWithWorkFile(std::FILE* work, const std::string& workPath, const std::string& path);

}  // namespace norvane
