#pragma once

#include "cabfx/conv/FftConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace cnv
{
/** One microphone's real-time convolution. New impulse responses are accepted from the audio
    thread at any time; the matching engine (IR resampled to the host rate and partitioned for the
    host block) is built on the process-wide loader thread "Background command queue", handed back
    through a try-locked slot and crossfaded in over 50 ms. Engines the audio thread no longer
    needs are destroyed on the loader thread.

    Threading: prepare() and reset() on the thread that prepares or releases the processor, never
    while process() runs on this object; loadImpulseResponse() and process() on the audio thread,
    where they never wait, never allocate and never free (see loadImpulseResponse() for the one
    exception, which the cabinet avoids). */
class Convolution
{
public:
    /** The product of one IR at one host rate and block size: a convolver per channel. */
    struct Engine
    {
        std::array<FftConvolver, 2> convolvers;
    };

    /** The host's rate and block size as the engine builder sees them. */
    struct HostFormat
    {
        double sampleRate = 44100.0;
        std::uint32_t maximumBlockSize = 128;
        std::uint32_t numChannels = 2;
    };

    class EngineQueue;
    class EngineSwitcher;

    /** The shared loader: a thread and a ring of 1000 fixed-size command slots (at most 999
        waiting). Any thread may push (the ring is lock-free for producers, and so is waking the
        loader, which sleeps while the ring is empty); commands run on the loader thread, or on a
        preparing thread inside runWaitingCommands(). */
    class CommandQueue
    {
    public:
        /** A fixed-size command: a load for an engine queue, or the release of an engine. Moving
            one neither allocates nor frees. */
        struct Command
        {
            enum class Kind
            {
                none,
                load,
                releaseEngine
            };

            Kind kind = Kind::none;
            std::weak_ptr<EngineQueue> target;
            juce::AudioBuffer<float> impulseResponse;
            double irSampleRate = 44100.0;
            std::unique_ptr<Engine> engine;

            static Command makeRelease (std::unique_ptr<Engine> engineToDelete) noexcept;
            void run();
            bool isEmpty() const noexcept { return kind == Kind::none; }
        };

        static constexpr int ringSlots = 1000;
        static constexpr int maxWaiting = ringSlots - 1;

        /** The living queue, or a new one with its thread started (a weak singleton: it lives while
            some convolution holds it). */
        static std::shared_ptr<CommandQueue> getShared();

        ~CommandQueue();

        /** Moves the command into the ring and returns true; returns false and leaves the command
            with the caller when 999 commands wait. Never blocks, never allocates. */
        bool push (Command& command) noexcept;

        int getNumWaiting() const noexcept;

        /** Runs every waiting command on the calling thread, in order (waits for a running one). */
        void runWaitingCommands();

        /** Holds the loader between commands while it lives (tests use it to fill the ring). */
        class ScopedPause
        {
        public:
            explicit ScopedPause (CommandQueue& queue);
            ~ScopedPause();

        private:
            CommandQueue& owner;
        };

    private:
        CommandQueue();
        bool popAndRun();

        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    Convolution();
    ~Convolution();

    /** Builds an engine for the rate and block size synchronously from the last loaded IR, after
        running every command waiting in the loader's ring. No crossfade follows. Allocates. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** [audio thread] Requests a switch to a new IR (only its first channel is used; an empty one
        becomes a unit impulse). Never blocks; the switch happens a few blocks later. A request that
        finds the ring full stays pending and is retried on every process() call; a newer request
        replaces it (freeing the older IR on this thread, which callers avoid by checking
        hasPendingLoad() first). */
    void loadImpulseResponse (juce::AudioBuffer<float>&& ir, double irSampleRate) noexcept;

    /** [audio thread] True while a load request waits for room in the loader's ring. */
    bool hasPendingLoad() const noexcept;

    /** [audio thread] True from a load request until its engine has been taken by process()
        (the crossfade to it may still run: see isFading()). */
    bool isLoading() noexcept;

    /** [audio thread] Convolves up to two channels; input and output may be the same block. Leaves
        the block unchanged before the first prepare(). Blocks longer than the prepared maximum
        are processed in pieces. */
    void process (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output) noexcept;

    /** [audio thread] One channel, in place allowed. */
    void process (const float* input, float* output, int numSamples) noexcept;

    /** [audio thread] Forgets the input heard so far (of the engine playing and of one fading
        out), as if only silence had come before; the responses stay. Neither allocates nor frees. */
    void clearHistory() noexcept;

    /** Leaves the current engine empty (silent) until the next prepare(); the fading-out engine is
        sent to the loader thread for deletion. */
    void reset();

    bool isPrepared() const noexcept { return prepared; }
    /** [audio thread] True while a crossfade between two engines runs. */
    bool isFading() const noexcept;
    int getFadeLengthSamples() const noexcept;

    /** Resamples an IR to the host rate (juce::ResamplingAudioSource) and scales it by
        IR rate / host rate; at equal rates returns a copy. Allocates. */
    static juce::AudioBuffer<float> adaptToHostRate (const juce::AudioBuffer<float>& ir, double irSampleRate,
                                                     double hostSampleRate);

    /** Builds an engine for the hostFormat from an IR. Allocates; for the loader and preparing threads. */
    static std::unique_ptr<Engine> makeEngine (const HostFormat& hostFormat, const juce::AudioBuffer<float>& ir,
                                               double irSampleRate);

private:
    std::shared_ptr<CommandQueue> commandQueue;
    std::unique_ptr<EngineSwitcher> switcher;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Convolution)
};
} // namespace cnv
