#include "LiveWindow.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <dlfcn.h>
#include <iostream>

namespace
{
// A virtual display without a window manager lacks some of the atoms the
// framework sets on a desktop window. Hosts install an X error handler that
// logs instead of exiting; so does this one, before the window appears.
int ignoreXError (void*, void*) { return 0; }

void installXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler (ignoreXError);
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// Renders one block per block period of wall-clock time, like a sound card.
class AudioPacer : public juce::Thread
{
public:
    AudioPacer (juce::AudioProcessor& p, double rate, int size, std::function<void (juce::AudioBuffer<float>&)> next)
        : juce::Thread ("nimbus-audio"), processor (p), sampleRate (rate), blockSize (size), nextBlock (std::move (next))
    {
    }

    void run() override
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration> (
            std::chrono::duration<double> ((double) blockSize / sampleRate));
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        auto due = Clock::now();
        while (! threadShouldExit())
        {
            nextBlock (block);
            processor.processBlock (block, midi);
            cpuSeconds = threadCpuSeconds();
            due += period;
            std::this_thread::sleep_until (due);
        }
    }

    // CPU time this thread has used, as of its last block.
    std::atomic<double> cpuSeconds { 0.0 };

private:
    juce::AudioProcessor& processor;
    double sampleRate;
    int blockSize;
    std::function<void (juce::AudioBuffer<float>&)> nextBlock;
};
} // namespace

void showLive (juce::AudioProcessor& processor, juce::Component& window, double seconds, double sampleRate,
               int blockSize, std::function<void (juce::AudioBuffer<float>&)> nextBlock)
{
    installXErrorHandler();
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);

    AudioPacer audio (processor, sampleRate, blockSize, std::move (nextBlock));
    audio.startThread (juce::Thread::Priority::high);

    // After two seconds of settling (the first paint, the caches filled), the
    // open period starts. Markers on stdout let a measurement watch the process
    // from outside; each thread's own CPU time over the period is printed too.
    constexpr int settleMs = 2000;
    double messageStart = 0.0, audioStart = 0.0;
    juce::Timer::callAfterDelay (settleMs,
                                 [&]
                                 {
                                     messageStart = threadCpuSeconds();
                                     audioStart = audio.cpuSeconds.load();
                                     std::cout << "live: window open" << std::endl;
                                 });
    auto* messages = juce::MessageManager::getInstance();
    juce::Timer::callAfterDelay (settleMs + juce::roundToInt (seconds * 1000.0),
                                 [&]
                                 {
                                     const double message = threadCpuSeconds() - messageStart;
                                     const double audioUsed = audio.cpuSeconds.load() - audioStart;
                                     std::cout << "live: closing; CPU seconds: message thread " << message
                                               << ", audio thread " << audioUsed << std::endl;
                                     messages->stopDispatchLoop();
                                 });
    // The host's own kind of loop, which sleeps until something happens (a
    // loop with a time limit polls every millisecond instead).
    messages->runDispatchLoop();
    audio.stopThread (2000);

    window.removeFromDesktop();
}
