#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace orvane::update
{
/** One worker's HTTP requests, made with libcurl on the worker's own thread. Any thread may cancel:
    the worker looks at the flag, and at its deadlines, at least every pollMs while connecting, in
    the TLS handshake and while a reply is awaited or stalls, so such a request ends within that of a
    cancel. A name look-up runs on libcurl's own thread (where libcurl was built with one, as Debian's
    is), and from libcurl 7.87 on an abandoned one is left to finish by itself rather than waited for.
    Redirects are never followed; certificates are always checked. */
class Connection
{
public:
    /** Why a request failed, for the card's own sentences; the error text says it in words. */
    enum class Failure
    {
        none,
        cancelled,
        offline,  // no connection: the name did not resolve, nobody answered, the line dropped
        insecure, // the TLS handshake failed, most often a certificate that was not accepted
        tooSlow,  // the whole request took longer than its deadline
        stalled,  // nothing arrived for longer than the stall deadline
        other     // an HTTP status, a refused size, a file that could not be written, ...
    };

    /** The result of a request: the HTTP status (0 when there was no answer), the body read (get
        only), an error text, empty when all went well, and its kind. */
    struct Got
    {
        int status = 0;
        juce::MemoryBlock body;
        juce::String error;
        Failure failure = Failure::none;
    };

    static constexpr int defaultConnectMs = 20000; // name look-up, connection and handshake
    static constexpr int pollMs = 50;

    explicit Connection (int connectTimeoutMs = defaultConnectMs);

    /** The whole reply to a no-cache GET, refused once it grows past largest bytes or takes longer
        than deadlineMs in all (0: no deadline). */
    Got get (const juce::String& url, size_t largest, int deadlineMs);

    /** Streams url into file, which must end up exactly expectedSize bytes long, giving up when no
        byte arrives for stallMs (0: never); progress is called with the running total after each
        write and cancels the download by returning false. */
    Got download (const juce::String& url, const juce::File& file, juce::int64 expectedSize, int stallMs,
                  const std::function<bool (juce::int64)>& progress);

    /** Any thread: stops the request in progress and every later one. */
    void cancel() { cancelled = true; }
    bool isCancelled() const { return cancelled.load(); }

    /** "30 seconds", "1 second", "0.5 seconds": a deadline as the card says it. */
    static juce::String durationText (int ms);

private:
    /** Receives the body; stops the request by returning false, after setting got's failure or
        cancelling. */
    using Sink = std::function<bool (const char* data, size_t size, Got& got)>;

    Got request (const juce::String& url, const char* header, const Sink& sink, int deadlineMs, int stallMs);

    const int connectMs;
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (Connection)
};

} // namespace orvane::update
