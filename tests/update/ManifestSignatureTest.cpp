/*
 * Tests Ed25519 signing and checking, the signed update-list envelope, and the strict base64
 * decoder. Each Ed25519 vector is checked twice: once by verifying its signature, and once by
 * rebuilding the key pair and signature from its seed. The SignedList fixture signs one byte
 * string but carries another, so tests can tell what the signature covers from what the list
 * ships. Envelope cases run through open and must produce the expected refusal kind and message,
 * with the manifest left empty. The base64 tests list exact spellings that decode and spellings
 * that must be refused.
 */
#include "ManifestTestSupport.h"

#include "update/Ed25519.h"

namespace
{
using namespace updatetest;
using orvane::update::core_detail::ed25519Check;

// Hex text into raw bytes. An empty string gives an empty block, which the empty-message vector
// relies on.
juce::MemoryBlock fromHex (const char* hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    return block;
}

// The size mismatch is recorded as a test failure rather than stopping the test. The copy is
// capped at the smaller size so a short or long hex string never overruns, and any bytes not
// filled stay zero.
template <size_t N>
std::array<uint8_t, N> arrayFromHex (const char* hex)
{
    const auto block = fromHex (hex);
    std::array<uint8_t, N> result {};
    EXPECT_EQ (block.getSize(), N);
    std::memcpy (result.data(), block.getData(), std::min (N, block.getSize()));
    return result;
}

// Every field is hex text except name, which labels the case in failure output.
struct Rfc8032Vector
{
    const char* name;
    const char* secret;
    const char* publicKey;
    const char* message;
    const char* signature;
};

// RFC 8032 section 7.1, Ed25519 tests 1, 2, 3 and 1024 (1023-byte message).
const Rfc8032Vector rfcVectors[] = {
    { "TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
      "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b" },
    { "TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
      "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00" },
    { "TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
      "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
      "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a" },
    { "TEST 1024", "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
      "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e",
      "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77b1e355f6c5"
      "0544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d658675fc6ea534e0"
      "810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e93a7363c344fe6b199ee5d02e82"
      "d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a36553e06203b33890cc9b832f79ef80560ccb9"
      "a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bbc103b6621fcde2beca1231d206be6cd9ec7aff6f6c9"
      "4fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed185ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5"
      "d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb39d502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88"
      "425de6bde1a9187ebb6092cf67bf2b13fd65f27088d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc"
      "2732e69485bbc9c90bfbd62481d9089beccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80"
      "c3414a8d0859dc65a46128bab27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae078"
      "4504df543af8969be3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9"
      "b47acdb751fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dda0847dd988d"
      "cda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34dff7310fdc"
      "82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd4aca7984a74d371459867"
      "80fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e488acba6b965610b5480109c8"
      "b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac0943bf6686b64b2579376504ccc493d97e"
      "6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5fb93246f6b1116398a346f1a641f3b041e989f791"
      "4f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f1610e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45"
      "a96768d40fd9d03412c091c6315cf4fde7cb68606937380db2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac"
      "86aba41c0618983f8741c5ef68d3a101e8a3b8cac60c905c15fc910840b94c00a0b9d0",
      "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c436d94b5e8fcd4f681e30a6ac00a9704a188a03" },
};

// A valid vector must give 0. Changing the signature, the key or the message by one bit, or the
// message length by one byte, must give nonzero.
TEST (Ed25519, Rfc8032VectorsVerifyAndAnyChangeFails)
{
    for (const auto& v : rfcVectors)
    {
        SCOPED_TRACE (v.name);
        const auto key = arrayFromHex<32> (v.publicKey);
        auto signature = arrayFromHex<64> (v.signature);
        // A mutable copy, so message bytes can be flipped in place below and restored.
        auto message = fromHex (v.message);
        auto* bytes = static_cast<uint8_t*> (message.getData());

        EXPECT_EQ (ed25519Check (signature.data(), key, bytes, message.getSize()), 0);

        // Bits 0, 255 and 511 land in byte 0 (bit 0), byte 31 (bit 7) and byte 63 (bit 7). These
        // are the first byte, the end of the first 32-byte half and the end of the whole 64-byte
        // signature.
        for (size_t bit : { size_t (0), size_t (255), size_t (511) })
        {
            auto bad = signature;
            bad[bit / 8] ^= (uint8_t) (1u << (bit % 8));
            EXPECT_NE (ed25519Check (bad.data(), key, bytes, message.getSize()), 0) << "signature bit " << bit;
        }

        auto otherKey = key;
        // Flipping only the lowest bit of the last key byte must already break verification.
        otherKey[31] ^= 0x01;
        EXPECT_NE (ed25519Check (signature.data(), otherKey, bytes, message.getSize()), 0);

        if (message.getSize() > 0)
        {
            // Flips the top bit of the middle byte. For a 2-byte message that is byte 1.
            bytes[message.getSize() / 2] ^= 0x80;
            EXPECT_NE (ed25519Check (signature.data(), key, bytes, message.getSize()), 0);
            // Restores the byte so the truncation check below changes only the length.
            bytes[message.getSize() / 2] ^= 0x80;
            EXPECT_NE (ed25519Check (signature.data(), key, bytes, message.getSize() - 1), 0) << "truncated";
        }
        else
        {
            // An empty message cannot be altered or truncated, so one appended zero byte stands in
            // as the change.
            const uint8_t extra = 0;
            EXPECT_NE (ed25519Check (signature.data(), key, &extra, 1), 0) << "one byte appended";
        }
    }
}

TEST (Ed25519, SigningKeyReproducesRfc8032Signatures)
{
    for (const auto& v : rfcVectors)
    {
        SCOPED_TRACE (v.name);
        // fromSeed returns an optional; the test stops for this vector if no key is made.
        const auto key = SigningKey::fromSeed (arrayFromHex<32> (v.secret));
        ASSERT_TRUE (key.has_value());
        EXPECT_EQ (key->publicKey(), arrayFromHex<32> (v.publicKey));

        const auto message = fromHex (v.message);
        EXPECT_EQ (key->sign (message.getData(), message.getSize()), arrayFromHex<64> (v.signature));
        // The seed must round-trip unchanged through the key.
        EXPECT_EQ (key->seed(), arrayFromHex<32> (v.secret));
    }
}

// payload holds the compact JSON text of basePayload as UTF-8 bytes.
class SignedList : public ::testing::Test
{
protected:
    juce::MemoryBlock payload = bytesOf (juce::JSON::toString (basePayload()));

    // Signs signedBytes with key but puts carried in the envelope. Passing different blocks tests
    // exactly which bytes the checker verifies against.
    juce::String withSignature (const juce::MemoryBlock& signedBytes, const juce::MemoryBlock& carried,
                                const SigningKey& key = testKey()) const
    {
        const auto signature = key.sign (signedBytes.getData(), signedBytes.getSize());
        return envelope ("orv-update-manifest/1", base64 (carried), base64 (signature.data(), signature.size()));
    }

    // Checks that a refusal also leaves products, allowed hosts and issued empty, so nothing from
    // a rejected list leaks through.
    static void expectRefused (const Opened& opened, Refusal refusal, const juce::String& why)
    {
        EXPECT_EQ (opened.refusal, refusal);
        EXPECT_EQ (opened.why, why);
        EXPECT_TRUE (opened.manifest.products.empty());
        EXPECT_TRUE (opened.manifest.allowedHosts.isEmpty());
        EXPECT_TRUE (opened.manifest.issued.isEmpty());
    }
};

TEST_F (SignedList, SignatureCoversFormatLineFeedAndPayload)
{
    // The accepted case signs the message that core_detail::signedMessage builds from the payload.
    const auto opened = open (withSignature (core_detail::signedMessage (payload), payload));
    EXPECT_EQ (opened.refusal, Refusal::None);
    EXPECT_EQ (opened.why, "");
    EXPECT_EQ (opened.manifest.products.size(), 1u);

    // 21 is the byte length of the format name alone, so this block is the format name followed
    // directly by the payload with no line feed.
    juce::MemoryBlock withoutLineFeed ("orv-update-manifest/1", 21);
    withoutLineFeed.append (payload.getData(), payload.getSize());
    // 23 bytes adds a carriage return and a line feed, which must also be refused because only a
    // bare line feed is accepted.
    juce::MemoryBlock crLf ("orv-update-manifest/1\r\n", 23);
    crLf.append (payload.getData(), payload.getSize());

    // The bare payload, the missing separator and the CRLF separator each sign something other
    // than the expected message, so each must fail verification.
    for (const auto& signedBytes : { payload, withoutLineFeed, crLf })
        expectRefused (open (withSignature (signedBytes, payload)), Refusal::BadSignature,
                       "the update list's signature does not verify");
}

TEST_F (SignedList, ChangedPayloadByteOrOtherKeyDoesNotVerify)
{
    const auto message = core_detail::signedMessage (payload);

    // Flips the lowest bit of the first, middle and last payload byte in turn, while the signature
    // still covers the unchanged payload.
    for (size_t index : { size_t (0), payload.getSize() / 2, payload.getSize() - 1 })
    {
        auto altered = payload;
        static_cast<char*> (altered.getData())[index] ^= 0x01;
        expectRefused (open (withSignature (message, altered)), Refusal::BadSignature,
                       "the update list's signature does not verify");
    }

    // A correct message signed by a different seed's key must also be refused.
    expectRefused (open (withSignature (message, payload, keyFromSeedByte (0x11))), Refusal::BadSignature,
                   "the update list's signature does not verify");

    // The shipped key does not accept lists made with a test key.
    EXPECT_EQ (openManifest (sign (basePayload()), kUpdatePublicKey, false).refusal, Refusal::BadSignature);
}

// The table shows the order of checks. Format problems give NotManifest. A missing or empty
// signature gives Unsigned before the payload is decoded. A payload that is not base64 is reported
// before any fault in the signature.
TEST_F (SignedList, EnvelopeRefusalsInOrder)
{
    const auto message = core_detail::signedMessage (payload);
    const auto goodSignature = testKey().sign (message.getData(), message.getSize());
    const auto sig = base64 (goodSignature.data(), goodSignature.size());
    const auto pay = base64 (payload);
    const juce::String format ("orv-update-manifest/1");

    const juce::String notManifest ("not a Orvane update manifest");
    const juce::String notSigned ("the update list is not signed");
    const juce::String notBase64 ("the update list's payload is not base64");
    const juce::String malformed ("the update list's signature is malformed");

    // The same 6-bit digit with its lowest (unused) bit set.
    auto withLowBitSet = [] (juce::juce_wchar digit)
    {
        const juce::String alphabet ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        // Or-ing 1 into the digit's alphabet index sets bit 0 of its 6-bit value. For example, 'A'
        // at index 0 becomes 'B' at index 1.
        return juce::String::charToString (alphabet[alphabet.indexOfChar (digit) | 1]);
    };

    // Copies the good signature into a block resized to n bytes; growing it fills the added bytes
    // with zeros. The result is still valid base64, just the wrong length.
    auto sized = [&] (size_t n)
    {
        juce::MemoryBlock block (goodSignature.data(), 64);
        block.setSize (n, true);
        return base64 (block);
    };

    struct Case
    {
        const char* description;
        juce::String text;
        Refusal refusal;
        juce::String why;
    };

    // Each case carries its own description, which SCOPED_TRACE adds to failure output below.
    const Case cases[] = {
        { "empty text", "", Refusal::NotManifest, notManifest },
        { "not JSON", "orv-update-manifest/1\n" + pay, Refusal::NotManifest, notManifest },
        { "array", "[\"orv-update-manifest/1\"]", Refusal::NotManifest, notManifest },
        { "other format", envelope ("orv-update-manifest/2", pay, sig), Refusal::NotManifest, notManifest },
        { "format case", envelope ("ORV-update-manifest/1", pay, sig), Refusal::NotManifest, notManifest },
        { "no format", "{\"payload\":\"" + pay + "\",\"signature\":\"" + sig + "\"}", Refusal::NotManifest,
          notManifest },
        { "payload is a number", "{\"format\":\"" + format + "\",\"payload\":12,\"signature\":\"" + sig + "\"}",
          Refusal::NotManifest, notManifest },
        { "payload missing, unsigned", "{\"format\":\"" + format + "\"}", Refusal::NotManifest, notManifest },
        { "no signature", "{\"format\":\"" + format + "\",\"payload\":\"" + pay + "\"}", Refusal::Unsigned, notSigned },
        { "empty signature", envelope (format, pay, ""), Refusal::Unsigned, notSigned },
        { "null signature", "{\"format\":\"" + format + "\",\"payload\":\"" + pay + "\",\"signature\":null}",
          Refusal::Unsigned, notSigned },
        { "unsigned beats bad payload", "{\"format\":\"" + format + "\",\"payload\":\"!!\"}", Refusal::Unsigned,
          notSigned },
        { "empty payload", envelope (format, "", sig), Refusal::NotManifest, notBase64 },
        { "payload not base64", envelope (format, "e30=!", sig), Refusal::NotManifest, notBase64 },
        { "payload cut short", envelope (format, pay.dropLastCharacters (1), sig), Refusal::NotManifest, notBase64 },
        { "payload with line break", envelope (format, pay.substring (0, 4) + "\n" + pay.substring (4), sig),
          Refusal::NotManifest, notBase64 },
        { "bad payload beats bad signature", envelope (format, "%%%%", "AA=="), Refusal::NotManifest, notBase64 },
        { "signature not base64", envelope (format, pay, "not base64!"), Refusal::BadSignature, malformed },
        { "signature is a number", "{\"format\":\"" + format + "\",\"payload\":\"" + pay + "\",\"signature\":7}",
          Refusal::BadSignature, malformed },
        { "63-byte signature", envelope (format, pay, sized (63)), Refusal::BadSignature, malformed },
        { "65-byte signature", envelope (format, pay, sized (65)), Refusal::BadSignature, malformed },
        { "0-byte signature", envelope (format, pay, "===="), Refusal::BadSignature, malformed },
        // Base64 must be canonical: a last character whose unused bits are set decodes to the same
        // bytes in lenient decoders, so it is refused rather than accepted as another spelling.
        { "non-canonical signature padding bits",
          envelope (format, pay, sig.substring (0, 85) + withLowBitSet (sig[85]) + "=="),
          Refusal::BadSignature, malformed },
    };

    // 64 bytes are 21 full 3-byte groups plus 1 byte, so the encoding has 22 four-character
    // groups, 88 characters in all, ending in "==". Character 85 holds the last 2 bits of the
    // final byte plus 4 unused bits, and the padding case above sets one of those unused bits.
    ASSERT_EQ (sig.length(), 88);
    ASSERT_TRUE (sig.endsWith ("=="));

    // Every case goes through the same open, so all of them are checked against testKey's public
    // key.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        expectRefused (open (c.text), c.refusal, c.why);
    }

    // Members other than the three are ignored, and so is their order.
    EXPECT_EQ (open ("{\"signature\":\"" + sig + "\",\"note\":[1,2],\"payload\":\"" + pay + "\",\"format\":\"" + format
                     + "\"}")
                   .refusal,
               Refusal::None);
}
// Only padded base64 with the standard alphabet and zero unused bits decodes. Anything else yields
// an empty optional rather than a best-effort result.
TEST (Base64, OnlyCanonicalPaddedStandardBase64Decodes)
{
    using orvane::update::core_detail::decodeBase64;

    // Covers one, two, three and four decoded bytes, plus a case with the two non-letter alphabet
    // characters.
    const std::pair<const char*, const char*> decodes[] = {
        { "QQ==", "A" }, { "QUI=", "AB" }, { "QUJD", "ABC" }, { "QUJDRA==", "ABCD" }, { "+/+/", "\xfb\xff\xbf" },
    };

    for (const auto& [text, bytes] : decodes)
    {
        SCOPED_TRACE (text);
        const auto decoded = decodeBase64 (text);
        ASSERT_TRUE (decoded.has_value());
        // Decoded bytes must match exactly in both length and content.
        EXPECT_TRUE (*decoded == juce::MemoryBlock (bytes, std::strlen (bytes)));
    }

    // Each entry is something a lenient decoder might accept; here every one must be refused.
    const char* const refused[] = {
        "",          // nothing
        "QQ",        // padding missing
        "QQ=",       // padding short
        "QUI",       // padding missing after two bytes
        "QQ===",     // padding too long
        "QR==",      // bits set below the last byte (one byte)
        "QUJ=",      // bits set below the last byte (two bytes)
        "Q===",      // six bits are no byte
        "====",      // padding only
        "QQ==QQ==",  // padding in the middle
        "QUJD\n",    // a line break
        " QUJD",     // a space
        "-_-_",      // the URL-safe alphabet
        "QUJD!",     // a character outside the alphabet
    };

    // The refused text is streamed into the failure message to identify the case.
    for (const auto* text : refused)
        EXPECT_FALSE (decodeBase64 (text).has_value()) << text;
}
} // namespace
