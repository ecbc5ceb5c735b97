// Test main shared by every test executable: JUCE is initialised on this thread (which becomes
// the message thread) and HOME points at a fresh temporary folder, so no test touches the real
// home folder and every test process starts as a first start. Web access is held to 127.0.0.1.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "tests/common/TestSupport.h"
#include "tests/common/XCapture.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace
{
/** Pins Mesa's GL driver after every test (testutil::keepGlDriverLoaded): JUCE's GL contexts
    load it on JUCE's display, which JUCE closes in its shutdown, after the last test. */
class KeepGlDriverLoaded : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd (const ::testing::TestInfo&) override { testutil::keepGlDriverLoaded(); }
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new KeepGlDriverLoaded()); // owned by gtest

    // The loopback servers of the web tests write to sockets whose client may already have hung
    // up (a checker that gave up, a refused redirect): that must be a failed write, not SIGPIPE
    // ending the whole test process.
    std::signal (SIGPIPE, SIG_IGN);

    auto home = testutil::makeTempFolder ("brimtor-test-home");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // Web requests of the program reach 127.0.0.1 only and follow no redirect; this process and
    // every application a test starts inherit it (app/services/WebAccess.h).
    ::setenv ("BRIMTOR_LOOPBACK_ONLY", "1", 1);
    // Editors shown by a test paint their meters plainly: tests that read the editor back from
    // the X screen would otherwise see black until the first GL frames, which come late on a
    // loaded machine. The render manager's own tests choose their policy themselves, and
    // applications a test starts run as users run them (tests/common/AppProcess.cpp).
    ::setenv ("BRIMTOR_GPU", "off", 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        testutil::tolerateXErrors();
        result = RUN_ALL_TESTS();
    }

    if (std::getenv ("BRIMTOR_KEEP_TEST_HOME") == nullptr)
        home.deleteRecursively();

    return result;
}

//==============================================================================
// Counting allocator: every test executable replaces the global allocation functions so that
// testutil::ScopedAllocationCounter can see allocations made on the thread under test.
#include <new>

namespace
{
thread_local bool countingOnThisThread = false;
thread_local long allocationsOnThisThread = 0;
thread_local long deallocationsOnThisThread = 0;

void* countedAlloc (std::size_t size)
{
    if (countingOnThisThread)
        ++allocationsOnThisThread;

    if (size == 0)
        size = 1;

    if (void* p = std::malloc (size))
        return p;

    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::align_val_t alignment)
{
    if (countingOnThisThread)
        ++allocationsOnThisThread;

    const auto align = static_cast<std::size_t> (alignment);
    size = (size + align - 1) / align * align;

    if (void* p = std::aligned_alloc (align, size == 0 ? align : size))
        return p;

    throw std::bad_alloc();
}

void countedFree (void* p) noexcept
{
    if (p != nullptr && countingOnThisThread)
        ++deallocationsOnThisThread;

    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
// The non-throwing aligned forms too: a runtime that does not route them through the forms above
// (AddressSanitizer's) would otherwise pair its own allocation with the free() below.
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return countedAlignedAlloc (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return countedAlignedAlloc (size, a); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree (p); }

namespace testutil
{
ScopedAllocationCounter::ScopedAllocationCounter()
    : startAllocations (allocationsOnThisThread),
      startDeallocations (deallocationsOnThisThread),
      wasCounting (countingOnThisThread)
{
    countingOnThisThread = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { countingOnThisThread = wasCounting; }

long ScopedAllocationCounter::allocations() const { return allocationsOnThisThread - startAllocations; }
long ScopedAllocationCounter::deallocations() const { return deallocationsOnThisThread - startDeallocations; }
} // namespace testutil
