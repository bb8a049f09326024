#pragma once

#include <pthread.h>

namespace nimb
{
// Runs an audio callback's work with the thread's cancellation held off. JACK
// cancels a client's audio thread when the client closes, at any instruction;
// an unwind that starts inside the engine would cross functions that must not
// throw and end the host. Held off, a cancel that arrives meanwhile acts when
// the work is done, in the caller's frame, which has nothing to clean up.
// Both calls only flip a flag of the thread (no system call), unless a cancel
// is pending at the end.
template <typename Work>
void withCancellationHeld (Work&& work)
{
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &previous);
    work();
    pthread_setcancelstate (previous, nullptr);
}
} // namespace nimb
