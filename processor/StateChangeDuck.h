#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace cmn
{
/** Silences the output around a change of many parameters at once: a preset, an A/B switch, and
    the undo and redo of either.

    The parameters of such a change are set one after another on the message thread, and while
    a device plays, blocks run between them: the amp takes the other channel's model set under
    the old drive and master, a microphone's response is blended at the other preset's
    position, the effects switch while the old amp still fades out. Some of these mixtures are
    louder than either state. So while blocks run on another thread the message thread first
    asks for silence and waits for it (the output fades out over fadeOutSeconds), sets the
    parameters, and says it is done; the blocks keep the output silent until every part reports
    that it has taken the new settings (at least minHoldSeconds, at most maxHoldSeconds), then
    fade it in (fadeInSeconds). Blocks run all the while, so the amp, the cabinet and the
    effects go on hearing the input and fade in warm.

    With no blocks running elsewhere (an offline render, a stopped device, a test that steps
    the processor itself) a change is set at once: nothing plays between its parameters.

    Threads: Scope on the message thread, beginBlock / endBlock on the thread that runs the
    blocks; they meet through atomics only. prepare runs while no block does. */
class StateChangeDuck
{
public:
    static constexpr double fadeOutSeconds = 0.005;
    static constexpr double fadeInSeconds = 0.01;
    static constexpr double minHoldSeconds = 0.02;
    static constexpr double maxHoldSeconds = 0.4;
    /** Silence asked for but never ended (a change whose setter never said it was done). */
    static constexpr double maxSilentSeconds = 1.0;

    /** [the thread that prepares] Sets the fade and hold lengths. The output opens, unless a
        change is being silenced (asked for, set, or held until it settles): a device restarted
        meanwhile comes back silent and the change's hold starts again at the new rate. */
    void prepare (double sampleRateHz);

    /** [message thread] Silences the output for as long as it lives, when `wanted` and blocks
        run on another thread: the constructor waits (at most a few blocks) until the output is
        silent, the destructor lets it come back once the new settings have settled. Scopes
        may nest; only the outermost one silences. */
    class Scope
    {
    public:
        Scope (StateChangeDuck& duck, bool wanted);
        ~Scope();

        /** Whether this scope waited for silence (false: set at once). */
        bool silenced() const noexcept { return generation != 0; }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        StateChangeDuck& owner;
        std::uint32_t generation = 0;
    };

    // [the thread that runs the blocks]
    /** What a block must do for the silence before it runs. */
    struct BlockTask
    {
        /** The output starts to fade in with this block: the time effects are cleared before it
            runs, so that the new sound does not come back with the old one still ringing. */
        bool clearTails = false;
        /** The output is held silent after a change that was fully set before this block:
            moves that exist only to be heard smoothly (a glide) may jump to their ends. */
        bool restGlides = false;
        /** The output is held for such a change: endBlock wants to know whether every part has
            taken the settings it was last given, asked after the block was processed. */
        bool askSettled = false;
    };

    /** Call once at the start of each block of numSamples, before anything is processed: notes
        that blocks run on this thread, takes up a newly asked change, and says what the block
        must do. Allocates nothing, never waits. */
    BlockTask beginBlock (int numSamples) noexcept;
    /** Call once at the end of the block begun last, on its output: fades, silences or leaves
        it. `settled` (read only when the block's task asked for it): every part has taken the
        settings it was last given. Only a change fully set before the block began can end its
        hold by it: a block that ran while parameters were still being set may have been told
        settled by parts that had not heard of them yet. Allocates nothing, never waits. */
    void endBlock (float* const* channels, int numChannels, int numSamples, bool settled) noexcept;

    /** Whether the output is being faded, held silent or faded in. [any thread] */
    bool isActive() const noexcept { return active.load (std::memory_order_relaxed); }

private:
    bool blocksRunElsewhere() const noexcept;

    enum class Phase
    {
        open,
        fadingOut,
        silent,
        fadingIn
    };

    // Message thread -> blocks: the newest change asked for, and the newest one fully set.
    std::atomic<std::uint32_t> requested { 0 }, applied { 0 };
    // Blocks -> message thread: the newest change the output is silent for.
    std::atomic<std::uint32_t> silentFor { 0 };
    std::atomic<bool> active { false };

    // Where and when the last block ran.
    std::atomic<std::thread::id> blockThread {};
    std::atomic<std::uint32_t> lastBlockMs { 0 };
    std::atomic<float> blockMs { 0.0f };
    std::atomic<double> rateHz { 48000.0 };

    int scopeDepth = 0; // message thread only

    // The blocks' own state.
    Phase phase = Phase::open;
    std::uint32_t handled = 0;
    float gain = 1.0f, fadeOutStep = 1.0f, fadeInStep = 1.0f;
    bool tailClearDue = false;
    bool setBeforeBlock = false; // the block under way: its change was fully set before it began
    int heldSamples = 0, silentSamples = 0;
    int minHoldSamples = 0, maxHoldSamples = 0, maxSilentSamples = 0;
};
} // namespace cmn
