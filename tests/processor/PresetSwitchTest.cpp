// Switching presets while playing does not pop: the processor goes through every ordered pair of
// a set of presets, loaded the way the preset manager loads them, at a loud and at a quiet
// passage of a DI, and no output sample in the 300 ms after a switch rises more than 1 dB above
// the larger of the two presets' own peaks on that passage.
//
// The passage (a third of a second of the reference DI, faded at its ends) plays in a loop; one
// switch falls in each round, at the same point of it, so each preset's own peak is measured on
// the same loop (over a whole sweep of its chorus when that is on: the sweep moves the peak from
// round to round), and every switch leaves the one before it a whole round to settle.
// The switches follow one closed tour through all ordered pairs. While a model pack or a
// cabinet response is still loading the blocks are paced at the audio clock, as a device would
// run them, so a load takes as much of the passage as it would live; a load that outlasts the
// round is waited for before the next switch, which then starts from a settled preset.
//
// Two cases: the pedal switches (gate, overdrive, booster in and out of "Chain Lightning"), and
// every ordered pair of the factory presets and the default (420 switches per passage and block
// size, a few minutes in all). Each prints the three switches nearest the line.
#include "app/services/EmbeddedResources.h"
#include "app/services/WavFile.h"
#include "processor/BrimtorProcessor.h"
#include "tests/common/TestSupport.h"
#include "tests/processor/HeldChordLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>
#include <atomic>
#include <vector>

namespace
{
constexpr double rateHz = 48000.0;
constexpr int firstFactoryPreset = 19, lastFactoryPreset = 38;

// One round of the loop: 62 blocks of 256 (330.7 ms); the switch comes 1280 samples in (a
// block boundary at both sizes) and the 300 ms after it end inside the round.
constexpr int roundSamples = 62 * 256;
constexpr int switchOffset = 5 * 256;
constexpr int windowSamples = (int) (0.3 * rateHz);
static_assert (switchOffset + windowSamples <= roundSamples);
constexpr int measureWindowSamples = (int) (0.01 * rateHz);
constexpr int edgeFadeSamples = 240; // 5 ms at each end of the passage
constexpr double toleranceDb = 1.0;
constexpr int sweepRounds = (int) (10.0 * rateHz / roundSamples) + 1;
// A held chord through a chorus: per 10 ms its peak moves by several dB with the sweep, and a
// step meets the sweep wherever it stands, so its own output is taken over four whole sweeps:
// with two, a step into a chorus preset once read 1.03 dB over it, meeting the sweep between the
// phases taken.
constexpr int heldChordSweepRounds = 4 * sweepRounds;

struct Preset
{
    juce::String name;
    std::unique_ptr<juce::XmlElement> xml;
};

std::vector<Preset> loadPresets (BrimtorProcessor& processor)
{
    std::vector<Preset> presets;
    presets.push_back ({ "default", std::make_unique<juce::XmlElement> (processor.getDefaultPreset()) });
    for (int index = firstFactoryPreset; index <= lastFactoryPreset; ++index)
    {
        juce::MemoryBlock bytes;
        if (! loadEmbeddedResource (index, bytes))
            continue;
        auto xml = juce::parseXML (bytes.toString());
        if (xml == nullptr)
            continue;
        presets.push_back ({ xml->getStringAttribute ("preset_name"), std::move (xml) });
    }
    return presets;
}

/** What the preset manager does when a preset is picked: every parameter from the preset's
    element, the uid taken over, the state copied; then the message loop delivers the updates. */
void applyPreset (BrimtorProcessor& processor, const juce::XmlElement& preset)
{
    juce::XmlElement copy (preset);
    processor.loadParametersFromTree (copy);
    processor.copyParametersState (true);
    testutil::runMessageLoopFor (1);
}

/** A closed walk that takes every ordered pair (i, j), i != j, exactly once (Hierholzer's
    algorithm on the complete directed graph); starts and ends at 0. */
std::vector<int> tourOfAllPairs (int n)
{
    std::vector<int> nextTarget ((size_t) n, 0);
    const auto takeEdge = [&] (int from)
    {
        auto& next = nextTarget[(size_t) from];
        if (next == from)
            ++next;
        return next < n ? next++ : -1;
    };

    std::vector<int> stack { 0 }, tour;
    while (! stack.empty())
    {
        const int to = takeEdge (stack.back());
        if (to >= 0)
            stack.push_back (to);
        else
        {
            tour.push_back (stack.back());
            stack.pop_back();
        }
    }
    std::reverse (tour.begin(), tour.end());
    return tour;
}

struct Passage
{
    const char* name;
    int startSample;  // in the reference DI
    float gainDb;
};

juce::AudioBuffer<float> makePassage (const juce::AudioBuffer<float>& di, const Passage& passage)
{
    juce::AudioBuffer<float> loop (1, roundSamples);
    const float gain = juce::Decibels::decibelsToGain (passage.gainDb);
    for (int i = 0; i < roundSamples; ++i)
    {
        const int fromEdge = std::min (i, roundSamples - 1 - i);
        const float fade = fromEdge >= edgeFadeSamples
                             ? 1.0f
                             : 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) fromEdge / edgeFadeSamples);
        loop.setSample (0, i, gain * fade * di.getSample (0, passage.startSample + i));
    }
    return loop;
}

/** Plays rounds of the passage block by block, writing the output of the whole round. */
class LoopPlayer
{
public:
    LoopPlayer (BrimtorProcessor& p, const juce::AudioBuffer<float>& loopIn, int block)
        : processor (p), loop (loopIn), blockSize (block), work (2, block), output (2, roundSamples)
    {
    }

    /** One round; when preset is given it is applied at the switch point, and while something
        loads after it the blocks keep to the audio clock. */
    void playRound (const juce::XmlElement* preset)
    {
        using clock = std::chrono::steady_clock;
        clock::time_point switchedAt {};
        bool pacing = false;

        for (int start = 0; start < roundSamples; start += blockSize)
        {
            if (preset != nullptr && start == switchOffset)
            {
                applyPreset (processor, *preset);
                switchedAt = clock::now();
                pacing = true;
            }

            for (int ch = 0; ch < 2; ++ch)
                work.copyFrom (ch, 0, loop, 0, start, blockSize);
            processor.processBlock (work, midi);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, work, ch, 0, blockSize);

            if (pacing)
            {
                pacing = ! processor.isFullyLoaded();
                if (pacing)
                {
                    const auto audioTime = std::chrono::duration<double> ((start + blockSize - switchOffset) / rateHz);
                    std::this_thread::sleep_until (switchedAt + std::chrono::duration_cast<clock::duration> (audioTime));
                }
            }
        }
    }

    float peak (int from, int to) const
    {
        float p = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
                p = std::max (p, std::abs (output.getSample (ch, i)));
        return p;
    }

    /** The peak of each 10 ms window of the 300 ms after the switch point. */
    std::vector<float> windowPeaks() const
    {
        std::vector<float> peaks;
        for (int w = switchOffset; w + measureWindowSamples <= switchOffset + windowSamples; w += measureWindowSamples)
            peaks.push_back (peak (w, w + measureWindowSamples));
        return peaks;
    }

    int peakPosition (int from, int to) const
    {
        float p = -1.0f;
        int at = from;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
                if (std::abs (output.getSample (ch, i)) > p)
                {
                    p = std::abs (output.getSample (ch, i));
                    at = i;
                }
        return at;
    }

private:
    BrimtorProcessor& processor;
    const juce::AudioBuffer<float>& loop;
    const int blockSize;
    juce::AudioBuffer<float> work, output;
    juce::MidiBuffer midi;
};

/** Plays rounds until the models, responses and tone stack have loaded and faded in (a
    loaded machine may take a while: the limit is generous). */
bool waitUntilLoaded (BrimtorProcessor& processor, LoopPlayer& player)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
    while (! processor.isFullyLoaded())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        player.playRound (nullptr);
        testutil::runMessageLoopFor (5);
    }
    return true;
}

using processortest::LiveLoop;
using processortest::toDb;

using PresetMaker = std::function<std::vector<Preset> (BrimtorProcessor&)>;

/** One switch: how far its output rose over what it is allowed, and where. */
struct SwitchResult
{
    int from, to;
    double overDb, atMs;
};

/** Prints the worst switch and the three nearest the line (for whoever changes a stage to see
    how much room is left), and fails every switch more than toleranceDb over. */
void reportSwitches (const std::vector<Preset>& presets, std::vector<SwitchResult> switches, const juce::String& label,
                     const char* against)
{
    const auto louderFirst = [] (const SwitchResult& a, const SwitchResult& b) { return a.overDb > b.overDb; };
    std::sort (switches.begin(), switches.end(), louderFirst);
    const auto failures = std::count_if (switches.begin(), switches.end(), [] (const SwitchResult& r) { return r.overDb > toleranceDb; });

    std::cout << "  " << label << ": worst switch " << std::fixed << std::setprecision (2)
              << (switches.empty() ? -100.0 : switches.front().overDb) << " dB against " << against << ", " << failures << " of "
              << switches.size() << " above " << toleranceDb << " dB" << std::endl;

    for (size_t i = 0; i < std::min<size_t> (3, switches.size()); ++i)
        std::cout << "    " << presets[(size_t) switches[i].from].name << " -> " << presets[(size_t) switches[i].to].name << ": "
                  << std::setprecision (2) << switches[i].overDb << " dB, " << std::setprecision (1) << switches[i].atMs
                  << " ms after the switch" << std::endl;

    for (const auto& f : switches)
        if (f.overDb > toleranceDb)
            ADD_FAILURE() << presets[(size_t) f.from].name << " -> " << presets[(size_t) f.to].name << ": " << std::fixed
                          << std::setprecision (1) << f.overDb << " dB over, " << f.atMs << " ms after the switch";
}

/** Every ordered pair of the presets the maker gives, at the loud and the quiet passage: each
    switch whose 300 ms rise more than toleranceDb above the larger own peak is a failure. */
void expectCleanSwitches (const PresetMaker& makePresets, int blockSize)
{
    juce::AudioBuffer<float> di;
    double diRate = 0.0;
    juce::String error;
    ASSERT_TRUE (cmn::readWavFile (juce::File (BRIMTOR_SOURCE_DIR).getChildFile ("resources/presets/reference-di.wav"),
                                   di, diRate, error)) << error;
    ASSERT_EQ (diRate, rateHz);

    // Three seconds in: chords and single notes; the quiet one is the same playing 30 dB
    // softer, where the gates work near their thresholds.
    const Passage passages[] = {
        { "loud", 48000 * 3, 0.0f },
        { "quiet", 48000 * 3, -30.0f },
    };

    for (const auto& passage : passages)
    {
        SCOPED_TRACE (passage.name);
        const auto loop = makePassage (di, passage);

        BrimtorProcessor processor;
        processor.setPlayConfigDetails (2, 2, rateHz, blockSize);
        const auto presets = makePresets (processor);
        ASSERT_GE (presets.size(), 2u);
        processor.prepareToPlay (rateHz, blockSize);

        LoopPlayer player (processor, loop, blockSize);

        // Each preset's own peak on the passage: three rounds to settle, then the largest of the
        // rounds that follow. A preset with the chorus on peaks by up to 2 dB differently from
        // round to round, with the phase of its slow sweep, and a switch meets that sweep at
        // whatever phase it has reached: its own peak is taken over a whole sweep (10 s covers the
        // slowest, 0.1 Hz). A preset whose rounds repeat to the bit is done after two.
        std::vector<float> ownPeak;
        for (const auto& preset : presets)
        {
            applyPreset (processor, *preset.xml);
            ASSERT_TRUE (waitUntilLoaded (processor, player)) << preset.name;
            for (int round = 0; round < 3; ++round)
                player.playRound (nullptr);

            float peak = 0.0f, previous = -1.0f;
            for (int round = 0; round < sweepRounds; ++round)
            {
                player.playRound (nullptr);
                const float roundPeak = player.peak (0, roundSamples);
                peak = std::max (peak, roundPeak);
                if (roundPeak == previous)
                    break;
                previous = roundPeak;
            }
            ownPeak.push_back (peak);
        }

        const auto tour = tourOfAllPairs ((int) presets.size());
        ASSERT_EQ (tour.size(), presets.size() * (presets.size() - 1) + 1);

        applyPreset (processor, *presets[(size_t) tour.front()].xml);
        ASSERT_TRUE (waitUntilLoaded (processor, player));
        for (int round = 0; round < 3; ++round)
            player.playRound (nullptr);

        std::vector<SwitchResult> switches;

        for (size_t step = 1; step < tour.size(); ++step)
        {
            const int from = tour[step - 1], to = tour[step];
            player.playRound (presets[(size_t) to].xml.get());
            const auto allowed = std::max (ownPeak[(size_t) from], ownPeak[(size_t) to]);
            const auto got = player.peak (switchOffset, switchOffset + windowSamples);
            switches.push_back ({ from, to, toDb (got) - toDb (allowed),
                                  1000.0 * (player.peakPosition (switchOffset, switchOffset + windowSamples) - switchOffset) / rateHz });

            // A load slower than the round (a busy machine) is still this switch's: the next one
            // starts once it has arrived, as from a preset that was played for a while, and
            // never measures its arrival against presets that did not ask for it.
            if (! processor.isFullyLoaded())
            {
                ASSERT_TRUE (waitUntilLoaded (processor, player)) << presets[(size_t) to].name;
            }
        }

        reportSwitches (presets, switches, juce::String (passage.name) + " at " + juce::String (blockSize) + " frames",
                        "the larger own peak");
    }
}

/** Keeps the message thread busy for a few milliseconds after each parameter that an editor
    redraws much for, as the application's editor does while a preset arrives. */
class BusyListener : private juce::AudioProcessorParameter::Listener
{
public:
    explicit BusyListener (BrimtorProcessor& p)
    {
        for (auto* id : { "amp_red", "cab_mic1", "cab_mic2" })
            if (auto* parameter = p.getParameterTree().getParameter (id))
            {
                parameter->addListener (this);
                watched.push_back (parameter);
            }
    }

    ~BusyListener() override
    {
        for (auto* parameter : watched)
            parameter->removeListener (this);
    }

private:
    void parameterValueChanged (int, float) override { std::this_thread::sleep_for (std::chrono::milliseconds (busyMs)); }
    void parameterGestureChanged (int, bool) override {}

    static constexpr int busyMs = 30;
    std::vector<juce::AudioProcessorParameter*> watched;
};

/** A preset's own output on the held chord per instant of the loop, sample by sample at its
    loudest over heldChordSweepRounds rounds once it has settled (a whole sweep of its chorus,
    four times over), or over two rounds when they repeat to the bit. Taken offline, on a
    processor of its own and as fast as the machine runs it: what a settled preset plays does
    not depend on the pace of its blocks, only the steps themselves do. Empty when the preset
    never finished loading. */
std::vector<float> ownOutputOffline (const juce::XmlElement& preset, const juce::AudioBuffer<float>& loop, int blockSize)
{
    BrimtorProcessor processor;
    processor.setPlayConfigDetails (2, 2, rateHz, blockSize);
    processor.prepareToPlay (rateHz, blockSize);
    applyPreset (processor, preset);

    juce::AudioBuffer<float> work (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> thisRound ((size_t) roundSamples);
    const auto playRound = [&]
    {
        for (int start = 0; start < roundSamples; start += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                work.copyFrom (ch, 0, loop, 0, start, blockSize);
            processor.processBlock (work, midi);
            for (int i = 0; i < blockSize; ++i)
                thisRound[(size_t) (start + i)] = std::max (std::abs (work.getSample (0, i)), std::abs (work.getSample (1, i)));
        }
    };

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
    while (! processor.isFullyLoaded())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return {};
        playRound();
        testutil::runMessageLoopFor (1);
    }
    for (int round = 0; round < 3; ++round)
        playRound();

    std::vector<float> loudest ((size_t) roundSamples, 0.0f), previous;
    for (int round = 0; round < heldChordSweepRounds; ++round)
    {
        playRound();
        for (size_t i = 0; i < loudest.size(); ++i)
            loudest[i] = std::max (loudest[i], thisRound[i]);
        if (thisRound == previous)
            break;
        previous = thisRound;
    }
    return loudest;
}

/** Steps between the presets the maker gives while a chord is held, played live (LiveLoop):
    steps [firstStep, lastStep) of a walk that takes every ordered pair, `tours` times over, each
    step judged per 10 ms window against the louder of the two presets' own output at the same
    instants of the loop (ownOutputOffline). A step may be quieter than both (a reverb that
    starts from nothing) but never louder: anything louder is a sound that neither preset makes,
    such as one preset's model under the other's drive or filters. A part of the walk starts from
    its first preset played until settled, as every step does from the one before. */
void expectStepsWithinOwnOutput (const PresetMaker& makePresets, int blockSize, int tours, size_t firstStep = 1,
                                 size_t lastStep = std::numeric_limits<size_t>::max())
{
    const auto loop = processortest::makeHeldChord (roundSamples, rateHz);

    BrimtorProcessor processor;
    processor.setPlayConfigDetails (2, 2, rateHz, blockSize);
    const auto presets = makePresets (processor);
    ASSERT_GE (presets.size(), 2u);
    processor.prepareToPlay (rateHz, blockSize);

    const auto once = tourOfAllPairs ((int) presets.size());
    std::vector<int> tour { once.front() };
    for (int t = 0; t < tours; ++t)
        tour.insert (tour.end(), once.begin() + 1, once.end());
    lastStep = std::min (lastStep, tour.size());
    ASSERT_GE (firstStep, 1u);
    ASSERT_LT (firstStep, lastStep);

    // Own output per instant of the loop, of the presets this part of the walk visits.
    std::vector<std::vector<float>> own (presets.size());
    const auto offlineStart = std::chrono::steady_clock::now();
    for (size_t step = firstStep - 1; step < lastStep; ++step)
    {
        const auto index = (size_t) tour[step];
        if (own[index].empty())
        {
            own[index] = ownOutputOffline (*presets[index].xml, loop, blockSize);
            ASSERT_FALSE (own[index].empty()) << presets[index].name << " never finished loading";
        }
    }

    std::cout << "  own output of " << std::count_if (own.begin(), own.end(), [] (const auto& o) { return ! o.empty(); })
              << " presets taken offline in " << std::fixed << std::setprecision (1)
              << std::chrono::duration<double> (std::chrono::steady_clock::now() - offlineStart).count() << " s" << std::endl;

    // In the application the editor follows every parameter of a preset on the message thread
    // as it arrives (the amp panel redraws its lamps when RED flips, the cabinet view its
    // microphones): the blocks that run meanwhile fall between the parameters of one step.
    BusyListener editorStandIn (processor);

    constexpr int stepSamples = roundSamples; // a step, and the preset it reached on its own
    LiveLoop live (processor, loop, rateHz, blockSize, 600000);

    applyPreset (processor, *presets[(size_t) tour[firstStep - 1]].xml);
    ASSERT_TRUE (live.playUntilLoaded());
    ASSERT_TRUE (live.playTo (live.position() + 3 * roundSamples));

    std::vector<SwitchResult> switches;
    for (size_t step = firstStep; step < lastStep; ++step)
    {
        const int from = tour[step - 1], to = tour[step];
        const int at = live.position();
        applyPreset (processor, *presets[(size_t) to].xml);
        ASSERT_TRUE (live.playTo (at + stepSamples));

        SwitchResult result { from, to, -100.0, 0.0 };
        for (int w = at; w + measureWindowSamples <= at + stepSamples; w += measureWindowSamples)
        {
            float allowed = 0.0f;
            for (int i = w; i < w + measureWindowSamples; ++i)
                allowed = std::max ({ allowed, own[(size_t) from][(size_t) (i % roundSamples)], own[(size_t) to][(size_t) (i % roundSamples)] });
            const auto overDb = toDb (live.peak (w, w + measureWindowSamples)) - toDb (allowed);
            if (overDb > result.overDb)
                result = { from, to, overDb, 1000.0 * (w - at) / rateHz };
        }
        switches.push_back (result);

        // A load slower than the step (a busy machine) is still this step's: the next one
        // starts from a settled preset.
        ASSERT_TRUE (live.playUntilLoaded()) << presets[(size_t) to].name;
    }

    live.stop();
    reportSwitches (presets, switches,
                    "held chord at " + juce::String (blockSize) + " frames, steps " + juce::String (firstStep) + " to "
                        + juce::String (lastStep - 1) + " of " + juce::String (tour.size() - 1),
                    "the louder own output per 10 ms");
}

/** "Chain Lightning" as it is and with its pedals switched in every other way (gate and
    overdrive on or off, the booster added): switches that move nothing but the pedals. */
std::vector<Preset> pedalVariants (BrimtorProcessor& processor)
{
    std::vector<Preset> variants;
    for (auto& preset : loadPresets (processor))
        if (preset.name == "Chain Lightning")
            variants.push_back (std::move (preset));
    if (variants.empty())
        return variants;

    // One variant drives the overdrive flat out: what it leaves in the pedal is what the next
    // preset that switches the pedal on must not hear again.
    const juce::XmlElement base (*variants.front().xml);
    const struct
    {
        const char* name;
        bool gate, overdrive, booster, pushed;
    } ways[] = { { "gate off", false, true, false, false },
                 { "overdrive off", true, false, false, false },
                 { "both off", false, false, false, false },
                 { "booster on", true, true, true, false },
                 { "overdrive pushed", false, true, false, true } };

    for (const auto& way : ways)
    {
        auto xml = std::make_unique<juce::XmlElement> (base);
        xml->setAttribute ("ngate_on", way.gate ? 1.0 : 0.0);
        xml->setAttribute ("odrv_on", way.overdrive ? 1.0 : 0.0);
        xml->setAttribute ("boost_on", way.booster ? 1.0 : 0.0);
        if (way.pushed)
        {
            xml->setAttribute ("odrv_drive", 1.0);
            xml->setAttribute ("odrv_level", 1.0);
            xml->setAttribute ("amp_level", 0.2); // -10.8 dB: the pushed pedal plays about as loud
        }
        variants.push_back ({ "Chain Lightning, " + juce::String (way.name), std::move (xml) });
    }
    return variants;
}

/** The named presets, in the order given. */
std::vector<Preset> presetsNamed (BrimtorProcessor& processor, std::initializer_list<const char*> names)
{
    auto all = loadPresets (processor);
    std::vector<Preset> chosen;
    for (const char* name : names)
        for (auto& preset : all)
            if (preset.xml != nullptr && preset.name == name)
                chosen.push_back (std::move (preset));
    return chosen;
}

class PresetSwitch : public ::testing::TestWithParam<int>
{
};

// The every-pair walk of the held-chord steps (21 presets: 420 steps, each a third of a second
// played at a device's pace plus its load) comes in parts that CTest runs side by side.
constexpr int everyPairParts = 10;
constexpr size_t everyPairSteps = 21 * 20;

class PresetStep : public ::testing::TestWithParam<int>
{
};

class PresetChannelStep : public ::testing::TestWithParam<int>
{
};
} // namespace

// The pedals switch in and out of a high-gain preset without a pop, the overdrive driven flat
// out in one variant. The amp behind them compresses what a stale pedal replays, so these
// switches stay near their peaks even when a pedal restarts badly; the pedals' own tests check
// that a switched-on pedal starts clean and that every switch fades.
TEST_P (PresetSwitch, PedalSwitchesStayWithinTheirOwnPeaks)
{
    expectCleanSwitches (pedalVariants, GetParam());
}

TEST_P (PresetSwitch, NoSwitchBetweenAnyTwoPresetsRisesAboveTheirOwnPeaks)
{
    expectCleanSwitches ([] (BrimtorProcessor& p) { return loadPresets (p); }, GetParam());
}

// A held chord, played live, each step judged per 10 ms window against the louder of the two
// presets' own output at the same instants: every ordered pair of the factory presets and the
// default, at a JACK period, one part of the walk per case (a minute or two each: every step
// is played in real time).
TEST_P (PresetStep, NoStepOnAHeldChordRisesAboveEitherPresetsOwnOutput)
{
    const auto part = (size_t) GetParam();
    const size_t firstStep = 1 + part * everyPairSteps / everyPairParts, lastStep = 1 + (part + 1) * everyPairSteps / everyPairParts;
    expectStepsWithinOwnOutput (
        [] (BrimtorProcessor& p)
        {
            auto presets = loadPresets (p);
            EXPECT_EQ (presets.size() * (presets.size() - 1), everyPairSteps) << "the parts no longer cover the walk";
            return presets;
        },
        128, 1, firstStep, lastStep);
}

// The step between the two channels, five times each way, at each block size (one case each).
TEST_P (PresetChannelStep, OnAHeldChordStaysWithinBothPresets)
{
    expectStepsWithinOwnOutput ([] (BrimtorProcessor& p) { return presetsNamed (p, { "Dread Emperor", "Echo of the Future" }); },
                                GetParam(), 5);
}

INSTANTIATE_TEST_SUITE_P (EveryPair, PresetStep, ::testing::Range (0, everyPairParts),
                          [] (const ::testing::TestParamInfo<int>& info)
                          {
                              const auto part = (size_t) info.param;
                              return "Steps" + std::to_string (1 + part * everyPairSteps / everyPairParts) + "To"
                                     + std::to_string ((part + 1) * everyPairSteps / everyPairParts);
                          });

INSTANTIATE_TEST_SUITE_P (BlockSizes, PresetChannelStep, ::testing::Values (64, 128, 256),
                          [] (const ::testing::TestParamInfo<int>& info) { return std::to_string (info.param) + "Frames"; });

INSTANTIATE_TEST_SUITE_P (BlockSizes, PresetSwitch, ::testing::Values (64, 256),
                          [] (const ::testing::TestParamInfo<int>& info) { return std::to_string (info.param) + "Frames"; });
