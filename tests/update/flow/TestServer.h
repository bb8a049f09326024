#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the update flow tests. It serves fixed routes, can
// misbehave on request (never answer, stop or hang up half-way through a body, send it a few bytes
// at a time, hold a reply until released), records what it was asked, and stops by itself after its
// lifetime even when nobody stops it.

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace updatetest
{
class TestServer
{
public:
    enum class Mode
    {
        normal,       // the whole reply
        neverAnswer,  // accepts the connection and says nothing
        stallHalfway, // headers with the full length, half the body, then nothing
        cutHalfway,   // headers with the full length, half the body, then it hangs up
        drip,         // the body dripBytes at a time, one drip every dripEveryMs
        hold          // the whole reply once release() is called
    };

    struct Route
    {
        int status = 200;
        juce::MemoryBlock body;
        juce::String extraHeaders; // complete lines, each ending in "\r\n"
        Mode mode = Mode::normal;
        int dripBytes = 64;
        int dripEveryMs = 100;
    };

    struct Request
    {
        juce::String path;
        juce::StringArray headerLines;
    };

    static constexpr int lifetimeMs = 120000;

    TestServer();
    ~TestServer();

    int port() const { return boundPort; }
    juce::String url (const juce::String& path) const;

    void route (const juce::String& path, Route reply);
    void release();

    /** Every request so far, in arrival order. */
    std::vector<Request> requests() const;
    int hits (const juce::String& path) const;

    /** Connections accepted so far, whether or not a request followed. */
    int connections() const { return accepted.load(); }

private:
    void acceptLoop();
    void serve (std::unique_ptr<juce::StreamingSocket> client);
    bool waitFor (const std::atomic<bool>& flag) const; // true when flag was set, false on stop
    bool pauseFor (int ms) const;                        // false when the server stops meanwhile
    bool stopping() const;

    juce::StreamingSocket listener;
    int boundPort = 0;
    const juce::uint32 deadline;
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> released { false };
    std::atomic<int> accepted { 0 };

    mutable std::mutex lock;
    std::map<juce::String, Route> routes;
    std::vector<Request> seen;
    std::vector<std::thread> handlers;
    std::thread acceptor;
};

} // namespace updatetest
