/*
 * Selects one table of kernel function pointers for the process and hands it out through active().
 * The first use probes the CPU and stores the widest level it supports; later calls are just an
 * atomic load. Only useForTests replaces the stored pointer.
 */
#include "amp/model/Kernels.h"

#include <atomic>
#include <cstring>

namespace nmdl::kernels
{

namespace
{
// Entries are positional and must keep the field order of Table.
constexpr Table baselineTable { "baseline", &baseline::multiply, &baseline::addInPlace, &baseline::fusedRunFor, &baseline::fastTanh, &baseline::planar,
                                  &baseline::planarArrayFor };
#if BRIMTOR_WIDE_KERNELS
constexpr Table v3Table { "x86-64-v3", &v3::multiply, &v3::addInPlace, &v3::fusedRunFor, &v3::fastTanh, &v3::planar,
                                  &v3::planarArrayFor };
constexpr Table v4Table { "x86-64-v4", &v4::multiply, &v4::addInPlace, &v4::fusedRunFor, &v4::fastTanh, &v4::planar,
                                  &v4::planarArrayFor };
#endif

bool cpuRuns (const Table& table) noexcept
{
#if BRIMTOR_WIDE_KERNELS
    __builtin_cpu_init();
    if (&table == &v4Table)
        return __builtin_cpu_supports ("x86-64-v4");
    if (&table == &v3Table)
        return __builtin_cpu_supports ("x86-64-v3");
#endif
    return &table == &baselineTable;
}

const Table& widest() noexcept
{
#if BRIMTOR_WIDE_KERNELS
    // Widest first, because a CPU that runs v4 also runs v3 and the first match wins.
    for (const Table* table : { &v4Table, &v3Table })
        if (cpuRuns (*table))
            return *table;
#endif
    return baselineTable;
}

std::atomic<const Table*>& chosen() noexcept
{
    // A function-local static is initialised once, even when several threads arrive together.
    static std::atomic<const Table*> table { &widest() };
    return table;
}
} // namespace

const Table& active() noexcept
{
    return *chosen().load (std::memory_order_acquire);
}

bool chosenAtRunTime() noexcept
{
#if BRIMTOR_WIDE_KERNELS
    return true;
#else
    return false;
#endif
}

void useForTests (const Table& table) noexcept
{
    chosen().store (&table, std::memory_order_release);
}

// A known name the CPU cannot run gives null, not a narrower level.
const Table* find (const char* name) noexcept
{
#if BRIMTOR_WIDE_KERNELS
    for (const Table* table : { &baselineTable, &v3Table, &v4Table })
#else
    for (const Table* table : { &baselineTable })
#endif
        if (std::strcmp (table->name, name) == 0)
            return cpuRuns (*table) ? table : nullptr;
    return nullptr;
}

} // namespace nmdl::kernels
