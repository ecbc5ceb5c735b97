// switchsoak [--minutes M] [--rate R] [--block N] [--seed S] [--only presets|ab|channel]
//
// The product processor playing in real time (an audio thread paced like a device at R Hz in
// blocks of N frames, a plucked-string phrase as input) while the message thread switches
// presets (as the preset manager loads them), the A/B slots and the amp channel at a user's
// pace, with now and then a quick run of preset steps. Prints the process's resident set:
// steady before the switching, the largest sample during it, steady after it, and the
// kernel's high-water mark. --only keeps to one kind of switch (to see what a peak comes from).
// Runs with a temporary HOME of its own (the factory presets are
// installed there), removed at the end. No audio device and no display are needed.
#include "app/services/AlsaMessages.h"
#include "app/services/HeadlessFramework.h"
#include "app/services/ProgramFiles.h"
#include "app/services/ToolInput.h"
#include "app/services/WavFile.h"
#include "presets/PluginPresetManager.h"
#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
/** A week: a soak is watched while it runs. */
constexpr double maxMinutes = 7.0 * 24.0 * 60.0;
/** The seed goes to a 32-bit generator. */
constexpr double maxSeed = 4294967295.0;

/** A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing. */
long statusKb (const std::string& field)
{
    // The file is opened afresh on each call because the kernel generates its text at reading
    // time. A line matches when it starts with the field name and a colon.
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field + ":", 0) == 0)
            return std::strtol (line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

double mb (long kb) { return (double) kb / 1024.0; }

/** Resident-set samples every 100 ms on a thread of its own. */
class RssSampler
{
public:
    // Sampling starts at construction. Until beginWindow is called, samples gather in a window
    // that also covers whatever ran before it.
    RssSampler() : thread ([this] { run(); }) {}
    ~RssSampler()
    {
        // The flag must be set before the join, or run would loop on. The join can wait out one
        // 100 ms sleep.
        stop = true;
        thread.join();
    }

    /** Starts a new window of samples. */
    void beginWindow()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        window.clear();
    }

    // Returns a copy and leaves the window filling, so the progress reports can look at the
    // largest sample without cutting the measurement short. Only beginWindow empties it.
    std::vector<long> takeWindow()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return window;
    }

private:
    void run()
    {
        while (! stop)
        {
            // Read outside the lock, so a caller of beginWindow or takeWindow waits for a push at
            // most, not for a file read.
            const long kb = statusKb ("VmRSS");
            {
                const std::lock_guard<std::mutex> lock (mutex);
                window.push_back (kb);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }

    std::atomic<bool> stop { false };
    std::mutex mutex;
    std::vector<long> window;
    // Declared last because members are built in declaration order: the thread starts using stop,
    // mutex and window at once, so they must exist first.
    std::thread thread;
};

// Takes its own copy, since sorting would disturb the caller's samples. An even count gives the
// upper of the two middle values: 10, 20, 30, 40 gives v[2], which is 30. No samples gives -1.
long median (std::vector<long> v)
{
    if (v.empty())
        return -1;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

long maximum (const std::vector<long>& v) { return v.empty() ? -1 : *std::max_element (v.begin(), v.end()); }

/** Calls processBlock every block period, as a device's callback does. */
class PacedAudio
{
public:
    // Builds the whole four-second phrase before starting the thread, so run reads input without a
    // lock. The processor is held by reference: it must be prepared before this and outlive the
    // object.
    PacedAudio (BrimtorProcessor& processorToRun, double rateHz, int blockFrames)
        : processor (processorToRun), block (2, blockFrames), period (std::chrono::duration<double> (blockFrames / rateHz))
    {
        // Plucked strings: a noise burst in a recirculating, averaging delay line per note.
        const int n = (int) (rateHz * 4.0);
        input.resize ((size_t) n, 0.0f);
        // A fixed seed, separate from --seed, so the phrase is the same in each run at a given
        // rate.
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        const double notesHz[] { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 164.8, 123.47 };
        for (int note = 0; note < 8; ++note)
        {
            // The delay line's length in samples sets the pitch: at 48000 Hz, 110 Hz gives 436.36,
            // rounded to 436. This local hides the member of the same name, which is the block's
            // duration.
            const int period = (int) std::round (rateHz / notesHz[note]);
            std::vector<float> line ((size_t) period);
            for (auto& s : line)
                s = noise (rng);
            // Notes start an eighth of the phrase apart, half a second, and ring on to its end, so
            // later ones overlap earlier ones. At 48000 Hz n is 192000 and the second note starts
            // at sample 24000.
            for (int i = note * n / 8; i < n; ++i)
            {
                auto& s = line[(size_t) (i % period)];
                // Averaging neighbours dulls the tone as it recirculates. The factor sits just
                // below one half, so even a constant level shrinks to 0.996 of itself per pass and
                // the note dies away.
                s = 0.498f * (s + line[(size_t) ((i + 1) % period)]);
                input[(size_t) i] += s;
            }
        }
        // Started in the body rather than the initialiser list, because run needs the finished
        // phrase.
        thread = std::thread ([this] { run(); });
    }

    ~PacedAudio()
    {
        // Once the join returns, no further processBlock call can happen, so the processor may
        // then be released.
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        const int frames = block.getNumSamples();
        auto next = std::chrono::steady_clock::now();
        size_t position = 0;
        while (! stop)
        {
            // processBlock works in place, so the block holds the previous output and is refilled
            // each time. Both channels get the same phrase, which wraps at its end.
            for (int ch = 0; ch < 2; ++ch)
            {
                float* out = block.getWritePointer (ch);
                for (int i = 0; i < frames; ++i)
                    out[i] = input[(position + (size_t) i) % input.size()];
            }
            position = (position + (size_t) frames) % input.size();
            processor.processBlock (block, midi);
            // The deadline advances by one period from the last deadline, not from now, so sleep
            // overshoot doesn't add up. After a late block the sleep returns at once until the
            // thread has caught up. 128 frames at 48000 Hz make a period of about 2.67 ms.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    BrimtorProcessor& processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    std::vector<float> input;
    std::chrono::duration<double> period;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// Waits while dispatching messages. A plain sleep here would hold up everything that is delivered
// through the message thread.
void runMessagesFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Polls in steps of 20 ms of message dispatching, so 60000 ms allows 3000 polls. The time spent in
// the polls themselves isn't counted. The last check catches a load that finishes during the final
// step.
bool waitUntilLoaded (BrimtorProcessor& p, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        if (p.isFullyLoaded())
            return true;
        runMessagesFor (20);
    }
    return p.isFullyLoaded();
}

// Takes the value in the parameter's own units and converts it, since setValueNotifyingHost
// expects 0 to 1. An id that isn't found is passed over silently.
void setParam (BrimtorProcessor& p, const char* id, float value)
{
    if (auto* param = p.getParameterTree().getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void printWindow (const char* what, const std::vector<long>& samples)
{
    std::cout << what << ": median " << mb (median (samples)) << " MB, largest " << mb (maximum (samples)) << " MB ("
              << samples.size() << " samples)" << std::endl;
}
} // namespace

int main (int argc, char** argv)
{
    // All four are doubles, even the whole-number ones, because the option table writes through
    // double pointers. They are cast to integers where used. These values stand when an option is
    // not given.
    double minutes = 15.0, rateHz = 48000.0, blockFrames = 128.0, seed = 1.0;
    std::string only;
    const auto usage = [] (std::ostream& stream)
    {
        stream << "usage: switchsoak [--minutes M] [--rate R] [--block N] [--seed S] [--only presets|ab|channel]\n"
               << "  --minutes 0 to " << maxMinutes << ", --rate " << cmn::WavLimits::minRateHz << " to "
               << cmn::WavLimits::maxRateHz << " Hz, --block 1 to " << cmn::maxRenderBlockSize << " frames, --seed 0 to "
               << maxSeed << std::endl;
    };

    // Each value is bounded before anything is built from it: the pacing divides by the rate, the
    // input phrase holds four seconds at that rate, and a block of 0 frames never sleeps.
    struct NumberOption
    {
        const char* name;
        // Points at the variable in main that receives the parsed number.
        double* value;
        double low, high;
        cmn::ToolInput::Kind kind;
        const char* unit;
    };
    const NumberOption numberOptions[] {
        { "--minutes", &minutes, 0.0, maxMinutes, cmn::ToolInput::Kind::anyNumber, " minutes" },
        { "--rate", &rateHz, cmn::WavLimits::minRateHz, cmn::WavLimits::maxRateHz, cmn::ToolInput::Kind::anyNumber, " Hz" },
        { "--block", &blockFrames, 1.0, (double) cmn::maxRenderBlockSize, cmn::ToolInput::Kind::wholeNumber, " frames" },
        { "--seed", &seed, 0.0, maxSeed, cmn::ToolInput::Kind::wholeNumber, "" },
    };

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            usage (std::cout);
            return 0;
        }
        // Options come in pairs, so a last argument standing alone is refused before its name is
        // looked up: "--rate" reports a missing value, "foo" reports that it is not an option.
        if (i + 1 >= argc)
        {
            std::cerr << "switchsoak: " << arg << (arg.rfind ("--", 0) == 0 ? " needs a value" : ": not an option") << std::endl;
            usage (std::cerr);
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--only")
        {
            only = value;
            if (only == "presets" || only == "ab" || only == "channel")
                continue;
            std::cerr << "switchsoak: --only " << value << ": give presets, ab or channel" << std::endl;
            return 2;
        }
        const auto option = std::find_if (std::begin (numberOptions), std::end (numberOptions),
                                          [&] (const NumberOption& o) { return arg == o.name; });
        if (option == std::end (numberOptions))
        {
            std::cerr << "switchsoak: unknown option " << arg << std::endl;
            usage (std::cerr);
            return 2;
        }
        if (! cmn::ToolInput::parseNumberInRange (value, option->low, option->high, option->kind, *option->value))
        {
            std::cerr << "switchsoak: " << arg << " " << value << ": give " << (option->kind == cmn::ToolInput::Kind::wholeNumber ? "a whole number" : "a number")
                      << " from " << juce::String (option->low) << " to " << juce::String (option->high) << option->unit << std::endl;
            return 2;
        }
    }

    // A HOME of our own: the factory presets and the settings land there, never in the user's.
    auto home = juce::File::createTempFile ("switchsoak");
    if (! home.createDirectory())
    {
        std::cerr << "switchsoak: cannot make a temporary HOME" << std::endl;
        return 1;
    }
    // Set before the framework, the sampler thread and the processor exist, so they start with the
    // new HOME and no other thread started here reads the environment during the change.
    // XDG_CONFIG_HOME goes too, as it would take precedence over HOME for settings.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    cmn::quietenAlsaLibraryMessages();
    int status = 0;
    {
        // This scope ends before the temporary HOME is deleted. Locals go in reverse order, so the
        // preset manager is destroyed before the processor it refers to, and the framework goes
        // last.
        const cmn::ScopedHeadlessFramework framework;
        RssSampler sampler;

        auto processor = std::make_unique<BrimtorProcessor>();
        processor->installFactoryPresets (cmn::getPresetsFolder());
        cmn::PluginPresetManager presets (*processor, nullptr);
        int presetCount = 0;
        // Item ids count from 1. The loop asks for the next id until one isn't found, which leaves
        // presetCount at the last id that was.
        for (cmn::PluginPresetManager::PresetInfo info; presets.findPresetByItemId (presetCount + 1, info);)
            ++presetCount;

        processor->setPlayConfigDetails (2, 2, rateHz, (int) blockFrames);
        processor->prepareToPlay (rateHz, (int) blockFrames);
        {
            // The inner scope stops and joins the audio thread before releaseResources is called
            // below.
            PacedAudio audio (*processor, rateHz, (int) blockFrames);
            if (! waitUntilLoaded (*processor, 60000))
            {
                std::cerr << "switchsoak: the processor did not finish loading" << std::endl;
                status = 1;
            }
            std::cout << "presets: " << presetCount << ", " << rateHz << " Hz, blocks of " << (int) blockFrames << std::endl;
            std::cout << "loaded and playing: " << mb (statusKb ("VmRSS")) << " MB" << std::endl;
            // Five seconds to settle are left out of the baseline. The ten seconds after
            // beginWindow then give roughly 100 samples.
            runMessagesFor (5000);
            sampler.beginWindow();
            runMessagesFor (10000);
            const auto before = sampler.takeWindow();
            printWindow ("steady before switching", before);

            std::mt19937 rng ((std::uint32_t) seed);
            std::uniform_int_distribution<int> pauseMs (300, 2500), choice (0, 99);
            int presetItem = 1, switches = 0;
            auto stepPreset = [&]
            {
                // Steps through the ids 1 to presetCount and wraps: with three presets the order
                // is 2, 3, 1. The max keeps the remainder from dividing by zero when there are
                // none.
                presetItem = presetItem % std::max (presetCount, 1) + 1;
                presets.loadPresetByItemId (presetItem);
            };

            sampler.beginWindow();
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (minutes * 60.0);
            auto nextReport = std::chrono::steady_clock::now() + std::chrono::minutes (1);
            // The time is checked between switches, so the last switch and its pause can run past
            // the end.
            while (std::chrono::steady_clock::now() < end)
            {
                // Drawn even when --only overrides it, so a given seed yields the same pauses with
                // or without --only.
                int c = choice (rng);
                if (only == "presets")
                    c = c < 90 ? 0 : 95;
                else if (only == "ab")
                    c = 50;
                else if (only == "channel")
                    c = 80;
                // Out of 100 draws on average, 45 step a preset, 25 swap the A/B slot, 20 toggle
                // the channel and 10 make a quick run.
                if (c < 45)
                    stepPreset();
                else if (c < 70)
                    processor->selectABState (processor->bState ? 0 : 1);
                else if (c < 90)
                    setParam (*processor, "amp_red", processor->getParameterTree().getRawParameterValue ("amp_red")->load() > 0.5f ? 0.0f : 1.0f);
                else
                    for (int k = 0; k < 6; ++k)
                    {
                        stepPreset();
                        runMessagesFor (80);
                    }
                ++switches;
                runMessagesFor (pauseMs (rng));
                if (std::chrono::steady_clock::now() >= nextReport)
                {
                    nextReport += std::chrono::minutes (1);
                    std::cout << "  " << switches << " switches, resident now " << mb (statusKb ("VmRSS")) << " MB, largest so far "
                              << mb (maximum (sampler.takeWindow())) << " MB" << std::endl;
                }
            }
            const auto during = sampler.takeWindow();
            std::cout << switches << " switches in " << minutes << " min" << std::endl;
            printWindow ("while switching", during);

            // Lets the last load and ten more seconds pass, so the final window shows what stays
            // resident rather than the tail of the switching.
            waitUntilLoaded (*processor, 60000);
            runMessagesFor (10000);
            sampler.beginWindow();
            runMessagesFor (10000);
            const auto after = sampler.takeWindow();
            printWindow ("steady after switching", after);

            const long steady = median (before);
            // Compares the largest sample during switching with the median before it: 180 MB
            // against 120 MB prints 1.5.
            std::cout << "peak / steady: " << (double) maximum (during) / (double) steady << std::endl;
            std::cout << "high-water mark (whole run): " << mb (statusKb ("VmHWM")) << " MB" << std::endl;
#if defined(__GLIBC__)
            const auto heap = mallinfo2();
            // arena counts heap memory obtained other than by mmap and hblkhd the mmapped blocks,
            // so their sum is what malloc holds from the system. fordblks is the free part, which
            // can stay resident after the program has released it.
            std::cout << "heap: " << mb ((long) ((heap.arena + heap.hblkhd) / 1024)) << " MB from the system, "
                      << mb ((long) (heap.fordblks / 1024)) << " MB of it free" << std::endl;
#endif
        }
        processor->releaseResources();
    }
    home.deleteRecursively();
    return status;
}
