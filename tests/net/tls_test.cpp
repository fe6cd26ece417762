// TLS under the line connection against the scripted line server with certificates made for
// the run: implicit TLS and the in-place upgrade, the certificate verdict and its store,
// and handshakes that fail, stall or are cancelled.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fakes/line_server.h"
#include "net/certificate_trust.h"
#include "net/line_connection.h"
#include "net_test_support.h"

namespace norvane {
namespace {

using namespace fakes;
using testing::NetFixture;
using testing::SteppingClock;

// Drives a LineConnection against a ScriptedLineServer whose steps say what to send, what to
// expect and when to shake hands. The suite makes its certificates once, in the directory held
// here, and the path helpers rely on that having happened. Each test gets a mail directory of its
// own, where the store of trusted fingerprints lives, and a hook that records the questions about
// certificates and answers them with trustAnswer. A test then judges a connection from three
// sides: the replies and failure text at the client, the questions asked, and the bytes the server
// received.
std::string& CertDir() {
    static std::string dir;
    return dir;
}

std::string Cert(const std::string& name) { return CertDir() + "/" + name + ".pem"; }
std::string ServerKey() { return CertDir() + "/server.key"; }
// The certificates share one server key, so a case changes only the certificate it names.
Step Handshake(const std::string& cert) { return TlsHandshake(Cert(cert), ServerKey()); }

// The fingerprint as the openssl tool prints it, to compare with what the program shows.
std::string ToolFingerprint(const std::string& cert) {
    std::string command = "openssl x509 -noout -fingerprint -sha256 -in " + Cert(cert);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char buffer[256] = {};
    // One line is enough: a SHA-256 fingerprint is 32 pairs of digits with 31 colons, 95
    // characters, which fits the buffer along with the label before it.
    std::string out = fgets(buffer, sizeof buffer, pipe) != nullptr ? buffer : "";
    pclose(pipe);
    // The tool prints a label, an equals sign and the fingerprint; only the part after the sign is
    // kept. An empty result means the tool gave nothing usable.
    std::size_t equals = out.find('=');
    if (equals == std::string::npos) return {};
    out = out.substr(equals + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Binary mode keeps the carriage returns, which the tests on the store's content compare.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TlsTest : public NetFixture {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/norvane-tls-certs.XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        CertDir() = ::mkdtemp(pattern);
        // Without the variable the script is looked for below the current directory.
        const char* source = std::getenv("NORVANE_SOURCE_DIR");
        std::string script = std::string(source ? source : ".") + "/tests/servers/certs.sh";
        ASSERT_EQ(std::system((script + " " + CertDir()).c_str()), 0);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + CertDir()).c_str()); }
    void SetUp() override {
        NetFixture::SetUp();
        // Only the test CA is trusted, whatever the machine's store holds.
        setenv("SSL_CERT_FILE", Cert("ca").c_str(), 1);
        // Pointing at a directory that does not exist shuts out the machine's certificate
        // directory as well as its file.
        setenv("SSL_CERT_DIR", (CertDir() + "/no-such-dir").c_str(), 1);
        char pattern[] = "/tmp/norvane-tls-mail.XXXXXX";
        mailDir = ::mkdtemp(pattern);
        // The slash is part of the setting: the tests append the store's file name to it directly.
        GetSettings().mailDir = mailDir + "/";
        // The hook reads trustAnswer at the time of the question, so a test can change the answer
        // between two connections.
        SetCertificateHook([this](const CertificateQuestion& q) {
            questions.push_back(q);
            return trustAnswer;
        });
    }
    void TearDown() override {
        // The connection is closed first, before the directory and the environment it was set up
        // with go away.
        connection.Close();
        std::system(("rm -rf " + mailDir).c_str());
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
        NetFixture::TearDown();
    }
    LineConnection connection;
    std::string mailDir;
    std::vector<CertificateQuestion> questions;
    // Refusing is the default; a test that wants a certificate accepted by the user has to say so.
    bool trustAnswer = false;
};

TEST_F(TlsTest, ImplicitTlsCarriesExactlyTheDialogueBytesForANameAndForAnAddress) {
    // The address dialled is the server's own in each pass; the peer is only the name the
    // certificate is checked against. It covers a name, the same name in other case, and an
    // address.
    for (const std::string peer : {"localhost", "LocalHost", "127.0.0.1"}) {
        SCOPED_TRACE(peer);
        ScriptedLineServer server({Handshake("server"), Send("200 news.example.test ready"),
                                   Expect("GROUP alt.test"), Send("211 3 1 3 alt.test")});
        ASSERT_TRUE(connection.OpenTls(server.Address(), server.Port(), peer))
            << connection.SecurityFailure();
        EXPECT_TRUE(connection.Encrypted());
        EXPECT_EQ(connection.SecurityFailure(), "");
        std::string reply;
        ReadReply(connection, reply);
        EXPECT_EQ(reply, "200 news.example.test ready");
        SendCommand(connection, "GROUP alt.test", reply);
        EXPECT_EQ(reply, "211 3 1 3 alt.test");
        EXPECT_TRUE(server.Finished()) << server.Failure();
        // Received shows the text after decryption, so this proves that no stray byte got into the
        // dialogue on either side of the handshake.
        EXPECT_EQ(server.Received(), "GROUP alt.test\r\n");
        EXPECT_TRUE(questions.empty());
        // The same object is opened again in the next pass, so it has to be closed here.
        connection.Close();
    }
}

TEST_F(TlsTest, AFailingCertificateIsRefusedBeforeAnyCommandAndNamesHostReasonFingerprint) {
    struct Case {
        const char* what;
        const char* cert;
        const char* peer;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown issuer", "unknown", "localhost",
         "the certificate was issued by an unknown authority"},
        {"self-signed", "self-signed", "localhost", "the certificate is self-signed"},
        {"expired", "expired", "localhost", "the certificate has expired"},
        {"another host name", "other", "localhost", "the certificate is not for localhost"},
        {"an address not in the certificate", "server", "127.0.0.3",
         "the certificate is not for 127.0.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Questions pile up over the cases; clearing them lets each pass expect exactly one.
        questions.clear();
        ScriptedLineServer server({Handshake(c.cert), Send("200 ready"), Expect("QUIT")});
        EXPECT_FALSE(connection.OpenTls(server.Address(), server.Port(), c.peer));
        EXPECT_FALSE(connection.Connected());
        EXPECT_FALSE(connection.Encrypted());
        EXPECT_EQ(connection.SecurityFailure(),
                  std::string("The certificate of ") + c.peer + " is not trusted: " + c.reason);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].host, c.peer);
        EXPECT_EQ(questions[0].port, server.Port());
        EXPECT_EQ(questions[0].reason, c.reason);
        EXPECT_EQ(questions[0].fingerprint, ToolFingerprint(c.cert));
        EXPECT_FALSE(questions[0].changed);
        // The result is dropped on purpose: the client refuses and sends no QUIT, so the script
        // cannot run to its end. What counts is that nothing was received.
        server.Finished();
        EXPECT_EQ(server.Received(), "");
        // A refusal is remembered nowhere.
        EXPECT_EQ(TrustedFingerprint(c.peer, server.Port()), "");
    }
}

TEST_F(TlsTest, ByDefaultNobodyIsAskedAndAFailingCertificateIsRefused) {
    // Taking out the hook from SetUp leaves the program's own default to decide.
    SetCertificateHook(nullptr);
    ScriptedLineServer server({Handshake("self-signed"), Send("200 ready")});
    EXPECT_FALSE(connection.OpenTls(server.Address(), server.Port(), "localhost"));
    EXPECT_FALSE(connection.Connected());
}

TEST_F(TlsTest, ACertificateTrustedByItsFingerprintIsAcceptedNextTimeWithoutAsking) {
    // The store files a fingerprint under host and port, so the second server must listen on the
    // port of the first. The inner block destroys the first server, which frees that port.
    uint16_t port = 0;
    {
        trustAnswer = true;
        ScriptedLineServer server({Handshake("self-signed"), Send("200 ready")});
        port = server.Port();
        ASSERT_TRUE(connection.OpenTls(server.Address(), port, "localhost"))
            << connection.SecurityFailure();
        std::string reply;
        ReadReply(connection, reply);
        EXPECT_EQ(reply, "200 ready");
        connection.Close();
    }
    ASSERT_EQ(questions.size(), 1u);
    const std::string store = GetSettings().mailDir + kTrustStoreName;
    // An entry is host, colon, port, a space, the fingerprint with its colons, and CR LF.
    EXPECT_EQ(FileText(store),
              "localhost:" + std::to_string(port) + " " + ToolFingerprint("self-signed") + "\r\n");
    struct stat info {};
    ASSERT_EQ(stat(store.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must allow reading and writing to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // With the answer now no, only the stored fingerprint can let the second connection through,
    // and the question count must stay at one.
    trustAnswer = false;
    ScriptedLineServer again({Handshake("self-signed"), Send("200 ready again")}, port);
    ASSERT_TRUE(connection.OpenTls(again.Address(), port, "localhost"))
        << connection.SecurityFailure();
    std::string reply;
    ReadReply(connection, reply);
    EXPECT_EQ(reply, "200 ready again");
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(TlsTest, AChangedCertificateIsRefusedSayingSoAndTheUserMayReplaceIt) {
    // The port is needed before any server runs, because the fingerprint is stored for it first.
    const uint16_t port = testing::UnusedPort();
    const std::string other = "news.example.test:119 AB:CD";
    {
        // A line for another server is kept through every rewrite.
        std::ofstream(GetSettings().mailDir + kTrustStoreName) << other << "\r\n";
    }
    // The store now holds one certificate's fingerprint while the servers below present another,
    // which is what makes the entry count as changed.
    ASSERT_TRUE(RememberFingerprint("localhost", port, ToolFingerprint("self-signed")));

    // The reason joins two facts: the stored fingerprint no longer matches, and the new
    // certificate fails by itself for the cause named second.
    const char* changed =
        "the certificate has changed since it was trusted, and the certificate was issued by "
        "an unknown authority";
    {
        ScriptedLineServer server({Handshake("unknown"), Send("200 ready")}, port);
        EXPECT_FALSE(connection.OpenTls(server.Address(), port, "localhost"));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(questions[0].changed);
        EXPECT_EQ(questions[0].reason, changed);
        EXPECT_EQ(connection.SecurityFailure(),
                  std::string("The certificate of localhost is not trusted: ") + changed);
        server.Finished();
        EXPECT_EQ(server.Received(), "");
        // Refusing the new certificate must leave the old entry as it was.
        EXPECT_EQ(TrustedFingerprint("localhost", port), ToolFingerprint("self-signed"));
    }
    {
        trustAnswer = true;
        ScriptedLineServer server({Handshake("unknown"), Send("200 ready")}, port);
        EXPECT_TRUE(connection.OpenTls(server.Address(), port, "localhost"));
        connection.Close();
    }
    // The new fingerprint takes the place of the old one instead of being added, so one line per
    // host and port remains, and the foreign line still comes first.
    EXPECT_EQ(FileText(GetSettings().mailDir + kTrustStoreName),
              other + "\r\nlocalhost:" + std::to_string(port) + " " + ToolFingerprint("unknown") +
                  "\r\n");
    {
        // A certificate the trust store vouches for needs no remembered fingerprint.
        trustAnswer = false;
        // Two questions are recorded by now. The store still names the "unknown" certificate, yet
        // "server" passes unasked because the test CA signed it: the fingerprint is consulted only
        // for a certificate that fails verification.
        questions.clear();
        ScriptedLineServer server({Handshake("server"), Send("200 ready")}, port);
        EXPECT_TRUE(connection.OpenTls(server.Address(), port, "localhost"));
        EXPECT_TRUE(questions.empty());
    }
}

TEST_F(TlsTest, StartTlsUpgradesInPlaceAndTheDialogueGoesOnEncrypted) {
    // The handshake step stands right after the 382 reply, so all before it travels in clear and
    // all after it is encrypted.
    ScriptedLineServer server({Send("200 ready"), Expect("STARTTLS"),
                               Send("382 Continue with TLS negotiation"), Handshake("server"),
                               Expect("CAPABILITIES"), Send("101 Capability list:"),
                               Send("VERSION 2"), Send(".")});
    ASSERT_TRUE(connection.Open(server.Address(), server.Port()));
    EXPECT_FALSE(connection.Encrypted());
    std::string reply;
    ReadReply(connection, reply);
    SendCommand(connection, "STARTTLS", reply);
    EXPECT_EQ(reply, "382 Continue with TLS negotiation");
    // Open was given only an address, so the name to check the certificate against is passed here.
    ASSERT_TRUE(connection.StartTls("localhost")) << connection.SecurityFailure();
    EXPECT_TRUE(connection.Encrypted());
    SendCommand(connection, "CAPABILITIES", reply);
    EXPECT_EQ(reply, "101 Capability list:");
    std::string line;
    // Raw lines come without their line end but with the closing dot, so the test sees the
    // terminator itself.
    ASSERT_TRUE(ReadRawLine(connection, line));
    EXPECT_EQ(line, "VERSION 2");
    ASSERT_TRUE(ReadRawLine(connection, line));
    EXPECT_EQ(line, ".");
    EXPECT_TRUE(server.Finished()) << server.Failure();
    // The commands from before and after the upgrade appear in one record, in order, as plain
    // text.
    EXPECT_EQ(server.Received(), "STARTTLS\r\nCAPABILITIES\r\n");
    // A second upgrade is a mistake of the protocol code; it ends the connection.
    EXPECT_FALSE(connection.StartTls("localhost"));
    EXPECT_FALSE(connection.Connected());
}

TEST_F(TlsTest, CompressionStacksAboveTlsAndALongReplyComesThroughWhole) {
    std::vector<Step> script = {Send("200 ready"),
                                Expect("STARTTLS"),
                                Send("382 Continue with TLS negotiation"),
                                Handshake("server"),
                                Expect("COMPRESS DEFLATE"),
                                Send("206 Compression active"),
                                Compress(),
                                Expect("LISTGROUP misc.test"),
                                Send("211 3000 1 3000 misc.test list follows")};
    // With line ends the numbers come to 27 + 360 + 4500 + 12006 = 16893 bytes before compression,
    // so the reply has to be put together from many pieces.
    for (int i = 1; i <= 3000; ++i) script.push_back(Send(std::to_string(i)));
    script.push_back(Send("."));
    ScriptedLineServer server(script);
    ASSERT_TRUE(connection.Open(server.Address(), server.Port()));
    std::string reply;
    ReadReply(connection, reply);
    SendCommand(connection, "STARTTLS", reply);
    ASSERT_TRUE(connection.StartTls("localhost")) << connection.SecurityFailure();
    SendCommand(connection, "COMPRESS DEFLATE", reply);
    EXPECT_EQ(reply, "206 Compression active");
    // As with StartTls, the switch is made only after the server's reply has been read, because
    // that reply still comes uncompressed.
    ASSERT_TRUE(connection.StartCompression()) << connection.SecurityFailure();
    EXPECT_TRUE(connection.Compressed());
    EXPECT_TRUE(connection.Encrypted());
    SendCommand(connection, "LISTGROUP misc.test", reply);
    EXPECT_EQ(reply, "211 3000 1 3000 misc.test list follows");
    std::string line;
    for (int i = 1; i <= 3000; ++i) {
        // Asserting inside the loop stops at the first lost or damaged line instead of reporting
        // thousands.
        ASSERT_TRUE(ReadRawLine(connection, line));
        ASSERT_EQ(line, std::to_string(i));
    }
    ASSERT_TRUE(ReadRawLine(connection, line));
    EXPECT_EQ(line, ".");
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(server.Received(), "STARTTLS\r\nCOMPRESS DEFLATE\r\nLISTGROUP misc.test\r\n");
    // Compressing twice would garble every byte; it ends the connection.
    EXPECT_FALSE(connection.StartCompression());
    EXPECT_FALSE(connection.Connected());
}

TEST_F(TlsTest, StartTlsIsRefusedWhileBytesAfterTheReplyAreUnread) {
    // A man in the middle appends a line in clear to the reply; taken after the upgrade it
    // would pass for the server's first encrypted answer.
    ScriptedLineServer server({Send("200 ready"), Expect("STARTTLS"),
                               SendRaw("382 Continue\r\n211 1 1 1 injected\r\n"), Wait(5000)});
    ASSERT_TRUE(connection.Open(server.Address(), server.Port()));
    std::string reply;
    ReadReply(connection, reply);
    // Reading the reply takes "382 Continue" and leaves "211 1 1 1 injected" waiting, which is
    // what StartTls must notice before it shakes hands.
    SendCommand(connection, "STARTTLS", reply);
    EXPECT_EQ(reply, "382 Continue");
    EXPECT_FALSE(connection.StartTls("localhost"));
    EXPECT_EQ(connection.SecurityFailure(),
              "The server localhost sent more than its reply before encryption");
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(connection.Encrypted());
    // The server's record ends with STARTTLS, so no command followed the refusal.
    EXPECT_EQ(server.Received(), "STARTTLS\r\n");
}

TEST_F(TlsTest, ImplicitTlsToAServerSpeakingInClearFailsWithAReason) {
    // The server hangs up after its greeting: a greeting alone can pass for the start of a
    // long record, and the handshake would then wait for the rest until the time-out.
    ScriptedLineServer server({Send("200 news.example.test ready"), Close()});
    // The rest of the message after the colon depends on the TLS library, so only the fixed
    // beginning is compared.
    EXPECT_FALSE(connection.OpenTls(server.Address(), server.Port(), "localhost"));
    EXPECT_EQ(connection.SecurityFailure().rfind("The TLS handshake with localhost failed: ", 0),
              0u)
        << connection.SecurityFailure();
    EXPECT_FALSE(connection.Connected());
}

TEST_F(TlsTest, AStalledHandshakeEndsWithTheReceiveTimeOut) {
    ScriptedLineServer server({Wait(20000)});
    // The clock starts at 1000 seconds, so taking 1000000 from its milliseconds leaves the time
    // waited. The bound of 32000 sits a little under the 33 seconds to allow for rounding.
    SteppingClock clock(1000);
    int pumps = 0;
    // Counting the pumps shows that the wait for the server keeps the rest of the program running.
    SetPumpHook([&pumps] { ++pumps; });
    EXPECT_FALSE(connection.OpenTls(server.Address(), server.Port(), "localhost"));
    EXPECT_EQ(connection.SecurityFailure(), "The TLS handshake with localhost timed out");
    // The time-out counts the setting's ticks: 600 ticks are about 33 seconds.
    EXPECT_GE(clock.Milliseconds() - 1000000, 32000u);
    EXPECT_GT(pumps, 0);
    EXPECT_FALSE(connection.Connected());
}

TEST_F(TlsTest, CancelEndsAStalledHandshake) {
    ScriptedLineServer server({Wait(20000)});
    int pumps = 0;
    SetPumpHook([&pumps] { ++pumps; });
    // The hook says yes from the third pump on. The exact count checked below shows that
    // cancelling is noticed before a fourth pump.
    SetCancelHook([&pumps] { return pumps >= 3; });
    EXPECT_FALSE(connection.OpenTls(server.Address(), server.Port(), "localhost"));
    EXPECT_EQ(connection.SecurityFailure(), "The TLS handshake with localhost was cancelled");
    EXPECT_EQ(pumps, 3);
    EXPECT_FALSE(connection.Connected());
}

TEST_F(TlsTest, TheStoreMatchesHostsWithoutCaseAndFingerprintsWithoutColonsOrCase) {
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is read. The comment line and the bare LF stand for a file edited by hand.
        std::ofstream(GetSettings().mailDir + kTrustStoreName)
            << "# hand-written\nNews.Example.Test:563 abcdef0123\n";
    }
    // The fingerprint comes back as it was written; case and colons are ignored only when two are
    // compared.
    EXPECT_EQ(TrustedFingerprint("news.example.test", 563), "abcdef0123");
    // The port is part of the key, so the same host on another port is unknown.
    EXPECT_EQ(TrustedFingerprint("news.example.test", 119), "");
    std::string refusal;
    EXPECT_TRUE(CertificateAccepted("NEWS.example.test", 563, "the certificate is self-signed",
                                    "AB:CD:EF:01:23", refusal));
    // A match settles the matter without a question, although a reason for distrust was given.
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(CertificateAccepted("news.example.test", 563, "the certificate is self-signed",
                                     "AB:CD:EF:01:24", refusal));
    // The last digit differs, 24 against 23. The host and port are known, so the question is
    // marked as a change and not as a first meeting.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].changed);
}

}  // namespace
}  // namespace norvane
