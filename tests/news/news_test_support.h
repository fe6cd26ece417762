// What the news tests share: a clock that runs only when a wait gives it a slice, a
// fixture with a private mail directory and clean program-wide state, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fakes/line_server.h"
#include "file_bytes.h"
#include "net/clock.h"
#include "net/driver.h"
#include "net/line_connection.h"
#include "net/resolver.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "news/posting.h"

namespace norvane::testing {

// Stands still except between the slices of a wait, where it jumps ahead: a message shown
// for 2 seconds or a receive time-out of half a minute passes in a few real slices, while
// a server that answers at once is never timed out.
// The steps of one script and then those of another.
inline std::vector<fakes::Step> Join(std::vector<fakes::Step> first,
                                     const std::vector<fakes::Step>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// A CAPABILITIES exchange listing these lines after VERSION 2.
inline std::vector<fakes::Step> Capabilities(const std::vector<std::string>& lines) {
    std::vector<fakes::Step> steps = {fakes::Expect("CAPABILITIES"),
                                      fakes::Send("101 Capability list:"),
                                      fakes::Send("VERSION 2")};
    for (const std::string& line : lines) steps.push_back(fakes::Send(line));
    steps.push_back(fakes::Send("."));
    return steps;
}

class PumpedClock {
public:
    explicit PumpedClock(uint64_t stepMs = 1000) : now_(std::make_shared<uint64_t>(1000000)) {
        auto now = now_;
        SetClockSourceForTest([now] { return *now; });
        SetPumpHook([now, stepMs] { *now += stepMs; });
    }
    ~PumpedClock() {
        SetPumpHook(nullptr);
        SetClockSourceForTest(nullptr);
    }
    PumpedClock(const PumpedClock&) = delete;
    PumpedClock& operator=(const PumpedClock&) = delete;

private:
    std::shared_ptr<uint64_t> now_;
};

// The account and the poster as a test's settings give them, as the front end's
// NewsAccountFromSettings and PostSenderFromSettings do (the news tests do not link it).
inline NewsAccount SettingsAccount() {
    NewsAccount account;
    account.host = GetSettings().nntpHost;
    return account;
}
inline PostSender SettingsSender() {
    const Settings& settings = GetSettings();
    return PostSender{.user = settings.user,
                      .site = settings.site,
                      .fullName = settings.fullName,
                      .organization = settings.organization,
                      .signaturePath = settings.sigName,
                      .logPath = settings.mailDir + "POST.LOG"};
}

// Clean program-wide state, a private mail directory, status texts recorded.
class NewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        char pattern[] = "/tmp/norvane-news-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        GetSettings().mailDir = dir + "/";
        GetSettings().user = "fred";
        GetSettings().site = "example.test";
        SetStatusHook([this](const std::string& text) { status.push_back(text); });
        clock = std::make_unique<PumpedClock>();
    }
    void TearDown() override {
        session.reset();
        clock.reset();
        ResetAll();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    static void ResetAll() {
        ResetDriverForTest();
        ResetHooks();
        ResetNetInfo();
        ResetSettings();
        ResetNewsEndpoint();
        ResetResolverState();
        ResetPostHeaders();
        SetClockSourceForTest(nullptr);
    }

    std::string Path(const std::string& name) const { return dir + "/" + name; }
    bool Shown(const std::string& text) const {
        for (const std::string& s : status)
            if (s == text) return true;
        return false;
    }

    // Connects the session to a scripted server whose script starts with its greeting.
    void Connect(fakes::ScriptedLineServer& server) {
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
        std::string greeting;
        ASSERT_TRUE(OpenNews(*session, SettingsAccount(), greeting));
    }

    // The server the session reaches when it opens the connection again on its own.
    void MoveTo(fakes::ScriptedLineServer& server) {
        GetSettings().nntpHost = "127.0.0.1:" + std::to_string(server.Port());
        session->account.host = GetSettings().nntpHost;
    }

    // A subscribed group that is the current group of the session.
    NewsGroup& CurrentGroup(const std::string& name, int32_t highWater = 0) {
        auto group = std::make_unique<NewsGroup>();
        group->name = name;
        group->highWater = highWater;
        group->subscribed = true;
        NewsGroup* raw = group.get();
        session->allGroups.Insert(std::move(group));
        session->subscribedGroups.Insert(raw);
        SelectGroup(*session, session->subscribedGroups.IndexOf(raw));
        return *raw;
    }

    // The subjects of the index in list order.
    std::vector<std::string> Subjects() const {
        std::vector<std::string> subjects;
        for (std::size_t i = 0; i < session->articles.Count(); ++i)
            subjects.emplace_back(session->articles.At(i)->subject());
        return subjects;
    }
    // The unread items of the group as NEWS.INI writes them.
    std::string Unread(const NewsGroup& group) const {
        std::string line = FormatGroupLine(group);
        std::size_t items = line.find(' ', line.find(' ', line.find(' ') + 1) + 1);
        return items == std::string::npos ? "" : line.substr(items + 1);
    }

    std::string dir;
    std::vector<std::string> status;
    std::unique_ptr<PumpedClock> clock;
    LineConnection connection;
    std::unique_ptr<NewsSession> session = std::make_unique<NewsSession>(&connection);
};

// Steps shorthand: the greeting every scripted news server starts with.
inline fakes::Step Greeting() { return fakes::Send("200 news.example.test ready"); }

}  // namespace norvane::testing
