#include "update/UpdateChecker.h"

#include "BuildInfo.h"
#include "update/UpdateConnection.h"
#include "update/UpdateOverlay.h"

#include <juce_cryptography/juce_cryptography.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace orvane::update
{
juce::String updateListAddress()
{
    return juce::String ("https://") + nimb::build::webHost + "/updates/manifest.json";
}

juce::String makerHomePage()
{
    return juce::String ("https://") + nimb::build::webHost + "/";
}

juce::File defaultDownloadRoot()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (kDownloadFolderName);
}

namespace
{
#if ! JUCE_WINDOWS
/** The temporary folder is shared by every user: a folder in it is only trusted with a download when
    it is a real folder (not a link) that belongs to this user and nobody else can write to, so that
    nobody can swap a verified file before it is opened. New folders are made owner-only. */
bool makePrivateFolder (const juce::File& folder, bool mustBeNew)
{
    const auto path = folder.getFullPathName();

    if (::mkdir (path.toRawUTF8(), 0700) != 0 && (mustBeNew || errno != EEXIST))
        return false;

    struct stat info {};
    return ::lstat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid()
           && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
#else
bool makePrivateFolder (const juce::File& folder, bool mustBeNew)
{
    if (folder.isDirectory())
        return ! mustBeNew;

    return folder.createDirectory().wasOk();
}
#endif

/** Deletes a download's folder, and only when it really is one: a folder right inside root. */
void deleteDownloadFolder (const juce::File& folder, const juce::File& root)
{
    if (folder.getParentDirectory() == root && folder.isDirectory())
        folder.deleteRecursively();
}

void deleteEarlierDownloads (const juce::String& productKey, const juce::File& root)
{
    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false, productKey + "-*"))
        deleteDownloadFolder (folder, root);
}

bool matchesInstaller (const juce::File& file, const Installer& installer)
{
    return file.existsAsFile() && file.getSize() == installer.size && sha256Of (file) == installer.sha256.toLowerCase();
}
} // namespace

juce::File makeDownloadFolder (const juce::String& productKey, const juce::File& root)
{
    if (! makePrivateFolder (root, false))
        return {};

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto name = productKey + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        const auto folder = root.getChildFile (name);

        if (! folder.exists() && makePrivateFolder (folder, true))
            return folder;
    }

    return {};
}

juce::String sha256Of (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    return juce::SHA256 (in).toHexString().toLowerCase();
}

//==============================================================================
class UpdateChecker::Job : public juce::Thread
{
public:
    Job (std::function<void (Job&)> workToDo, int startedUnder, juce::WeakReference<UpdateChecker> checker, int timeoutMs)
        : juce::Thread (kWorkerName), work (std::move (workToDo)), generation (startedUnder), connection (timeoutMs),
          owner (std::move (checker))
    {
    }

    ~Job() override { stopThread (-1); }

    void run() override { work (*this); }

    bool stopped() const { return threadShouldExit() || connection.isCancelled(); }

    const std::function<void (Job&)> work;
    const int generation;
    Connection connection;
    const juce::WeakReference<UpdateChecker> owner; // made on the message thread, only read by the worker
};

//==============================================================================
UpdateChecker::UpdateChecker (const juce::String& productId, const juce::String& version, juce::Component& hostComponent,
                              juce::LookAndFeel* cardLookAndFeel)
    : UpdateChecker (productId, version, hostComponent, cardLookAndFeel, Options())
{
}

UpdateChecker::UpdateChecker (const juce::String& productId, const juce::String& version, juce::Component& hostComponent,
                              juce::LookAndFeel* cardLookAndFeel, Options checkerOptions)
    : productKey (productId), versionText (version), host (hostComponent), lookAndFeel (cardLookAndFeel),
      options (std::move (checkerOptions))
{
    host.addComponentListener (this);
}

UpdateChecker::~UpdateChecker()
{
    stopJob();
    host.removeComponentListener (this);

    if (overlay != nullptr)
        host.removeChildComponent (overlay.get());

    masterReference.clear();
    job.reset();
    overlay.reset();
}

bool UpdateChecker::isBusy() const
{
    return cardState == CardState::Checking || cardState == CardState::Downloading || cardState == CardState::Verifying;
}

bool UpdateChecker::urlAllowedForManifest (const juce::String& url, bool allowLocalHttp)
{
    return urlAllowed (url, juce::StringArray { juce::URL (url).getDomain().toLowerCase() }, allowLocalHttp);
}

void UpdateChecker::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && overlay != nullptr && overlay->getParentComponent() == &host)
        overlay->setBounds (host.getLocalBounds());
}

//==============================================================================
void UpdateChecker::checkNow()
{
    if (isBusy())
    {
        showCard();
        return;
    }

    const auto current = Version::parse (versionText);

    if (! current)
    {
        showMessage ("Couldn't check for updates", "This build's version (" + versionText + ") is not a version number.");
        return;
    }

    release = {};
    allowedHosts.clear();
    installerPath.clear();
    setState (CardState::Checking);

    startJob ([address = options.listAddress, key = options.publicKey, allowLocal = options.allowLocalHttp,
               platformKey = options.platformKey, os = options.osVersion ? options.osVersion() : std::nullopt,
               product = productKey, current = *current] (Job& worker)
    {
        Connection::Got got;

        if (urlAllowedForManifest (address, allowLocal))
            got = worker.connection.get (address, kLongestUpdateList);
        else
            got.error = "the update address is not https";

        if (worker.stopped())
            return;

        if (got.status != 200 || got.error.isNotEmpty())
        {
            const auto body = "No answer from the update server (" + got.error
                              + "). Check your internet connection and try again, or get the latest version from the "
                                "download page.";
            post (worker, [body] (UpdateChecker& c) { c.showMessage ("Couldn't check for updates", body); });
            return;
        }

        const auto opened = openManifest (got.body.toString(), key, allowLocal);

        if (opened.refusal != Refusal::None)
        {
            const auto body = "The update information could not be verified (" + opened.why
                              + "), so nothing was downloaded. Please get the latest version from the download page.";
            post (worker, [body] (UpdateChecker& c) { c.showMessage ("Couldn't check for updates", body); });
            return;
        }

        const auto verdict = evaluate (opened.manifest, product, current, platformKey, os);
        post (worker, [verdict, hosts = opened.manifest.allowedHosts, platformKey, os] (UpdateChecker& c)
        {
            c.allowedHosts = hosts;
            c.checked (verdict, platformKey, os);
        });
    });
}

void UpdateChecker::checked (const Verdict& verdict, const juce::String& platformKey, const std::optional<Version>& os)
{
    release = verdict.release;
    installer = verdict.installer;
    const auto osName = osDisplayName (platformKey);
    const auto next = release.version.toString();

    switch (verdict.kind)
    {
        case Verdict::Kind::Available:
            cardState = CardState::Available;
            break;

        case Verdict::Kind::NoInstaller:
            messageTitle = "Version " + next + " is available";
            messageBody = "There is no installer for " + osName + " in this update yet. Please get it from the download page.";
            cardState = CardState::Message;
            break;

        case Verdict::Kind::NeedsNewerOs:
            messageTitle = "Version " + next + " needs a newer " + osName;
            messageBody = "It needs " + osName + " " + installer.minOs + " or later"
                          + (os ? ", and this computer has " + os->toString() : juce::String())
                          + ". The version you have keeps working.";
            cardState = CardState::Message;
            break;

        case Verdict::Kind::UpToDate:
        case Verdict::Kind::NotListed:
        default:
            cardState = CardState::UpToDate;
            break;
    }

    showCard();
}

void UpdateChecker::startDownload()
{
    const auto allowed = urlAllowed (installer.url, allowedHosts, options.allowLocalHttp);
    progress = 0.0;
    downloaded = 0;
    setState (CardState::Downloading);

    startJob ([allowed, wanted = installer, product = productKey, version = release.version,
               platformKey = options.platformKey, root = options.downloadRoot,
               beforeVerify = options.beforeVerify] (Job& worker)
    {
        if (! allowed)
        {
            post (worker, [] (UpdateChecker& c)
                  { c.showMessage ("Download refused", "The installer's address is not one we trust."); });
            return;
        }

        const auto failed = [&worker] (const juce::String& error)
        {
            const auto body = "The update could not be downloaded (" + error
                              + "). Nothing was installed. Try again, or get the installer from the download page.";
            post (worker, [body] (UpdateChecker& c) { c.showMessage ("The download didn't finish", body); });
        };

        deleteEarlierDownloads (product, root);
        const auto folder = makeDownloadFolder (product, root);

        if (folder == juce::File())
        {
            failed ("could not write to " + root.getFullPathName());
            return;
        }

        const auto file = folder.getChildFile (installerFileName (product, version, platformKey));
        auto lastReport = 0.0;
        auto reported = false;

        const auto got = worker.connection.download (wanted.url, file, wanted.size, [&] (juce::int64 count)
        {
            if (worker.threadShouldExit())
                return false;

            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (! reported || now - lastReport >= kProgressIntervalMs || count == wanted.size)
            {
                reported = true;
                lastReport = now;
                const auto size = wanted.size;
                post (worker, [count, size] (UpdateChecker& c)
                {
                    c.downloaded = count;
                    c.progress = size < 1 ? 0.0 : (double) count / (double) size;

                    if (c.overlay != nullptr)
                        c.overlay->refreshProgress();
                });
            }

            return true;
        });

        if (worker.stopped())
        {
            deleteDownloadFolder (folder, root);
            return;
        }

        if (got.status != 200 || got.error.isNotEmpty())
        {
            deleteDownloadFolder (folder, root);
            failed (got.error);
            return;
        }

        post (worker, [] (UpdateChecker& c) { c.setState (CardState::Verifying); });

        if (beforeVerify != nullptr)
            beforeVerify (worker);

        if (! worker.stopped() && matchesInstaller (file, wanted))
        {
            post (worker, [path = file.getFullPathName()] (UpdateChecker& c)
            {
                c.installerPath = path;
                c.setState (CardState::Ready);
            });
            return;
        }

        // Stopped while verifying, or not the signed file: nothing of it stays on disk.
        deleteDownloadFolder (folder, root);

        if (! worker.stopped())
            post (worker, [] (UpdateChecker& c) { c.hashRefused(); });
    });
}

void UpdateChecker::openInstaller()
{
    setState (CardState::Verifying);

    startJob ([path = installerPath, wanted = installer, root = options.downloadRoot, launch = options.launch,
               beforeVerify = options.beforeVerify] (Job& worker)
    {
        if (beforeVerify != nullptr)
            beforeVerify (worker);

        if (worker.stopped())
            return;

        // The file sat on disk since it was verified: check it again right before handing it over.
        const juce::File file = path.isNotEmpty() ? juce::File (path) : juce::File();

        if (file != juce::File() && matchesInstaller (file, wanted))
        {
            const auto error = launch != nullptr ? launch (file) : juce::String ("nothing can open the installer");
            post (worker, [error, path] (UpdateChecker& c)
            {
                if (error.isEmpty())
                    c.setState (CardState::InstallerOpen);
                else
                    c.showMessage ("The installer didn't open",
                                   error + ". It is saved at " + path
                                       + " -- you can open it from there, or get it from the download page.");
            });
            return;
        }

        if (file != juce::File())
            deleteDownloadFolder (file.getParentDirectory(), root);

        post (worker, [] (UpdateChecker& c)
        {
            c.installerPath.clear();
            c.hashRefused();
        });
    });
}

void UpdateChecker::openDownloadPage()
{
    const auto page = release.page.startsWith ("https://") ? release.page : makerHomePage();

    if (options.openPage != nullptr)
        options.openPage (page);
}

void UpdateChecker::hashRefused()
{
    showMessage ("The download could not be verified",
                 "It did not match the signed update information, so it was deleted and not opened. Try again, or get "
                 "the installer from the download page.");
}

//==============================================================================
void UpdateChecker::primaryClicked()
{
    switch (cardState)
    {
        case CardState::Available: startDownload(); return;
        case CardState::Ready: openInstaller(); return;
        case CardState::Message: openDownloadPage(); break;
        case CardState::Checking:
        case CardState::Downloading:
        case CardState::Verifying: stopJob(); break;
        case CardState::Hidden:
        case CardState::UpToDate:
        case CardState::InstallerOpen:
        default: break;
    }

    close();
}

void UpdateChecker::secondaryClicked()
{
    if (isBusy())
        stopJob();

    close();
}

bool UpdateChecker::escapePressed()
{
    if (cardText (cardState, release, versionText, messageTitle, messageBody).secondary.isNotEmpty())
        secondaryClicked();
    else if (cardState == CardState::Checking || cardState == CardState::Downloading)
    {
        stopJob();
        close();
    }
    else if (cardState != CardState::Verifying) // verification cannot be interrupted from the keyboard
        close();

    return true;
}

void UpdateChecker::showPreview (const Preview& preview)
{
    release = preview.release;
    installer = preview.installer;
    progress = preview.progress;
    downloaded = preview.downloaded;
    messageTitle = preview.messageTitle;
    messageBody = preview.messageBody;
    setState (preview.state);
}

void UpdateChecker::showMessage (const juce::String& title, const juce::String& body)
{
    messageTitle = title;
    messageBody = body;
    setState (CardState::Message);
}

void UpdateChecker::setState (CardState state)
{
    cardState = state;
    showCard();
}

void UpdateChecker::close()
{
    setState (CardState::Hidden);
}

void UpdateChecker::showCard()
{
    if (overlay == nullptr)
    {
        overlay = std::make_unique<Overlay> (*this);

        if (lookAndFeel != nullptr)
            overlay->setLookAndFeel (lookAndFeel);
    }

    if (cardState == CardState::Hidden)
    {
        overlay->setVisible (false);
        return;
    }

    if (overlay->getParentComponent() != &host)
        host.addChildComponent (*overlay);

    overlay->setBounds (host.getLocalBounds());
    overlay->setVisible (true);
    overlay->toFront (false);
    overlay->configure();
}

//==============================================================================
void UpdateChecker::startJob (std::function<void (Job&)> work)
{
    stopJob();
    ++generation;
    job = std::make_unique<Job> (std::move (work), generation, juce::WeakReference<UpdateChecker> (this),
                                 options.connectionTimeoutMs);
    job->startThread();
}

void UpdateChecker::stopJob()
{
    if (job == nullptr)
        return;

    job->signalThreadShouldExit();
    job->connection.cancel();
    job->waitForThreadToExit (kStopWaitMs);
    job.reset();
    ++generation;
}

void UpdateChecker::post (Job& fromJob, std::function<void (UpdateChecker&)> fn)
{
    juce::MessageManager::callAsync ([owner = fromJob.owner, generation = fromJob.generation, fn = std::move (fn)]
    {
        if (auto* checker = owner.get())
            if (checker->generation == generation)
                fn (*checker);
    });
}

} // namespace orvane::update
