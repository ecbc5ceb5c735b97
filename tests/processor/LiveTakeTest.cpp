#include <gtest/gtest.h>

#include "amp/sets/ModelRenderer.h"
#include "amp/sets/RenderOffloadPolicy.h"
#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

// A live take must sound as `render` makes the same DI, whatever the machine's load does to the
// timing and wherever in the application's stream the take begins.
namespace
{
using Pool = nmdl::ModelRenderer<float>::RenderThreadPool;
using Job = nmdl::ModelRenderer<float>::Job;

constexpr double rate = 48000.0;
constexpr int hostBlock = 128; // a JACK period
constexpr double positionLimitDb = -60.0; // of the note's own power, the JACK cases' limit

/** Two notes of 0.3 s after silence, the second 1.5 s after the first. */
juce::AudioBuffer<float> notesAfterSilence (int leadingSamples)
{
    processortest::PluckedNotes notes;
    notes.rateHz = rate;
    notes.seconds = 2.0;
    notes.channels = 2;
    notes.seed = 9;
    notes.amplitude = 0.4f;
    notes.spacingSeconds = 1.5;
    notes.noteSeconds = 0.3;
    const auto phrase = notes.make();

    juce::AudioBuffer<float> b (2, leadingSamples + phrase.getNumSamples());
    b.clear();
    for (int ch = 0; ch < 2; ++ch)
        b.copyFrom (ch, leadingSamples, phrase, ch, 0, phrase.getNumSamples());
    return b;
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

/** The worst of the two notes' first 50 ms and whole 0.3 s: difference against the reference
    in dB of the reference's power, other shifted by `shift` samples. */
double worstNoteDifferenceDb (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& other, int shift)
{
    double worst = -300.0;
    for (const double onsetSeconds : { 0.0, 1.5 })
        for (const double lengthSeconds : { 0.05, 0.3 })
        {
            const int from = (int) (onsetSeconds * rate), length = (int) (lengthSeconds * rate);
            double signal = 0.0, difference = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = from; i < from + length; ++i)
                {
                    const double r = reference.getSample (ch, i), d = other.getSample (ch, i + shift) - r;
                    signal += r * r;
                    difference += d * d;
                }
            worst = std::max (worst, 10.0 * std::log10 (std::max (difference, 1.0e-30) / signal));
        }
    return worst;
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

// A live take starts wherever the application happens to be in its stream, `render` always at
// the same point after its preparation. The chorus and reverb run at 44.1 kHz behind a resampler
// (even when both are off), whose interpolation follows the position of a note in its 160-sample
// cycle at 48 kHz (about -70 dB of the note); that, the cabinet convolution's rounding and, for a
// note right after the preparation, the last of the amp's settling (about -75 dB) are all that a
// note's position may change. Anything more (a stage that keeps time of its own, or starts
// differently after a long silence) would make live takes differ from the render and from each
// other.
TEST (NotePosition, NotesSoundTheSameWhereverTheyFallInTheStream)
{
    const auto reference = render (notesAfterSilence (0));
    ASSERT_GT (reference.getMagnitude (0, 0, reference.getNumSamples()), 0.01f) << "the render must carry sound";

    // Within the resampler's cycle, a block further, a whole cycle (where only the convolution's
    // rounding is left), and a long way on.
    for (const int shift : { 1, 32, 80, 128, 160, 4321 })
    {
        SCOPED_TRACE ("shifted by " + std::to_string (shift) + " samples");
        const double db = worstNoteDifferenceDb (reference, render (notesAfterSilence (shift)), shift);
        std::printf ("[ figures  ] notes shifted by %d samples: %.1f dB\n", shift, db);
        EXPECT_LT (db, positionLimitDb);
    }
}

// The product's amp renders the two models of its pair on the render workers when that pays, and
// takes a task back when no worker has claimed it in time. Which thread ran a model, and whether
// a worker was late, must never reach the sound: on a loaded machine the same notes would
// otherwise come out differently from one take to the next.
TEST (RenderWorkerTiming, TheSoundIsTheSameWhicheverThreadRendersTheSecondModelAndHoweverLateTheWorkersAre)
{
    // Held for the whole test, so that the processors' pairs share this pool and its counters.
    auto* pool = Pool::acquire();
    const auto input = notesAfterSilence (0);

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
