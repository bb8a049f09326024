// The update flow end to end: a real checker, its worker and libcurl against a local HTTP server,
// with lists signed by the maintainer's tool at test time. The hand-off to the desktop is replaced by
// a recorder, so nothing is ever opened.

#include "FlowTestSupport.h"
#include "TestServer.h"

#include "update/ManifestSigning.h"
#include "update/UpdateChecker.h"
#include "update/UpdateManifest.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#ifndef NIMBUS_UPDATE_SIGN_TOOL
 #error "the flow tests sign their lists with the built nimbus-update-sign"
#endif

namespace
{
using namespace orvane::update;
using updatetest::TestServer;

// Both are routes on the local server. The archive's file name is also the name the verified
// download is expected to keep on disk.
const juce::String listPath = "/updates/manifest.json";
const juce::String archivePath = "/downloads/NimbusVocals-1.1.0-linux-x86_64.tar.gz";
// Used both as the list's platform entry and as the checker's platform key, so the list offers an
// installer unless a test changes one side.
const juce::String platform = "linux-x86_64";

//==============================================================================
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

// Runs the built signing tool and captures its standard output. exitCode stays -1 when the process
// cannot start. The output is read to the end before waiting, so the tool cannot block on a full
// pipe.
ToolRun runTool (const juce::StringArray& arguments)
{
    juce::StringArray command { NIMBUS_UPDATE_SIGN_TOOL };
    command.addArray (arguments);
    juce::ChildProcess process;
    ToolRun run;

    if (process.start (command, juce::ChildProcess::wantStdOut))
    {
        run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (20000);
        run.exitCode = (int) process.getExitCode();
    }

    return run;
}

/** A signing key made by the maintainer's tool in a private folder that lives as long as the test
    process. */
struct ToolKey
{
    juce::File secret;
    std::array<uint8_t, 32> publicKey {};

    // keygen writes the secret into the named file and prints the public key as hex. Up to 32
    // bytes are copied, and the rest stays zero if fewer arrive. The EXPECTs report a tool failure
    // without stopping the run.
    static ToolKey make (const juce::File& folder, const juce::String& name)
    {
        ToolKey key;
        key.secret = folder.getChildFile (name);
        const auto run = runTool ({ "keygen", key.secret.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        juce::MemoryBlock bytes;
        bytes.loadFromHexString (run.output.trim());
        EXPECT_EQ (bytes.getSize(), 32u);
        std::memcpy (key.publicKey.data(), bytes.getData(), std::min<size_t> (32, bytes.getSize()));
        return key;
    }
};

/** The maintainer's keys for this run, made once by the tool in a private folder that is removed
    when the tests end. */
class KeyEnvironment : public ::testing::Environment
{
public:
    // As a global environment, SetUp runs once before the first test and TearDown once after the
    // last, so every test shares these two keys.
    void SetUp() override
    {
        folder = juce::File::createTempFile ("nimbus-update-keys");
        ASSERT_TRUE (folder.createDirectory());
        release = ToolKey::make (folder, "release.key");
        other = ToolKey::make (folder, "other.key");
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
    ToolKey release, other;
};

// Registered during static initialization. gtest takes ownership of the environment, and this
// pointer is kept only to reach the keys.
KeyEnvironment* const keys =
    static_cast<KeyEnvironment*> (::testing::AddGlobalTestEnvironment (new KeyEnvironment()));

const ToolKey& releaseKey()
{
    return keys->release;
}

const ToolKey& otherKey()
{
    return keys->other;
}

// The var takes its reference to the new object first, so the object is owned while its properties
// are set.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* dynamic = new juce::DynamicObject();
    juce::var result (dynamic);

    for (const auto& [name, value] : members)
        dynamic->setProperty (name, value);

    return result;
}

// version defaults to 1.1.0, newer than the checker's 1.0.0. host fills the list's allowed hosts.
// url normally points at the local server, which the tool's local-test mode lets through.
struct Offer
{
    juce::String version = "1.1.0";
    juce::String url;
    juce::int64 size = 0;
    juce::String sha256;
    juce::String minOs;
    juce::String host = "downloads.orvane.example";
};

juce::var payloadFor (const Offer& offer);

/** An update list for NimbusVocals, signed by the tool (local-test lists allow the http server). */
juce::String signedList (const Offer& offer, const ToolKey& key = releaseKey())
{
    // Writes the payload to a temporary folder and has the tool sign it in local-test mode. It
    // reads the signed list back and removes the folder. A tool failure shows as a failed EXPECT
    // and an empty list.
    const auto payload = payloadFor (offer);
    const auto folder = juce::File::createTempFile ("nimbus-list");
    folder.createDirectory();
    const auto in = folder.getChildFile ("payload.json");
    const auto out = folder.getChildFile ("manifest.json");
    in.replaceWithText (juce::JSON::toString (payload));
    const auto run = runTool ({ "sign", "--local-test", in.getFullPathName(), key.secret.getFullPathName(),
                                out.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0);
    const auto list = out.loadFileAsString();
    folder.deleteRecursively();
    return list;
}

/** A list whose content breaks a rule, which the tool refuses to sign: signed here with the same
    secret key. */
juce::String signedAnyway (const Offer& offer, const ToolKey& key = releaseKey())
{
    // The secret file holds the seed as hex, so the same key can sign through the library directly
    // and skip the tool's content rules. This is how a list with a disallowed installer host is
    // made.
    juce::MemoryBlock seedBytes;
    seedBytes.loadFromHexString (key.secret.loadFileAsString().trim());
    std::array<uint8_t, 32> seed {};
    std::memcpy (seed.data(), seedBytes.getData(), std::min<size_t> (32, seedBytes.getSize()));
    const auto signer = SigningKey::fromSeed (seed);
    const auto text = juce::JSON::toString (payloadFor (offer));
    return makeSignedManifest ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, *signer);
}

// One product with one platform entry, built from the offer. min_os is empty unless a test sets
// it.
juce::var payloadFor (const Offer& offer)
{
    juce::Array<juce::var> allowed { juce::var (offer.host) };
    const auto payload = object ({
        { "schema", 1 },
        { "issued", "2024-06-01T00:00:00Z" },
        { "allowed_hosts", allowed },
        { "products", object ({ { "NimbusVocals",
                                  object ({ { "name", "Aerolume Nimbus Vocal Effect" },
                                            { "notes", "Smoother shimmer tail." },
                                            { "version", offer.version },
                                            { "platforms", object ({ { platform.toRawUTF8(),
                                                                       object ({ { "url", offer.url },
                                                                                 { "size", offer.size },
                                                                                 { "sha256", offer.sha256 },
                                                                                 { "min_os", offer.minOs } }) } }) } }) } }) },
    });
    return payload;
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** The release to offer: the real archive when the test command names it, else seeded bytes. */
juce::MemoryBlock releaseBytes()
{
    // A readable archive named by the environment is served as is; a missing or unreadable one
    // falls back to the seeded bytes.
    if (const auto* path = std::getenv ("NIMBUS_TEST_ARCHIVE"))
    {
        juce::MemoryBlock archive;

        if (juce::File (path).loadFileAsData (archive))
            return archive;
    }

    // A fixed seed makes every run serve the same 300000 bytes, and printing it lets a failure be
    // reproduced.
    const auto seed = (juce::int64) 20240601;
    std::cout << "release bytes: 300000 random bytes, seed " << seed << std::endl;
    juce::Random random (seed);
    juce::MemoryBlock bytes (300000);

    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);

    return bytes;
}

juce::String shaOf (const juce::MemoryBlock& bytes)
{
    // Lower-case hex, the form written into the list's sha256 field.
    return juce::SHA256 (bytes).toHexString().toLowerCase();
}

/** Records the hand-offs instead of opening anything (called on the worker). */
struct Recorder
{
    // Shared by pointer with the options' lambdas, so it outlives any checker. The lock guards
    // both vectors because the hand-offs run on the worker.
    mutable std::mutex lock;
    std::vector<juce::String> launched;
    std::vector<juce::String> pages;

    std::vector<juce::String> launches() const
    {
        const std::lock_guard<std::mutex> held (lock);
        return launched;
    }
};

/** Holds a worker where cancelling does not reach (a name look-up that never returns, a disk that
    does not answer) until the test opens it. */
struct Gate
{
    // armed decides whether the hook waits, and reached tells the test a worker got there. The
    // shared future lets any number of hooked calls wait on the one promise.
    std::atomic<bool> armed { false }, reached { false };
    std::promise<void> opened;
    std::shared_future<void> whenOpen = opened.get_future().share();
    std::once_flag openedOnce;

    // call_once because each case opens both gates at its end, armed or not, and a promise can
    // take a value only once.
    void open()
    {
        std::call_once (openedOnce, [this] { opened.set_value(); });
    }

    /** A worker hook that, while armed, waits for the gate whatever the job is told. */
    static std::function<void (const std::function<bool()>&)> hook (std::shared_ptr<Gate> gate)
    {
        // The lambda holds the shared_ptr, so the gate outlives the test's own pointer while a
        // worker still waits on it. The stop check passed in is ignored, so cancelling cannot free
        // it.
        return [gate] (const std::function<bool()>&)
        {
            if (gate->armed)
            {
                gate->reached = true;
                gate->whenOpen.wait();
            }
        };
    }
};

//==============================================================================
class UpdateFlow : public ::testing::Test
{
public:
    TestServer server;
    // Only the parent folder is created in SetUp; making the Updates folder itself is left to the
    // checker.
    juce::File root = juce::File::createTempFile ("nimbus-downloads").getChildFile ("Updates");
    std::unique_ptr<juce::Component> host = std::make_unique<juce::Component>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<UpdateChecker> checker;
    juce::MemoryBlock release = releaseBytes();

    void SetUp() override
    {
        // Local requests must never go through a proxy the environment might name.
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
        ASSERT_NE (server.port(), 0);
        ASSERT_TRUE (root.getParentDirectory().createDirectory());
        host->setSize (960, 600);
    }

    // The checker goes before the host it was given. A short pump then lets queued messages find
    // the checker gone, the workers are awaited, and only then are the files removed.
    void TearDown() override
    {
        checker.reset();
        host.reset();
        pump (50); // let anything still posted find its checker gone
        // Workers are never waited for by the checker; the test waits, so that none outlives it.
        EXPECT_TRUE (updatetest::updaterThreadsEnd());
        root.getParentDirectory().deleteRecursively();
    }

    // osVersion is fixed at 2.36 for the min_os cases. launch and openPage only record what they
    // were given: launch returns an empty string and openPage returns true.
    UpdateChecker::Options options()
    {
        UpdateChecker::Options o;
        o.listAddress = server.url (listPath);
        o.publicKey = releaseKey().publicKey;
        o.allowLocalHttp = true;
        o.connectionTimeoutMs = 4000;
        o.platformKey = platform;
        o.osVersion = [] { return Version::parse ("2.36"); };
        o.downloadRoot = root;
        o.launch = [r = recorder] (const juce::File& file)
        {
            const std::lock_guard<std::mutex> held (r->lock);
            r->launched.push_back (file.getFullPathName());
            return juce::String();
        };
        o.openPage = [r = recorder] (const juce::String& page)
        {
            const std::lock_guard<std::mutex> held (r->lock);
            r->pages.push_back (page);
            return true;
        };
        return o;
    }

    void makeChecker (UpdateChecker::Options o)
    {
        // The five-argument constructor takes these test options; the shipped four-argument one is
        // checked in its own test.
        checker = std::make_unique<UpdateChecker> ("NimbusVocals", "1.0.0", *host, nullptr, std::move (o));
    }

    static void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // Runs the message loop in 5 ms slices until done holds or the time is up. The worker's
    // results arrive through the message loop, so the card changes state only while pumping.
    static bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 15000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            pump (5);
        }

        return true;
    }

    CardState state() const { return checker->getCardState(); }

    bool settlesIn (CardState wanted, int timeoutMs = 15000)
    {
        return pumpUntil ([&] { return state() == wanted; }, timeoutMs);
    }

    // The offer names exactly these bytes by size and digest; serving other bytes under it is what
    // the bad-download cases rely on.
    Offer offerFor (const juce::MemoryBlock& bytes)
    {
        Offer offer;
        offer.url = server.url (archivePath);
        offer.size = (juce::int64) bytes.getSize();
        offer.sha256 = shaOf (bytes);
        return offer;
    }

    void serveList (const juce::String& list, TestServer::Mode mode = TestServer::Mode::normal)
    {
        server.route (listPath, { 200, bytesOf (list), {}, mode });
    }

    void serveArchive (const juce::MemoryBlock& bytes, TestServer::Mode mode = TestServer::Mode::normal)
    {
        server.route (archivePath, { 200, bytes, {}, mode });
    }

    /** Download folders of this product left in the download root. */
    int productFolders() const
    {
        // Only folders starting with the product's name count, each download having its own
        // folder.
        return root.findChildFiles (juce::File::findDirectories, false, "NimbusVocals-*").size();
    }

    /** Runs the flow up to a verified download waiting to be opened. */
    void downloadToReady()
    {
        // A failing ASSERT here only returns from this helper. Callers that carry on must check
        // HasFatalFailure, as the window-closing test does.
        serveList (signedList (offerFor (release)));
        serveArchive (release);
        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Available)) << checker->getMessageBody();
        checker->primaryClicked();
        ASSERT_EQ (state(), CardState::Downloading);
        ASSERT_TRUE (settlesIn (CardState::Ready)) << checker->getMessageBody();
    }
};

//==============================================================================
TEST_F (UpdateFlow, UpToDateWhenTheListOffersThisVersion)
{
    makeChecker (options());
    auto offer = offerFor (release);
    // "1.0" is expected to count as the same version as the checker's "1.0.0", so the card ends up
    // to date.
    offer.version = "1.0";
    serveList (signedList (offer));

    checker->checkNow();
    // checkNow switches the card to Checking at once, before any pumping.
    EXPECT_EQ (state(), CardState::Checking);
    ASSERT_TRUE (settlesIn (CardState::UpToDate)) << checker->getMessageBody();

    // The list is asked for once, uncached; nothing else is fetched.
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, listPath);
    EXPECT_TRUE (requests[0].headerLines.contains ("Cache-Control: no-cache", true));
    EXPECT_EQ (productFolders(), 0);
}

TEST_F (UpdateFlow, NewerVersionIsDownloadedVerifiedAndHandedOff)
{
    makeChecker (options());
    downloadToReady();

    // The verified archive sits in its own folder under the release archive's name.
    const juce::File file (checker->getInstallerPath());
    EXPECT_EQ (file.getFileName(), "NimbusVocals-1.1.0-linux-x86_64.tar.gz");
    // The file's folder sits directly in root: one folder level per download.
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(), root);
    EXPECT_TRUE (file.getParentDirectory().getFileName().startsWith ("NimbusVocals-"));
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (file.loadFileAsData (onDisk));
    EXPECT_TRUE (onDisk == release);

    // The last progress report is the last byte.
    EXPECT_EQ (checker->getDownloaded(), (juce::int64) release.getSize());
    EXPECT_DOUBLE_EQ (checker->getProgress(), 1.0);

    // The download request carries no cache header; nothing was opened before the user asked.
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].path, archivePath);
    EXPECT_FALSE (requests[1].headerLines.contains ("Cache-Control: no-cache", true));
    EXPECT_TRUE (recorder->launches().empty());

    checker->primaryClicked(); // "Open the installer": checked again, then handed over
    EXPECT_EQ (state(), CardState::Verifying);
    ASSERT_TRUE (settlesIn (CardState::InstallerOpen)) << checker->getMessageBody();
    EXPECT_EQ (recorder->launches(), std::vector<juce::String> { file.getFullPathName() });

    // The verified archive stays after the card closes; the next download of the product replaces it.
    checker->primaryClicked();
    EXPECT_EQ (state(), CardState::Hidden);
    EXPECT_TRUE (file.existsAsFile());

    // A second download of the same version replaces the first: the old file is gone and one
    // product folder remains.
    checker->checkNow();
    ASSERT_TRUE (settlesIn (CardState::Available));
    checker->primaryClicked();
    ASSERT_TRUE (settlesIn (CardState::Ready));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (productFolders(), 1);
}

TEST_F (UpdateFlow, ListFailuresEndInAMessageAndDownloadNothing)
{
    const juce::String elsewhere ("get the latest version from the download page.");
    // The 0.8 seconds come from the 800 ms list deadline set for each case.
    const auto tooSlow = "The update server did not send the update list within 0.8 seconds. Try again later, or " + elsewhere;
    const auto offline = "No answer from the update server. Check your internet connection and try again, or " + elsewhere;

    struct Case
    {
        const char* what;
        std::function<void (UpdateFlow&, UpdateChecker::Options&)> serve;
        juce::String body;       // the whole body, or
        juce::String inBody = {}; // a part of it
    };

    const auto good = [this] { return signedList (offerFor (release)); };
    // One byte over the longest list the checker accepts.
    juce::MemoryBlock tooLarge (kLongestUpdateList + 1);
    tooLarge.fillWith ('x');

    const Case cases[] = {
        { "404", [] (UpdateFlow& t, auto&) { t.server.route (listPath, { 404, bytesOf ("gone"), {} }); },
          "The update list could not be fetched (the update server answered 404). Try again later, or " + elsewhere },
        { "301 not followed",
          [] (UpdateFlow& t, auto&)
          {
              // The redirect target holds a valid list, so only not following the Location
              // explains the message and the zero hits on /moved.json.
              t.server.route (listPath, { 301, {}, "Location: " + t.server.url ("/moved.json") + "\r\n" });
              t.server.route ("/moved.json", { 200, bytesOf (signedList (t.offerFor (t.release))), {} });
          },
          {}, "(the update server answered 301)" },
        { "over 1 MiB", [&tooLarge] (UpdateFlow& t, auto&) { t.server.route (listPath, { 200, tooLarge, {} }); },
          {}, "(the reply was too large)" },
        { "nobody listens (offline)", [] (UpdateFlow&, auto& o) { o.listAddress = "http://127.0.0.1:" + juce::String (updatetest::closedPort()) + listPath; },
          offline },
        { "hung up half-way", [good] (UpdateFlow& t, auto&) { t.serveList (good(), TestServer::Mode::cutHalfway); },
          offline },
        { "never answers", [good] (UpdateFlow& t, auto&) { t.serveList (good(), TestServer::Mode::neverAnswer); },
          tooSlow },
        { "stalls half-way", [good] (UpdateFlow& t, auto&) { t.serveList (good(), TestServer::Mode::stallHalfway); },
          tooSlow },
        { "signed with another key",
          [this] (UpdateFlow& t, auto&) { t.serveList (signedList (offerFor (release), otherKey())); },
          {}, "could not be verified (the update list's signature does not verify)" },
        { "installer host not allowed",
          [this] (UpdateFlow& t, auto&)
          {
              auto offer = offerFor (release);
              // The tool refuses a list whose installer host is not allowed, so this list is
              // signed directly.
              offer.url = "https://mirror.example.net/NimbusVocals.tar.gz";
              t.serveList (signedAnyway (offer));
          },
          {}, "(NimbusVocals linux-x86_64: the installer is not https on an allowed host)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto o = options();
        // Each case builds fresh options and a fresh checker. The list route stays from earlier
        // cases, except in the case that points the address at a closed port.
        o.listDeadlineMs = 800;
        c.serve (*this, o);
        makeChecker (o);

        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Message));
        EXPECT_EQ (checker->getMessageTitle(), "Couldn't check for updates");

        if (c.body.isNotEmpty())
            EXPECT_EQ (checker->getMessageBody(), c.body);
        else
            EXPECT_TRUE (checker->getMessageBody().contains (c.inBody)) << checker->getMessageBody();

        // No failing list may lead to the archive or the redirect target being fetched.
        EXPECT_EQ (server.hits (archivePath), 0);
        EXPECT_EQ (server.hits ("/moved.json"), 0);
        checker.reset();
    }
}

TEST_F (UpdateFlow, ASlowListEndsAtItsDeadlineNotWhenTheLastByteDrips)
{
    // A valid list sent 16 bytes every 100 ms: the server keeps going, the check stops at 1 second.
    const auto list = signedList (offerFor (release));
    // The list's size divided into 16-byte drips times 100 ms. The ASSERT needs more than 640
    // bytes, because 640 bytes would drip for exactly 4000 ms.
    const auto drippingMs = (double) list.getNumBytesAsUTF8() / 16.0 * 100.0;
    ASSERT_GT (drippingMs, 4000.0);
    server.route (listPath, { 200, bytesOf (list), {}, TestServer::Mode::drip, 16, 100 });

    auto o = options();
    o.listDeadlineMs = 1000;
    makeChecker (o);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    checker->checkNow();
    ASSERT_TRUE (settlesIn (CardState::Message));
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_EQ (checker->getMessageBody(), "The update server did not send the update list within 1 second. Try again "
                                          "later, or get the latest version from the download page.");
    // Ends no earlier than the 1 s deadline and before the server would have sent the last byte.
    EXPECT_GE (tookMs, 1000.0);
    EXPECT_LT (tookMs, drippingMs);
}

TEST_F (UpdateFlow, BadDownloadsLeaveNoFileAndAreNeverHandedOff)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock served;
        TestServer::Mode mode;
        int status;
        const char* title;
        juce::String inBody;
    };

    // Each variant differs from the release by one byte or one bit. The bit flip is at the middle
    // index, for example index 150000 of the 300000 seeded bytes.
    auto shorter = release;
    shorter.setSize (release.getSize() - 1);
    auto longer = release;
    longer.append ("x", 1);
    auto flipped = release;
    flipped[release.getSize() / 2] = (char) (flipped[release.getSize() / 2] ^ 0x01);
    const auto size = juce::String ((juce::int64) release.getSize());
    // For the seeded bytes this reads "150000 of 300000 bytes".
    const auto halfway = "(the download stopped part way (" + juce::String ((juce::int64) release.getSize() / 2) + " of "
                         + size + " bytes))";

    const Case cases[] = {
        { "one byte short", shorter, TestServer::Mode::normal, 200, "The download didn't finish",
          "(the download stopped part way (" + juce::String ((juce::int64) shorter.getSize()) + " of " + size + " bytes))" },
        { "one byte long", longer, TestServer::Mode::normal, 200, "The download didn't finish",
          "(the download is larger than the update list says)" },
        { "one bit wrong", flipped, TestServer::Mode::normal, 200, "The download could not be verified",
          "It did not match the signed update information, so it was deleted and not opened." },
        { "installer missing", release, TestServer::Mode::normal, 404, "The download didn't finish",
          "(the update server answered 404)" },
        { "server hangs up mid-download", release, TestServer::Mode::cutHalfway, 200, "The download didn't finish",
          halfway },
        { "server stalls mid-download", release, TestServer::Mode::stallHalfway, 200, "The download didn't finish",
          "The download stalled: nothing arrived for 0.5 seconds. Nothing was installed. Try again, or get the "
          "installer from the download page." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto o = options();
        o.stallDeadlineMs = 500;
        makeChecker (o);
        serveList (signedList (offerFor (release)));
        // Only the archive route changes per case; the list always names the true release's size
        // and digest.
        server.route (archivePath, { c.status, c.served, {}, c.mode });

        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Available));
        checker->primaryClicked();
        ASSERT_TRUE (settlesIn (CardState::Message));
        EXPECT_EQ (checker->getMessageTitle(), c.title);
        EXPECT_TRUE (checker->getMessageBody().contains (c.inBody)) << checker->getMessageBody();
        // Every failure removes the product folder and clears the installer path.
        EXPECT_EQ (productFolders(), 0);
        EXPECT_TRUE (checker->getInstallerPath().isEmpty());
        checker.reset();
    }

    EXPECT_TRUE (recorder->launches().empty());
}

TEST_F (UpdateFlow, ASlowDownloadThatKeepsComingIsNoStall)
{
    // 2 KiB at 64 bytes every 50 ms: twice the stall deadline in all, never near it without a byte.
    juce::MemoryBlock small (release.getData(), 2048);
    auto o = options();
    o.stallDeadlineMs = 800;
    makeChecker (o);
    serveList (signedList (offerFor (small)));
    server.route (archivePath, { 200, small, {}, TestServer::Mode::drip, 64, 50 });

    checker->checkNow();
    ASSERT_TRUE (settlesIn (CardState::Available));
    checker->primaryClicked();
    ASSERT_TRUE (settlesIn (CardState::Ready)) << checker->getMessageBody();
    EXPECT_EQ (checker->getDownloaded(), 2048);
}

TEST_F (UpdateFlow, FileChangedOnDiskBeforeOpeningIsRefusedAndDeleted)
{
    makeChecker (options());
    downloadToReady();

    const juce::File file (checker->getInstallerPath());
    auto tampered = release;
    // Flips one bit of the first byte after verification, keeping the size. The check before
    // opening has to catch it and delete the whole folder.
    tampered[0] = (char) (tampered[0] ^ 0x80);
    ASSERT_TRUE (file.replaceWithData (tampered.getData(), tampered.getSize()));

    checker->primaryClicked();
    ASSERT_TRUE (settlesIn (CardState::Message));
    EXPECT_EQ (checker->getMessageTitle(), "The download could not be verified");
    EXPECT_FALSE (file.getParentDirectory().exists());
    EXPECT_TRUE (checker->getInstallerPath().isEmpty());
    EXPECT_TRUE (recorder->launches().empty());
}

TEST_F (UpdateFlow, AnInstallerAddressOutsideTheAllowedHostsIsNeverFetched)
{
    // A list cannot carry such an address (it is refused whole, see the list failures); the download
    // step checks again against the hosts of the list it accepted.
    makeChecker (options());
    UpdateChecker::Preview preview;
    preview.state = CardState::Available;
    preview.release.key = "NimbusVocals";
    preview.release.version = *Version::parse ("1.1.0");
    preview.installer = { server.url (archivePath).replace ("127.0.0.1", "127.0.0.2"), 10, shaOf (release), {} };
    checker->showPreview (preview);

    checker->primaryClicked();
    ASSERT_TRUE (settlesIn (CardState::Message));
    EXPECT_EQ (checker->getMessageTitle(), "Download refused");
    EXPECT_EQ (checker->getMessageBody(), "The installer's address is not one we trust.");
    EXPECT_TRUE (server.requests().empty());
    EXPECT_EQ (productFolders(), 0);
}

TEST_F (UpdateFlow, CancelInEveryBusyStateClosesAtOnceAndStaysClosed)
{
    const auto offer = offerFor (release);

    {
        SCOPED_TRACE ("checking, Cancel button");
        makeChecker (options());
        // hold keeps the list reply back until release(), so the check is still waiting when the
        // user cancels.
        serveList (signedList (offer), TestServer::Mode::hold);
        checker->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return server.hits (listPath) == 1; }));
        checker->secondaryClicked();
        EXPECT_EQ (state(), CardState::Hidden);
        // The worker now finishes normally, and its result must be dropped because its job was
        // cancelled.
        server.release(); // the reply arrives after all
        ASSERT_TRUE (updatetest::updaterThreadsEnd());
        pump (50); // delivers whatever the worker posted before it ended
        EXPECT_EQ (state(), CardState::Hidden);
        checker.reset();
    }

    {
        SCOPED_TRACE ("downloading, Escape");
        makeChecker (options());
        serveList (signedList (offer));
        serveArchive (release, TestServer::Mode::stallHalfway);
        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Available));
        checker->primaryClicked();
        // Bytes have arrived, and the stalled server sends no more, so the download stays busy
        // until cancelled.
        ASSERT_TRUE (pumpUntil ([&] { return checker->getDownloaded() > 0; }));
        EXPECT_EQ (state(), CardState::Downloading);
        EXPECT_TRUE (checker->escapePressed());
        EXPECT_EQ (state(), CardState::Hidden);
        // The folder is expected to be gone once every worker has ended.
        ASSERT_TRUE (updatetest::updaterThreadsEnd()); // the stopped worker deletes the folder as it ends
        EXPECT_EQ (productFolders(), 0);
        pump (50);
        EXPECT_EQ (state(), CardState::Hidden);
        checker.reset();
    }

    {
        SCOPED_TRACE ("verifying: Escape does nothing, primary cancels");
        // Unlike a Gate, this hook returns as soon as the job is told to stop, so the cancel from
        // the primary button can end it.
        const auto verifying = std::make_shared<std::atomic<bool>> (false);
        auto o = options();
        o.beforeVerify = [verifying] (const std::function<bool()>& stopped)
        {
            *verifying = true;
            while (! stopped())
                juce::Thread::sleep (2);
        };
        makeChecker (o);
        serveList (signedList (offer));
        serveArchive (release);
        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Available));
        checker->primaryClicked();
        ASSERT_TRUE (pumpUntil ([&] { return verifying->load() && state() == CardState::Verifying; }));
        EXPECT_TRUE (checker->escapePressed());
        // Escape is consumed while verifying but leaves the card as it is.
        EXPECT_EQ (state(), CardState::Verifying);
        checker->primaryClicked();
        EXPECT_EQ (state(), CardState::Hidden);
        ASSERT_TRUE (updatetest::updaterThreadsEnd());
        EXPECT_EQ (productFolders(), 0);
        pump (50);
        EXPECT_EQ (state(), CardState::Hidden);
        checker.reset();
    }

    EXPECT_TRUE (recorder->launches().empty());
}

TEST_F (UpdateFlow, ClosingTheWindowReturnsAtOnceInEveryStateWhateverTheWorkerDoes)
{
    struct Case
    {
        const char* what;
        std::function<void (UpdateFlow&, Gate& lookUp, Gate& verify)> reach;
        int foldersLeft; // a verified download stays for the next time
    };

    const auto offer = offerFor (release);
    // Drives a fresh checker to Available with the normal list and archive routes.
    const auto available = [offer] (UpdateFlow& t)
    {
        t.serveList (signedList (offer));
        t.serveArchive (t.release);
        t.checker->checkNow();
        ASSERT_TRUE (t.settlesIn (CardState::Available));
    };

    const Case cases[] = {
        { "checking, the server holds the list",
          [offer] (UpdateFlow& t, Gate&, Gate&)
          {
              t.serveList (signedList (offer), TestServer::Mode::hold);
              t.checker->checkNow();
              ASSERT_TRUE (t.pumpUntil ([&] { return t.server.hits (listPath) == 1; }));
          },
          0 },
        { "checking, a name look-up that never returns",
          [offer] (UpdateFlow& t, Gate& lookUp, Gate&)
          {
              lookUp.armed = true;
              t.serveList (signedList (offer));
              t.checker->checkNow();
              ASSERT_TRUE (t.pumpUntil ([&] { return lookUp.reached.load(); }));
          },
          0 },
        { "downloading, the server stalls",
          [available] (UpdateFlow& t, Gate&, Gate&)
          {
              available (t);
              t.serveArchive (t.release, TestServer::Mode::stallHalfway);
              t.checker->primaryClicked();
              ASSERT_TRUE (t.pumpUntil ([&] { return t.checker->getDownloaded() > 0; }));
          },
          0 },
        { "downloading, a name look-up that never returns",
          [available] (UpdateFlow& t, Gate& lookUp, Gate&)
          {
              available (t);
              lookUp.armed = true;
              t.checker->primaryClicked();
              ASSERT_TRUE (t.pumpUntil ([&] { return lookUp.reached.load(); }));
          },
          0 },
        { "verifying, held where cancelling does not reach",
          [available] (UpdateFlow& t, Gate&, Gate& verify)
          {
              available (t);
              verify.armed = true;
              t.checker->primaryClicked();
              ASSERT_TRUE (t.pumpUntil ([&] { return verify.reached.load() && t.state() == CardState::Verifying; }));
          },
          0 },
        { "ready to open, nothing running", [] (UpdateFlow& t, Gate&, Gate&) { t.downloadToReady(); }, 1 },
        { "checking again before opening, held",
          [] (UpdateFlow& t, Gate&, Gate& verify)
          {
              t.downloadToReady();
              verify.armed = true;
              t.checker->primaryClicked();
              ASSERT_TRUE (t.pumpUntil ([&] { return verify.reached.load(); }));
          },
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both hooks are installed in every case; an unarmed gate lets the worker pass straight
        // through.
        const auto lookUp = std::make_shared<Gate>(), verify = std::make_shared<Gate>();
        auto o = options();
        o.beforeRequest = Gate::hook (lookUp);
        o.beforeVerify = Gate::hook (verify);
        // The previous case reset the host, so each case builds a new one before its checker.
        host = std::make_unique<juce::Component>();
        makeChecker (o);
        c.reach (*this, *lookUp, *verify);
        // An ASSERT inside reach only returns from the lambda, so a fatal failure there stops the
        // case here.
        ASSERT_FALSE (HasFatalFailure());

        // Far below the stall deadline (30 s), the list deadline (60 s) and a gate that never opens
        // by itself; progress reports still queued must find the checker gone.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // Destroying the checker and its host must return within 1 s while a worker may still be
        // blocked.
        checker.reset();
        host.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);

        // Only after the timing are the gates opened and the held reply sent, so every worker can
        // end before the next case.
        lookUp->open();
        verify->open();
        server.release();
        ASSERT_TRUE (updatetest::updaterThreadsEnd());
        pump (50);
        EXPECT_EQ (productFolders(), c.foldersLeft);
        EXPECT_TRUE (recorder->launches().empty());
        // Clears root so the next case counts its folders from zero; only the cases that reached
        // Ready leave one behind.
        root.deleteRecursively();
    }
}

TEST_F (UpdateFlow, EachUserDownloadsIntoTheirOwnCacheFolder)
{
    // Two users of one computer. Ann's download folder belongs to somebody else (or anybody may write
    // to it): her download is refused with a sentence. Bob is not affected, because his folder is his.
    const auto users = root.getParentDirectory();
    const auto annCache = users.getChildFile ("ann/.cache"), bobCache = users.getChildFile ("bob/.cache");
    const auto annRoot = annCache.getChildFile ("Orvane/Updates"), bobRoot = bobCache.getChildFile ("Orvane/Updates");
    ASSERT_TRUE (annRoot.createDirectory());

    // As root, the folder is given to another user id; otherwise anyone may write to it. Either
    // way, the download must be refused.
    if (::getuid() == 0)
        ASSERT_EQ (::chown (annRoot.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    else
        ASSERT_EQ (::chmod (annRoot.getFullPathName().toRawUTF8(), 0777), 0);

    {
        SCOPED_TRACE ("Ann");
        const updatetest::ScopedEnvironment cache ("XDG_CACHE_HOME", annCache.getFullPathName());
        auto o = options();
        // The ASSERT shows the default root following XDG_CACHE_HOME, here the Updates folder
        // under Ann's cache.
        o.downloadRoot = defaultDownloadRoot();
        ASSERT_EQ (o.downloadRoot, annRoot);
        makeChecker (o);
        serveList (signedList (offerFor (release)));
        serveArchive (release);
        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Available));
        checker->primaryClicked();
        ASSERT_TRUE (settlesIn (CardState::Message));
        EXPECT_EQ (checker->getMessageTitle(), "The download didn't finish");
        EXPECT_EQ (checker->getMessageBody(), "The update could not be downloaded (could not write to "
                                                  + annRoot.getFullPathName()
                                                  + "). Nothing was installed. Try again, or get the installer from "
                                                    "the download page.");
        // Refused before any file is made or any archive request is sent.
        EXPECT_EQ (annRoot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_EQ (server.hits (archivePath), 0);
        checker.reset();
    }

    {
        SCOPED_TRACE ("Bob");
        const updatetest::ScopedEnvironment cache ("XDG_CACHE_HOME", bobCache.getFullPathName());
        auto o = options();
        o.downloadRoot = defaultDownloadRoot();
        ASSERT_EQ (o.downloadRoot, bobRoot);
        makeChecker (o);
        downloadToReady();
        const juce::File file (checker->getInstallerPath());
        EXPECT_EQ (file.getParentDirectory().getParentDirectory(), bobRoot);

        // The download folder, the root and the folder above it must all be private to this user.
        // This setup only creates the users' parent folder, so the checker made these folders.
        for (const auto& folder : { file.getParentDirectory(), bobRoot, bobRoot.getParentDirectory() })
        {
            struct stat info {};
            ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
            // Masking with 0777 keeps only the permission bits.
            EXPECT_EQ (info.st_mode & 0777, 0700u) << folder.getFullPathName();
            EXPECT_EQ (info.st_uid, ::getuid());
        }
    }
}

TEST_F (UpdateFlow, AStaleResultIsDroppedWhenASecondCheckRuns)
{
    makeChecker (options());

    // The first check's answer (up to date) is posted but not yet delivered when the user cancels
    // and checks again.
    auto current = offerFor (release);
    current.version = "1.0.0";
    serveList (signedList (current));
    checker->checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return server.hits (listPath) == 1; }));
    // Once the worker has ended, its answer is posted. Nothing has been pumped yet, so it is still
    // waiting in the queue.
    ASSERT_TRUE (updatetest::updaterThreadsEnd()); // it has posted its answer; nothing was dispatched meanwhile
    checker->secondaryClicked();

    serveList (signedList (offerFor (release)), TestServer::Mode::hold);
    checker->checkNow();
    EXPECT_EQ (state(), CardState::Checking);
    // The queued "up to date" result is delivered during this pump. The card must ignore it
    // because it belongs to the stopped job.
    pump (300); // delivers the first check's result, which belongs to a stopped job
    EXPECT_EQ (state(), CardState::Checking);

    server.release();
    ASSERT_TRUE (settlesIn (CardState::Available));
    EXPECT_EQ (checker->getRelease().version.toString(), "1.1.0");
}

TEST_F (UpdateFlow, CheckingTwiceQuicklyStartsOneCheck)
{
    makeChecker (options());
    serveList (signedList (offerFor (release)), TestServer::Mode::hold);
    checker->checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return server.hits (listPath) == 1; }));
    // A second checkNow while checking starts no new request, so the list is fetched once.
    checker->checkNow(); // only shows the card again
    EXPECT_EQ (state(), CardState::Checking);
    server.release();
    ASSERT_TRUE (settlesIn (CardState::Available));
    pump (200);
    EXPECT_EQ (server.hits (listPath), 1);
}

TEST_F (UpdateFlow, NewerVersionNeedingANewerSystemOrAnotherPlatform)
{
    {
        SCOPED_TRACE ("min_os above this computer's C library");
        makeChecker (options());
        auto offer = offerFor (release);
        // 2.38 is above the 2.36 the options report for this computer.
        offer.minOs = "2.38";
        serveList (signedList (offer));
        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Message));
        EXPECT_EQ (checker->getMessageTitle(), "Version 1.1.0 needs a newer Linux");
        EXPECT_EQ (checker->getMessageBody(),
                   "It needs Linux 2.38 or later, and this computer has 2.36. The version you have keeps working.");
        checker.reset();
    }

    {
        SCOPED_TRACE ("no installer for this architecture");
        auto o = options();
        // The list has an entry only for linux-x86_64, so there is no installer for this key.
        o.platformKey = "linux-aarch64";
        makeChecker (o);
        serveList (signedList (offerFor (release)));
        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Message));
        EXPECT_EQ (checker->getMessageTitle(), "Version 1.1.0 is available");
        EXPECT_EQ (checker->getMessageBody(),
                   "There is no installer for Linux in this update yet. Please get it from the download page.");
    }

    EXPECT_EQ (server.hits (archivePath), 0);
}

TEST_F (UpdateFlow, TheShippedCheckerNeverAllowsLocalHttp)
{
    // The editor builds its checker with the four-argument constructor: the shipped options.
    makeChecker (options());
    // Built only to read its options; no check is started on it.
    UpdateChecker shipped ("NimbusVocals", "1.0.0", *host, nullptr);
    EXPECT_FALSE (shipped.getOptions().allowLocalHttp);
    EXPECT_EQ (shipped.getOptions().listAddress, updateListAddress());
    EXPECT_TRUE (updateListAddress().startsWith ("https://"));
    EXPECT_TRUE (updateListAddress().endsWith ("/updates/manifest.json"));
    EXPECT_EQ (shipped.getOptions().connectionTimeoutMs, 20000);
    EXPECT_EQ (shipped.getOptions().listDeadlineMs, 60000);
    EXPECT_EQ (shipped.getOptions().stallDeadlineMs, 30000);
    EXPECT_EQ (shipped.getOptions().downloadRoot, defaultDownloadRoot());
    EXPECT_EQ (shipped.getOptions().platformKey, thisPlatformKey());

    // With the switch off, the local server is not even asked.
    auto o = options();
    o.allowLocalHttp = false;
    checker = std::make_unique<UpdateChecker> ("NimbusVocals", "1.0.0", *host, nullptr, o);
    serveList (signedList (offerFor (release)));
    checker->checkNow();
    ASSERT_TRUE (settlesIn (CardState::Message));
    // With local http off, the http list address is refused before any request is sent.
    EXPECT_TRUE (checker->getMessageBody().contains ("(the update address is not https)")) << checker->getMessageBody();
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (UpdateFlow, AnUnusableVersionTextNeverReachesTheNetwork)
{
    // "1.0-beta" does not parse as a version, so checkNow goes to the message at once, with no
    // pumping and no worker.
    checker = std::make_unique<UpdateChecker> ("NimbusVocals", "1.0-beta", *host, nullptr, options());
    checker->checkNow();
    EXPECT_EQ (state(), CardState::Message);
    EXPECT_EQ (checker->getMessageTitle(), "Couldn't check for updates");
    EXPECT_EQ (checker->getMessageBody(), "This build's version (1.0-beta) is not a version number.");
    pump (100);
    EXPECT_TRUE (server.requests().empty());
}

} // namespace
