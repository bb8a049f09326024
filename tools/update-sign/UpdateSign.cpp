// nimbus-update-sign: the maintainer's tool for the update list's signing key.
//
//   nimbus-update-sign keygen SECRET_FILE
//       new key pair: writes the secret (owner-only) and prints the public key
//   nimbus-update-sign pubkey SECRET_FILE
//       prints the public key of a secret key file
//   nimbus-update-sign sign [--local-test] PAYLOAD.json SECRET_FILE OUT.json
//       wraps and signs an update list; the list is opened as the plug-in would before it is written
//       (--local-test: installers may be on http://127.0.0.1 or localhost, for a test server; the
//       shipped plug-in refuses such a list)
//   nimbus-update-sign verify LIST.json [PUBLIC_KEY_HEX]
//       opens a list as the plug-in would (with the built-in key unless one is given)
//
// The secret file holds the 32-byte Ed25519 seed as 64 hex digits. It is created with mode 0600 in one
// step (never readable by others, not even briefly), never overwritten, and refused when others can read
// it. The secret is never printed.

#include "update/ManifestSigning.h"
#include "update/UpdateKey.h"
#include "update/UpdateManifest.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace
{
using namespace orvane::update;

int fail (const juce::String& message)
{
    std::cerr << "nimbus-update-sign: " << message << std::endl;
    return 1;
}

juce::String toHex (const uint8_t* bytes, size_t size)
{
    return juce::String::toHexString (bytes, (int) size, 0);
}

template <size_t N>
bool fromHex (const char* text, size_t length, std::array<uint8_t, N>& out)
{
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        --length;

    if (length != 2 * N)
        return false;

    for (size_t i = 0; i < N; ++i)
    {
        const auto hi = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[2 * i]);
        const auto lo = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[2 * i + 1]);

        if (hi < 0 || lo < 0)
            return false;

        out[i] = (uint8_t) (hi * 16 + lo);
    }

    return true;
}

juce::File fileFromArgument (const char* path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path));
}

int keygen (const char* secretPath)
{
    auto key = SigningKey::generate();

    if (! key)
        return fail ("the crypto library could not be initialised");

    // O_EXCL: never replace an existing key; 0600 at creation: never readable by anyone else.
    const int fd = ::open (secretPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);

    if (fd < 0)
        return fail (juce::String ("cannot create ") + secretPath + " (it must not exist yet)");

    auto seed = key->seed();
    char text[2 * 32 + 1];
    sodium_bin2hex (text, sizeof (text), seed.data(), seed.size());
    text[2 * 32] = '\n';

    const auto written = ::fchmod (fd, S_IRUSR | S_IWUSR) == 0
                         && ::write (fd, text, sizeof (text)) == (ssize_t) sizeof (text) && ::fsync (fd) == 0;
    sodium_memzero (text, sizeof (text));
    sodium_memzero (seed.data(), seed.size());

    if (::close (fd) != 0 || ! written)
    {
        ::unlink (secretPath);
        return fail (juce::String ("could not write ") + secretPath);
    }

    const auto publicHex = toHex (key->publicKey().data(), key->publicKey().size());
    std::cout << publicHex << std::endl;
    std::cerr << "nimbus-update-sign: a release build takes the public key as -DNIMBUS_UPDATE_PUBLIC_KEY=" << publicHex
              << std::endl;
    return 0;
}

std::optional<SigningKey> readSecret (const char* secretPath, juce::String& error)
{
    const int fd = ::open (secretPath, O_RDONLY | O_CLOEXEC);

    if (fd < 0)
    {
        error = juce::String ("cannot open ") + secretPath;
        return std::nullopt;
    }

    struct stat info {};
    char text[128];
    ssize_t length = -1;

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        length = ::read (fd, text, sizeof (text));
    else
        error = juce::String (secretPath) + " must be a file that only its owner can read (chmod 600)";

    ::close (fd);

    std::array<uint8_t, 32> seed {};
    std::optional<SigningKey> key;

    if (length >= 0)
    {
        if (fromHex (text, (size_t) length, seed))
            key = SigningKey::fromSeed (seed);
        else
            error = juce::String (secretPath) + " does not hold a secret key (64 hex digits)";
    }

    sodium_memzero (text, sizeof (text));
    sodium_memzero (seed.data(), seed.size());
    return key;
}

int pubkey (const char* secretPath)
{
    juce::String error;
    const auto key = readSecret (secretPath, error);

    if (! key)
        return fail (error);

    std::cout << toHex (key->publicKey().data(), key->publicKey().size()) << std::endl;
    return 0;
}

int sign (const char* payloadPath, const char* secretPath, const char* outPath, bool localTest)
{
    juce::MemoryBlock payload;

    if (! fileFromArgument (payloadPath).loadFileAsData (payload) || payload.getSize() == 0)
        return fail (juce::String ("cannot read ") + payloadPath);

    juce::String error;
    const auto key = readSecret (secretPath, error);

    if (! key)
        return fail (error);

    const auto list = makeSignedManifest (payload, *key);
    const auto opened = openManifest (list, key->publicKey(), localTest);

    if (opened.refusal != Refusal::None)
        return fail ("the list would be refused: " + opened.why);

    if (key->publicKey() != kUpdatePublicKey)
        std::cerr << "nimbus-update-sign: note: this key is not the one this build of the plug-in accepts" << std::endl;

    if (! fileFromArgument (outPath).replaceWithText (list, false, false, "\n"))
        return fail (juce::String ("cannot write ") + outPath);

    return 0;
}

int verify (const char* listPath, const char* publicKeyHex)
{
    auto publicKey = kUpdatePublicKey;

    if (publicKeyHex != nullptr && ! fromHex (publicKeyHex, std::strlen (publicKeyHex), publicKey))
        return fail ("the public key must be 64 hex digits");

    const auto opened = openManifest (fileFromArgument (listPath).loadFileAsString(), publicKey, false);

    if (opened.refusal != Refusal::None)
        return fail ("refused: " + opened.why);

    std::cout << "accepted, issued " << opened.manifest.issued << std::endl;

    for (const auto& [key, release] : opened.manifest.products)
        std::cout << "  " << key << " " << release.version.toString() << " (" << (int) release.platforms.size()
                  << " installers)" << std::endl;

    return 0;
}

int usage()
{
    std::cerr << "usage: nimbus-update-sign keygen SECRET_FILE\n"
                 "       nimbus-update-sign pubkey SECRET_FILE\n"
                 "       nimbus-update-sign sign [--local-test] PAYLOAD.json SECRET_FILE OUT.json\n"
                 "       nimbus-update-sign verify LIST.json [PUBLIC_KEY_HEX]"
              << std::endl;
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::String command (argc > 1 ? argv[1] : "");

    if (command == "keygen" && argc == 3)
        return keygen (argv[2]);

    if (command == "pubkey" && argc == 3)
        return pubkey (argv[2]);

    if (command == "sign" && argc == 5)
        return sign (argv[2], argv[3], argv[4], false);

    if (command == "sign" && argc == 6 && juce::String (argv[2]) == "--local-test")
        return sign (argv[3], argv[4], argv[5], true);

    if (command == "verify" && (argc == 3 || argc == 4))
        return verify (argv[2], argc == 4 ? argv[3] : nullptr);

    return usage();
}
