// The data-block sender against the scripted line server: the bytes on the wire with
// dot-stuffing and the end line, and the copy in a log file only when that file exists.
#include "net/data_block.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/line_server.h"
#include "net/line_connection.h"
#include "net_test_support.h"

namespace norvane {
namespace {

using namespace fakes;

class DataBlockTest : public testing::NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        char pattern[] = "/tmp/norvane-block-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        NetFixture::TearDown();
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Sends the same block every case uses and returns what the server received.
    std::string SendBlock(const std::string& logPath) {
        ScriptedLineServer server({Expect("Subject: .not stuffed"), Expect(""), Expect(".."),
                                   Expect("...two"), Expect("plain"), Expect(""), Expect("."),
                                   Send("250 taken")});
        LineConnection connection;
        EXPECT_TRUE(connection.Open(server.Address(), server.Port()));
        {
            DataBlockSender sender(connection, logPath);
            sender.Line("Subject: .not stuffed");
            sender.Line("");
            for (const char* line : {".", "..two", "plain", ""}) sender.StuffedLine(line);
            sender.End();
        }
        std::string reply;
        ReadReply(connection, reply);
        EXPECT_EQ(reply, "250 taken");
        EXPECT_EQ(server.Failure(), "");
        return server.Received();
    }
    std::string dir;
};

constexpr const char* kBlockBytes =
    "Subject: .not stuffed\r\n\r\n..\r\n...two\r\nplain\r\n\r\n.\r\n";

TEST_F(DataBlockTest, AnExistingLogGetsEveryLineAsSent) {
    const std::string log = dir + "/POST.LOG";
    std::ofstream(log, std::ios::binary) << "earlier\r\n";
    EXPECT_EQ(SendBlock(log), kBlockBytes);
    EXPECT_EQ(Read(log), std::string("earlier\r\n") + kBlockBytes);
}

TEST_F(DataBlockTest, NoLogFileIsMadeWhenThereIsNone) {
    const std::string log = dir + "/POST.LOG";
    EXPECT_EQ(SendBlock(log), kBlockBytes);
    EXPECT_FALSE(std::filesystem::exists(log));
}

}  // namespace
}  // namespace norvane
