#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <dlfcn.h>
#include <iostream>

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the whole
// run, before any test makes a window: the window-size file must never be
// the user's.
//
// It also does what a host does before it opens plug-in windows: installs an
// X error handler that logs instead of exiting (the framework installs one
// only in stand-alone apps), since a virtual display without a window manager
// lacks some of the window-manager atoms the framework sets.
namespace
{
int logXError (void*, void*)
{
    static int count = 0;
    if (count++ == 0)
        std::cerr << "an X error was ignored (no window manager on this display)" << std::endl;
    return 0;
}

void installXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler (logXError);
}

class SettingsFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("nimbus-editor-tests");
        folder.createDirectory();
        const auto config = folder.getChildFile ("config");
        config.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        std::cout << "settings folder: " << config.getFullPathName() << std::endl;
        installXErrorHandler();
    }

    void TearDown() override { folder.deleteRecursively(); }

private:
    juce::File folder;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment (new SettingsFolder());
} // namespace
