/*
 * Measures blocks of work on one thread, by wall clock and by that thread's processor time, and
 * keeps running totals, worst cases and a histogram instead of a record per block. blockStarted
 * takes the starting readings and blockEnded turns them into differences and adds them up. Both
 * must run on the same thread, because the processor clock and the switch counts belong to the
 * calling thread. read converts the counters to milliseconds and percentiles, and describe prints
 * the result.
 */
#include "app/services/CallbackTimes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace cmn
{
namespace
{
// In nanoseconds, so 0.25 ms; the text in describe spells this limit out and must change with it.
constexpr std::int64_t heldOffLimitNs = 250000;

std::int64_t toNs (const timespec& t) noexcept
{
    return (std::int64_t) t.tv_sec * 1000000000LL + t.tv_nsec;
}
} // namespace

std::int64_t CallbackTimes::threadCpuNs() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return toNs (t);
}

// The counts run from the start of the thread, so only the difference between two readings says
// anything about a block.
CallbackTimes::Usage CallbackTimes::threadUsage() noexcept
{
    rusage u {};
    getrusage (RUSAGE_THREAD, &u);
    return { u.ru_nvcsw, u.ru_nivcsw, u.ru_minflt };
}

// The monotonic clock does not jump when the system time is set, which keeps the differences
// meaningful.
std::int64_t CallbackTimes::wallNs() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return toNs (t);
}

void CallbackTimes::setPeriod (double periodSeconds) noexcept
{
    // A period of 0.01 s is stored as 10000000 ns. Zero or a negative value is stored as 0, which
    // turns the comparisons with the period off while times are still collected.
    periodNs.store (periodSeconds > 0.0 ? (std::int64_t) (periodSeconds * 1.0e9) : 0, std::memory_order_relaxed);
    // Drops a block in progress and forgets the last start, so the pause around a format change is
    // not taken for a late start. The totals are kept.
    started = false;
    previousStartWall = 0;
}

void CallbackTimes::blockStarted() noexcept
{
    if (! isEnabled())
        return;

    // The wall clock is read first here and second in blockEnded, so the processor time is
    // measured inside the wall time it is later subtracted from.
    startWall = wallNs();
    startUsage = threadUsage();
    startCpu = threadCpuNs();
    started = true;

    if (previousStartWall != 0)
    {
        const auto interval = startWall - previousStartWall;
        raise (worstIntervalNs, interval);
        const auto period = periodNs.load (std::memory_order_relaxed);
        // Tests for more than 1.5 periods in whole numbers: with a 10 ms period a gap of 15 ms is
        // not late (30 > 30 fails), one of 16 ms is.
        if (period > 0 && 2 * interval > 3 * period)
            add (lateStarts, std::int64_t { 1 });
    }

    previousStartWall = startWall;
}

void CallbackTimes::blockEnded() noexcept
{
    // An end without a recorded start, as after setPeriod ran in mid-block, is not counted.
    if (! isEnabled() || ! started)
        return;

    started = false;
    const auto cpu = threadCpuNs() - startCpu;
    const auto wall = wallNs() - startWall;
    const auto usage = threadUsage();
    const bool didSleep = usage.voluntary != startUsage.voluntary;
    const bool wasPreempted = usage.involuntary != startUsage.involuntary;
    const auto period = periodNs.load (std::memory_order_relaxed);

    // Blocks too long for the histogram land in the last bin, so a percentile found there can read
    // lower than the real time; the worst time is kept separately and has no such ceiling.
    const auto bin = std::clamp<std::int64_t> (wall / (binWidthUs * 1000LL), 0, numBins - 1);
    add (bins[(size_t) bin], std::uint32_t { 1 });
    add (blocks, std::int64_t { 1 });
    add (sumWallNs, wall);
    add (sumCpuNs, cpu);

    if (period > 0 && wall > period)
        add (overPeriod, std::int64_t { 1 });
    // A block over the whole period is counted here as well, so this figure includes the one
    // above.
    if (period > 0 && 2 * wall > period)
        add (overHalfPeriod, std::int64_t { 1 });
    if (didSleep)
        add (slept, std::int64_t { 1 });
    if (wasPreempted)
        add (preempted, std::int64_t { 1 });
    if (usage.minorFaults != startUsage.minorFaults)
        add (faulted, std::int64_t { 1 });

    // A block of 0.9 ms with 0.6 ms of processor time was off the processor for 0.3 ms and counts.
    // It may have slept, been preempted, both or neither, so the two sub-counts need not add up to
    // heldOff.
    if (wall - cpu > heldOffLimitNs)
    {
        add (heldOff, std::int64_t { 1 });
        if (didSleep)
            add (heldOffSlept, std::int64_t { 1 });
        if (wasPreempted)
            add (heldOffPreempted, std::int64_t { 1 });
    }

    raise (worstOffCpuNs, wall - cpu);

    if (wall > worstWallNs.load (std::memory_order_relaxed))
    {
        // The processor time is that of the longest block, not the highest one seen.
        worstWallNs.store (wall, std::memory_order_relaxed);
        worstWallCpuNs.store (cpu, std::memory_order_relaxed);
    }
}

double CallbackTimes::binUpperMs (int bin) const noexcept
{
    return (double) ((bin + 1) * binWidthUs) / 1000.0;
}

// Each counter is loaded on its own, so figures read while blocks are running may differ by a
// block from one another.
CallbackTimes::Figures CallbackTimes::read() const noexcept
{
    Figures f;
    f.blocks = blocks.load (std::memory_order_relaxed);
    f.overPeriod = overPeriod.load (std::memory_order_relaxed);
    f.overHalfPeriod = overHalfPeriod.load (std::memory_order_relaxed);
    f.lateStarts = lateStarts.load (std::memory_order_relaxed);
    f.heldOffBlocks = heldOff.load (std::memory_order_relaxed);
    f.sleptBlocks = slept.load (std::memory_order_relaxed);
    f.preemptedBlocks = preempted.load (std::memory_order_relaxed);
    f.faultedBlocks = faulted.load (std::memory_order_relaxed);
    f.heldOffSlept = heldOffSlept.load (std::memory_order_relaxed);
    f.heldOffPreempted = heldOffPreempted.load (std::memory_order_relaxed);
    f.periodMs = (double) periodNs.load (std::memory_order_relaxed) / 1.0e6;
    f.worstMs = (double) worstWallNs.load (std::memory_order_relaxed) / 1.0e6;
    f.worstCpuMs = (double) worstWallCpuNs.load (std::memory_order_relaxed) / 1.0e6;
    f.worstOffCpuMs = (double) worstOffCpuNs.load (std::memory_order_relaxed) / 1.0e6;
    f.worstIntervalMs = (double) worstIntervalNs.load (std::memory_order_relaxed) / 1.0e6;

    std::int64_t total = 0;
    for (auto& b : bins)
        total += b.load (std::memory_order_relaxed);

    // Without any block the means and percentiles keep the defaults of Figures.
    if (total > 0)
    {
        f.meanMs = (double) sumWallNs.load (std::memory_order_relaxed) / 1.0e6 / (double) f.blocks;
        f.meanCpuMs = (double) sumCpuNs.load (std::memory_order_relaxed) / 1.0e6 / (double) f.blocks;

        // Nearest rank, read as the upper edge of the bin that holds it.
        const auto rankOf = [total] (double fraction) { return std::max<std::int64_t> (1, (std::int64_t) (fraction * (double) total + 0.999999)); };
        const double fractions[] = { 0.5, 0.99, 0.999 };
        double* targets[] = { &f.medianMs, &f.p99Ms, &f.p999Ms };

        for (int k = 0; k < 3; ++k)
        {
            // Adding 0.999999 before truncation rounds up: 250 blocks give ranks 125, 248 and 250,
            // so the last percentile is then the slowest block's bin.
            const auto rank = rankOf (fractions[k]);
            std::int64_t seen = 0;
            for (int bin = 0; bin < numBins; ++bin)
            {
                seen += bins[(size_t) bin].load (std::memory_order_relaxed);
                if (seen >= rank)
                {
                    *targets[k] = binUpperMs (bin);
                    break;
                }
            }
        }
    }

    return f;
}

std::string CallbackTimes::describe (const Figures& f)
{
    char text[768];
    std::snprintf (text, sizeof (text),
                   "callback times: %lld blocks, period %.3f ms; wall mean %.3f ms (processor %.3f ms), median <= %.3f ms, "
                   "99 %% <= %.3f ms, 99.9 %% <= %.3f ms, worst %.3f ms (processor %.3f ms); over the period %lld, over half %lld; "
                   "held off over 0.25 ms %lld (worst %.3f ms; slept in %lld, preempted in %lld); blocks that slept %lld, were preempted %lld, "
                   "faulted pages %lld; starts over 1.5 periods apart %lld (worst gap %.3f ms)",
                   (long long) f.blocks, f.periodMs, f.meanMs, f.meanCpuMs, f.medianMs, f.p99Ms, f.p999Ms, f.worstMs, f.worstCpuMs,
                   (long long) f.overPeriod, (long long) f.overHalfPeriod, (long long) f.heldOffBlocks, f.worstOffCpuMs,
                   (long long) f.heldOffSlept, (long long) f.heldOffPreempted, (long long) f.sleptBlocks, (long long) f.preemptedBlocks,
                   (long long) f.faultedBlocks,
                   (long long) f.lateStarts, f.worstIntervalMs);
    return text;
}
} // namespace cmn
