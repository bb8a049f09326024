/*
 * Tests the effect registry and its seeding. seedFor is checked against a separate FNV-1a over
 * owner, role and name joined by zero bytes. detail::Random is checked against std::mt19937,
 * seeded by folding the 64-bit seed to 32 bits. create, available and registerEffect are tested
 * for lookup, replacement, thread use and single-allocation instances, and a dither test ties them
 * together by showing an instance's output on silence follows only from its key's seed. The
 * EffectBase test calls each effect's plugin-style interface directly for names, capabilities,
 * program names and parameter chunks.
 */
#include "airwindows/Air3.h"
#include "airwindows/ChorusEnsemble.h"
#include "airwindows/Density2.h"
#include "airwindows/Flutter2.h"
#include "airwindows/Galactic3.h"
#include "airwindows/Hosted.h"
#include "airwindows/Random.h"
#include "airwindows/Registry.h"
#include "EffectTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::airwindows;

namespace
{
// A plain FNV-1a 64 written from the published definition, independent of the
// product's implementation.
std::uint64_t referenceFnv1a (const std::string& bytes)
{
    // The hash starts at the offset basis, and each byte is XORed in and then multiplied by the
    // 64-bit FNV prime, so empty input returns the basis unchanged, as the first vector checks.
    std::uint64_t hash = 0xcbf29ce484222325ull;

    for (const char ch : bytes)
    {
        // The cast to unsigned char makes bytes above 0x7f XOR in as 128..255 rather than as
        // sign-extended negative values.
        hash ^= static_cast<unsigned char> (ch);
        // Unsigned arithmetic wraps modulo 2^64, which is what the definition needs.
        hash *= 0x100000001b3ull;
    }

    return hash;
}

// Builds the layout seedFor must hash: owner, a zero byte, role, a zero byte, name. Each separator
// is a one-character std::string because a "\0" literal would read as an empty C string and add
// nothing; for ("", "", "Air3") the result is two zero bytes followed by "Air3".
std::string seedBytes (const std::string& owner, const std::string& role, const std::string& name)
{
    return owner + std::string (1, '\0') + role + std::string (1, '\0') + name;
}
} // namespace

// Checks the reference against known vectors before relying on it; the single zero byte case shows
// a NUL is hashed as a byte and does not end the input.
TEST (Seed, ReferenceHashMatchesPublishedVectors)
{
    EXPECT_EQ (referenceFnv1a (""), 0xcbf29ce484222325ull);
    EXPECT_EQ (referenceFnv1a ("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ (referenceFnv1a ("foobar"), 0x85944171f73967e8ull);
    EXPECT_EQ (referenceFnv1a (std::string (1, '\0')), 0xaf63bd4c8601b7dfull);
}

TEST (Seed, HashesOwnerRoleAndNameWithZeroSeparators)
{
    struct Case
    {
        const char* name;
        const char* owner;
        const char* role;
    };

    // Besides real keys, the cases with empty owner, role or name check that both separators are
    // hashed even when the fields around them are empty.
    const Case cases[] = {
        { "ChorusEnsemble", "NimbusVocals", "halo.chorus" }, { "Air3", "NimbusVocals", "send.air" },
        { "Galactic3", "NimbusVocals", "shimmer.tank" },     { "Flutter2", "NimbusVocals", "echo.wobble" },
        { "Density2", "NimbusVocals", "echo.saturation" },   { "Air3", "", "" },
        { "", "", "" },                                      { "Air3", "x", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (seedFor (c.name, { c.owner, c.role }), referenceFnv1a (seedBytes (c.owner, c.role, c.name)))
            << c.name << " / " << c.owner << " / " << c.role;
}

TEST (Seed, EmptyOwnerStillHashesItsSeparator)
{
    // Continue the hash of a single zero byte (published constant) over the role,
    // the second zero byte and the name.
    std::uint64_t hash = 0xaf63bd4c8601b7dfull;
    // Starting from the hash of one zero byte is the same as having hashed the empty owner and its
    // separator already.
    for (const char c : std::string ("send.air") + std::string (1, '\0') + "Air3")
        hash = (hash ^ static_cast<unsigned char> (c)) * 0x100000001b3ull;

    EXPECT_EQ (seedFor ("Air3", { "", "send.air" }), hash);

    // Moving the text between the fields changes the seed: the separators count.
    EXPECT_NE (seedFor ("Air3", { "", "send.air" }), seedFor ("Air3", { "send.air", "" }));
    // Leaving out the separators also changes the seed, so seedFor cannot be hashing the plain
    // concatenation.
    EXPECT_NE (seedFor ("Air3", { "", "send.air" }), referenceFnv1a (std::string ("send.air") + '\0' + "Air3"));
}

TEST (Random, MatchesStandardMersenneTwisterBeforeThe15BitCut)
{
    // The seeds include zero, the mt19937 default 5489, values with both halves set and a real
    // registry seed. Each is folded as seed XOR (seed >> 32), truncated to 32 bits;
    // 0xffffffff00000000 folds to 0xffffffff.
    const std::uint64_t seeds[] = { 0ull, 1ull, 5489ull, 0x0123456789abcdefull, 0xffffffff00000000ull,
                                    seedFor ("ChorusEnsemble", { "NimbusVocals", "halo.chorus" }) };

    for (auto seed : seeds)
    {
        detail::Random random (seed);
        std::mt19937 reference (static_cast<std::uint32_t> (seed ^ (seed >> 32)));

        // 2000 draws cross the state regeneration three times.
        for (int i = 0; i < 2000; ++i)
        {
            const auto expected = static_cast<std::uint32_t> (reference());
            ASSERT_EQ (random.nextWord(), expected) << "seed " << seed << " draw " << i;
        }

        detail::Random again (seed);
        std::mt19937 reference2 (static_cast<std::uint32_t> (seed ^ (seed >> 32)));
        // next() must be the low 15 bits of the same word, 0 to 32767, from a fresh generator with
        // the same seed.
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ (again.next(), static_cast<int> (reference2() & 0x7fffu));
    }
}

TEST (Random, ReseedRestartsTheStream)
{
    detail::Random random (42);
    std::vector<std::uint32_t> first;
    for (int i = 0; i < 700; ++i)
        first.push_back (random.nextWord());

    // Reseeding with the same seed must replay the first 700 words, a stream that runs past the
    // first state regeneration at word 624.
    random.reseed (42);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ (random.nextWord(), first[(size_t) i]);
}

TEST (Random, DrawsCoverZeroTo32767Only)
{
    detail::Random random (7);
    int lowest = 1 << 20, highest = -1;

    // Over 200000 draws the bounds check the range, and landing within 16 of both ends shows the
    // whole range is reached.
    for (int i = 0; i < 200000; ++i)
    {
        const int r = random.next();
        lowest = std::min (lowest, r);
        highest = std::max (highest, r);
    }

    EXPECT_GE (lowest, 0);
    EXPECT_LE (highest, 32767);
    EXPECT_LT (lowest, 16);
    EXPECT_GT (highest, 32767 - 16);
}

// An instance's noise depends on its seed alone: not on the thread that made
// it, nor on other instances made or run in between.
TEST (Random, AnInstancesDitherDependsOnlyOnItsSeed)
{
    // Renders 512 samples of silence at 48 kHz in place, with the same buffers as input and
    // output, and returns left followed by right so one vector compares both channels.
    auto renderSilence = [] (Effect& effect) {
        std::vector<float> l (512, 0.0f), r (512, 0.0f);
        float* io[2] = { l.data(), r.data() };
        effect.setSampleRate (48000.0);
        effect.process (io, io, 512);
        l.insert (l.end(), r.begin(), r.end());
        return l;
    };

    for (const auto* name : { "ChorusEnsemble", "Air3", "Galactic3", "Flutter2", "Density2" })
    {
        SCOPED_TRACE (name);
        auto first = create (name, { "NimbusVocals", "seeded" });
        const auto expected = renderSilence (*first);
        // An all-zero render would make the later equality checks pass whatever the seeding, so at
        // least one nonzero sample is required.
        ASSERT_NE (std::count (expected.begin(), expected.end(), 0.0f), (long) expected.size())
            << "silence in gives the dither floor, not digital silence";

        std::vector<float> onOtherThread;
        // The worker first makes and runs an instance with another key, so any generator state
        // shared between instances or threads would shift the stream of the second "seeded"
        // instance.
        std::thread worker ([&] {
            auto other = create (name, { "NimbusVocals", "another" });
            renderSilence (*other);
            auto again = create (name, { "NimbusVocals", "seeded" });
            onOtherThread = renderSilence (*again);
        });
        worker.join();
        EXPECT_EQ (onOtherThread, expected);

        auto different = create (name, { "NimbusVocals", "another" });
        // A different role must change the output, which shows the seed reaches the noise at all.
        EXPECT_NE (renderSilence (*different), expected);
    }
}

TEST (Registry, ListsTheFiveEffectsInLexicographicOrder)
{
    const std::vector<std::string> expected { "Air3", "ChorusEnsemble", "Density2", "Flutter2", "Galactic3" };
    // The order is plain string order, so "ChorusEnsemble" comes before "Density2".
    EXPECT_EQ (available(), expected);
}

TEST (Registry, UnknownNamesGiveNull)
{
    EXPECT_EQ (create ("NoSuchEffect", { "NimbusVocals", "x" }), nullptr);
    // Lookup is case-sensitive: "air3" does not find "Air3".
    EXPECT_EQ (create ("air3", { "NimbusVocals", "x" }), nullptr);
    EXPECT_EQ (create ("", { "NimbusVocals", "x" }), nullptr);
}

TEST (Registry, InstancesCarryTheirNameAndSeed)
{
    for (const auto& name : available())
    {
        const SeedKey key { "NimbusVocals", "some.role" };
        auto effect = create (name, key);
        ASSERT_NE (effect, nullptr) << name;
        EXPECT_EQ (std::string (effect->name()), name);
        EXPECT_EQ (effect->seed(), seedFor (name, key));
    }
}

TEST (Registry, RefusesEmptyFactoriesAndNullNames)
{
    // Both refused registrations must leave the existing Air3 factory working, as the create that
    // follows checks.
    EXPECT_FALSE (detail::registerEffect ("Air3", detail::Factory {}));
    EXPECT_FALSE (detail::registerEffect (nullptr, hostedFactory<fx_Air3::Air3>()));
    EXPECT_NE (create ("Air3", { "NimbusVocals", "send.air" }), nullptr);
}

TEST (Registry, RegisteringAnExistingNameReplacesItsFactory)
{
    std::atomic<int> calls { 0 };
    auto plain = hostedFactory<fx_Air3::Air3>();

    // The wrapper counts its calls and forwards to the plain factory. Replacing an existing name
    // returns true, and create must call the new factory once, passing the seedFor value checked
    // below.
    ASSERT_TRUE (detail::registerEffect ("Air3", [&calls, plain] (std::uint64_t seed) {
        ++calls;
        return plain (seed);
    }));

    const SeedKey key { "NimbusVocals", "send.air" };
    auto effect = create ("Air3", key);
    EXPECT_EQ (calls.load(), 1);
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->seed(), seedFor ("Air3", key));

    // Put back a factory that does not refer to this test's locals.
    ASSERT_TRUE (detail::registerEffect ("Air3", plain));
    // Replacing a factory must not add a sixth entry.
    EXPECT_EQ (available().size(), 5u);
}

TEST (Registry, CreatesFromSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };

    // Four threads each create all five effects ten times with roles of their own. A null result
    // or wrong seed is counted in an atomic, and the count is checked once on the main thread
    // after every join.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&failures, t] {
            for (int round = 0; round < 10; ++round)
                for (const char* name : { "Air3", "ChorusEnsemble", "Density2", "Flutter2", "Galactic3" })
                {
                    const SeedKey key { "NimbusVocals", "thread." + std::to_string (t) };
                    auto effect = create (name, key);
                    if (effect == nullptr || effect->seed() != seedFor (name, key))
                        ++failures;
                }
        });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
}

TEST (EffectBase, SharedOperationsBehaveTheSameInEveryEffect)
{
    struct Case
    {
        const char* name;
        AudioEffect* (*make) (audioMasterCallback);
        int numParameters;
    };

    const Case cases[] = {
        { "ChorusEnsemble", fx_ChorusEnsemble::createEffectInstance, 3 },
        { "Air3", fx_Air3::createEffectInstance, 2 },
        { "Galactic3", fx_Galactic3::createEffectInstance, 6 },
        { "Flutter2", fx_Flutter2::createEffectInstance, 3 },
        { "Density2", fx_Density2::createEffectInstance, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The instance is built with a null host callback and owned by the unique_ptr.
        std::unique_ptr<AudioEffect> base (c.make (nullptr));
        auto* effect = dynamic_cast<AudioEffectX*> (base.get());
        ASSERT_NE (effect, nullptr);

        EXPECT_EQ (effect->getSampleRate(), 44100.0f);
        EXPECT_EQ (effect->getNumPrograms(), 0);
        EXPECT_EQ (effect->getNumParams(), c.numParameters);

        char text[128];
        for (int i = 0; i < c.numParameters; ++i)
        {
            // Filling the buffer with 'x' first means the check passes only if getParameterLabel
            // writes a terminated empty string.
            std::memset (text, 'x', sizeof (text));
            effect->getParameterLabel (i, text);
            EXPECT_STREQ (text, "");
        }

        ASSERT_TRUE (effect->getEffectName (text));
        EXPECT_STREQ (text, c.name);
        ASSERT_TRUE (effect->getProductString (text));
        EXPECT_EQ (std::string (text), std::string ("airwindows ") + c.name);
        ASSERT_TRUE (effect->getVendorString (text));
        EXPECT_STREQ (text, "airwindows");
        EXPECT_EQ (effect->getVendorVersion(), 1000);
        EXPECT_EQ (effect->getPlugCategory(), 1);

        effect->getProgramName (text);
        EXPECT_STREQ (text, "Default");
        // setProgramName keeps only the first 24 characters of a longer name.
        char longName[] = "A program name much longer than twenty-four characters";
        effect->setProgramName (longName);
        effect->getProgramName (text);
        EXPECT_EQ (std::string (text), std::string (longName).substr (0, 24));

        for (const char* capability : { "plugAsChannelInsert", "plugAsSend", "x2in2out" })
            EXPECT_EQ (effect->canDo (const_cast<char*> (capability)), 1) << capability;
        // canDo matches whole strings: an empty string and one with an extra trailing character
        // are refused with -1.
        for (const char* other : { "receiveVstMidiEvent", "", "x2in2outx" })
            EXPECT_EQ (effect->canDo (const_cast<char*> (other)), -1) << other;

        // Chunks: one float per parameter, handed out with calloc.
        for (int i = 0; i < c.numParameters; ++i)
            effect->setParameter (i, 0.125f * (float) (i + 1));

        void* chunk = nullptr;
        // The chunk holds four bytes per parameter in parameter order. The test releases it with
        // std::free, so the effect must allocate it with the malloc family.
        const int bytes = effect->getChunk (&chunk, false);
        ASSERT_EQ (bytes, 4 * c.numParameters);
        ASSERT_NE (chunk, nullptr);
        for (int i = 0; i < c.numParameters; ++i)
            EXPECT_EQ (static_cast<float*> (chunk)[i], effect->getParameter (i));
        std::free (chunk);

        std::vector<float> incoming ((size_t) c.numParameters, 0.0f);
        // The out-of-range values must clamp: 2.5 is read back as 1.0 and -1.0 as 0.0.
        incoming[0] = 2.5f;
        incoming[1] = -1.0f;
        effect->setChunk (incoming.data(), (int) (incoming.size() * sizeof (float)), false);
        EXPECT_EQ (effect->getParameter (0), 1.0f);
        EXPECT_EQ (effect->getParameter (1), 0.0f);

        // A short chunk only sets the parameters it holds.
        const float one = 0.75f;
        effect->setParameter (1, 0.5f);
        // A four-byte chunk sets parameter 0 only, so parameter 1 keeps the 0.5 set just before
        // it.
        effect->setChunk (const_cast<float*> (&one), (int) sizeof (float), false);
        EXPECT_EQ (effect->getParameter (0), 0.75f);
        EXPECT_EQ (effect->getParameter (1), 0.5f);
    }
}

TEST (Registry, EachInstanceIsOneAllocationHoldingTheWholeEffect)
{
    (void) available(); // the registry fills itself on first use

    for (const char* name : { "Air3", "ChorusEnsemble", "Density2", "Flutter2", "Galactic3" })
    {
        const std::string effectName (name);
        // The effect name string is built before the scope, so the only allocation counted is the
        // one made by create.
        nimbtest::AllocationScope scope;
        auto effect = create (effectName, { "NimbusVocals", "role" });
        ASSERT_NE (effect, nullptr);
        EXPECT_EQ (scope.allocations(), 1u) << name;
    }

    // The adapter holds ChorusEnsemble's two 16386-float lines inside itself.
    EXPECT_GT (sizeof (Hosted<fx_ChorusEnsemble::ChorusEnsemble>), 2u * 16386u * sizeof (float));
}
