/*
 * Tests the in-process signed-list maker and generated signing keys, and, when
 * NIMBUS_UPDATE_SIGN_TOOL names a built tool, runs that tool as a child process. The tool tests
 * work in a fresh temporary folder. They run keygen, pubkey, sign and verify in the order a
 * release would, and check exit codes, printed text, the secret file's mode and that signed output
 * opens with openManifest. Without the tool, a single test is reported as skipped.
 */
#include "ManifestTestSupport.h"

#include "update/Ed25519.h"
#include "update/UpdateKey.h"

#include <sys/stat.h>

namespace
{
using namespace updatetest;

// The envelope is read with JUCE's own JSON and Base64 rather than openManifest. This way a fault
// shared by the maker and the checker would still show up.
TEST (SignedManifestMaker, EnvelopeHoldsExactlyThePayloadAndAVerifyingSignature)
{
    const auto payloadText = juce::JSON::toString (basePayload());
    const auto list = signText (payloadText);

    // Read the envelope independently of openManifest.
    const auto envelopeJson = juce::JSON::parse (list);
    ASSERT_TRUE (envelopeJson.getDynamicObject() != nullptr);
    EXPECT_EQ (envelopeJson["format"].toString(), "orv-update-manifest/1");

    juce::MemoryOutputStream payloadBytes, signatureBytes;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (payloadBytes, envelopeJson["payload"].toString()));
    ASSERT_TRUE (juce::Base64::convertFromBase64 (signatureBytes, envelopeJson["signature"].toString()));
    EXPECT_EQ (payloadBytes.getMemoryBlock(), bytesOf (payloadText));
    ASSERT_EQ (signatureBytes.getDataSize(), 64u);

    // The signed message is the format name, one line feed, then the payload text byte for byte.
    const auto message = juce::String ("orv-update-manifest/1\n") + payloadText;
    EXPECT_EQ (core_detail::ed25519Check (static_cast<const uint8_t*> (signatureBytes.getData()),
                                          testKey().publicKey(),
                                          reinterpret_cast<const uint8_t*> (message.toRawUTF8()),
                                          message.getNumBytesAsUTF8()),
               0);

    EXPECT_EQ (open (list).refusal, Refusal::None);
    // The same list under another seed's public key must be refused.
    EXPECT_EQ (openManifest (list, keyFromSeedByte (0x33).publicKey(), false).refusal, Refusal::BadSignature);
}

TEST (SignedManifestMaker, GeneratedKeysDifferAndSignOnlyForThemselves)
{
    // Two keys from fresh randomness must differ from each other and from the shipped key.
    const auto a = SigningKey::generate();
    const auto b = SigningKey::generate();
    ASSERT_TRUE (a && b);
    EXPECT_NE (a->publicKey(), b->publicKey());
    EXPECT_NE (a->publicKey(), kUpdatePublicKey);

    const auto list = sign (basePayload(), *a);
    EXPECT_EQ (openManifest (list, a->publicKey(), false).refusal, Refusal::None);
    EXPECT_EQ (openManifest (list, b->publicKey(), false).refusal, Refusal::BadSignature);
}

#ifdef NIMBUS_UPDATE_SIGN_TOOL

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

// exitCode stays -1 if the process cannot start. Output is read to its end before waiting up to 20
// seconds, then the exit code is taken.
ToolRun runTool (const juce::StringArray& arguments)
{
    juce::StringArray command { NIMBUS_UPDATE_SIGN_TOOL };
    command.addArray (arguments);

    juce::ChildProcess process;
    ToolRun run;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return run;

    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// A size mismatch is recorded as a failure; the copy is capped at 32 bytes and the rest stays
// zero.
std::array<uint8_t, 32> keyFromHex (const juce::String& hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    std::array<uint8_t, 32> key {};
    EXPECT_EQ (block.getSize(), 32u);
    std::memcpy (key.data(), block.getData(), std::min<size_t> (32, block.getSize()));
    return key;
}

// The temporary file only supplies an unused path. SetUp creates a directory there and TearDown
// removes it with everything inside.
class SignTool : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};

TEST_F (SignTool, KeygenThenSignProducesAListTheCheckerAccepts)
{
    const auto secret = folder.getChildFile ("update-secret.key");
    const auto keygen = runTool ({ "keygen", secret.getFullPathName() });
    ASSERT_EQ (keygen.exitCode, 0);

    // Only the public key is printed; the secret file is owner-only and is not the public key.
    const auto publicHex = keygen.output.trim();
    // 64 lowercase hex characters encode a 32-byte public key.
    ASSERT_EQ (publicHex.length(), 64);
    ASSERT_TRUE (publicHex.containsOnly ("0123456789abcdef"));
    EXPECT_NE (publicHex, juce::String::toHexString (kUpdatePublicKey.data(), 32, 0));

    struct stat info {};
    ASSERT_EQ (::stat (secret.getFullPathName().toRawUTF8(), &info), 0);
    // Only the permission bits are compared; 0600 means only the owner can read and write.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    const auto secretText = secret.loadFileAsString().trim();
    EXPECT_EQ (secretText.length(), 64);
    EXPECT_FALSE (keygen.output.contains (secretText));

    // An existing key is never replaced.
    EXPECT_NE (runTool ({ "keygen", secret.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (secret.loadFileAsString().trim(), secretText);
    // pubkey must derive the same public key from the stored secret as keygen printed.
    EXPECT_EQ (runTool ({ "pubkey", secret.getFullPathName() }).output.trim(), publicHex);

    const auto payloadFile = folder.getChildFile ("payload.json");
    const auto out = folder.getChildFile ("manifest.json");
    ASSERT_TRUE (payloadFile.replaceWithText (juce::JSON::toString (basePayload())));
    ASSERT_EQ (runTool ({ "sign", payloadFile.getFullPathName(), secret.getFullPathName(), out.getFullPathName() })
                   .exitCode,
               0);

    // The key is taken from the tool's printed hex, not from testKey.
    const auto opened = openManifest (out.loadFileAsString(), keyFromHex (publicHex), false);
    ASSERT_EQ (opened.refusal, Refusal::None) << opened.why;
    // describe flattens every manifest field, so the tool's list must hold the same content as one
    // signed in process.
    EXPECT_EQ (describe (opened.manifest), describe (open (sign (basePayload())).manifest));
    EXPECT_FALSE (out.loadFileAsString().contains (secretText));

    EXPECT_EQ (runTool ({ "verify", out.getFullPathName(), publicHex }).exitCode, 0);
    // With no key argument the tool checks against the shipped key, which did not sign this list.
    EXPECT_NE (runTool ({ "verify", out.getFullPathName() }).exitCode, 0); // not the shipped key
}

TEST_F (SignTool, RefusesBadPayloadsAndReadableSecrets)
{
    const auto secret = folder.getChildFile ("update-secret.key");
    ASSERT_EQ (runTool ({ "keygen", secret.getFullPathName() }).exitCode, 0);

    // A payload the checker would refuse is never written out.
    auto payload = basePayload();
    // Schema 2 is refused by the checker, so the tool must refuse to sign it and create no output
    // file.
    set (payload, "schema", 2);
    const auto payloadFile = folder.getChildFile ("payload.json");
    const auto out = folder.getChildFile ("manifest.json");
    ASSERT_TRUE (payloadFile.replaceWithText (juce::JSON::toString (payload)));
    EXPECT_NE (runTool ({ "sign", payloadFile.getFullPathName(), secret.getFullPathName(), out.getFullPathName() })
                   .exitCode,
               0);
    EXPECT_FALSE (out.exists());

    // A secret others can read is refused.
    ASSERT_TRUE (payloadFile.replaceWithText (juce::JSON::toString (basePayload())));
    // 0644 lets group and others read the secret, which must make sign fail before writing.
    ASSERT_EQ (::chmod (secret.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_NE (runTool ({ "sign", payloadFile.getFullPathName(), secret.getFullPathName(), out.getFullPathName() })
                   .exitCode,
               0);
    EXPECT_FALSE (out.exists());
}

#else

TEST (SignTool, BuiltToolIsAvailable)
{
    // Reported as skipped rather than passed, so a build without the tool is visible in results.
    GTEST_SKIP() << "nimbus-update-sign is not part of this build (tools/update-sign not added)";
}

#endif
} // namespace
