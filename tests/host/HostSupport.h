#pragma once

// What every host test does before it loads the built plug-ins: the formats,
// finding the plug-in, and the two things a real host process provides that a
// bare test process on a virtual display does not.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace hosttest
{
enum class Format { vst3, lv2 };

inline const char* nameOf (Format format) { return format == Format::vst3 ? "VST3" : "LV2"; }

inline std::unique_ptr<juce::AudioPluginFormat> makeFormat (Format format)
{
    if (format == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

// The plug-in's description in a format: exactly one is expected.
inline juce::OwnedArray<juce::PluginDescription> findPlugin (juce::AudioPluginFormat& format, Format kind)
{
    juce::OwnedArray<juce::PluginDescription> descriptions;
    juce::String identifier = NIMBUS_VST3_PATH;
    if (kind == Format::lv2)
    {
        format.searchPathsForPlugins (juce::FileSearchPath (NIMBUS_LV2_DIR), true, false);
        identifier = NIMBUS_LV2_URI;
    }
    format.findAllTypesForFile (descriptions, identifier);
    return descriptions;
}

// The host tests load exactly the binaries they were built against and never
// touch the user's settings. With the user's HOME, the LV2 world would also
// find a copy installed in ~/.lv2 (or /usr/lib/lv2) and load whichever it
// liked, and the plug-ins would read and write the user's files. So the whole
// process gets a temporary HOME and XDG folders, removed at exit, and LV2
// looks only in the build's folder. Set before main, ahead of any plug-in.
inline const std::string isolatedHome = []
{
    std::string folder = std::filesystem::temp_directory_path().string() + "/nimbus-host-home.XXXXXX";
    if (mkdtemp (folder.data()) == nullptr)
    {
        std::perror ("no temporary HOME for the host tests");
        std::abort();
    }
    for (const auto* sub : { "/.config", "/.cache", "/.local/share" })
        std::filesystem::create_directories (folder + sub);
    setenv ("HOME", folder.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (folder + "/.config").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (folder + "/.cache").c_str(), 1);
    setenv ("XDG_DATA_HOME", (folder + "/.local/share").c_str(), 1);
    setenv ("LV2_PATH", NIMBUS_LV2_DIR, 1);
    static const std::string toRemove = folder;
    std::atexit ([]
    {
        std::error_code ignored;
        std::filesystem::remove_all (toRemove, ignored);
    });
    return folder;
}();

// The virtual display the tests run on has no window manager, and the
// framework's windows read and write properties through atoms that a window
// manager would have created (it sends a zero atom otherwise, which X
// rejects). The framework looks them up once, when its message manager starts.
// The connection stays open for the process's lifetime, in a volatile so that
// leak checkers see it: the server forgets atoms when their last client leaves.
inline void giveThePlainDisplayTheWindowManagerAtoms()
{
    static Display* volatile display = []
    {
        auto* d = XOpenDisplay (nullptr);
        if (d != nullptr)
            for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                      "_NET_WM_PID", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                      "_NET_WM_STATE_FULLSCREEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                      "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS",
                                      "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
                                      "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE" })
                XInternAtom (d, name, False);
        return d;
    }();
    juce::ignoreUnused (display);
}

// The LV2 binary stays loaded for the whole run, as in a host that keeps its
// plug-ins' libraries (the hosting classes keep VST3 modules themselves): the
// shipped binaries carry their own C++ runtime, whose emergency exception pool
// would otherwise count as leaked once the LV2 hosting classes unload it.
inline void keepTheLv2BinaryLoaded()
{
    static const bool loaded = []
    {
        const auto binary =
            juce::String (NIMBUS_LV2_DIR) + "/Aerolume Nimbus Vocal Effect.lv2/libAerolume Nimbus Vocal Effect.so";
        return dlopen (binary.toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
    }();
    juce::ignoreUnused (loaded);
}

// Xlib's own error handler ends the process on any protocol error, where a
// real host's reports it and carries on. Both copies of the framework in a host
// test process (the test's and the plug-in's, each on its own message thread)
// install their handler when they open the display and put back the one they
// found when they close it, so one closing out of order would bring Xlib's
// back. Installed before either (at static initialisation), this one is the
// handler they find and put back.
inline int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d on request %d.%d, carried on\n", (int) event->error_code,
                  (int) event->request_code, (int) event->minor_code);
    return 0;
}

inline const bool xErrorsReported = []
{
    XSetErrorHandler (reportXError);
    return true;
}();

// The window manager's atoms and the LV2 binary kept loaded, once per process,
// before the first plug-in is loaded.
inline void prepareTheProcessLikeAHost()
{
    giveThePlainDisplayTheWindowManagerAtoms();
    keepTheLv2BinaryLoaded();
    juce::MessageManager::getInstance();
}
} // namespace hosttest
