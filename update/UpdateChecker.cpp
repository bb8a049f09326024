/*
 * Drives the update card through a check, a download, verification and opening the installer. Each
 * step calls startJob on the message thread, which stops any earlier Job, raises generation and
 * runs the work on a thread of its own. A worker reports back only through Job::post, whose
 * callbacks run on the message thread and are dropped once the checker is gone or generation has
 * moved on. Card state, release and installer live on the checker and change only in those
 * callbacks or button handlers, each change followed by showCard. Downloads go into private
 * temporary folders and are hashed after download and again before launch.
 */
#include "update/UpdateChecker.h"

#include "BuildInfo.h"
#include "update/UpdateConnection.h"
#include "update/UpdateOverlay.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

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
    // XDG_CACHE_HOME counts only when it is an absolute path; an empty or relative value falls
    // back to .cache in the home folder, giving ~/.cache/Orvane/Updates.
    const auto cache = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto base = cache.startsWithChar ('/')
                          ? juce::File (cache)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile ("Orvane").getChildFile ("Updates");
}

namespace
{
/** Makes folder and any missing folder above it, owner-only as the cache folder's convention asks. */
bool makeMissingFolders (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;

    const auto parent = folder.getParentDirectory();

    // Recurses upward first so parents are made before children; the filesystem root is its own
    // parent, which ends the recursion.
    if (parent != folder && ! makeMissingFolders (parent))
        return false;

    // Folders made here get mode 0700 less any umask bits; a folder that exists by the time mkdir
    // runs counts as made.
    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || errno == EEXIST;
}

/** A folder is only trusted with a download when it is a real folder (not a link) that belongs to
    this user and nobody else can write to, so that nobody can swap a verified file before it is
    opened. */
bool isPrivateFolder (const juce::File& folder)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a folder fails S_ISDIR; group or other
    // write permission also fails.
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
           && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/** Deletes a download's folder, and only when it really is one: a folder right inside root. */
void deleteDownloadFolder (const juce::File& folder, const juce::File& root)
{
    // The parent check keeps root itself, or any folder elsewhere, from being deleted recursively.
    if (folder.getParentDirectory() == root && folder.isDirectory())
        folder.deleteRecursively();
}

void deleteEarlierDownloads (const juce::String& productKey, const juce::File& root)
{
    // Only direct children named productKey, a dash and anything after it match, the names
    // makeDownloadFolder creates.
    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false, productKey + "-*"))
        deleteDownloadFolder (folder, root);
}

bool matchesInstaller (const juce::File& file, const Installer& installer)
{
    // The size is compared first, so a file of the wrong size is refused without being read; the
    // expected hash is lowercased to match sha256Of's lowercase hex.
    return file.existsAsFile() && file.getSize() == installer.size && sha256Of (file) == installer.sha256.toLowerCase();
}

/** Workers are never waited for, so the code they run must stay in memory: once one has started,
    the library this code is part of (the plug-in) is never unloaded, even when the host closes it. */
void keepCodeLoaded()
{
    // The initialiser runs once per process, so the library is pinned at most once.
    static const bool pinned = []
    {
        Dl_info info {};

        // dladdr finds the file of the library holding this function. dlopen with RTLD_NOLOAD only
        // adds a reference to a library already loaded, and RTLD_NODELETE keeps it mapped after
        // its last dlclose.
        if (::dladdr (reinterpret_cast<void*> (&keepCodeLoaded), &info) == 0 || info.dli_fname == nullptr)
            return false;

        // In the main program (the Standalone, the tests) this changes nothing.
        return ::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();

    juce::ignoreUnused (pinned);
}
} // namespace

juce::File makeDownloadFolder (const juce::String& productKey, const juce::File& root)
{
    // Nothing is created inside root unless root exists and passes isPrivateFolder.
    if (! makeMissingFolders (root) || ! isPrivateFolder (root))
        return {};

    // mkdtemp replaces the six X characters in place in this buffer and creates the folder with
    // mode 0700, turning foo-XXXXXX into a name such as foo-a1b2c3.
    auto pattern = root.getChildFile (productKey + "-XXXXXX").getFullPathName().toStdString();

    // Failure returns a default File, which callers compare against juce::File().
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (pattern);
}

juce::String sha256Of (const juce::File& file)
{
    juce::FileInputStream in (file);

    // A file that cannot be opened yields an empty string.
    if (in.failedToOpen())
        return {};

    return juce::SHA256 (in).toHexString().toLowerCase();
}

//==============================================================================
/** One piece of work on a thread of its own. The thread owns the job; the checker shares it only
    while it wants the result. Stopping closes the job's outbox and cancels its connection but never
    waits: a worker held where cancelling does not reach finishes later by itself, touching only
    what it owns, and nothing it finds reaches the checker. */
class UpdateChecker::Job
{
public:
    // connectMs becomes the connection's timeout, and startedUnder is the checker's generation at
    // launch, which post compares before delivering anything.
    Job (std::function<void (Job&)> workToDo, int startedUnder, juce::WeakReference<UpdateChecker> checker, int connectMs)
        : connection (connectMs), work (std::move (workToDo)), generation (startedUnder), owner (std::move (checker))
    {
    }

    /** Starts job's worker thread; false when no thread could be started. */
    static bool launch (const std::shared_ptr<Job>& job)
    {
        // The library is pinned before any worker starts, since no worker is ever joined.
        keepCodeLoaded();

        // The thread's lambda holds its own shared_ptr, so the job lives as long as either the
        // worker or the checker holds it.
        return juce::Thread::launch ([owned = job]() mutable
        {
            juce::Thread::setCurrentThreadName (kWorkerName);
            owned->work (*owned);
            owned.reset(); // when the checker let go first, the job ends here, on its own thread
        });
    }

    /** Message thread: from now on nothing the job finds reaches the checker. */
    void stop()
    {
        {
            const std::lock_guard<std::mutex> held (outboxLock);
            outboxOpen = false;
        }

        // The outbox is closed before cancelling, so a worker woken by the cancel cannot queue
        // anything more.
        connection.cancel();
    }

    // The connection's cancel flag is the one stop signal, read by workers between steps and
    // inside download callbacks.
    bool stopped() const { return connection.isCancelled(); }

    /** Worker: queues fn to run on the message thread with the checker, unless the job was stopped.
        The outbox lock makes the check and the queueing one step, so once stop returns nothing more
        is queued, not even after the checker, the window or the framework's message queue are gone. */
    void post (std::function<void (UpdateChecker&)> fn)
    {
        const std::lock_guard<std::mutex> held (outboxLock);

        // Once stop has closed the outbox, fn is dropped without being queued.
        if (! outboxOpen)
            return;

        // The callback carries copies of the weak reference and generation. On the message thread
        // it runs fn only if the checker still exists and no later startJob or stopJob has changed
        // its generation.
        juce::MessageManager::callAsync ([checker = owner, startedUnder = generation, fn = std::move (fn)]
        {
            if (auto* c = checker.get())
                if (c->generation == startedUnder)
                    fn (*c);
        });
    }

    /** Worker: calls a test hook with a way to ask whether the job was stopped. */
    void pause (const std::function<void (const std::function<bool()>&)>& hook)
    {
        // Without a hook the worker carries straight on; a hook may wait and poll the stop check
        // it is given.
        if (hook != nullptr)
            hook ([this] { return stopped(); });
    }

    // Public so that work functions call get and download on it directly.
    Connection connection;

private:
    const std::function<void (Job&)> work;
    const int generation;
    const juce::WeakReference<UpdateChecker> owner; // made on the message thread, only copied by the worker
    std::mutex outboxLock;
    bool outboxOpen = true; // guarded by outboxLock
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
    // Listening to host keeps the overlay covering it whenever it is resized.
    host.addComponentListener (this);
}

UpdateChecker::~UpdateChecker()
{
    // stopJob first closes the running job's outbox so nothing new is queued; the overlay is
    // detached from host before it is destroyed.
    stopJob();
    host.removeComponentListener (this);

    if (overlay != nullptr)
        host.removeChildComponent (overlay.get());

    // Clearing makes every weak reference to this checker null, so callbacks already queued find
    // no checker and do nothing.
    masterReference.clear();
    overlay.reset();
}

bool UpdateChecker::isBusy() const
{
    // The states in which a job is running.
    return cardState == CardState::Checking || cardState == CardState::Downloading || cardState == CardState::Verifying;
}

bool UpdateChecker::urlAllowedForManifest (const juce::String& url, bool allowLocalHttp)
{
    // The only allowed host is the address's own lowercase domain, so whether it is accepted rests
    // on urlAllowed's other rules and allowLocalHttp.
    return urlAllowed (url, juce::StringArray { juce::URL (url).getDomain().toLowerCase() }, allowLocalHttp);
}

void UpdateChecker::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Only a resize matters, and only while the overlay is attached to host, visible or not.
    if (wasResized && overlay != nullptr && overlay->getParentComponent() == &host)
        overlay->setBounds (host.getLocalBounds());
}

//==============================================================================
void UpdateChecker::checkNow()
{
    // A check requested while a job runs just shows the existing card.
    if (isBusy())
    {
        showCard();
        return;
    }

    const auto current = Version::parse (versionText);

    // An unparseable version shows a message and starts no job.
    if (! current)
    {
        showMessage ("Couldn't check for updates", "This build's version (" + versionText + ") is not a version number.");
        return;
    }

    // The previous result is cleared so a stale release, host list or installer path cannot carry
    // into this check.
    release = {};
    allowedHosts.clear();
    installerPath.clear();
    setState (CardState::Checking);

    // Everything the worker needs is copied into the lambda, since it must not touch the checker;
    // osVersion is called here, on the message thread.
    startJob ([address = options.listAddress, key = options.publicKey, allowLocal = options.allowLocalHttp,
               platformKey = options.platformKey, os = options.osVersion ? options.osVersion() : std::nullopt,
               product = productKey, current = *current, deadlineMs = options.listDeadlineMs,
               beforeRequest = options.beforeRequest] (Job& worker)
    {
        Connection::Got got;

        if (urlAllowedForManifest (address, allowLocal))
        {
            worker.pause (beforeRequest);
            // kLongestUpdateList caps the size of the body and deadlineMs the time allowed for the
            // fetch.
            got = worker.connection.get (address, kLongestUpdateList, deadlineMs);
        }
        else
        {
            got.error = "the update address is not https";
            got.failure = Connection::Failure::other;
        }

        // A stopped job reports nothing, whatever it fetched.
        if (worker.stopped())
            return;

        if (got.failure != Connection::Failure::none)
        {
            worker.post ([body = listFailureBody (got, deadlineMs)] (UpdateChecker& c)
                         { c.showMessage ("Couldn't check for updates", body); });
            return;
        }

        const auto opened = openManifest (got.body.toString(), key, allowLocal);

        // Any refusal from openManifest stops here with a message; nothing is evaluated or
        // downloaded.
        if (opened.refusal != Refusal::None)
        {
            const auto body = "The update information could not be verified (" + opened.why
                              + "), so nothing was downloaded. Please get the latest version from the download page.";
            worker.post ([body] (UpdateChecker& c) { c.showMessage ("Couldn't check for updates", body); });
            return;
        }

        const auto verdict = evaluate (opened.manifest, product, current, platformKey, os);
        // The allowed hosts from the signed list travel with the verdict and later decide where
        // the installer may be fetched from.
        worker.post ([verdict, hosts = opened.manifest.allowedHosts, platformKey, os] (UpdateChecker& c)
        {
            c.allowedHosts = hosts;
            c.checked (verdict, platformKey, os);
        });
    });
}

void UpdateChecker::checked (const Verdict& verdict, const juce::String& platformKey, const std::optional<Version>& os)
{
    release = verdict.release;
    // The installer is kept for startDownload and openInstaller, which copy it into their jobs.
    installer = verdict.installer;
    const auto osName = osDisplayName (platformKey);
    const auto next = release.version.toString();

    // NotListed, UpToDate and any unknown kind all show the up-to-date card.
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
            // The OS clause appears only when this computer's version is known: minOs 12 with os
            // 11.2 reads "It needs ... 12 or later, and this computer has 11.2. ...".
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
    // The installer's address is checked against the signed host list here, on the message thread,
    // and only the result goes to the worker.
    const auto allowed = urlAllowed (installer.url, allowedHosts, options.allowLocalHttp);
    progress = 0.0;
    downloaded = 0;
    setState (CardState::Downloading);

    startJob ([allowed, wanted = installer, product = productKey, version = release.version,
               platformKey = options.platformKey, root = options.downloadRoot, stallMs = options.stallDeadlineMs,
               beforeRequest = options.beforeRequest, beforeVerify = options.beforeVerify] (Job& worker)
    {
        if (! allowed)
        {
            worker.post ([] (UpdateChecker& c)
                         { c.showMessage ("Download refused", "The installer's address is not one we trust."); });
            return;
        }

        const auto failed = [&worker, stallMs] (const Connection::Got& got)
        {
            worker.post ([body = downloadFailureBody (got, stallMs)] (UpdateChecker& c)
                         { c.showMessage ("The download didn't finish", body); });
        };

        // Earlier downloads of this product are removed before a new folder is made.
        deleteEarlierDownloads (product, root);
        const auto folder = makeDownloadFolder (product, root);

        // A default File means root could not be made or is not a private folder.
        if (folder == juce::File())
        {
            failed ({ 0, {}, "could not write to " + root.getFullPathName(), Connection::Failure::other });
            return;
        }

        const auto file = folder.getChildFile (installerFileName (product, version, platformKey));
        // lastReport and reported throttle the progress callbacks posted to the message thread.
        auto lastReport = 0.0;
        auto reported = false;

        worker.pause (beforeRequest);
        // The callback runs on the worker as data arrives; returning false ends the download once
        // the job is stopped.
        const auto got = worker.connection.download (wanted.url, file, wanted.size, stallMs, [&] (juce::int64 count)
        {
            if (worker.stopped())
                return false;

            const auto now = juce::Time::getMillisecondCounterHiRes();

            // Posts the first chunk, then at most one report every kProgressIntervalMs, and always
            // the chunk where count reaches the expected size.
            if (! reported || now - lastReport >= kProgressIntervalMs || count == wanted.size)
            {
                reported = true;
                lastReport = now;
                const auto size = wanted.size;
                worker.post ([count, size] (UpdateChecker& c)
                {
                    c.downloaded = count;
                    // A size below 1 shows no progress instead of dividing by zero; 12 of 48 bytes
                    // gives 0.25.
                    c.progress = size < 1 ? 0.0 : (double) count / (double) size;

                    if (c.overlay != nullptr)
                        c.overlay->refreshProgress();
                });
            }

            return true;
        });

        // A stopped download leaves no folder behind.
        if (worker.stopped())
        {
            deleteDownloadFolder (folder, root);
            return;
        }

        if (got.failure != Connection::Failure::none)
        {
            deleteDownloadFolder (folder, root);
            failed (got);
            return;
        }

        // Verifying is posted before the hash runs, so the card changes while the file is being
        // read.
        worker.post ([] (UpdateChecker& c) { c.setState (CardState::Verifying); });
        worker.pause (beforeVerify);

        // Stop is checked again because beforeVerify may have waited; then size and SHA-256 must
        // both match the signed installer.
        if (! worker.stopped() && matchesInstaller (file, wanted))
        {
            // On a match the folder stays on disk and its path is handed to the checker for
            // openInstaller.
            worker.post ([path = file.getFullPathName()] (UpdateChecker& c)
            {
                c.installerPath = path;
                c.setState (CardState::Ready);
            });
            return;
        }

        // Stopped while verifying, or not the signed file: nothing of it stays on disk.
        deleteDownloadFolder (folder, root);

        // hashRefused is posted only when the job was not stopped; a stopped job just removes the
        // file.
        if (! worker.stopped())
            worker.post ([] (UpdateChecker& c) { c.hashRefused(); });
    });
}

void UpdateChecker::openInstaller()
{
    // Re-checking the file shows the Verifying card, which escape does not close.
    setState (CardState::Verifying);

    startJob ([path = installerPath, wanted = installer, root = options.downloadRoot, launch = options.launch,
               beforeVerify = options.beforeVerify] (Job& worker)
    {
        worker.pause (beforeVerify);

        if (worker.stopped())
            return;

        // The file sat on disk since it was verified: check it again right before handing it over.
        const juce::File file = path.isNotEmpty() ? juce::File (path) : juce::File();

        if (file != juce::File() && matchesInstaller (file, wanted))
        {
            // An empty error means the file was opened; with no launch function the fixed text is
            // reported instead.
            const auto error = launch != nullptr ? launch (file) : juce::String ("nothing can open the installer");
            worker.post ([error, path] (UpdateChecker& c)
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

        // On a mismatch the folder is deleted, and deleteDownloadFolder removes it only when it
        // sits right inside root.
        if (file != juce::File())
            deleteDownloadFolder (file.getParentDirectory(), root);

        worker.post ([] (UpdateChecker& c)
        {
            // The path is cleared so the Ready card cannot offer the refused file again.
            c.installerPath.clear();
            c.hashRefused();
        });
    });
}

void UpdateChecker::openDownloadPage()
{
    // Only an https page from the release is opened; anything else falls back to the maker's home
    // page.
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
    // Available and Ready return without closing because the job they start shows its own card;
    // every other case ends with the card closed, and Message opens the download page first.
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
    // Cancel or Later stops any running job before the card closes.
    if (isBusy())
        stopJob();

    close();
}

bool UpdateChecker::escapePressed()
{
    // When the card shows a secondary button, escape does exactly what clicking it does.
    if (cardText (cardState, release, versionText, messageTitle, messageBody).secondary.isNotEmpty())
        secondaryClicked();
    else if (cardState == CardState::Checking || cardState == CardState::Downloading)
    {
        stopJob();
        close();
    }
    else if (cardState != CardState::Verifying) // verification cannot be interrupted from the keyboard
        close();

    // Escape is always reported as handled, even when Verifying ignores it.
    return true;
}

void UpdateChecker::showPreview (const Preview& preview)
{
    // Fills the card's fields from preview and shows the state without starting any job.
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
    // Every state change redraws the card at once.
    showCard();
}

void UpdateChecker::close()
{
    setState (CardState::Hidden);
}

void UpdateChecker::showCard()
{
    // The overlay is created on the first card shown, and the look-and-feel is applied only then.
    if (overlay == nullptr)
    {
        overlay = std::make_unique<Overlay> (*this);

        if (lookAndFeel != nullptr)
            overlay->setLookAndFeel (lookAndFeel);
    }

    // A hidden card stays attached to host but is invisible.
    if (cardState == CardState::Hidden)
    {
        overlay->setVisible (false);
        return;
    }

    if (overlay->getParentComponent() != &host)
        host.addChildComponent (*overlay);

    // Each showing covers the whole host and comes to the front without taking focus, then
    // configure fills it from the current state.
    overlay->setBounds (host.getLocalBounds());
    overlay->setVisible (true);
    overlay->toFront (false);
    overlay->configure();
}

//==============================================================================
void UpdateChecker::startJob (std::function<void (Job&)> work)
{
    // The previous job is stopped before generation is raised, so its queued callbacks no longer
    // match.
    stopJob();
    ++generation;
    auto next = std::make_shared<Job> (std::move (work), generation, juce::WeakReference<UpdateChecker> (this),
                                       options.connectionTimeoutMs);

    // When no thread starts, next is dropped and job stays empty, because stopJob has already
    // cleared it.
    if (! Job::launch (next))
    {
        showMessage ("The update didn't start",
                     "The computer could not start it right now. Try again later, or get the latest version from the "
                     "download page.");
        return;
    }

    job = std::move (next);
}

void UpdateChecker::stopJob()
{
    if (job == nullptr)
        return;

    job->stop();
    job.reset();
    // Raised again after stopping, so callbacks the stopped job already queued are dropped even
    // when no new job follows.
    ++generation;
}

} // namespace orvane::update
