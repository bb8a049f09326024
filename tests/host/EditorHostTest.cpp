// The window of the built plug-in, opened by a host: the VST3 and LV2 binaries
// loaded through the framework's hosting classes, their editors opened on a
// (virtual) display, resized, and closed and reopened while audio renders on
// another thread; and the Standalone app started, shown and closed.
#include "host/HostSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
const juce::String productName ("Aerolume Nimbus Vocal Effect");

// A host installs an X error handler before it opens plug-in windows (the
// framework installs one only in stand-alone apps); a virtual display without
// a window manager lacks some atoms the plug-in's windows ask for.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// Settings the plug-in and the Standalone app write go to a temporary folder.
class TemporarySettings
{
public:
    TemporarySettings()
    {
        savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        savedConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        folder = juce::File::createTempFile ("nimbus-host-settings");
        folder.getChildFile ("config").createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    }
    ~TemporarySettings()
    {
        setenv ("HOME", savedHome.toRawUTF8(), 1);
        if (savedConfig.isEmpty())
            unsetenv ("XDG_CONFIG_HOME");
        else
            setenv ("XDG_CONFIG_HOME", savedConfig.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    juce::File folder;

private:
    juce::String savedHome, savedConfig;
};

// The top-level windows of this process (the host's and the plug-in's): all
// must go when the window closes. Other processes may share the display.
int countOwnTopLevelWindows (Display* display)
{
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return -1;
    int own = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                &remaining, &data)
                == Success
            && data != nullptr)
        {
            if (items == 1 && format == 32 && *reinterpret_cast<unsigned long*> (data) == (unsigned long) getpid())
                ++own;
            XFree (data);
        }
    }
    if (children != nullptr)
        XFree (children);
    return own;
}

void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

using hosttest::Format;

class HostedEditor : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        hosttest::prepareTheProcessLikeAHost();
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        XSetErrorHandler (ignoreXError);
        // A window manager would have made this atom; windows are marked with their process only when it exists.
        XInternAtom (display, "_NET_WM_PID", False);

        format = hosttest::makeFormat (GetParam());
        descriptions = hosttest::findPlugin (*format, GetParam());
        ASSERT_EQ (descriptions.size(), 1);
        juce::String error;
        instance = format->createInstanceFromDescription (*descriptions[0], rate, block, error);
        ASSERT_NE (instance, nullptr) << error;
        ASSERT_TRUE (instance->hasEditor());
        instance->prepareToPlay (rate, block);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // Opens the plug-in's window as a host does: in a top-level window of its own.
    std::unique_ptr<juce::AudioProcessorEditor> open()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->addToDesktop (juce::ComponentPeer::windowIsResizable);
            editor->setVisible (true);
            pump (100);
        }
        return editor;
    }

    // Closes it as a host does. The framework's X embedding (behind both the
    // VST3 and the LV2 windows) posts work that refers to itself on some X
    // events, so the queue is drained before the window goes.
    static void close (std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        if (editor == nullptr)
            return;
        editor->setVisible (false);
        pump (50);
        editor->removeFromDesktop();
        pump (50);
        editor.reset();
        pump (20);
    }

    TemporarySettings settings;
    Display* display = nullptr;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Audio keeps rendering on its own thread, as in a DAW.
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }
    int blocksRendered() const { return blocks.load(); }
    bool allFinite() const { return finite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (4321); // seeded: the same input every run
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, (random.nextFloat() - 0.5f) * 0.5f);
            plugin.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (2000));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

TEST_P (HostedEditor, OpensAtTheBaseSizeAndKeepsTheAspectWhenResized)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 600);

    const auto ratio = [&editor] { return (double) editor->getWidth() / (double) editor->getHeight(); };
    for (float scale : { 0.75f, 1.25f, 1.5f, 2.0f, 1.0f })
    {
        editor->setSize (juce::roundToInt (960.0f * scale), juce::roundToInt (600.0f * scale));
        pump (50);
        EXPECT_EQ (editor->getWidth(), juce::roundToInt (960.0f * scale)) << scale;
        EXPECT_EQ (editor->getHeight(), juce::roundToInt (600.0f * scale)) << scale;
    }
    // Sizes off the aspect or the limits are brought back to 1.6 : 1.
    if (GetParam() == Format::vst3)
        for (auto size : { juce::Point<int> (1000, 1000), juce::Point<int> (2400, 900), juce::Point<int> (300, 200) })
        {
            editor->setSize (size.x, size.y);
            pump (50);
            EXPECT_NEAR (ratio(), 1.6, 0.01) << size.toString() << " became " << editor->getBounds().toString();
            EXPECT_GE (editor->getWidth(), 720);
            EXPECT_LE (editor->getWidth(), 1920);
        }
    close (editor);
}

TEST_P (HostedEditor, ReopensTwentyTimesWhileAudioRenders)
{
    auto first = open();
    ASSERT_NE (first, nullptr);
    close (first);
    pump (100);
    const int windowsBefore = countOwnTopLevelWindows (display);
    const int componentsBefore = juce::Desktop::getInstance().getNumComponents();

    {
        AudioThread audio (*instance);
        for (int i = 0; i < 20; ++i)
        {
            auto editor = open();
            ASSERT_NE (editor, nullptr) << "opening " << i;
            const float scale = 0.75f + 0.25f * (float) (i % 5);
            editor->setSize (juce::roundToInt (960.0f * scale), juce::roundToInt (600.0f * scale));
            pump (30);
            EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1.6, 0.01) << "opening " << i;
            EXPECT_GT (countOwnTopLevelWindows (display), windowsBefore) << "the open window is seen";
            close (editor);
        }
        pump (200);
        EXPECT_GT (audio.blocksRendered(), 20);
        EXPECT_TRUE (audio.allFinite());
    }
    pump (200);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore);
    EXPECT_EQ (countOwnTopLevelWindows (display), windowsBefore) << "a window was left behind";
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedEditor, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& test) { return hosttest::nameOf (test.param); });

//==============================================================================
// The X window of a running app with this title, or 0.
Window findWindowTitled (Display* display, Window parent, const juce::String& title)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, parent, &root, &up, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XTextProperty name {};
        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            if (title == juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems))
                found = children[i];
            XFree (name.value);
        }
        if (found == 0)
            found = findWindowTitled (display, children[i], title);
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

// Asks a window to close as a window manager does (WM_DELETE_WINDOW).
void askToClose (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}

TEST (Standalone, StartsShowsItsWindowAndQuitsCleanly)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    TemporarySettings settings;
    // A window manager would have made these atoms; the framework only looks
    // them up, and without them its windows take no close requests.
    XInternAtom (display, "WM_PROTOCOLS", False);
    XInternAtom (display, "WM_DELETE_WINDOW", False);
    XSync (display, False);

    juce::ChildProcess app;
    ASSERT_TRUE (app.start (juce::StringArray { NIMBUS_STANDALONE_PATH },
                            juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    Window window = 0;
    for (int waited = 0; window == 0 && waited < 20000 && app.isRunning(); waited += 100)
    {
        juce::Thread::sleep (100);
        window = findWindowTitled (display, DefaultRootWindow (display), productName);
    }
    if (window == 0)
    {
        app.kill();
        FAIL() << "no window titled " << productName << "; output: " << app.readAllProcessOutput();
    }

    // The window exists before it is mapped and given its size: wait for both.
    XWindowAttributes attributes {};
    for (int waited = 0; waited < 20000 && app.isRunning(); waited += 50)
    {
        XGetWindowAttributes (display, window, &attributes);
        if (attributes.map_state == IsViewable && attributes.width >= 720)
            break;
        juce::Thread::sleep (50);
    }
    EXPECT_EQ (attributes.map_state, IsViewable);
    EXPECT_GE (attributes.width, 720);

    juce::Thread::sleep (500); // let it run a moment with its window up
    askToClose (display, window);
    EXPECT_TRUE (app.waitForProcessToFinish (20000)) << "it did not quit";
    EXPECT_EQ (app.getExitCode(), 0u);
    XCloseDisplay (display);
}
} // namespace
