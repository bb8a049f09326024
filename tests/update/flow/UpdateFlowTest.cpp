// The update flow end to end: a real checker, its worker and the framework's web stream against a
// local HTTP server, with lists signed by the maintainer's tool at test time. The hand-off to the
// desktop is replaced by a recorder, so nothing is ever opened.

#include "TestServer.h"

#include "update/ManifestSigning.h"
#include "update/UpdateChecker.h"
#include "update/UpdateManifest.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>
#include <mutex>

#ifndef NIMBUS_UPDATE_SIGN_TOOL
 #error "the flow tests sign their lists with the built nimbus-update-sign"
#endif

namespace
{
using namespace orvane::update;
using updatetest::TestServer;

const juce::String listPath = "/updates/manifest.json";
const juce::String archivePath = "/downloads/NimbusVocals-1.1.0-linux-x86_64.tar.gz";
const juce::String platform = "linux-x86_64";

//==============================================================================
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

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

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* dynamic = new juce::DynamicObject();
    juce::var result (dynamic);

    for (const auto& [name, value] : members)
        dynamic->setProperty (name, value);

    return result;
}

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
    juce::MemoryBlock seedBytes;
    seedBytes.loadFromHexString (key.secret.loadFileAsString().trim());
    std::array<uint8_t, 32> seed {};
    std::memcpy (seed.data(), seedBytes.getData(), std::min<size_t> (32, seedBytes.getSize()));
    const auto signer = SigningKey::fromSeed (seed);
    const auto text = juce::JSON::toString (payloadFor (offer));
    return makeSignedManifest ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, *signer);
}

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
    if (const auto* path = std::getenv ("NIMBUS_TEST_ARCHIVE"))
    {
        juce::MemoryBlock archive;

        if (juce::File (path).loadFileAsData (archive))
            return archive;
    }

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
    return juce::SHA256 (bytes).toHexString().toLowerCase();
}

/** Records the hand-offs instead of opening anything (called on the worker). */
struct Recorder
{
    mutable std::mutex lock;
    std::vector<juce::String> launched;
    std::vector<juce::String> pages;

    std::vector<juce::String> launches() const
    {
        const std::lock_guard<std::mutex> held (lock);
        return launched;
    }
};

//==============================================================================
class UpdateFlow : public ::testing::Test
{
public:
    TestServer server;
    juce::File root = juce::File::createTempFile ("nimbus-downloads").getChildFile ("Orvane Updates");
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

    void TearDown() override
    {
        checker.reset();
        host.reset();
        pump (50); // let anything still posted find its checker gone
        root.getParentDirectory().deleteRecursively();
    }

    UpdateChecker::Options options (int timeoutMs = 4000)
    {
        UpdateChecker::Options o;
        o.listAddress = server.url (listPath);
        o.publicKey = releaseKey().publicKey;
        o.allowLocalHttp = true;
        o.connectionTimeoutMs = timeoutMs;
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
        checker = std::make_unique<UpdateChecker> ("NimbusVocals", "1.0.0", *host, nullptr, std::move (o));
    }

    static void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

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
        return root.findChildFiles (juce::File::findDirectories, false, "NimbusVocals-*").size();
    }

    /** Runs the flow up to a verified download waiting to be opened. */
    void downloadToReady()
    {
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
    offer.version = "1.0";
    serveList (signedList (offer));

    checker->checkNow();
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

    checker->checkNow();
    ASSERT_TRUE (settlesIn (CardState::Available));
    checker->primaryClicked();
    ASSERT_TRUE (settlesIn (CardState::Ready));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (productFolders(), 1);
}

TEST_F (UpdateFlow, ListFailuresEndInAMessageAndDownloadNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (UpdateFlow&)> serve;
        const char* expectedInBody;
        int timeoutMs = 4000;
    };

    const auto good = [this] { return signedList (offerFor (release)); };
    juce::MemoryBlock tooLarge (kLongestUpdateList + 1);
    tooLarge.fillWith ('x');

    const Case cases[] = {
        { "404", [] (UpdateFlow& t) { t.server.route (listPath, { 404, bytesOf ("gone"), {} }); },
          "(the update server answered 404)" },
        { "301 not followed",
          [] (UpdateFlow& t)
          {
              t.server.route (listPath, { 301, {}, "Location: " + t.server.url ("/moved.json") + "\r\n" });
              t.server.route ("/moved.json", { 200, bytesOf (signedList (t.offerFor (t.release))), {} });
          },
          "(the update server answered 301)" },
        { "over 1 MiB", [&tooLarge] (UpdateFlow& t) { t.server.route (listPath, { 200, tooLarge, {} }); },
          "(the reply was too large)" },
        { "stalled server",
          [good] (UpdateFlow& t) { t.serveList (good(), TestServer::Mode::neverAnswer); },
          "(no answer from the update server (are you online?))", 1000 },
        { "list cut off part way",
          [good] (UpdateFlow& t) { t.serveList (good(), TestServer::Mode::stallHalfway); },
          "(no answer from the update server (are you online?))", 1000 },
        { "signed with another key", [this] (UpdateFlow& t) { t.serveList (signedList (offerFor (release), otherKey())); },
          "could not be verified (the update list's signature does not verify)" },
        { "installer host not allowed",
          [this] (UpdateFlow& t)
          {
              auto offer = offerFor (release);
              offer.url = "https://mirror.example.net/NimbusVocals.tar.gz";
              t.serveList (signedAnyway (offer));
          },
          "(NimbusVocals linux-x86_64: the installer is not https on an allowed host)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeChecker (options (c.timeoutMs));
        c.serve (*this);

        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Message));
        EXPECT_EQ (checker->getMessageTitle(), "Couldn't check for updates");
        EXPECT_TRUE (checker->getMessageBody().contains (c.expectedInBody)) << checker->getMessageBody();
        EXPECT_EQ (server.hits (archivePath), 0);
        EXPECT_EQ (server.hits ("/moved.json"), 0);
        checker.reset();
    }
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

    auto shorter = release;
    shorter.setSize (release.getSize() - 1);
    auto longer = release;
    longer.append ("x", 1);
    auto flipped = release;
    flipped[release.getSize() / 2] = (char) (flipped[release.getSize() / 2] ^ 0x01);
    const auto size = juce::String ((juce::int64) release.getSize());

    const Case cases[] = {
        { "one byte short", shorter, TestServer::Mode::normal, 200, "The download didn't finish",
          "(the download stopped part way (" + juce::String ((juce::int64) shorter.getSize()) + " of " + size + " bytes))" },
        { "one byte long", longer, TestServer::Mode::normal, 200, "The download didn't finish",
          "(the download is larger than the update list says)" },
        { "one bit wrong", flipped, TestServer::Mode::normal, 200, "The download could not be verified",
          "It did not match the signed update information, so it was deleted and not opened." },
        { "installer missing", release, TestServer::Mode::normal, 404, "The download didn't finish",
          "(the update server answered 404)" },
        { "server stalls mid-download", release, TestServer::Mode::stallHalfway, 200, "The download didn't finish",
          "(the download stopped part way (" + juce::String ((juce::int64) release.getSize() / 2) + " of " + size
              + " bytes))" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeChecker (options (1000));
        serveList (signedList (offerFor (release)));
        server.route (archivePath, { c.status, c.served, {}, c.mode });

        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Available));
        checker->primaryClicked();
        ASSERT_TRUE (settlesIn (CardState::Message));
        EXPECT_EQ (checker->getMessageTitle(), c.title);
        EXPECT_TRUE (checker->getMessageBody().contains (c.inBody)) << checker->getMessageBody();
        EXPECT_EQ (productFolders(), 0);
        EXPECT_TRUE (checker->getInstallerPath().isEmpty());
        checker.reset();
    }

    EXPECT_TRUE (recorder->launches().empty());
}

TEST_F (UpdateFlow, FileChangedOnDiskBeforeOpeningIsRefusedAndDeleted)
{
    makeChecker (options());
    downloadToReady();

    const juce::File file (checker->getInstallerPath());
    auto tampered = release;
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
        serveList (signedList (offer), TestServer::Mode::hold);
        checker->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return server.hits (listPath) == 1; }));
        checker->secondaryClicked();
        EXPECT_EQ (state(), CardState::Hidden);
        server.release(); // the reply arrives after all
        pump (300);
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
        ASSERT_TRUE (pumpUntil ([&] { return checker->getDownloaded() > 0; }));
        EXPECT_EQ (state(), CardState::Downloading);
        EXPECT_TRUE (checker->escapePressed());
        EXPECT_EQ (state(), CardState::Hidden);
        EXPECT_EQ (productFolders(), 0);
        pump (300);
        EXPECT_EQ (state(), CardState::Hidden);
        checker.reset();
    }

    {
        SCOPED_TRACE ("verifying: Escape does nothing, primary cancels");
        std::atomic<bool> verifying { false };
        auto o = options();
        o.beforeVerify = [&verifying] (juce::Thread& worker)
        {
            verifying = true;
            while (! worker.threadShouldExit())
                juce::Thread::sleep (2);
        };
        makeChecker (o);
        serveList (signedList (offer));
        serveArchive (release);
        checker->checkNow();
        ASSERT_TRUE (settlesIn (CardState::Available));
        checker->primaryClicked();
        ASSERT_TRUE (pumpUntil ([&] { return verifying.load() && state() == CardState::Verifying; }));
        EXPECT_TRUE (checker->escapePressed());
        EXPECT_EQ (state(), CardState::Verifying);
        checker->primaryClicked();
        EXPECT_EQ (state(), CardState::Hidden);
        EXPECT_EQ (productFolders(), 0);
        pump (300);
        EXPECT_EQ (state(), CardState::Hidden);
        checker.reset();
    }

    EXPECT_TRUE (recorder->launches().empty());
}

TEST_F (UpdateFlow, ClosingTheWindowMidDownloadStopsTheWorkerAndDeletesTheFolder)
{
    makeChecker (options());
    serveList (signedList (offerFor (release)));
    serveArchive (release, TestServer::Mode::stallHalfway);
    checker->checkNow();
    ASSERT_TRUE (settlesIn (CardState::Available));
    checker->primaryClicked();
    ASSERT_TRUE (pumpUntil ([&] { return checker->getDownloaded() > 0; }));
    ASSERT_EQ (productFolders(), 1);

    // Progress reports may still be queued for the checker; they must find it gone.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    host.reset();
    const auto stoppedAfterMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (stoppedAfterMs, (double) kStopWaitMs);
    EXPECT_EQ (productFolders(), 0);
    pump (300);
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
    juce::Thread::sleep (500); // the worker opens the list and posts; nothing is dispatched meanwhile
    checker->secondaryClicked();

    serveList (signedList (offerFor (release)), TestServer::Mode::hold);
    checker->checkNow();
    EXPECT_EQ (state(), CardState::Checking);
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
    UpdateChecker shipped ("NimbusVocals", "1.0.0", *host, nullptr);
    EXPECT_FALSE (shipped.getOptions().allowLocalHttp);
    EXPECT_EQ (shipped.getOptions().listAddress, updateListAddress());
    EXPECT_TRUE (updateListAddress().startsWith ("https://"));
    EXPECT_TRUE (updateListAddress().endsWith ("/updates/manifest.json"));
    EXPECT_EQ (shipped.getOptions().connectionTimeoutMs, 20000);
    EXPECT_EQ (shipped.getOptions().downloadRoot, defaultDownloadRoot());
    EXPECT_EQ (shipped.getOptions().platformKey, thisPlatformKey());

    // With the switch off, the local server is not even asked.
    auto o = options();
    o.allowLocalHttp = false;
    checker = std::make_unique<UpdateChecker> ("NimbusVocals", "1.0.0", *host, nullptr, o);
    serveList (signedList (offerFor (release)));
    checker->checkNow();
    ASSERT_TRUE (settlesIn (CardState::Message));
    EXPECT_TRUE (checker->getMessageBody().contains ("(the update address is not https)")) << checker->getMessageBody();
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (UpdateFlow, AnUnusableVersionTextNeverReachesTheNetwork)
{
    checker = std::make_unique<UpdateChecker> ("NimbusVocals", "1.0-beta", *host, nullptr, options());
    checker->checkNow();
    EXPECT_EQ (state(), CardState::Message);
    EXPECT_EQ (checker->getMessageTitle(), "Couldn't check for updates");
    EXPECT_EQ (checker->getMessageBody(), "This build's version (1.0-beta) is not a version number.");
    pump (100);
    EXPECT_TRUE (server.requests().empty());
}

} // namespace
