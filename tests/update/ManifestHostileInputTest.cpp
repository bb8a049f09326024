// Hostile input: openManifest must never crash, hang or believe anything unsigned or altered.
// Every test here is seeded; the seed is printed so a failure can be replayed.

#include "ManifestTestSupport.h"

#include <random>

namespace
{
using namespace updatetest;

// SetUp reseeds from this before every test, so each test's random sequence does not depend on
// test order.
constexpr uint32_t kSeed = 0x0e25519u;

class HostileInput : public ::testing::Test
{
protected:
    // The signature covers signedMessage(payload), not the payload bytes alone. The baseline open
    // must succeed so that every later refusal comes from the edits.
    void SetUp() override
    {
        std::cout << "[ seed     ] " << kSeed << std::endl;
        rng.seed (kSeed);
        payload = bytesOf (juce::JSON::toString (basePayload()));
        const auto message = core_detail::signedMessage (payload);
        signature = testKey().sign (message.getData(), message.getSize());
        baseline = open (makeSignedManifest (payload, testKey()));
        ASSERT_EQ (baseline.refusal, Refusal::None);
    }

    // Both bounds are inclusive, as with std::uniform_int_distribution.
    int uniform (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
    uint8_t randomByte() { return (uint8_t) uniform (0, 255); }

    // Rebuilds an envelope from the three parts, so payload, signature and format can each be
    // altered on its own.
    juce::String list (const juce::MemoryBlock& carriedPayload, const std::array<uint8_t, 64>& carriedSignature,
                       const juce::String& format = "orv-update-manifest/1") const
    {
        return envelope (format, base64 (carriedPayload), base64 (carriedSignature.data(), carriedSignature.size()));
    }

    /** One random edit of a byte string: flip a bit, replace, insert or delete a byte. */
    void mutate (juce::MemoryBlock& bytes)
    {
        const auto size = (int) bytes.getSize();

        // An empty block can only grow, so one random byte is appended.
        if (size == 0)
        {
            const auto byte = randomByte();
            bytes.append (&byte, 1);
            return;
        }

        // index always names an existing byte, for the flip, replace and delete edits.
        const auto index = (size_t) uniform (0, std::max (0, size - 1));
        auto* data = static_cast<uint8_t*> (bytes.getData());

        switch (uniform (0, 3))
        {
            case 0: data[index] ^= (uint8_t) (1u << uniform (0, 7)); break;
            // Adding 1 to 255 modulo 256 always changes the byte; for example 0xFF + 1 wraps to
            // 0x00.
            case 1: data[index] = (uint8_t) (data[index] + uniform (1, 255)); break;
            case 2:
            {
                const auto byte = randomByte();
                // The insert position runs from 0 to size, so a byte can also be added after the
                // last one.
                bytes.insert (&byte, 1, (size_t) uniform (0, size));
                break;
            }
            default: bytes.removeSection (index, 1); break;
        }
    }

    // Seeded in SetUp; every random choice in these tests comes from this generator.
    std::mt19937 rng;
    juce::MemoryBlock payload;
    // A valid signature for payload, so a test can alter one part and keep the other.
    std::array<uint8_t, 64> signature {};
    Opened baseline;
};

// i % 3 rotates three kinds of damage over 1500 rounds, 500 each: payload byte edits, one flipped
// signature bit, or an edited format string.
TEST_F (HostileInput, EveryAlteredSignedByteIsRefused)
{
    const juce::String doesNotVerify ("the update list's signature does not verify");

    for (int i = 0; i < 1500; ++i)
    {
        auto alteredPayload = payload;
        auto alteredSignature = signature;
        auto format = juce::String ("orv-update-manifest/1");

        switch (i % 3)
        {
            case 0:
                // Runs exactly edits times: starting at 2, the test passes at 1 and 0 and stops at
                // -1.
                for (int edits = uniform (1, 3); --edits >= 0;)
                    mutate (alteredPayload);
                break;
            case 1: alteredSignature[(size_t) uniform (0, 63)] ^= (uint8_t) (1u << uniform (0, 7)); break;
            default:
            {
                auto formatBytes = bytesOf (format);
                mutate (formatBytes);
                // latin1 turns each byte into one character, so the edited format does not need to
                // be valid UTF-8.
                format = latin1 (formatBytes);
                break;
            }
        }

        // An insert followed by a delete of the same byte, for example, can leave everything as it
        // was.
        if (alteredPayload == payload && alteredSignature == signature && format == "orv-update-manifest/1")
            continue; // the random edits cancelled out

        const auto opened = open (list (alteredPayload, alteredSignature, format));
        SCOPED_TRACE ("iteration " + juce::String (i));
        ASSERT_NE (opened.refusal, Refusal::None);
        EXPECT_TRUE (opened.manifest.products.empty());

        // A wrong format must be caught as NotManifest. With the format intact and a non-empty
        // payload the reason must be the signature failure; an empty payload need only be refused.
        if (format != "orv-update-manifest/1")
        {
            EXPECT_EQ (opened.refusal, Refusal::NotManifest);
        }
        else if (alteredPayload.getSize() > 0)
        {
            EXPECT_EQ (opened.why, doesNotVerify);
        }
    }
}

// Edits the whole envelope text. Some edits, such as changes to spacing, can still carry the same
// payload and signature, so an accepted result must describe exactly the baseline manifest.
TEST_F (HostileInput, EditedEnvelopeTextIsRefusedOrMeansExactlyTheSignedList)
{
    const auto text = makeSignedManifest (payload, testKey());
    const auto original = bytesOf (text);
    const auto expected = describe (baseline.manifest);
    int accepted = 0;

    for (int i = 0; i < 3000; ++i)
    {
        auto bytes = original;
        for (int edits = uniform (1, 4); --edits >= 0;)
            mutate (bytes);

        const auto* data = static_cast<const char*> (bytes.getData());
        const auto size = (int) bytes.getSize();

        // Hand the checker whatever text the bytes make; invalid UTF-8 becomes Latin-1 characters.
        const auto edited = juce::CharPointer_UTF8::isValidString (data, size) ? juce::String::fromUTF8 (data, size)
                                                                               : latin1 (bytes);
        const auto opened = open (edited);

        if (opened.refusal == Refusal::None)
        {
            ++accepted;
            // ASSERT stops at the first accepted envelope that means something else.
            ASSERT_EQ (describe (opened.manifest), expected) << "iteration " << i << ": " << edited;
        }
        else
        {
            EXPECT_TRUE (opened.manifest.products.empty());
            EXPECT_FALSE (opened.why.isEmpty());
        }
    }

    std::cout << "[ info     ] edited envelopes still meaning the signed list: " << accepted << " of 3000"
              << std::endl;
}

/** Hostile JSON fragments to splice into a signed payload in place of one value. */
std::vector<juce::String> hostileFragments()
{
    // Fragments cover numbers too large or too precise, malformed numbers, words JSON does not
    // have, odd string escapes, trailing commas, deep nesting, and very long strings and arrays.
    return {
        "99999999999999999999999999",
        "-99999999999999999999",
        "123456789012345678",
        "-9223372036854775808",
        "1e99999999999",
        "1e400",
        "-1e-400",
        "1.7976931348623157e309",
        "0.00000000000000000000000000000000000000001",
        "-",
        "- 1",
        "01",
        "1.",
        ".5",
        "NaN",
        "Infinity",
        "true",
        "null",
        "\"\"",
        "\"\\u0000\"",
        "\"\\ud800\"",
        "\"\\udc00\\ud800\"",
        "\"\\ud83d\\ude00\"",
        "\"\\x41\"",
        "'single'",
        "[]",
        "{}",
        "{\"\":1}",
        "[1,]",
        "{\"a\":1,}",
        "[" + juce::String::repeatedString ("[", 200) + juce::String::repeatedString ("]", 200) + "]",
        juce::String::repeatedString ("[", 100000),
        juce::String::repeatedString ("{\"a\":", 50000) + "1" + juce::String::repeatedString ("}", 50000),
        "\"" + juce::String::repeatedString ("x", 200000) + "\"",
        "[" + juce::String::repeatedString ("1,", 50000) + "1]",
    };
}

// 400 rounds each pick a path and a fragment, put the fragment raw into the serialised payload in
// place of the value at that path, and sign the result, so only the parser and the content rules
// stand between the fragment and the manifest.
TEST_F (HostileInput, SignedButHostilePayloadsNeverCrashAndNeverBreakTheRules)
{
    const auto fragments = hostileFragments();
    // Shorter rows are zero-filled, so a null pointer after a key marks it as the last one; the
    // five-key rows have no such end, which is why the walk below stops at depth 4.
    const char* const paths[][5] = {
        { "schema" },
        { "issued" },
        { "allowed_hosts" },
        { "products" },
        { "products", "NimbusVocals" },
        { "products", "NimbusVocals", "name" },
        { "products", "NimbusVocals", "version" },
        { "products", "NimbusVocals", "page" },
        { "products", "NimbusVocals", "platforms" },
        { "products", "NimbusVocals", "platforms", "mac-universal" },
        { "products", "NimbusVocals", "platforms", "mac-universal", "url" },
        { "products", "NimbusVocals", "platforms", "mac-universal", "size" },
        { "products", "NimbusVocals", "platforms", "mac-universal", "sha256" },
        { "products", "NimbusVocals", "platforms", "mac-universal", "min_os" },
    };

    int accepted = 0, total = 0;

    for (int i = 0; i < 400; ++i)
    {
        auto tree = basePayload();
        const auto& path = paths[uniform (0, (int) std::size (paths) - 1)];
        auto node = tree;
        int depth = 0;

        // Walks to the parent of the last key; copying a juce::var that holds an object shares
        // that object, so setting the hole on node edits tree. For the path {"products", <product
        // key>, "name"} the walk stops at depth 2.
        while (depth < 4 && path[depth + 1] != nullptr)
            node = node[path[depth++]];

        set (node, path[depth], "@@HOLE@@");
        const auto& fragment = fragments[(size_t) uniform (0, (int) fragments.size() - 1)];
        // The quoted placeholder is replaced in the one-line text by the raw fragment, which need
        // not be valid JSON.
        const auto text = juce::JSON::toString (tree, true).replace ("\"@@HOLE@@\"", fragment);
        const auto opened = open (signText (text));
        ++total;

        // A correctly signed payload must be judged on its content; any other refusal would mean
        // the envelope itself was misread.
        ASSERT_TRUE (opened.refusal == Refusal::None || opened.refusal == Refusal::Invalid)
            << "iteration " << i << ": " << opened.why;

        if (opened.refusal != Refusal::None)
            continue;

        // Whatever got through obeys every rule.
        ++accepted;
        const auto& manifest = opened.manifest;
        // Every accepted list is checked against the same rules that ManifestContentTest checks
        // one by one.
        ASSERT_FALSE (manifest.allowedHosts.isEmpty());

        for (const auto& host : manifest.allowedHosts)
            EXPECT_TRUE (host.isNotEmpty() && host == host.toLowerCase());

        for (const auto& [key, release] : manifest.products)
        {
            EXPECT_TRUE (release.name.isNotEmpty());
            EXPECT_TRUE (release.page.isEmpty() || release.page.startsWith ("https://"));
            EXPECT_TRUE (! release.version.parts.empty() && release.version.parts.size() <= 4);

            for (const auto& [platform, entry] : release.platforms)
            {
                // false: a local http address must not get through here.
                EXPECT_TRUE (urlAllowed (entry.url, manifest.allowedHosts, false));
                EXPECT_TRUE (entry.size >= 1 && entry.size <= kMaxInstallerSize);
                EXPECT_TRUE (core_detail::isHex64 (entry.sha256));
                EXPECT_TRUE (entry.minOs.isEmpty() || Version::parse (entry.minOs).has_value());
            }
        }
    }

    std::cout << "[ info     ] hostile signed payloads accepted (rules held): " << accepted << " of " << total
              << std::endl;
}

// Each input is either not JSON, cut off, or not an envelope at all, and all must be refused with
// the same NotManifest message.
TEST_F (HostileInput, UnsignedGarbageAndHugeInputsAreRefusedAsNotAList)
{
    std::vector<juce::String> inputs;

    for (const auto& fragment : hostileFragments())
        inputs.push_back (fragment);

    const auto pay = base64 (payload);
    const auto sig = base64 (signature.data(), signature.size());
    // 1 << 20 is 1048576 bytes.
    const auto oneMiB = 1 << 20;

    inputs.push_back ("[-");
    inputs.push_back ("[ -");
    inputs.push_back ("{\"format\":-");
    // Cut off inside the signature string, so the envelope never closes.
    inputs.push_back ("{\"format\":\"orv-update-manifest/1\",\"payload\":\"" + pay + "\",\"signature\":\"" + sig);
    inputs.push_back ("{\"format\":\"orv-update-manifest/1\",\"payload\":\"" + pay + "\",\"signature\":\"" + sig
                      + "\",\"x\":" + juce::String::repeatedString ("[", oneMiB));
    inputs.push_back ("{\"format\":\"orv-update-manifest/1\",\"payload\":\"" + pay + "\",\"signature\":\"" + sig
                      + "\",\"x\":99999999999999999999999}");
    inputs.push_back (juce::String::repeatedString ("[", oneMiB));
    // Each "{\"a\":" is five characters, so oneMiB / 5 copies make about 1 MiB of text; the
    // six-character escape below is repeated oneMiB / 6 times for the same reason.
    inputs.push_back (juce::String::repeatedString ("{\"a\":", oneMiB / 5));
    inputs.push_back ("[\"" + juce::String::repeatedString ("\\u00e9", oneMiB / 6) + "\"]");
    inputs.push_back ("[" + juce::String::repeatedString ("9", oneMiB) + "]");
    inputs.push_back ("[1e" + juce::String::repeatedString ("9", oneMiB) + "]");

    // 1 MiB of random bytes, read as Latin-1 so that every byte becomes a character.
    juce::MemoryBlock noise (oneMiB);
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<uint8_t*> (noise.getData())[i] = randomByte();
    inputs.push_back (latin1 (noise));

    for (size_t i = 0; i < inputs.size(); ++i)
    {
        SCOPED_TRACE ("input " + juce::String ((int) i) + ": " + inputs[i].substring (0, 60));
        const auto opened = open (inputs[i]);
        EXPECT_EQ (opened.refusal, Refusal::NotManifest);
        EXPECT_EQ (opened.why, "not a Orvane update manifest");
    }

    // A 1 MiB payload that is not Base64 and a signature of 1 MiB.
    EXPECT_EQ (open (envelope ("orv-update-manifest/1", juce::String::repeatedString ("A!", oneMiB / 2), sig)).why,
               "the update list's payload is not base64");
    // "AAAA" is valid Base64, so this reaches the signature check and is refused by its size, not
    // its alphabet.
    EXPECT_EQ (open (envelope ("orv-update-manifest/1", pay, juce::String::repeatedString ("AAAA", oneMiB / 4))).why,
               "the update list's signature is malformed");
}

// Builds a payload just under 1 MiB from copies of one product, signs it, checks it is accepted in
// full, then flips single bits.
TEST_F (HostileInput, OneMebibyteSignedListVerifiesAndAnyFlippedByteIsRefused)
{
    // Many products push the payload to about 1 MiB of JSON.
    auto tree = basePayload();
    const auto entry = product (tree);
    set (entry, "notes", juce::String::repeatedString ("tail ", 150));
    // The size of one entry on one line, plus 16 bytes for its key and separators; dividing
    // 1048576 - 4096 by it leaves about 4 KiB for the rest of the payload.
    const auto entryBytes = (int) juce::JSON::toString (entry, true).getNumBytesAsUTF8() + 16;
    const auto count = ((1 << 20) - 4096) / entryBytes;

    for (int i = 0; i < count; ++i)
        set (tree["products"], ("Product" + juce::String (i)).toRawUTF8(), juce::JSON::parse (juce::JSON::toString (entry, true)));

    const auto bigPayload = bytesOf (juce::JSON::toString (tree, true));
    // Confirms the payload really lies between 1,000,000 bytes and 1 MiB, so the test runs at the
    // size it names.
    ASSERT_GT (bigPayload.getSize(), (size_t) 1000000);
    ASSERT_LE (bigPayload.getSize(), (size_t) 1 << 20);
    const auto message = core_detail::signedMessage (bigPayload);
    const auto bigSignature = testKey().sign (message.getData(), message.getSize());

    const auto opened = open (list (bigPayload, bigSignature));
    ASSERT_EQ (opened.refusal, Refusal::None) << opened.why;
    // count + 1: the copies plus the base payload's own product.
    EXPECT_EQ ((int) opened.manifest.products.size(), count + 1);

    for (int i = 0; i < 8; ++i)
    {
        auto altered = bigPayload;
        // One random bit anywhere in the payload, with the old signature kept.
        static_cast<uint8_t*> (altered.getData())[(size_t) uniform (0, (int) altered.getSize() - 1)] ^=
            (uint8_t) (1u << uniform (0, 7));
        EXPECT_EQ (open (list (altered, bigSignature)).why, "the update list's signature does not verify");
    }
}
} // namespace
