#pragma once

#include "update/UpdateConnection.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePlatform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvane::update
{
/** What the update card shows. Checking, Downloading and Verifying are the busy states: a job runs. */
enum class CardState : int
{
    Hidden = 0,
    Checking = 1,
    UpToDate = 2,
    Available = 3,
    Downloading = 4,
    Verifying = 5,
    Ready = 6,
    InstallerOpen = 7,
    Message = 8
};

inline constexpr size_t kLongestUpdateList = 1048576; // bytes
inline constexpr int kProgressIntervalMs = 80;        // at most one progress report per interval
inline constexpr int kListDeadlineMs = 60000;         // the whole update list request
inline constexpr int kStallDeadlineMs = 30000;        // a download where no byte arrives
inline constexpr const char* kWorkerName = "Orvane updater";

/** https://<maker's web host>/updates/manifest.json */
juce::String updateListAddress();

/** The maker's home page, opened when a release names no download page. */
juce::String makerHomePage();

/** This user's download folder: "Orvane/Updates" in $XDG_CACHE_HOME, or in ~/.cache when that is
    not set to an absolute path. Nobody else can write there, so nobody can block or swap a download. */
juce::File defaultDownloadRoot();

/** In root, a new owner-only folder named productKey + "-" and six random characters, made by
    mkdtemp. Root and the folders above it are made (owner-only) when missing. Returns File() when
    root is not a real folder of this user's that nobody else can write to, or the folder cannot be
    made. */
juce::File makeDownloadFolder (const juce::String& productKey, const juce::File& root = defaultDownloadRoot());

/** The file's SHA-256 in lower-case hex; empty when the file cannot be read. */
juce::String sha256Of (const juce::File& file);

/** The editor's "Check for updates…": fetches the signed update list, tells the user whether a newer
    version exists, downloads its installer on request, proves the file is exactly the signed release
    and hands it to the operating system, all on one card laid over the host component. Network and
    file work runs on one worker thread at a time; results come back to the message thread and are
    dropped when their job was stopped or replaced, or the checker is gone. Stopping a job never waits
    for its worker, so closing the window is prompt whatever the network does. Message thread only. */
class UpdateChecker : public juce::ComponentListener
{
public:
    /** Everything a deployment or a test may change; the defaults are the shipped behaviour. */
    struct Options
    {
        juce::String listAddress = updateListAddress();
        std::array<uint8_t, 32> publicKey = kUpdatePublicKey;
        /** Admits http://127.0.0.1 and http://localhost addresses: local test servers only. */
        bool allowLocalHttp = false;
        int connectionTimeoutMs = Connection::defaultConnectMs;
        int listDeadlineMs = kListDeadlineMs;
        int stallDeadlineMs = kStallDeadlineMs;
        juce::String platformKey = thisPlatformKey();
        std::function<std::optional<Version>()> osVersion = thisOsVersion;
        juce::File downloadRoot = defaultDownloadRoot();
        /** Hands the verified file over (worker thread); returns an error sentence or empty. */
        std::function<juce::String (const juce::File&)> launch = launchInstaller;
        /** Opens a page in the browser (message thread). */
        std::function<bool (const juce::String&)> openPage = openInBrowser;
        /** Called on the worker with a function that tells whether the job was stopped: before each
            request (where the server's name is looked up) and just before a download is verified.
            Tests hold the worker there. */
        std::function<void (const std::function<bool()>& stopped)> beforeRequest, beforeVerify;
    };

    /** What the card shows, set directly for snapshots and previews of the card. */
    struct Preview
    {
        CardState state = CardState::Hidden;
        Release release;
        Installer installer;
        double progress = 0.0;
        juce::int64 downloaded = 0;
        juce::String messageTitle, messageBody;
    };

    class Overlay;
    class Job;

    /** The editor's checker: productId "NimbusVocals", the build's version text, the editor as host
        and no look-and-feel of its own (the card then takes the editor's). */
    UpdateChecker (const juce::String& productId, const juce::String& versionText, juce::Component& host,
                   juce::LookAndFeel* lookAndFeel);
    UpdateChecker (const juce::String& productId, const juce::String& versionText, juce::Component& host,
                   juce::LookAndFeel* lookAndFeel, Options options);
    ~UpdateChecker() override;

    void checkNow();
    void primaryClicked();
    void secondaryClicked();
    /** Escape on the card; returns true (the card swallows every key). */
    bool escapePressed();

    void startDownload();
    void openInstaller();
    void openDownloadPage();
    void hashRefused();
    void checked (const Verdict& verdict, const juce::String& platformKey, const std::optional<Version>& osVersion);
    void showCard();
    void showPreview (const Preview& preview);

    CardState getCardState() const { return cardState; }
    const Release& getRelease() const { return release; }
    const Installer& getInstaller() const { return installer; }
    const juce::String& getVersionText() const { return versionText; }
    const juce::String& getInstallerPath() const { return installerPath; }
    double getProgress() const { return progress; }
    juce::int64 getDownloaded() const { return downloaded; }
    const juce::String& getMessageTitle() const { return messageTitle; }
    const juce::String& getMessageBody() const { return messageBody; }
    const Options& getOptions() const { return options; }
    Overlay* getOverlay() const { return overlay.get(); }
    bool isBusy() const;

    /** True when url may be asked for the update list: urlAllowed against its own host alone. */
    static bool urlAllowedForManifest (const juce::String& url, bool allowLocalHttp);

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

private:
    void startJob (std::function<void (Job&)> work);
    void stopJob();

    void showMessage (const juce::String& title, const juce::String& body);
    void setState (CardState state);
    void close();

    const juce::String productKey;
    const juce::String versionText;
    juce::Component& host;
    juce::LookAndFeel* const lookAndFeel;
    const Options options;

    CardState cardState = CardState::Hidden;
    Release release;
    Installer installer;
    juce::StringArray allowedHosts;
    juce::String installerPath;
    double progress = 0.0;
    juce::int64 downloaded = 0;
    juce::String messageTitle, messageBody;
    std::unique_ptr<Overlay> overlay;
    std::shared_ptr<Job> job; // shared with its worker thread, which may outlive the checker
    int generation = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateChecker)
    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};

} // namespace orvane::update
