// What the POP3 and SMTP tests share: a private mail directory with "Incoming Mail", the
// program-wide network and settings state reset around each test, and the status texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "mail/mail_folders.h"
#include "mail/pop3.h"
#include "mail/smtp.h"
#include "mail_test_support.h"
#include "net/date_stamp.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "net/resolver.h"

namespace norvane::testing {

class MailProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        GetSettings().mailDir = dir.Path();
        // About a second: a silent server still ends a test quickly, and the scripts' pauses
        // of 300 ms keep a wide margin below it on a loaded machine (the asan build, tests
        // in parallel).
        SetReceiveTimeout(18);
        SetStatusHook([this](const std::string& text) { status.push_back(text); });
    }
    void TearDown() override { ResetAll(); }

    static void ResetAll() {
        ResetHooks();
        ResetNetInfo();
        ResetSettings();
        ResetResolverState();
        ResetTimeServerIndex();
        ResetPop3Server();
        ResetSmtpServer();
        ResetSendFields();
    }

    bool StatusShown(const std::string& text) const {
        for (const std::string& s : status) {
            if (s == text) return true;
        }
        return false;
    }
    bool StatusContains(const std::string& part) const {
        for (const std::string& s : status) {
            if (s.find(part) != std::string::npos) return true;
        }
        return false;
    }

    TempMailDir dir;
    std::vector<std::string> status;
};

}  // namespace norvane::testing
