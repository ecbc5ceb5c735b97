#include <gtest/gtest.h>

#include "amp/sets/ModelRenderer.h"
#include "amp/sets/RenderOffloadPolicy.h"
#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

// The product's amp renders the two models of its pair on the render workers when that pays, and
// takes a task back when no worker has claimed it in time. Which thread ran a model, and whether
// a worker was late, must never reach the sound: on a loaded machine the same notes would
// otherwise come out differently from one take to the next.
namespace
{
using Pool = nmdl::ModelRenderer<float>::RenderThreadPool;
using Job = nmdl::ModelRenderer<float>::Job;

constexpr double rate = 48000.0;
constexpr int hostBlock = 128; // a JACK period

/** Notes of 0.3 s, one every second: onsets after silence, as a player leaves them. */
juce::AudioBuffer<float> notesWithPauses()
{
    processortest::PluckedNotes notes;
    notes.rateHz = rate;
    notes.seconds = 2.5;
    notes.channels = 2;
    notes.seed = 3;
    notes.amplitude = 0.4f;
    notes.spacingSeconds = 1.0;
    notes.noteSeconds = 0.3;
    return notes.make();
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input)
{
    cmn::OfflineRenderOptions options;
    options.blockSize = hostBlock;
    auto result = cmn::renderBuffer (input, rate, options, [] { return std::make_unique<BrimtorProcessor>(); },
                                     [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).isFullyLoaded(); });
    EXPECT_TRUE (result.ok) << result.error;
    return result.output;
}

Pool::Statistics operator- (const Pool::Statistics& a, const Pool::Statistics& b)
{
    return { a.tasksOffered - b.tasksOffered, a.wakeUpsPosted - b.wakeUpsPosted, a.workerWakeUps - b.workerWakeUps,
             a.tasksRunByWorkers - b.tasksRunByWorkers, a.tasksTakenBack - b.tasksTakenBack };
}

/** Every render offers its second model to the workers, whatever their priority and timings. */
struct ScopedAlwaysOffer
{
    ScopedAlwaysOffer() { nmdl::RenderOffloadPolicy::setAlwaysOffer (true); }
    ~ScopedAlwaysOffer() { nmdl::RenderOffloadPolicy::setAlwaysOffer (false); }
};

/** Holds the pool's only worker inside a task of another job until destruction: every task the
    amp offers meanwhile finds no worker and is taken back by the rendering thread, as when the
    workers are descheduled on a busy machine. */
class OccupiedWorker final : public nmdl::IModelRenderer<float>
{
public:
    explicit OccupiedWorker (Pool& p) : pool (p), job (*this)
    {
        pool.resize (1);
        pool.addJob (job);
        caller = std::thread ([this] {
            callerId = std::this_thread::get_id();
            float* channels[] { a.data(), b.data() };
            ScopedAlwaysOffer offer;
            job.run (&pool, channels, (int) a.size());
        });
    }

    ~OccupiedWorker() override
    {
        release = true;
        caller.join();
        pool.removeJob (job);
        pool.resize (Pool::getDefaultWorkerCount());
    }

    /** Whether the worker is inside the task (within 5 s). */
    bool waitUntilOccupied() const { return waitFor (workerInside); }

    int getNumModels() const noexcept override { return 2; }

    void renderModel (int index, const float*, float*, int) noexcept override
    {
        if (std::this_thread::get_id() != callerId.load())
        {
            workerInside = true;
            waitFor (release, std::chrono::seconds (60));
        }
        else if (index == 0)
        {
            waitFor (workerInside); // task 1 is left for the worker
        }
    }

private:
    static bool waitFor (const std::atomic<bool>& flag, std::chrono::milliseconds limit = std::chrono::seconds (5))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (! flag.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        return flag.load();
    }

    Pool& pool;
    Job job;
    std::vector<float> a = std::vector<float> (16), b = std::vector<float> (16);
    std::atomic<std::thread::id> callerId {};
    std::atomic<bool> workerInside { false }, release { false };
    std::thread caller;
};

bool sameSamples (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y)
{
    if (x.getNumChannels() != y.getNumChannels() || x.getNumSamples() != y.getNumSamples())
        return false;
    for (int ch = 0; ch < x.getNumChannels(); ++ch)
        if (std::memcmp (x.getReadPointer (ch), y.getReadPointer (ch), sizeof (float) * (size_t) x.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (RenderWorkerTiming, TheSoundIsTheSameWhicheverThreadRendersTheSecondModelAndHoweverLateTheWorkersAre)
{
    // Held for the whole test, so that the processors' pairs share this pool and its counters.
    auto* pool = Pool::acquire();
    const auto input = notesWithPauses();

    // Workers of ordinary priority are offered nothing: the audio thread renders both models.
    auto before = pool->getStatistics();
    const auto alone = render (input);
    EXPECT_EQ ((pool->getStatistics() - before).tasksOffered, 0);

    struct Case
    {
        const char* name;
        bool occupyWorker;
    };
    for (const auto& c : { Case { "workers free to claim the second model", false },
                           Case { "the only worker late: every offered task taken back", true } })
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<OccupiedWorker> occupied;
        if (c.occupyWorker)
        {
            occupied = std::make_unique<OccupiedWorker> (*pool);
            ASSERT_TRUE (occupied->waitUntilOccupied());
        }

        before = pool->getStatistics();
        juce::AudioBuffer<float> shared;
        {
            ScopedAlwaysOffer offer;
            shared = render (input);
        }
        const auto counted = pool->getStatistics() - before;
        std::printf ("[ figures  ] %s: %lld tasks offered, %lld run by workers, %lld taken back\n", c.name,
                     counted.tasksOffered, counted.tasksRunByWorkers, counted.tasksTakenBack);

        EXPECT_GT (counted.tasksOffered, 0);
        if (c.occupyWorker)
            EXPECT_EQ (counted.tasksRunByWorkers, 0);
        else
            EXPECT_GT (counted.tasksRunByWorkers, 0);

        EXPECT_TRUE (sameSamples (alone, shared)) << "the output differs from the audio thread rendering alone";
    }

    Pool::release();
}
