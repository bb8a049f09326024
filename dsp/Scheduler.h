#pragma once

namespace nimb
{
// Which work the engine may leave out once a block is quiet. The engine runs
// with the defaults; the other settings are the references its tests hold it
// to (quiet blocks that still do their work, and an engine that never goes
// quiet at all).
struct RestPolicy
{
    // A block that is quiet drops what it holds (only its noise floor by then)
    // and writes what a quiet block writes.
    bool goesQuiet = true;
    // A quiet block on silent input does no work: it rests.
    bool rests = true;
};

// The one place that decides whether a block that can go quiet runs, rests
// or wakes. Every such block offers the same small interface:
//   process (...)    its signal work (inputs and outputs are its own);
//   rest (n)         n samples on without work: its clocks move as processing
//                    would move them;
//   quietFor ()      whether silent input from here on would leave nothing of
//                    it to be heard (it holds only its noise floor);
//   clear ()         drops all it holds to zero, without touching all of it at
//                    once.
// A block goes quiet only at the fixed points of the engine's grid (every
// 256 samples from reset), and is cleared then; it stays quiet, resting, until
// the first sample of its input that is not silent, where it wakes, or until
// a fixed point at which it is no longer quiet. These moments are fixed by the
// signal, never by how a host cuts its blocks, so the render does not depend
// on them. Real-time safe.
class Scheduler
{
public:
    // What the scheduler knows of one block.
    struct Slot
    {
        bool quiet = false;  // quiet at the end of the last piece
        bool rested = false; // and did no work in all of it
    };

    void setPolicy (RestPolicy newPolicy) noexcept { policy = newPolicy; }
    const RestPolicy& getPolicy() const noexcept { return policy; }

    // One piece of n samples for `block`, whose input is first loud at
    // `loudFrom` (n: silent throughout), starting at a grid point or not.
    // work (offset, count, discard) processes samples offset .. offset + count
    // of the piece. Returns for how many samples from the start the block was
    // quiet: its outputs there must be what a quiet block writes (silence, or
    // for an effect in place its input as it is), which the caller writes.
    // work (..., true) is the work of a quiet block that may not rest: it must
    // leave the outputs alone (or write them as quiet).
    template <typename Block, typename Work>
    int run (Slot& slot, Block& block, int loudFrom, int n, bool atGridPoint, Work&& work)
    {
        slot.rested = false;
        if (! policy.goesQuiet)
        {
            work (0, n, false);
            return 0;
        }
        if (atGridPoint && slot.quiet != block.quietFor())
        {
            // Gone quiet, or no longer quiet for a reason of its own (a tank
            // switched off, a loop made longer): it works again.
            slot.quiet = ! slot.quiet;
            if (slot.quiet)
                block.clear();
        }
        if (! slot.quiet)
        {
            work (0, n, false);
            return 0;
        }

        const int quiet = loudFrom < n ? loudFrom : n;
        if (quiet > 0)
        {
            if (policy.rests)
            {
                block.rest (quiet);
            }
            else
            {
                // Not resting: the work is done, and what it left dropped again.
                work (0, quiet, true);
                block.clear();
            }
        }
        if (quiet < n)
        {
            slot.quiet = false;
            work (quiet, n - quiet, false);
        }
        slot.rested = policy.rests && quiet == n;
        return quiet;
    }

private:
    RestPolicy policy;
};
} // namespace nimb
