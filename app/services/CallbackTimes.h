#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace cmn
{
/** How long the audio device's block callbacks take, against the device's period: a diagnostic
    for finding out whether late blocks (xruns) come from the work done in a block or from the
    thread starting late or being held off while it works.

    Kept only while switched on (the host does so when BRIMTOR_CALLBACK_TIMES is set and prints
    describe() when it ends). Per block: the wall time from start to end, the thread's own
    processor time over the same span (wall time beyond it is time the thread was runnable or
    waiting but not running), and the time since the previous block started. Histograms and
    counters are atomics with one writer (the audio thread); readers on any thread may see a
    block half counted, which only matters for a figure read while playing.

    blockStarted() and blockEnded() allocate nothing, take no lock and do no I/O; switched on,
    each reads the thread's processor-time clock and resource usage (two system calls). */
class CallbackTimes
{
public:
    /** Histogram resolution and range: blocks longer than the range count in the last bin. */
    static constexpr int binWidthUs = 25;
    static constexpr int numBins = 400;

    void setEnabled (bool shouldMeasure) noexcept { enabled.store (shouldMeasure, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }

    /** The device's period (block size over rate); 0 when unknown. Starts a new interval
        series (the first block after it has no previous start). [audio thread, device start] */
    void setPeriod (double periodSeconds) noexcept;

    /** [audio thread] */
    void blockStarted() noexcept;
    void blockEnded() noexcept;

    struct Figures
    {
        std::int64_t blocks = 0;
        std::int64_t overPeriod = 0;     // blocks whose wall time exceeded the period
        std::int64_t overHalfPeriod = 0; // ... half the period
        std::int64_t lateStarts = 0;     // starts more than 1.5 periods after the previous one
        double periodMs = 0.0;
        double medianMs = 0.0, p99Ms = 0.0, p999Ms = 0.0, worstMs = 0.0; // wall time (bins)
        double worstCpuMs = 0.0;       // the thread's processor time in its longest block
        double worstOffCpuMs = 0.0;    // largest wall time minus processor time of one block
        std::int64_t heldOffBlocks = 0; // blocks with over 0.25 ms of wall time off the processor
        // Blocks in which the thread slept (waited on something), was preempted, or faulted
        // pages in; and the held-off blocks among them.
        std::int64_t sleptBlocks = 0, preemptedBlocks = 0, faultedBlocks = 0;
        std::int64_t heldOffSlept = 0, heldOffPreempted = 0;
        double meanMs = 0.0, meanCpuMs = 0.0;
        double worstIntervalMs = 0.0;
    };

    Figures read() const noexcept;

    /** One line: "blocks 22500, period 2.667 ms: median 0.25 ms, ...". */
    static std::string describe (const Figures& figures);

private:
    static std::int64_t threadCpuNs() noexcept;
    static std::int64_t wallNs() noexcept;
    double binUpperMs (int bin) const noexcept;

    template <typename T>
    static void add (std::atomic<T>& a, T v) noexcept { a.store (a.load (std::memory_order_relaxed) + v, std::memory_order_relaxed); }
    template <typename T>
    static void raise (std::atomic<T>& a, T v) noexcept
    {
        if (v > a.load (std::memory_order_relaxed))
            a.store (v, std::memory_order_relaxed);
    }

    std::atomic<bool> enabled { false };
    std::atomic<std::int64_t> periodNs { 0 };

    struct Usage
    {
        long voluntary = 0, involuntary = 0, minorFaults = 0;
    };
    static Usage threadUsage() noexcept;

    // Audio thread only.
    std::int64_t startWall = 0, startCpu = 0, previousStartWall = 0;
    Usage startUsage;
    bool started = false;

    std::array<std::atomic<std::uint32_t>, numBins> bins {};
    std::atomic<std::int64_t> blocks { 0 }, overPeriod { 0 }, overHalfPeriod { 0 }, lateStarts { 0 }, heldOff { 0 },
        slept { 0 }, preempted { 0 }, faulted { 0 }, heldOffSlept { 0 }, heldOffPreempted { 0 };
    std::atomic<std::int64_t> sumWallNs { 0 }, sumCpuNs { 0 }, worstWallNs { 0 }, worstWallCpuNs { 0 }, worstOffCpuNs { 0 },
        worstIntervalNs { 0 };
};
} // namespace cmn
