/*
 * Runs the updater's HTTP(S) GET requests on the calling worker thread through libcurl, which is
 * loaded at run time. Connection::request builds a Transfer that owns one easy handle inside a
 * multi handle, configures it, then drives it in a poll loop that watches the connection's
 * cancelled flag, an overall deadline and a stall deadline. libcurl's header and body callbacks
 * stamp the time of the latest byte and pass body bytes to a sink. get keeps the body in memory up
 * to a size limit, while download streams it to a file and checks the byte count against the size
 * the update list gives. Each outcome lands in Got as a failure kind plus a sentence for the card.
 */
#include "update/UpdateConnection.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>

namespace orvane::update
{
namespace
{
using Failure = Connection::Failure;

/** libcurl, opened at run time: the release binaries do not link it, so that a computer without it
    gets a sentence on the card instead of a plug-in that does not load. */
struct Curl
{
    // decltype gives each pointer the exact signature from curl.h, so the casts in bind match the
    // library's functions and only the header is needed to build.
    decltype (&::curl_global_init) globalInit = nullptr;
    decltype (&::curl_version_info) versionInfo = nullptr;
    decltype (&::curl_easy_strerror) errorText = nullptr;
    decltype (&::curl_easy_init) easyInit = nullptr;
    decltype (&::curl_easy_setopt) setOption = nullptr;
    decltype (&::curl_easy_getinfo) getInfo = nullptr;
    decltype (&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype (&::curl_multi_init) multiInit = nullptr;
    decltype (&::curl_multi_add_handle) addHandle = nullptr;
    decltype (&::curl_multi_remove_handle) removeHandle = nullptr;
    decltype (&::curl_multi_perform) perform = nullptr;
    decltype (&::curl_multi_poll) poll = nullptr;
    decltype (&::curl_multi_info_read) infoRead = nullptr;
    decltype (&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype (&::curl_slist_append) listAppend = nullptr;
    decltype (&::curl_slist_free_all) listFree = nullptr;

    /** Loaded and initialised on first use and kept for the life of the process; null when libcurl
        is missing or older than 7.66 (curl_multi_poll). */
    static const Curl* get()
    {
        // A function-local static, so load runs once even when several threads call get first, and
        // a failed load stays null for the life of the process with no retry.
        static const Curl* const loaded = load();
        return loaded;
    }

private:
    static const Curl* load()
    {
        void* library = nullptr;

        // RTLD_NOW resolves every symbol while opening; RTLD_LOCAL keeps libcurl's symbols out of
        // the global namespace that other libraries resolve against.
        for (auto* name : { "libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so" })
            if ((library = ::dlopen (name, RTLD_NOW | RTLD_LOCAL)) != nullptr)
                break;

        if (library == nullptr)
            return nullptr;

        auto curl = std::make_unique<Curl>();
        // Stores dlsym's result cast to the member's own pointer type and reports whether the
        // symbol exists.
        const auto bind = [library] (auto& function, const char* name)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (::dlsym (library, name));
            return function != nullptr;
        };

        // The && chain stops at the first missing symbol; a libcurl without curl_multi_poll fails
        // here and the whole load yields null.
        const auto bound = bind (curl->globalInit, "curl_global_init") && bind (curl->versionInfo, "curl_version_info")
                           && bind (curl->errorText, "curl_easy_strerror") && bind (curl->easyInit, "curl_easy_init")
                           && bind (curl->setOption, "curl_easy_setopt") && bind (curl->getInfo, "curl_easy_getinfo")
                           && bind (curl->easyCleanup, "curl_easy_cleanup") && bind (curl->multiInit, "curl_multi_init")
                           && bind (curl->addHandle, "curl_multi_add_handle")
                           && bind (curl->removeHandle, "curl_multi_remove_handle")
                           && bind (curl->perform, "curl_multi_perform") && bind (curl->poll, "curl_multi_poll")
                           && bind (curl->infoRead, "curl_multi_info_read")
                           && bind (curl->multiCleanup, "curl_multi_cleanup")
                           && bind (curl->listAppend, "curl_slist_append") && bind (curl->listFree, "curl_slist_free_all");

        // curl_global_init runs exactly once, here, before any handle is made; on failure the
        // library is closed and nothing of it is kept.
        if (! bound || curl->globalInit (CURL_GLOBAL_DEFAULT) != CURLE_OK)
        {
            ::dlclose (library);
            return nullptr;
        }

        return curl.release(); // like the library itself, never unloaded: other threads may still use it
    }
};

/** The kind of failure a finished transfer's libcurl code stands for. */
Failure failureOf (CURLcode code)
{
    // The connection timeout means nobody answered; a partial file, that the line dropped.
    constexpr CURLcode offline[] = { CURLE_COULDNT_RESOLVE_PROXY, CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_CONNECT,
                                     CURLE_OPERATION_TIMEDOUT,    CURLE_GOT_NOTHING,          CURLE_SEND_ERROR,
                                     CURLE_RECV_ERROR,            CURLE_PARTIAL_FILE };
    // Codes in neither list map to Failure::other. For example, CURLE_PEER_FAILED_VERIFICATION
    // becomes insecure, which judge words as "the secure connection to the server failed".
    constexpr CURLcode insecure[] = { CURLE_SSL_CONNECT_ERROR,       CURLE_PEER_FAILED_VERIFICATION,
                                      CURLE_SSL_CERTPROBLEM,         CURLE_SSL_CIPHER,
                                      CURLE_SSL_CACERT_BADFILE,      CURLE_SSL_ISSUER_ERROR,
                                      CURLE_SSL_PINNEDPUBKEYNOTMATCH, CURLE_SSL_INVALIDCERTSTATUS,
                                      CURLE_SSL_CRL_BADFILE,         CURLE_SSL_ENGINE_NOTFOUND,
                                      CURLE_SSL_ENGINE_SETFAILED,    CURLE_SSL_ENGINE_INITFAILED,
                                      CURLE_USE_SSL_FAILED };

    if (code == CURLE_OK)
        return Failure::none;

    if (std::find (std::begin (offline), std::end (offline), code) != std::end (offline))
        return Failure::offline;

    if (std::find (std::begin (insecure), std::end (insecure), code) != std::end (insecure))
        return Failure::insecure;

    return Failure::other;
}

// Overwrites any earlier failure and sentence, so the last call wins.
void fail (Connection::Got& got, Failure failure, const juce::String& error)
{
    got.failure = failure;
    got.error = error;
}

/** One request on the worker thread, as libcurl's callbacks see it. */
struct Transfer
{
    // got and sink are references into request's frame, so a Transfer must not outlive the request
    // call that made it.
    const Curl& curl;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    Connection::Got& got;
    const std::function<bool (const char*, size_t, Connection::Got&)>& sink;
    // Millisecond-counter time of the latest header or body byte; run measures the stall deadline
    // from it.
    double lastByteMs = 0.0;
    bool statusSeen = false;

    Transfer (const Curl& library, Connection::Got& result, const std::function<bool (const char*, size_t, Connection::Got&)>& body)
        : curl (library), got (result), sink (body)
    {
        // Either handle may be null; request checks both before configure is called.
        easy = curl.easyInit();
        multi = curl.multiInit();
    }

    // The easy handle is removed from the multi handle before either is cleaned up, and the header
    // list is freed only after the easy handle that points to it; curl_slist_free_all accepts
    // null.
    ~Transfer()
    {
        // With the quick exit option set, this never waits for a name look-up still running.
        if (multi != nullptr && easy != nullptr)
            curl.removeHandle (multi, easy);

        if (easy != nullptr)
            curl.easyCleanup (easy);

        if (multi != nullptr)
            curl.multiCleanup (multi);

        curl.listFree (headers);
    }

    // Takes every header byte by returning size * count; headers only refresh the stall clock.
    static size_t onHeader (char*, size_t size, size_t count, void* user)
    {
        static_cast<Transfer*> (user)->lastByteMs = juce::Time::getMillisecondCounterHiRes();
        return size * count;
    }

    // Returning 0 makes libcurl abort with a write error. The failure that take or the sink set
    // stays in got, and request then skips judge.
    static size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*> (user);
        transfer.lastByteMs = juce::Time::getMillisecondCounterHiRes();
        return transfer.take (data, size * count) ? size * count : 0;
    }

    /** The first body bytes come after the status line: a reply that is not 200 is not read. */
    bool take (const char* data, size_t size)
    {
        // The status is read at the first body byte, so a 404 that carries a page fails as
        // "answered 404" and the sink never sees that page; a non-200 reply with no body is caught
        // by judge instead.
        if (! statusSeen)
        {
            statusSeen = true;
            got.status = responseCode();

            if (got.status != 200)
            {
                fail (got, Failure::other, "the update server answered " + juce::String (got.status));
                return false;
            }
        }

        return sink (data, size, got);
    }

    int responseCode() const
    {
        long code = 0;
        // Gives 0 when libcurl cannot report a code.
        return curl.getInfo (easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK ? (int) code : 0;
    }

    /** A GET of url with one extra header line (or none), following no redirect. */
    void configure (const juce::String& url, const char* header, int connectMs)
    {
        const auto userAgent = juce::String ("curl/") + curl.versionInfo (CURLVERSION_NOW)->version;

        if (header != nullptr)
            headers = curl.listAppend (nullptr, header);

        curl.setOption (easy, CURLOPT_URL, url.toRawUTF8());
        // When this option is refused, the returned error is ignored and only the address policy
        // limits the scheme.
        curl.setOption (easy, CURLOPT_PROTOCOLS_STR, "https,http"); // older libcurl: the address policy alone
        // Keeps libcurl from using signals for its timeouts, which a multi-threaded host process
        // needs.
        curl.setOption (easy, CURLOPT_NOSIGNAL, 1L);
        // A redirect is never followed: a 3xx ends as "the update server answered 30x".
        curl.setOption (easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Covers only the connection phase; the overall and stall limits are enforced by run.
        curl.setOption (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) connectMs);
        curl.setOption (easy, CURLOPT_QUICK_EXIT, 1L); // older libcurl waits for a look-up when cleaning up
        curl.setOption (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8());
        curl.setOption (easy, CURLOPT_HTTPHEADER, headers);
        curl.setOption (easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        // Callbacks receive this, so the Transfer must stay where it is until it is destroyed;
        // request keeps it as a local.
        curl.setOption (easy, CURLOPT_HEADERDATA, this);
        curl.setOption (easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl.setOption (easy, CURLOPT_WRITEDATA, this);
        curl.addHandle (multi, easy);
    }

    /** Drives the request until it ends, is cancelled, the body is refused or a deadline passes
        (each of the last three sets got's failure); returns libcurl's code for how it ended. */
    CURLcode run (const std::atomic<bool>& cancelled, int deadlineMs, int stallMs)
    {
        // Both clocks start here, so the stall limit also covers the name look-up and connection
        // before the first byte.
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        lastByteMs = startMs;

        for (;;)
        {
            int running = 0;

            // A multi-handle error is reported as CURLE_FAILED_INIT, which judge words with
            // libcurl's own text.
            if (curl.perform (multi, &running) != CURLM_OK)
                return CURLE_FAILED_INIT;

            if (running == 0)
                return finishedCode();

            const auto nowMs = juce::Time::getMillisecondCounterHiRes();

            // CURLE_OK is returned on purpose: request sees the cancel flag or the recorded
            // failure and does not judge this code. Cancellation is noticed only between polls, so
            // within about pollMs.
            if (cancelled || got.failure != Failure::none)
                return CURLE_OK;

            // A limit of 0 is off: get passes no stall limit and download no overall limit. With
            // 60000, the request fails after 60 s as "took longer than 60 seconds".
            if (deadlineMs > 0 && nowMs - startMs >= deadlineMs)
            {
                fail (got, Failure::tooSlow, "the server took longer than " + Connection::durationText (deadlineMs));
                return CURLE_OK;
            }

            if (stallMs > 0 && nowMs - lastByteMs >= stallMs)
            {
                fail (got, Failure::stalled, "the server sent nothing for " + Connection::durationText (stallMs));
                return CURLE_OK;
            }

            // Waits up to pollMs or until a socket is ready; the result is ignored because the
            // loop checks everything again.
            curl.poll (multi, nullptr, 0, Connection::pollMs, nullptr);
        }
    }

    CURLcode finishedCode() const
    {
        auto code = CURLE_OK;
        int left = 0;

        // Drains the message queue; with one easy handle, at most one DONE result arrives.
        while (const auto* message = curl.infoRead (multi, &left))
            if (message->msg == CURLMSG_DONE)
                code = message->data.result;

        return code;
    }

    /** Sets got from how a request that ran to its end ended. */
    void judge (CURLcode code)
    {
        switch (const auto failure = failureOf (code))
        {
            case Failure::none:
                // A finished 200 with an empty body reaches here too, because take never ran; the
                // status is recorded before it is compared.
                if ((got.status = responseCode()) != 200)
                    fail (got, Failure::other, "the update server answered " + juce::String (got.status));
                break;

            case Failure::offline: fail (got, failure, "the server did not answer"); break;
            case Failure::insecure: fail (got, failure, "the secure connection to the server failed"); break;
            // failureOf never returns these kinds, so they share the default wording with
            // libcurl's text.
            case Failure::cancelled:
            case Failure::tooSlow:
            case Failure::stalled:
            case Failure::other:
            default: fail (got, failure, juce::String ("the connection failed (") + curl.errorText (code) + ")"); break;
        }
    }
};
} // namespace

Connection::Connection (int connectTimeoutMs) : connectMs (connectTimeoutMs) {}

// 1000 gives "1 second", 60000 gives "60 seconds", and 1500 gives "1.5 seconds".
juce::String Connection::durationText (int ms)
{
    if (ms % 1000 != 0)
        return juce::String (ms / 1000.0, 1) + " seconds";

    return juce::String (ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

Connection::Got Connection::request (const juce::String& url, const char* header, const Sink& sink, int deadlineMs,
                                     int stallMs)
{
    Got got;

    // Checked before libcurl is loaded or any handle is made.
    if (cancelled)
    {
        fail (got, Failure::cancelled, "cancelled");
        return got;
    }

    const auto* curl = Curl::get();

    if (curl == nullptr)
    {
        fail (got, Failure::other, "the network library libcurl is not installed");
        return got;
    }

    Transfer transfer (*curl, got, sink);

    if (transfer.easy == nullptr || transfer.multi == nullptr)
    {
        fail (got, Failure::other, "the network library libcurl could not start");
        return got;
    }

    transfer.configure (url, header, connectMs);
    const auto code = transfer.run (cancelled, deadlineMs, stallMs);

    // A cancellation outranks any other failure recorded during the run.
    if (cancelled)
        fail (got, Failure::cancelled, "cancelled");
    else if (got.failure == Failure::none)
        transfer.judge (code);

    return got;
}

Connection::Got Connection::get (const juce::String& url, size_t largest, int deadlineMs)
{
    // The chunk is appended before the check, so a refused body may hold one chunk past largest.
    // With largest 1048576, reaching 1048577 bytes fails as "too large".
    const auto keep = [largest] (const char* data, size_t size, Got& got)
    {
        got.body.append (data, size);

        if (got.body.getSize() <= largest)
            return true;

        fail (got, Failure::other, "the reply was too large");
        return false;
    };

    // Only the overall deadline applies; there is no stall limit.
    return request (url, "Cache-Control: no-cache", keep, deadlineMs, 0);
}

Connection::Got Connection::download (const juce::String& url, const juce::File& file, juce::int64 expectedSize,
                                      int stallMs, const std::function<bool (juce::int64)>& progress)
{
    Got got;

    if (cancelled)
    {
        fail (got, Failure::cancelled, "cancelled");
        return got;
    }

    // The old file is deleted because juce::FileOutputStream appends to an existing file instead
    // of replacing it.
    file.deleteFile();
    juce::FileOutputStream out (file, 16384);

    if (out.failedToOpen())
    {
        fail (got, Failure::other, "could not write to " + file.getParentDirectory().getFullPathName());
        return got;
    }

    juce::int64 total = 0;
    const auto write = [&] (const char* data, size_t size, Got& into)
    {
        // Counted before the checks, so total includes a chunk that is refused.
        total += (juce::int64) size;

        // Size is checked before writing, so bytes past expectedSize never reach the disk. A
        // progress callback that returns false calls cancel().
        if (total > expectedSize)
            fail (into, Failure::other, "the download is larger than the update list says");
        else if (! out.write (data, size))
            fail (into, Failure::other, "could not write the download (is the disk full?)");
        else if (progress != nullptr && ! progress (total))
            cancel();

        return into.failure == Failure::none && ! cancelled;
    };

    // No overall deadline: a slow download may take any time while bytes keep arriving within
    // stallMs.
    got = request (url, nullptr, write, 0, stallMs);
    // Flushed first so that a failed buffered write shows in the stream's status.
    out.flush();

    if (got.failure == Failure::none && out.getStatus().failed())
        fail (got, Failure::other, "could not write the download (is the disk full?)");

    // The line dropped part way, or the server closed early: say how far it came.
    const auto cutShort = got.failure == Failure::none || (got.failure == Failure::offline && total > 0);

    // With 5000 bytes expected, a line that drops after 3000 ends as "stopped part way (3000 of
    // 5000 bytes)"; a drop before any byte keeps "did not answer".
    if (cutShort && total != expectedSize)
        fail (got, Failure::other,
              "the download stopped part way (" + juce::String (total) + " of " + juce::String (expectedSize) + " bytes)");

    return got;
}

} // namespace orvane::update
