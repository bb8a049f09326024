#include "update/UpdateConnection.h"

namespace orvane::update
{
namespace
{
const char* const noAnswer = "no answer from the update server (are you online?)";

/** The framework loads libcurl when the first stream is made and cannot cope with its absence; a
    build that loads it lazily checks first, so a computer without it gets a sentence, not a crash. */
bool networkLibraryPresent()
{
#if JUCE_LINUX && JUCE_USE_CURL && JUCE_LOAD_CURL_SYMBOLS_LAZILY
    static const bool present = []
    {
        for (auto* name : { "libcurl.so", "libcurl.so.4", "libcurl.so.3" })
        {
            juce::DynamicLibrary library;

            if (library.open (name))
                return true;
        }

        return false;
    }();
    return present;
#else
    return true;
#endif
}
} // namespace

Connection::Connection (int connectionTimeoutMs) : timeoutMs (connectionTimeoutMs) {}

Connection::~Connection()
{
    closeStream();
}

void Connection::cancel()
{
    cancelled = true;
    const juce::ScopedLock held (lock);

    if (stream != nullptr)
        stream->cancel();
}

bool Connection::streamFailed() const
{
    // The stream's error state is what cancel tears down from another thread: read it under the lock.
    const juce::ScopedLock held (lock);
    return stream == nullptr || stream->isError();
}

void Connection::closeStream()
{
    std::unique_ptr<juce::WebInputStream> closing;

    {
        const juce::ScopedLock held (lock);
        closing = std::move (stream);
    }

    // Deleted outside the lock: the stream's own cleanup takes the framework's network lock.
    if (closing != nullptr)
        closing->cancel();
}

bool Connection::open (const juce::String& url, const juce::String& headers, Got& got)
{
    if (cancelled)
    {
        got.error = "cancelled";
        return false;
    }

    if (! networkLibraryPresent())
    {
        got.error = "the network library libcurl is not installed";
        return false;
    }

    juce::WebInputStream* opened = nullptr;

    {
        const juce::ScopedLock held (lock);
        stream = std::make_unique<juce::WebInputStream> (juce::URL (url), false);
        stream->withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        if (headers.isNotEmpty())
            stream->withExtraHeaders (headers);

        if (cancelled)
            stream->cancel();

        opened = stream.get();
    }

    // Only this thread replaces or deletes the stream, so it may be used outside the lock; cancel
    // reaches it through the lock.
    const auto connected = opened->connect (nullptr);

    if (connected)
    {
        got.status = opened->getStatusCode();

        if (cancelled)
            got.error = "cancelled";
        else if (streamFailed())
            got.error = noAnswer;
        else if (got.status != 200)
            got.error = "the update server answered " + juce::String (got.status);
    }
    else
    {
        got.status = 0;
        got.error = cancelled ? "cancelled" : noAnswer;
    }

    if (got.error.isEmpty())
        return true;

    closeStream();
    return false;
}

Connection::Got Connection::get (const juce::String& url, size_t largest)
{
    Got got;

    if (! open (url, "Cache-Control: no-cache\r\n", got))
        return got;

    juce::HeapBlock<char> buffer (listReadSize);

    while (! cancelled)
    {
        const auto count = stream->read (buffer.get(), listReadSize);

        if (count <= 0)
            break;

        got.body.append (buffer.get(), (size_t) count);

        if (got.body.getSize() > largest)
        {
            got.error = "the reply was too large";
            break;
        }
    }

    // A reply cut short by the network is no answer, not a list to judge.
    if (got.error.isEmpty() && ! cancelled && streamFailed())
        got.error = noAnswer;

    closeStream();

    if (cancelled)
        got.error = "cancelled";

    return got;
}

Connection::Got Connection::download (const juce::String& url, const juce::File& file, juce::int64 expectedSize,
                                      const std::function<bool (juce::int64)>& progress)
{
    Got got;

    if (! open (url, {}, got))
        return got;

    file.deleteFile();
    juce::FileOutputStream out (file, 16384);

    if (out.failedToOpen())
    {
        closeStream();
        got.error = "could not write to " + file.getParentDirectory().getFullPathName();
        return got;
    }

    juce::HeapBlock<char> buffer (downloadReadSize);
    juce::int64 total = 0;

    while (! cancelled)
    {
        const auto count = stream->read (buffer.get(), downloadReadSize);

        if (count <= 0)
            break;

        total += count;

        if (total > expectedSize)
        {
            got.error = "the download is larger than the update list says";
            break;
        }

        if (! out.write (buffer.get(), (size_t) count))
        {
            got.error = "could not write the download (is the disk full?)";
            break;
        }

        if (progress != nullptr && ! progress (total))
            cancelled = true;
    }

    out.flush();

    if (got.error.isEmpty() && out.getStatus().failed())
        got.error = "could not write the download (is the disk full?)";

    closeStream();

    if (cancelled)
        got.error = "cancelled";
    else if (total != expectedSize && got.error.isEmpty())
        got.error = "the download stopped part way (" + juce::String (total) + " of " + juce::String (expectedSize)
                    + " bytes)";

    return got;
}

} // namespace orvane::update
