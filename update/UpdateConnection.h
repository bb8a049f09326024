#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace orvane::update
{
/** One worker's HTTP requests over the framework's web input stream. The worker calls open, get and
    download; any thread may call cancel, which unblocks a connect or read in progress (the stream
    pointer is guarded by the lock for exactly that). Redirects are never followed. */
class Connection
{
public:
    /** The result of a request: the HTTP status (0 when there was no answer), the body read (get
        only) and an error sentence, empty when all went well. */
    struct Got
    {
        int status = 0;
        juce::MemoryBlock body;
        juce::String error;
    };

    static constexpr int defaultTimeoutMs = 20000;
    static constexpr int listReadSize = 16384;
    static constexpr int downloadReadSize = 65536;

    explicit Connection (int connectionTimeoutMs = defaultTimeoutMs);
    ~Connection();

    /** Connects to url (a GET) with the extra headers; false with got.error set on any failure. */
    bool open (const juce::String& url, const juce::String& headers, Got& got);

    /** The whole reply to a no-cache GET, refused once it grows past largest bytes. */
    Got get (const juce::String& url, size_t largest);

    /** Streams url into file, which must end up exactly expectedSize bytes long; progress is called
        with the running total after each write and cancels the download by returning false. */
    Got download (const juce::String& url, const juce::File& file, juce::int64 expectedSize,
                  const std::function<bool (juce::int64)>& progress);

    /** Any thread: stops the request in progress and every later one. */
    void cancel();
    bool isCancelled() const { return cancelled.load(); }

private:
    void closeStream();
    bool streamFailed() const;

    const int timeoutMs;
    juce::CriticalSection lock;
    std::unique_ptr<juce::WebInputStream> stream; // written by the worker under lock
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (Connection)
};

} // namespace orvane::update
