// What the message tests share: a private mail directory with a known user and site, and
// whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings.h"

namespace norvane::testing {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Clean settings and a private mail directory, user fred at example.test.
class MessageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        char pattern[] = "/tmp/norvane-message-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        GetSettings().mailDir = dir + "/";
        GetSettings().user = "fred";
        GetSettings().site = "example.test";
    }
    void TearDown() override {
        ResetSettings();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

}  // namespace norvane::testing
