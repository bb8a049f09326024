// The connection on its own against local servers: each way a request fails has its kind and its
// words, the list's deadline and the download's stall deadline hold, and a cancel from another
// thread ends a request at once in every phase.

#include "FlowTestSupport.h"
#include "TestServer.h"

#include "update/UpdateConnection.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using orvane::update::Connection;
using Failure = Connection::Failure;
using updatetest::TestServer;

// Fills the block with a byte pattern that repeats every 256 bytes, so a body cut short or shifted
// does not compare equal to the served one. The fixture serves 2000 of these bytes, and the
// half-way modes stop after 1000.
juce::MemoryBlock bytes (size_t size)
{
    juce::MemoryBlock block (size);

    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (i * 7 + 3);

    return block;
}

/** openssl's test server on 127.0.0.1 with a certificate nobody signed. */
class SelfSignedServer
{
public:
    // Makes a throw-away key and certificate with the openssl command line tool, then starts
    // openssl's TLS server with them on a port that was free a moment ago. Every failure returns
    // early and leaves port at 0, which the test turns into a failed assertion instead of a hang.
    SelfSignedServer()
    {
        folder.createDirectory();
        const auto key = folder.getChildFile ("key.pem").getFullPathName();
        const auto certificate = folder.getChildFile ("certificate.pem").getFullPathName();
        juce::ChildProcess make;

        if (! make.start ({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                            "-keyout", key, "-out", certificate, "-subj", "/CN=127.0.0.1", "-days", "2" },
                          0)
            || ! make.waitForProcessToFinish (30000) || make.getExitCode() != 0)
            return;

        const auto free = updatetest::closedPort();

        if (! server.start ({ "openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + juce::String (free),
                              "-cert", certificate, "-key", key },
                            0))
            return;

        // Ready once it accepts connections.
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        // Probes with connect attempts of 100 ms, pausing 20 ms between them, for up to 20 s. It
        // gives up early once the server process has exited. port is set only after a connection
        // succeeds.
        while (juce::Time::getMillisecondCounter() < end && server.isRunning())
        {
            juce::StreamingSocket probe;

            if (probe.connect ("127.0.0.1", free, 100))
            {
                port = free;
                return;
            }

            juce::Thread::sleep (20);
        }
    }

    // Runs whether or not the server started: kill is called either way, and the folder with the
    // key and certificate is removed.
    ~SelfSignedServer()
    {
        server.kill();
        folder.deleteRecursively();
    }

    // createTempFile only picks an unused name; the constructor turns that name into a folder.
    juce::File folder = juce::File::createTempFile ("nimbus-tls");
    juce::ChildProcess server;
    int port = 0;
};

class ConnectionFailures : public ::testing::Test
{
public:
    TestServer server;
    const juce::MemoryBlock body = bytes (2000);
    const juce::File folder = juce::File::createTempFile ("nimbus-connection");

    // Both spellings of the proxy exclusion are set for the local server, so a proxy named in the
    // environment is bypassed whichever spelling the client reads.
    void SetUp() override
    {
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
        ASSERT_NE (server.port(), 0);
        ASSERT_TRUE (folder.createDirectory());

        server.route ("/whole", { 200, body, {} });
        server.route ("/missing", { 404, juce::MemoryBlock ("gone", 4), {} });
        server.route ("/silent", { 200, body, {}, TestServer::Mode::neverAnswer });
        server.route ("/stall", { 200, body, {}, TestServer::Mode::stallHalfway });
        server.route ("/cut", { 200, body, {}, TestServer::Mode::cutHalfway });
        // 2000 bytes in 16-byte drips is 125 writes, so this reply lasts far longer than the 500
        // ms deadlines used against it.
        server.route ("/slow", { 200, body, {}, TestServer::Mode::drip, 16, 100 });   // 12.5 s in all
        // 250-byte drips make 8 writes with 7 pauses of 100 ms. No gap comes near a 500 ms stall
        // deadline, though the whole reply takes longer than that.
        server.route ("/steady", { 200, body, {}, TestServer::Mode::drip, 250, 100 }); // 0.7 s in all
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Downloads into folder/download unless another file is given. It declares the body's 2000
    // bytes as the expected size and uses stallMs as the stall deadline, where 0 is passed by
    // cases that test no stall.
    Connection::Got download (const juce::String& url, int stallMs, const juce::File& into = {})
    {
        Connection connection (4000);
        const auto file = into == juce::File() ? folder.getChildFile ("download") : into;
        return connection.download (url, file, (juce::int64) body.getSize(), stallMs, nullptr);
    }
};

// Each case's request runs while the cases array is initialized, one after another. The assertions
// then check the stored results, and SCOPED_TRACE names the failing case.
TEST_F (ConnectionFailures, EachFailureHasItsKindAndItsWords)
{
    const SelfSignedServer tls;
    ASSERT_NE (tls.port, 0) << "openssl could not start a test server";

    const auto local = [this] (const juce::String& path) { return server.url (path); };
    // largest defaults to 1 MiB. deadlineMs 0 is used by every case that does not test the list
    // deadline.
    const auto get = [] (const juce::String& url, int deadlineMs = 0, size_t largest = 1 << 20)
    { return Connection (4000).get (url, largest, deadlineMs); };

    const struct
    {
        const char* what;
        Connection::Got got;
        Failure failure;
        juce::String error;
        // The status carried by the reply's header, or 0 when no header arrived. The cut and
        // dripping replies sent a 200 header before failing, so they expect 200 next to their
        // failure.
        int status;
    } cases[] = {
        { "nobody listens", get ("http://127.0.0.1:" + juce::String (updatetest::closedPort()) + "/x"), Failure::offline,
          "the server did not answer", 0 },
        { "a certificate nobody signed", get ("https://127.0.0.1:" + juce::String (tls.port) + "/"), Failure::insecure,
          "the secure connection to the server failed", 0 },
        { "404", get (local ("/missing")), Failure::other, "the update server answered 404", 404 },
        { "hangs up half-way", get (local ("/cut")), Failure::offline, "the server did not answer", 200 },
        { "never answers", get (local ("/silent"), 500), Failure::tooSlow, "the server took longer than 0.5 seconds", 0 },
        { "drips past the deadline", get (local ("/slow"), 500), Failure::tooSlow,
          "the server took longer than 0.5 seconds", 200 },
        { "larger than allowed", get (local ("/whole"), 0, 1999), Failure::other, "the reply was too large", 200 },
        { "download stalls", download (local ("/stall"), 500), Failure::stalled, "the server sent nothing for 0.5 seconds",
          200 },
        { "download hangs up half-way", download (local ("/cut"), 0), Failure::other,
          "the download stopped part way (1000 of 2000 bytes)", 200 },
        { "download into a folder that is not there", download (local ("/whole"), 0, folder.getChildFile ("no/file")),
          Failure::other, "could not write to " + folder.getChildFile ("no").getFullPathName(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.got.failure, c.failure);
        EXPECT_EQ (c.got.error, c.error);
        EXPECT_EQ (c.got.status, c.status);
    }
}

// largest equal to the body's 2000 bytes is accepted here, while 1999 above fails with "too
// large", so the limit includes its own value.
TEST_F (ConnectionFailures, WholeRepliesAndSteadyDownloadsArrive)
{
    const auto got = Connection (4000).get (server.url ("/whole"), body.getSize(), 5000);
    EXPECT_EQ (got.failure, Failure::none) << got.error;
    EXPECT_EQ (got.status, 200);
    EXPECT_TRUE (got.body == body);

    // Slower than the stall deadline in all, but never that long without a byte.
    const auto steady = download (server.url ("/steady"), 500);
    EXPECT_EQ (steady.failure, Failure::none) << steady.error;
    juce::MemoryBlock onDisk;
    // The helper always writes to folder/download when no file is given.
    ASSERT_TRUE (folder.getChildFile ("download").loadFileAsData (onDisk));
    EXPECT_TRUE (onDisk == body);
}

// For each phase, a worker runs the request with no deadlines. The main thread waits until the
// server shows the request is underway, then cancels, and requires the worker to return within 1 s
// with the cancelled failure. The TLS phase sends https to the plain HTTP server, which keeps
// waiting for a header end that never comes, so only the count of accepted connections shows it
// started.
TEST_F (ConnectionFailures, ACancelFromAnotherThreadEndsEveryPhaseAtOnce)
{
    const struct
    {
        const char* what;
        juce::String url;
        bool isDownload;
        std::function<bool()> underway;
    } phases[] = {
        { "TLS handshake nobody answers", server.url ("/whole").replace ("http://", "https://"), false,
          [this] { return server.connections() == 1; } },
        { "waiting for the reply", server.url ("/silent"), false, [this] { return server.hits ("/silent") == 1; } },
        { "a list that drips", server.url ("/slow"), false, [this] { return server.hits ("/slow") == 1; } },
        { "a download that stalls", server.url ("/stall"), true, [this] { return server.hits ("/stall") == 1; } },
    };

    for (const auto& phase : phases)
    {
        SCOPED_TRACE (phase.what);
        Connection connection (60000);
        Connection::Got got;
        // Written by the worker and read only after join.
        std::atomic<double> endedMs { 0.0 };

        // Captures by reference; phase, connection and got outlive the thread because join runs
        // before the iteration ends.
        std::thread worker ([&]
        {
            got = phase.isDownload ? connection.download (phase.url, folder.getChildFile ("download"), 2000, 0, nullptr)
                                   : connection.get (phase.url, 1 << 20, 0);
            endedMs = juce::Time::getMillisecondCounterHiRes();
        });

        const auto end = juce::Time::getMillisecondCounter() + 10000;

        // Waits up to 10 s. If the condition never held, the EXPECT below reports it, and the
        // cancel still runs so the worker can end.
        while (! phase.underway() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);

        EXPECT_TRUE (phase.underway());
        const auto cancelledMs = juce::Time::getMillisecondCounterHiRes();
        connection.cancel();
        worker.join();

        // Measured from just before cancel to when the worker stored its result. 1000 ms is far
        // below how long any of these phases would take to end by itself, for example the 125
        // drips of /slow.
        EXPECT_LT (endedMs - cancelledMs, 1000.0);
        EXPECT_EQ (got.failure, Failure::cancelled);
        EXPECT_EQ (got.error, "cancelled");
    }
}

} // namespace
