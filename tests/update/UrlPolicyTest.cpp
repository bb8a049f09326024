#include "ManifestTestSupport.h"

namespace
{
using namespace updatetest;

// One row: the URL, whether local http is allowed, and the expected answer.
struct UrlCase
{
    juce::String url;
    bool allowLocalHttp;
    bool expected;
};

TEST (UrlAllowed, HttpsOnAnAllowedHostWithNoTricks)
{
    const auto host = downloadHost();
    const juce::StringArray hosts { host, "cdn.example.net" };

    const UrlCase cases[] = {
        { "https://" + host + "/a.pkg", false, true },
        { "https://" + host, false, true },
        { "https://cdn.example.net/x?y=1#z", false, true },
        { "https://" + host + ":443/a.pkg", false, true },
        { "https://" + host.toUpperCase() + "/a.pkg", false, true }, // host compared in lower case
        { "https://" + host + "#@evil.example", false, true },        // the fragment is not the authority
        { "https://" + host + ":8443/a.pkg", false, false },
        { "https://" + host + ":0443/a.pkg", false, false },
        { "https://" + host + ":/a.pkg", false, false },
        { "https://" + host + ":44a/a.pkg", false, false },
        { "https://user@" + host + "/a.pkg", false, false },
        { "https://user:pass@" + host + "/a.pkg", false, false },
        { "https://evil.example\\@" + host + "/", false, false },
        { "https://" + host + "%2e/a", false, false },
        { "https://" + host + " /a", false, false },
        { "https://" + host + "/a b.pkg", false, false },
        { "https://" + host + "/a\tb.pkg", false, false },
        { "https://" + host + "/a\r\nb.pkg", false, false },
        { "http://" + host + "/a.pkg", false, false },
        { "http://" + host + "/a.pkg", true, false },
        { "HTTPS://" + host + "/a.pkg", false, false },
        { "ftp://" + host + "/a.pkg", false, false },
        { "https://evil.example/" + host, false, false },
        { "https://" + host + ".evil.example/", false, false },
        { "https://evil.example?" + host, false, false },
        { "https://", false, false },
        { "https:///a.pkg", false, false },
        { "https://:443/a.pkg", false, false },
        { "https://[::1]:443/a.pkg", false, false },
        { "https://127.0.0.1/a.pkg", true, false },
        { "http://127.0.0.1:8080/a.pkg", true, true },
        { "http://localhost/a.pkg", true, true },
        { "http://LocalHost:1/a.pkg", true, true },
        { "http://127.0.0.1:8080/a.pkg", false, false },
        { "http://localhost:/a.pkg", true, false },
        { "http://127.0.0.2/a.pkg", true, false },
        { "", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url.quoted() + (c.allowLocalHttp ? " (local http allowed)" : ""));
        EXPECT_EQ (urlAllowed (c.url, hosts, c.allowLocalHttp), c.expected);
    }
}

TEST (UrlAllowed, AllowedHostsAreComparedExactly)
{
    // The list's hosts are lower case by rule; an upper-case entry can never match.
    const juce::StringArray hosts { "Downloads.Example.com" };
    EXPECT_FALSE (urlAllowed ("https://downloads.example.com/a", hosts, false));
    EXPECT_FALSE (urlAllowed ("https://Downloads.Example.com/a", hosts, false));
    // An empty allow list refuses every URL.
    EXPECT_FALSE (urlAllowed ("https://" + downloadHost() + "/a", {}, false));
}
} // namespace
