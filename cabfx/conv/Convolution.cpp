/*
 * Swaps impulse responses under a running convolution without making the audio thread build or
 * free an engine. A load request travels as a command through a shared ring to the loader thread,
 * which builds an engine and leaves it in its EngineQueue's slot. The audio thread picks it up at
 * the start of a block, runs old and new engines side by side for the length of the fade, then
 * sends the old one back through the same ring to be destroyed. prepare() must run before
 * process() has any effect, and it builds its engine directly instead of waiting for the loader.
 */
#include "cabfx/conv/Convolution.h"

#include "app/services/ThreadWake.h"
#include "app/services/TouchPages.h"
#include "cabfx/conv/LinearRamp.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace cnv
{
namespace
{
constexpr double fadeSeconds = 0.05;
constexpr int linuxThreadNameLength = 15;

// A convolver prepared with no samples outputs silence, so an empty load uses this one-sample
// response of 1 instead.
juce::AudioBuffer<float> makeUnitImpulse()
{
    juce::AudioBuffer<float> unit (1, 1);
    unit.setSample (0, 0, 1.0f);
    return unit;
}

bool ratesEqual (double a, double b) noexcept
{
    // The relative test allows for rounding at audio rates: at 48000 the tolerance is about 1e-11.
    // The absolute test covers values so close to zero that the relative bound itself vanishes.
    const auto diff = std::abs (a - b);
    return diff < std::numeric_limits<double>::min()
           || diff <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

//==============================================================================
/** The hand-over point between the loader and the audio thread of one convolution. */
class Convolution::EngineQueue : public std::enable_shared_from_this<EngineQueue>
{
public:
    // Starting from a unit impulse lets rebuild() make a working engine even when prepare() comes
    // before the first load.
    explicit EngineQueue (CommandQueue& queue) : commandQueue (queue), impulseResponse (makeUnitImpulse()) {}

    /** [loader thread] */
    void load (juce::AudioBuffer<float>&& ir, double rate)
    {
        // Held for the whole build, so a rebuild() on the preparing thread waits here rather than
        // mixing one IR with another host format. The audio thread does not take this mutex.
        const std::lock_guard<std::mutex> guard (mutex);
        irSampleRate = rate;

        if (ir.getNumChannels() == 0 || ir.getNumSamples() == 0)
        {
            impulseResponse = makeUnitImpulse();
        }
        else if (ir.getNumChannels() == 1)
        {
            impulseResponse = std::move (ir);
        }
        else
        {
            // Keeping one channel also keeps later rebuilds cheap, since the stored IR is
            // resampled again on each prepare().
            juce::AudioBuffer<float> first (1, ir.getNumSamples());
            first.copyFrom (0, 0, ir, 0, 0, ir.getNumSamples());
            impulseResponse = std::move (first);
        }

        setPendingEngine (makeEngine (hostFormat, impulseResponse, irSampleRate));
        // Counted after the engine is in the slot. The release pairs with the acquire in
        // isLoading(), so once the counts match, the engine has already been stored and no gap
        // appears between "being built" and "waiting".
        loadsBuilt.fetch_add (1, std::memory_order_release);
    }

    /** [preparing thread] Rebuilds for a new hostFormat from the stored IR and returns the engine. */
    std::unique_ptr<Engine> rebuild (const HostFormat& newFormat)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        // The new format is stored as well as used, so that later loads build for it too.
        hostFormat = newFormat;
        // This replaces any untaken engine built for the former format, which would have the wrong
        // rate or block size if the audio thread took it later.
        setPendingEngine (makeEngine (hostFormat, impulseResponse, irSampleRate));

        const juce::SpinLock::ScopedLockType lock (engineLock);
        return std::move (pendingEngine);
    }

    /** [audio thread] The newest finished engine, or null when none or when the loader holds the slot. */
    std::unique_ptr<Engine> tryTake() noexcept
    {
        // A try-lock, because spinning here could stall the audio thread behind a loader that was
        // preempted while holding the lock. A missed engine stays in the slot for the next block.
        const juce::SpinLock::ScopedTryLockType lock (engineLock);

        if (! lock.isLocked())
            return {};

        // Moving out leaves the slot null, so an engine is handed over once.
        return std::move (pendingEngine);
    }

    /** [audio thread] Whether a load was posted whose engine has not been built, or an engine
        waits to be taken (false when the loader holds the slot and all posted loads are built:
        the engine is then about to be waiting, and the next call says so). */
    bool isLoading() noexcept
    {
        if (loadsBuilt.load (std::memory_order_acquire) != loadsPosted)
            return true;

        const juce::SpinLock::ScopedTryLockType lock (engineLock);
        return ! lock.isLocked() || pendingEngine != nullptr;
    }

    CommandQueue& commandQueue;
    CommandQueue::Command pendingCommand; // audio thread only
    std::uint32_t loadsPosted = 0;        // audio thread (and the preparing thread, audio stopped)

private:
    void setPendingEngine (std::unique_ptr<Engine> fresh)
    {
        {
            // The lock covers just a pointer swap; the build happened before it, which keeps the
            // audio thread's failed try-locks rare.
            const juce::SpinLock::ScopedLockType lock (engineLock);
            std::swap (pendingEngine, fresh);
        }
        // An engine the audio thread never took is deleted here, outside the spin lock.
        fresh.reset();
    }

    // The format, the IR and its rate form one set guarded by the mutex. They outlive the engines
    // built from them, which is what makes a rebuild possible without a new load.
    HostFormat hostFormat;
    juce::AudioBuffer<float> impulseResponse;
    double irSampleRate = 44100.0;
    // The newest engine not yet taken, guarded by engineLock. Where both locks are needed, the
    // mutex is taken first.
    std::unique_ptr<Engine> pendingEngine;
    juce::SpinLock engineLock;
    std::mutex mutex;
    std::atomic<std::uint32_t> loadsBuilt { 0 };
};

//==============================================================================
Convolution::CommandQueue::Command Convolution::CommandQueue::Command::makeRelease (std::unique_ptr<Engine> e) noexcept
{
    Command c;
    c.kind = Kind::releaseEngine;
    c.engine = std::move (e);
    return c;
}

void Convolution::CommandQueue::Command::run()
{
    if (kind == Kind::load)
    {
        // The target is held weakly, so a load whose convolution has been destroyed in the
        // meantime is dropped here without building anything.
        if (auto queue = target.lock())
            queue->load (std::move (impulseResponse), irSampleRate);
    }

    // For a release command this is the actual work: the engine's buffers are freed on whichever
    // thread runs the command. For a load it does nothing.
    engine.reset();
}

struct Convolution::CommandQueue::Impl : public juce::Thread
{
    struct Cell
    {
        std::atomic<std::uint64_t> sequence { 0 };
        Command command;
    };

    explicit Impl (CommandQueue& q) : juce::Thread ("Background command queue"), owner (q), cells (ringSlots)
    {
        // A cell is free for position p when its sequence equals p, and filled when it equals p +
        // 1. Cell 0 starts at 0, becomes 1 when filled and 1000 when emptied, which is the next
        // position that maps to it.
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    void run() override
    {
        // Linux shows at most 15 characters of a thread name and refuses longer ones entirely.
        juce::Thread::setCurrentThreadName (getThreadName().substring (0, linuxThreadNameLength));

        while (! threadShouldExit())
        {
            bool ran = false;
            {
                // The lock is taken anew for each command and dropped before sleeping, so a
                // preparing thread or a pause can step in between two commands.
                const juce::ScopedLock lock (popLock);
                ran = owner.popAndRun();
            }

            // Asleep until a push: a loader that looked every few milliseconds cost an idle
            // application a noticeable share of a core.
            if (! ran)
                wake.wait();
        }
    }

    CommandQueue& owner;
    // Admits one consumer at a time, which popAndRun() relies on. Producers do not take it.
    juce::CriticalSection popLock;
    std::vector<Cell> cells;
    std::atomic<std::uint64_t> writeIndex { 0 };
    std::atomic<std::uint64_t> readIndex { 0 };
    cmn::ThreadWake wake;
};

Convolution::CommandQueue::CommandQueue() : impl (std::make_unique<Impl> (*this))
{
    // Started here and not in Impl's constructor, because the thread reaches the ring through the
    // owner's impl pointer, which is set only once make_unique has returned.
    impl->startThread();
}

Convolution::CommandQueue::~CommandQueue()
{
    // The exit flag must be set before the wake, or the thread could wake, see no reason to leave
    // and sleep again. The timeout of -1 then waits for a running command however long it takes.
    // Commands still in the ring are destroyed without being run.
    impl->signalThreadShouldExit();
    impl->wake.signal();
    impl->stopThread (-1);
}

std::shared_ptr<Convolution::CommandQueue> Convolution::CommandQueue::getShared()
{
    static std::mutex lock;
    static std::weak_ptr<CommandQueue> instance;

    // Lookup and creation share one lock, so two convolutions constructed at once cannot start two
    // loader threads.
    const std::lock_guard<std::mutex> guard (lock);

    if (auto living = instance.lock())
        return living;

    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<CommandQueue> created (new CommandQueue());
    instance = created;
    return created;
}

bool Convolution::CommandQueue::push (Command& command) noexcept
{
    // Bounded multi-producer ring with per-cell sequence numbers: producers claim a cell with a
    // compare-and-swap, so no producer ever waits for another or for the loader.
    auto& cells = impl->cells;
    auto position = impl->writeIndex.load (std::memory_order_relaxed);

    for (;;)
    {
        // Reading the index with acquire also makes the emptied cells behind it visible, since the
        // consumer frees a cell before advancing the index.
        if (position - impl->readIndex.load (std::memory_order_acquire) >= static_cast<std::uint64_t> (maxWaiting))
            return false;

        auto& cell = cells[position % cells.size()];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        const auto difference = static_cast<std::int64_t> (sequence - position);

        if (difference == 0)
        {
            // On failure the exchange reloads position with the current write index, so the loop
            // tries again with a fresh claim.
            if (impl->writeIndex.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                cell.command = std::move (command);
                // Moving a command copies its kind, so the caller's command must be marked empty
                // by hand; otherwise it would look pending and be pushed a second time.
                command.kind = Command::Kind::none;
                // Publishes the command: the consumer touches the cell only after seeing this
                // value. The wake follows it, so a woken loader finds the command there.
                cell.sequence.store (position + 1, std::memory_order_release);
                impl->wake.signal();
                return true;
            }
        }
        else if (difference < 0)
        {
            // The cell still belongs to the previous lap and has not been emptied.
            return false;
        }
        else
        {
            position = impl->writeIndex.load (std::memory_order_relaxed);
        }
    }
}

bool Convolution::CommandQueue::popAndRun()
{
    auto& cells = impl->cells;
    const auto position = impl->readIndex.load (std::memory_order_relaxed);
    auto& cell = cells[position % cells.size()];

    // Also stops at a cell that was claimed but is not filled yet, even if later cells are ready,
    // so commands run in the order their positions were claimed. The caller must hold popLock.
    if (cell.sequence.load (std::memory_order_acquire) != position + 1)
        return false;

    // The command leaves the ring before it runs, so a long engine build does not occupy a slot
    // that producers could use.
    Command command = std::move (cell.command);
    cell.command.kind = Command::Kind::none;
    cell.sequence.store (position + cells.size(), std::memory_order_release);
    impl->readIndex.store (position + 1, std::memory_order_release);

    command.run();
    return true;
}

int Convolution::CommandQueue::getNumWaiting() const noexcept
{
    // The two loads are not one snapshot: the reader may pass the older write index in between, so
    // a negative difference is reported as 0.
    const auto written = impl->writeIndex.load (std::memory_order_acquire);
    const auto read = impl->readIndex.load (std::memory_order_acquire);
    return written > read ? static_cast<int> (written - read) : 0;
}

void Convolution::CommandQueue::runWaitingCommands()
{
    // The lock is re-entrant, so a thread that holds a ScopedPause can still drain the ring
    // itself.
    const juce::ScopedLock lock (impl->popLock);

    while (popAndRun())
    {
    }
}

Convolution::CommandQueue::ScopedPause::ScopedPause (CommandQueue& queue) : owner (queue)
{
    // Producers can go on pushing during the pause. The lock belongs to the calling thread, so the
    // pause must end on that same thread.
    owner.impl->popLock.enter();
}

Convolution::CommandQueue::ScopedPause::~ScopedPause()
{
    owner.impl->popLock.exit();
}

//==============================================================================
/** The audio-side state of one convolution: the playing engine, the one fading out, the fade. */
class Convolution::EngineSwitcher
{
public:
    EngineSwitcher (CommandQueue& queue, std::shared_ptr<EngineQueue> engines)
        : commandQueue (queue), engineQueue (std::move (engines))
    {
    }

    void prepare (double sampleRate, int maximumBlockSize)
    {
        // At least 1, because process() advances by this many samples and a zero would keep its
        // loop from ending.
        maxBlock = std::max (1, maximumBlockSize);
        // At 48 kHz this gives 2400 samples.
        fade.setLengthAndRest (static_cast<int> (std::floor (fadeSeconds * sampleRate)));
        fade.setCurrentAndTarget (1.0f);
        fadeBuffer.setSize (1, maxBlock);
        mixBuffer.setSize (2, maxBlock);
        cmn::touchPagesOfChannels (fadeBuffer);
        cmn::touchPagesOfChannels (mixBuffer);

        HostFormat hostFormat;
        hostFormat.sampleRate = sampleRate;
        hostFormat.maximumBlockSize = static_cast<std::uint32_t> (maxBlock);
        hostFormat.numChannels = 1;
        // The engine comes straight from rebuild() and becomes current without a fade. The engines
        // it replaces are freed on this thread, which is allowed because process() is not running.
        currentEngine = engineQueue->rebuild (hostFormat);
        previousEngine.reset();
        awaitingRelease = false;
    }

    void reset()
    {
        fade.setCurrentAndTarget (1.0f);

        // A convolver that has been reset holds no partitions and writes zeros.
        if (currentEngine != nullptr)
            for (auto& c : currentEngine->convolvers)
                c.reset();

        releasePrevious();
        previousEngine.reset(); // when the ring was full; reset() runs while audio is stopped
        awaitingRelease = false;
    }

    void clearHistory() noexcept
    {
        for (auto* engine : { currentEngine.get(), previousEngine.get() })
            if (engine != nullptr)
                for (auto& c : engine->convolvers)
                    c.clearHistory();
    }

    void process (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output) noexcept
    {
        retryPendingLoad();

        // While a faded-out engine is kept back, previousEngine stays set, which also blocks the
        // next fade until the ring has room.
        if (awaitingRelease && releasePrevious())
            awaitingRelease = false;

        // A fresh engine waits until the previous one is gone. Taking it mid-fade would overwrite
        // previousEngine, cutting off its sound and freeing it on the audio thread. Loads finished
        // meanwhile replace each other in the slot, so the next fade goes to the newest.
        if (previousEngine == nullptr)
            if (auto fresh = engineQueue->tryTake())
                startFade (std::move (fresh));

        // An engine has two convolvers and mixBuffer two channels, so further channels are left as
        // they are.
        const auto channels = std::min<std::size_t> ({ input.getNumChannels(), output.getNumChannels(), 2 });
        const auto total = std::min (input.getNumSamples(), output.getNumSamples());

        if (channels == 0 || currentEngine == nullptr)
            return;

        for (std::size_t start = 0; start < total;)
        {
            // The fade and mix buffers hold maxBlock samples. With a maximum of 128, a block of
            // 300 is processed as 128, 128 and 44.
            const auto n = std::min (total - start, static_cast<std::size_t> (maxBlock));
            processChunk (input.getSubBlock (start, n), output.getSubBlock (start, n), channels);
            start += n;
        }
    }

    void retryPendingLoad() noexcept
    {
        auto& pending = engineQueue->pendingCommand;

        // Counted only once the ring has accepted the command. The loader may finish before the
        // increment, but isLoading() runs on this same thread and so sees both steps done.
        if (! pending.isEmpty() && commandQueue.push (pending))
            ++engineQueue->loadsPosted;
    }

    bool isFading() const noexcept { return previousEngine != nullptr && ! awaitingRelease; }
    int getFadeLength() const noexcept { return fade.getLength(); }

    CommandQueue& commandQueue;
    std::shared_ptr<EngineQueue> engineQueue;

private:
    void startFade (std::unique_ptr<Engine> fresh) noexcept
    {
        previousEngine = std::move (currentEngine);
        currentEngine = std::move (fresh);
        // The ramp is the weight of the outgoing engine, so it runs from 1 down to 0.
        fade.setCurrentAndTarget (1.0f);
        fade.setTarget (0.0f);

        // A ramp that does not move leaves nothing to fade, so the old engine is sent off at once.
        if (! fade.isMoving())
            finishFade();
    }

    void finishFade() noexcept
    {
        fade.setCurrentAndTarget (1.0f);
        awaitingRelease = ! releasePrevious();
    }

    /** Sends the faded-out engine to the loader thread; false when the ring is full (it is then
        kept and sent on a later block instead of being freed on the audio thread). */
    bool releasePrevious() noexcept
    {
        if (previousEngine == nullptr)
            return true;

        auto command = CommandQueue::Command::makeRelease (std::move (previousEngine));

        if (commandQueue.push (command))
            return true;

        // The failed push left the command intact, so the engine is taken back before the local
        // command would destroy it here.
        previousEngine = std::move (command.engine);
        return false;
    }

    void processChunk (const juce::dsp::AudioBlock<const float>& in, juce::dsp::AudioBlock<float> out,
                       std::size_t channels) noexcept
    {
        const auto n = in.getNumSamples();

        if (! isFading())
        {
            for (std::size_t ch = 0; ch < channels; ++ch)
                currentEngine->convolvers[ch].process (in.getChannelPointer (ch), out.getChannelPointer (ch), n);

            return;
        }

        auto* weights = fadeBuffer.getWritePointer (0);

        // Computed once per chunk so that both channels share the same weights; stepping the ramp
        // per channel would advance it twice.
        for (std::size_t i = 0; i < n; ++i)
            weights[i] = fade.next();

        for (std::size_t ch = 0; ch < channels; ++ch)
        {
            auto* mix = mixBuffer.getWritePointer (static_cast<int> (ch));
            // The old engine runs first, into its own buffer, because input and output may be the
            // same memory and writing the output first would destroy its input.
            previousEngine->convolvers[ch].process (in.getChannelPointer (ch), mix, n);

            for (std::size_t i = 0; i < n; ++i)
                mix[i] *= weights[i];

            auto* dest = out.getChannelPointer (ch);
            currentEngine->convolvers[ch].process (in.getChannelPointer (ch), dest, n);

            // The weights add up to 1: at 0.75 the result is a quarter new and three quarters old.
            // The fresh engine begins with no input history, so its missing tail is masked while
            // the old one is still loud.
            for (std::size_t i = 0; i < n; ++i)
                dest[i] = dest[i] * (1.0f - weights[i]) + mix[i];
        }

        if (! fade.isMoving())
            finishFade();
    }

    std::unique_ptr<Engine> previousEngine;
    std::unique_ptr<Engine> currentEngine;
    LinearRamp fade { 1.0f };
    juce::AudioBuffer<float> fadeBuffer;
    juce::AudioBuffer<float> mixBuffer;
    int maxBlock = 1;
    // True while previousEngine has finished fading but found no room in the ring. It is then no
    // longer processed, and isFading() reports false.
    bool awaitingRelease = false;
};

//==============================================================================
Convolution::Convolution() : commandQueue (CommandQueue::getShared())
{
    // Must be owned by a shared_ptr, since load commands take their target from weak_from_this().
    auto engines = std::make_shared<EngineQueue> (*commandQueue);
    switcher = std::make_unique<EngineSwitcher> (*commandQueue, std::move (engines));
}

// Defined here, where EngineSwitcher is complete. The switcher is declared after the queue and so
// is destroyed first, while its reference to the queue is still valid.
Convolution::~Convolution() = default;

void Convolution::prepare (double sampleRate, int maximumBlockSize)
{
    jassert (sampleRate > 0.0 && maximumBlockSize > 0);
    // Loads already in the ring are run first, so the rebuild uses the latest of them. The ring is
    // shared, so this may also run commands of other convolutions.
    commandQueue->runWaitingCommands();
    switcher->prepare (sampleRate, maximumBlockSize);
    prepared = true;
}

void Convolution::loadImpulseResponse (juce::AudioBuffer<float>&& ir, double irSampleRate) noexcept
{
    auto& pending = switcher->engineQueue->pendingCommand;
    pending.kind = CommandQueue::Command::Kind::load;
    // Weak, so that a queued load does not keep the engine queue of a destroyed convolution alive.
    pending.target = switcher->engineQueue->weak_from_this();
    pending.impulseResponse = std::move (ir);
    pending.irSampleRate = irSampleRate;
    switcher->retryPendingLoad();
}

bool Convolution::hasPendingLoad() const noexcept
{
    return ! switcher->engineQueue->pendingCommand.isEmpty();
}

bool Convolution::isLoading() noexcept
{
    // A request still held back has not been counted as posted, so it is checked separately.
    return hasPendingLoad() || switcher->engineQueue->isLoading();
}

void Convolution::process (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    if (! prepared)
        return;

    switcher->process (input, output);
}

void Convolution::process (const float* input, float* output, int numSamples) noexcept
{
    // A negative count would turn into a huge unsigned length below.
    if (numSamples <= 0)
        return;

    const float* inChannels[] = { input };
    float* outChannels[] = { output };
    const juce::dsp::AudioBlock<const float> in (inChannels, 1, static_cast<std::size_t> (numSamples));
    juce::dsp::AudioBlock<float> out (outChannels, 1, static_cast<std::size_t> (numSamples));
    process (in, out);
}

void Convolution::clearHistory() noexcept
{
    switcher->clearHistory();
}

void Convolution::reset()
{
    switcher->reset();
}

bool Convolution::isFading() const noexcept
{
    return switcher->isFading();
}

int Convolution::getFadeLengthSamples() const noexcept
{
    return switcher->getFadeLength();
}

juce::AudioBuffer<float> Convolution::adaptToHostRate (const juce::AudioBuffer<float>& ir, double irSampleRate,
                                                       double hostSampleRate)
{
    // Rates of zero or less are caught here too, because the ratio below divides by them.
    if (ir.getNumChannels() == 0 || ir.getNumSamples() == 0 || irSampleRate <= 0.0 || hostSampleRate <= 0.0
        || ratesEqual (irSampleRate, hostSampleRate))
    {
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf (ir);
        return copy;
    }

    const double ratio = irSampleRate / hostSampleRate;
    // From 44100 to 48000 Hz the ratio is 0.91875, so 4410 samples become 4800. The lower bound
    // keeps at least one sample for very short responses.
    const int outLength = static_cast<int> (std::lround (std::max (1.0, ir.getNumSamples() / ratio)));

    juce::AudioBuffer<float> source;
    source.makeCopyOf (ir);
    // Reads source in place without looping, so source must outlive it and the response is
    // followed by silence rather than by its own start.
    juce::MemoryAudioSource memory (source, false, false);
    juce::ResamplingAudioSource resampler (&memory, false, ir.getNumChannels());
    resampler.setResamplingRatio (ratio);
    resampler.prepareToPlay (outLength, irSampleRate);

    juce::AudioBuffer<float> result (ir.getNumChannels(), outLength);
    result.clear();
    juce::AudioSourceChannelInfo info (&result, 0, outLength);
    resampler.getNextAudioBlock (info);
    resampler.releaseResources();

    // Resampling changes how many samples cover the same time, and with it their sum. In the
    // example above there are 1.088 times as many, and the gain of 0.91875 brings the level back.
    result.applyGain (static_cast<float> (ratio));
    return result;
}

std::unique_ptr<Convolution::Engine> Convolution::makeEngine (const HostFormat& hostFormat, const juce::AudioBuffer<float>& ir,
                                                             double irSampleRate)
{
    // Resampled before partitioning, because the partitions are counted in samples at the host
    // rate.
    const auto adapted = adaptToHostRate (ir, irSampleRate, hostFormat.sampleRate);
    auto engine = std::make_unique<Engine>();
    const auto blockSize = static_cast<int> (hostFormat.maximumBlockSize);

    for (int ch = 0; ch < std::min (2, adapted.getNumChannels()); ++ch)
        engine->convolvers[static_cast<std::size_t> (ch)].prepare (adapted.getReadPointer (ch),
                                                                    adapted.getNumSamples(), blockSize);

    return engine;
}
} // namespace cnv
