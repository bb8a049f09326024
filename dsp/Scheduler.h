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

// The one place that decides, chunk by chunk, whether a block that can go
// quiet runs, rests or wakes. Every such block offers the same small interface:
//   process (...)     its signal work (inputs and outputs are its own);
//   rest (n)          n samples on without work: its clocks move as processing
//                     would move them;
//   quietFor (n)      whether n more samples of silent input would leave nothing
//                     of it to be heard (it holds only its noise floor);
//   clear ()          drops all it holds to zero, without touching all of it at
//                     once.
// A block is quiet from the chunk in which it is quiet for a silent input
// until input comes; going quiet it is cleared once. Real-time safe.
class Scheduler
{
public:
    // What the scheduler knows of one block.
    struct Slot
    {
        bool quiet = false;  // quiet through the last chunk
        bool rested = false; // and did no work in it
    };

    void setPolicy (RestPolicy newPolicy) noexcept { policy = newPolicy; }
    const RestPolicy& getPolicy() const noexcept { return policy; }

    // One chunk of n samples for `block`: work (false) processes it. Returns
    // whether the block is quiet in it; its outputs must then be what a quiet
    // block writes (silence, or for an effect in place its input as it is),
    // which the caller writes. work (true) is the work of a quiet block that
    // may not rest: it must leave the outputs alone (or write them as quiet).
    template <typename Block, typename Work>
    bool run (Slot& slot, Block& block, bool inputSilent, int n, Work&& work)
    {
        slot.rested = false;
        if (! (policy.goesQuiet && inputSilent && block.quietFor (n)))
        {
            slot.quiet = false;
            work (false);
            return false;
        }
        if (! slot.quiet)
            block.clear();
        slot.quiet = true;
        if (policy.rests)
        {
            block.rest (n);
            slot.rested = true;
            return true;
        }
        // Not resting: the work is done, and what it left dropped again.
        work (true);
        block.clear();
        return true;
    }

private:
    RestPolicy policy;
};
} // namespace nimb
