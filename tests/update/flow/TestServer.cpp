/*
 * Serves the test server's routes. One thread accepts connections on the loopback listener and
 * hands each one to a handler thread of its own. The handler reads the request head, records it,
 * looks up the route and writes a reply shaped by the route's mode. Routes, the record of requests
 * and the handler threads are shared under one mutex. The stop flag, the release flag and the
 * count of accepted connections are atomics read without it. Every wait polls stopping(), so the
 * destructor's flag or the lifetime deadline ends each loop within a few tens of milliseconds,
 * after which the destructor can join every thread.
 */
#include "TestServer.h"

#include <cerrno>
#include <csignal>

namespace updatetest
{
namespace
{
// Once this many connections have been accepted, the accept loop ends and later connections are
// never served.
constexpr int maxConnections = 64;
// A request head that reaches this size without a blank line is served with whatever arrived.
constexpr int maxRequestBytes = 16384;

// Only the statuses the tests use get their own phrase; any other status is sent with a
// placeholder phrase.
juce::String reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 404: return "Not Found";
        default: return "Status";
    }
}

/** Writes everything, waiting while the client's window is full; false when the client went away. */
bool writeAll (juce::StreamingSocket& socket, const void* data, size_t size)
{
    // Writes at most 64 KiB per call. A failed write is retried only when errno says the socket
    // would block; each retry first waits up to 20 ms for room, and the call gives up 10 s after
    // it began.
    auto* bytes = static_cast<const char*> (data);
    const auto giveUp = juce::Time::getMillisecondCounter() + 10000;

    while (size > 0)
    {
        const auto written = socket.write (bytes, (int) std::min<size_t> (size, 65536));

        if (written <= 0)
        {
            const auto wouldBlock = errno == EAGAIN || errno == EWOULDBLOCK;

            if (! wouldBlock || juce::Time::getMillisecondCounter() > giveUp || socket.waitUntilReady (false, 20) < 0)
                return false;

            continue;
        }

        bytes += written;
        size -= (size_t) written;
    }

    return true;
}
} // namespace

// The lifetime is counted from construction; deadline is set before the acceptor thread can read
// it.
TestServer::TestServer() : deadline (juce::Time::getMillisecondCounter() + (juce::uint32) lifetimeMs)
{
    // A client that hangs up mid-reply must not kill the test process.
    std::signal (SIGPIPE, SIG_IGN);

    // If no listener can be made, boundPort stays 0. acceptLoop then returns at once, and port()
    // reports 0, which the fixtures assert against.
    if (listener.createListener (0, "127.0.0.1"))
        boundPort = listener.getBoundPort();

    acceptor = std::thread ([this] { acceptLoop(); });
}

// The acceptor is joined before the handler list is taken, so no handler can be added after the
// swap. The handlers are joined outside the lock because they still need it to record requests.
TestServer::~TestServer()
{
    stopRequested = true;
    acceptor.join();
    listener.close();

    std::vector<std::thread> running;
    {
        const std::lock_guard<std::mutex> held (lock);
        running.swap (handlers);
    }

    for (auto& handler : running)
        handler.join();
}

juce::String TestServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (boundPort) + path;
}

void TestServer::route (const juce::String& path, Route reply)
{
    const std::lock_guard<std::mutex> held (lock);
    routes[path] = std::move (reply);
}

void TestServer::release()
{
    released = true;
}

std::vector<TestServer::Request> TestServer::requests() const
{
    const std::lock_guard<std::mutex> held (lock);
    return seen;
}

int TestServer::hits (const juce::String& path) const
{
    const std::lock_guard<std::mutex> held (lock);
    return (int) std::count_if (seen.begin(), seen.end(), [&path] (const Request& r) { return r.path == path; });
}

bool TestServer::stopping() const
{
    return stopRequested || juce::Time::getMillisecondCounter() > deadline;
}

// Polls every 5 ms and gives stopping() priority. When passed stopRequested itself, it simply
// blocks until the server stops and returns false.
bool TestServer::waitFor (const std::atomic<bool>& flag) const
{
    while (! stopping())
    {
        if (flag)
            return true;

        juce::Thread::sleep (5);
    }

    return false;
}

// Unlike waitFor, this returns true when the full time has passed and false only when the server
// stops first.
bool TestServer::pauseFor (int ms) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if (stopping())
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

void TestServer::acceptLoop()
{
    // The 20 ms readiness wait lets the loop recheck stopping() and the connection limit between
    // connections.
    while (boundPort != 0 && ! stopping() && accepted < maxConnections)
    {
        if (listener.waitUntilReady (true, 20) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

        if (client == nullptr)
            continue;

        // Counted before any request is read, so connections() includes connections that never
        // send a request.
        ++accepted;
        const std::lock_guard<std::mutex> held (lock);
        // The socket is moved into the handler, which owns it and closes it when serve returns.
        handlers.emplace_back ([this, c = std::move (client)]() mutable { serve (std::move (c)); });
    }
}

void TestServer::serve (std::unique_ptr<juce::StreamingSocket> client)
{
    // The request: everything up to the blank line after the headers.
    juce::MemoryBlock received;
    char chunk[1024];

    // Reads until the server stops, the size cap is reached, or the blank line after the headers
    // appears. The whole buffer is searched again after each read.
    while (! stopping() && received.getSize() < (size_t) maxRequestBytes
           && received.toString().indexOf ("\r\n\r\n") < 0)
    {
        if (client->waitUntilReady (true, 20) != 1)
            continue;

        const auto count = client->read (chunk, sizeof (chunk), false);

        // The client closed or failed before finishing its head; nothing is recorded for this
        // connection.
        if (count <= 0)
            return;

        received.append (chunk, (size_t) count);
    }

    const auto lines = juce::StringArray::fromLines (received.toString().upToFirstOccurrenceOf ("\r\n\r\n", false, false));
    // The path is the text between the first two spaces of the request line, so "GET /whole
    // HTTP/1.1" gives "/whole".
    Request request { lines[0].fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false), {} };

    for (int i = 1; i < lines.size(); ++i)
        request.headerLines.add (lines[i]);

    // Copied by construction: the framework's MemoryBlock assignment passes a null pointer to
    // memcpy for an empty body.
    const auto reply = [&]
    {
        const std::lock_guard<std::mutex> held (lock);
        seen.push_back (request);
        const auto found = routes.find (request.path);
        // An unknown path gets a 404 with an empty body, sent normally.
        return found != routes.end() ? found->second : Route { 404, {}, {}, Mode::normal };
    }();

    if (reply.mode == Mode::neverAnswer)
    {
        // The request is recorded, and then the connection stays open and silent until the server
        // stops.
        waitFor (stopRequested);
        return;
    }

    // A held reply is dropped unwritten if the server stops before release().
    if (reply.mode == Mode::hold && ! waitFor (released))
        return;

    // Content-Length is always the full body size, even in the half-way modes, so the client can
    // tell the body came short. Connection: close because each connection carries one reply.
    const auto head = "HTTP/1.1 " + juce::String (reply.status) + " " + reasonFor (reply.status) + "\r\n"
                      + "Content-Length: " + juce::String ((juce::int64) reply.body.getSize()) + "\r\n"
                      + "Content-Type: application/octet-stream\r\nConnection: close\r\n" + reply.extraHeaders + "\r\n";

    if (! writeAll (*client, head.toRawUTF8(), head.getNumBytesAsUTF8()))
        return;

    const auto* body = static_cast<const char*> (reply.body.getData());

    if (reply.mode == Mode::drip)
    {
        // The first drip follows the head at once, and every later one waits dripEveryMs. The last
        // drip may be shorter; for example, 2000 bytes at 16 per drip gives 125 drips.
        for (size_t sent = 0; sent < reply.body.getSize(); sent += (size_t) reply.dripBytes)
        {
            const auto size = std::min ((size_t) reply.dripBytes, reply.body.getSize() - sent);

            if ((sent > 0 && ! pauseFor (reply.dripEveryMs)) || ! writeAll (*client, body + sent, size))
                return;
        }

        return;
    }

    // The half-way modes send size / 2 rounded down, so a 2000-byte body stops after 1000 bytes.
    const auto halfway = reply.mode == Mode::stallHalfway || reply.mode == Mode::cutHalfway;

    if (! writeAll (*client, body, halfway ? reply.body.getSize() / 2 : reply.body.getSize()))
        return;

    // stallHalfway keeps the socket open until stop. cutHalfway falls through, and the socket
    // closes when serve returns, which the client sees as a hang-up.
    if (reply.mode == Mode::stallHalfway)
        waitFor (stopRequested);
}

} // namespace updatetest
