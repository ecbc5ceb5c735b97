#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace nmdl
{

/** Decides render by render whether handing part of a job to the render workers makes the render
    shorter than running it all on the calling thread.

    A worker has to be woken for every render, and on some machines (virtual ones in particular)
    that takes longer than a model needs for a small block: the worker then starts after the
    calling thread could have finished alone, and every wake-up costs processor time for nothing.
    Renders known to take less than `minimumSerialNs` on the calling thread alone are therefore
    never offered.
    The policy keeps two running averages of the calling thread's time per frame: renders with
    the offer, and renders without it. The latter is known from every render, because the calling
    thread always runs the first model itself: that model's time times the number of models
    stands for a render without workers. Offering continues while it takes clearly less time.
    Otherwise, every `probeInterval` renders, a burst of `probeLength` renders offers again and
    measures anew, so that a machine that becomes idle brings the workers back. The first render
    of a burst is not counted: a worker that slept for a long time wakes much more slowly than one
    that is woken every block.

    Plain data for the calling thread (the audio thread); no allocation, no clock of its own. */
class RenderOffloadPolicy
{
public:
    /** Offered renders must take under this share of a render without workers. */
    static constexpr float requiredShare = 0.9f;

    /** Renders shorter than this on the calling thread alone are never offered (and not probed):
        a worker's wake-up costs several microseconds of processor time on each side (more on a
        virtual machine), as much as a small block's models take, so offering them makes the
        render a little shorter but costs more processor time than it saves; and a render this
        short is a small share of any block's time, so the shorter render buys no safety
        either. */
    static constexpr float minimumSerialNs = 200000.0f;

    /** Renders without workers between two measuring bursts, and the length of a burst. */
    static constexpr int probeInterval = 256;
    static constexpr int probeLength = 8;

    /** Tests and benchmarks: every render offers, whatever the timings say and even to workers
        of ordinary priority (process-wide). */
    static void setAlwaysOffer (bool shouldAlwaysOffer) noexcept { alwaysOffer.store (shouldAlwaysOffer, std::memory_order_relaxed); }
    static bool isAlwaysOffering() noexcept { return alwaysOffer.load (std::memory_order_relaxed); }

    /** Whether the next render, of `frames` frames, should offer tasks to the workers. */
    bool shouldOffer (int frames) noexcept
    {
        if (alwaysOffer.load (std::memory_order_relaxed))
            return true;

        if (serialNsPerFrame > 0.0f && serialNsPerFrame * (float) frames < minimumSerialNs)
            return false;

        if (burstLeft > 0)
        {
            --burstLeft;
            return true;
        }

        if (offeredNsPerFrame > 0.0f && offeredNsPerFrame < requiredShare * serialNsPerFrame)
            return true;

        if (++rendersSinceProbe >= probeInterval)
        {
            startBurst();
            --burstLeft;
            return true;
        }

        return false;
    }

    /** A render without workers took totalNs for `frames` frames. */
    void recordSerial (std::int64_t totalNs, int frames) noexcept { update (serialNsPerFrame, totalNs, frames); }

    /** A render that offered tasks took totalNs, of which ownTaskNs went to the calling thread's
        own first model, out of numTasks models. */
    void recordOffered (std::int64_t totalNs, std::int64_t ownTaskNs, int numTasks, int frames) noexcept
    {
        update (serialNsPerFrame, ownTaskNs * numTasks, frames);

        if (skipNextOffered)
            skipNextOffered = false;
        else
            update (offeredNsPerFrame, totalNs, frames);
    }

    /** Forgets every measurement (a new block size or rate) and starts with a burst. */
    void reset() noexcept { *this = RenderOffloadPolicy(); }

    float getOfferedNsPerFrame() const noexcept { return offeredNsPerFrame; }
    float getSerialNsPerFrame() const noexcept { return serialNsPerFrame; }

private:
    static constexpr float smoothing = 1.0f / 8.0f;

    // A render the system interrupted for a long time would otherwise dominate the average for
    // many renders; a genuine change still comes through, by an eighth per render.
    static constexpr float outlierLimit = 2.0f;

    static void update (float& average, std::int64_t ns, int frames) noexcept
    {
        if (frames <= 0 || ns < 0)
            return;

        const float value = (float) ns / (float) frames;

        if (average <= 0.0f)
            average = std::max (value, 1.0e-3f);
        else
            average += smoothing * (std::min (value, outlierLimit * average) - average);
    }

    void startBurst() noexcept
    {
        rendersSinceProbe = 0;
        burstLeft = probeLength;
        offeredNsPerFrame = 0.0f;
        skipNextOffered = true;
    }

    inline static std::atomic<bool> alwaysOffer { false };

    float offeredNsPerFrame = 0.0f, serialNsPerFrame = 0.0f;
    int rendersSinceProbe = 0;
    int burstLeft = probeLength;
    bool skipNextOffered = true;
};

} // namespace nmdl
