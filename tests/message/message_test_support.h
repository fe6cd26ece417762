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
#include "file_bytes.h"

namespace norvane::testing {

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
