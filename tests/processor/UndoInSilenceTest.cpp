// Undo and redo of a change of many parameters at once (an A/B switch, a preset step) restore
// the parameters one by one, with blocks running between them as the device plays: they are set
// in silence as the change itself is, and nothing louder than either state comes through. The
// undo of a single knob move stays instant.
//
// A held chord plays into the product processor on an audio thread of its own at a device's
// pace while the test's thread is the message thread. The pair steps between the normal and the
// RED channel with their drives and cabinets, the mixtures the silence exists for: "Aegis of
// Ages" and "Dread Emperor" (neither sweeps a chorus, so each preset's own output is steady and
// a few rounds of the loop give it).
#include "app/services/EmbeddedResources.h"
#include "processor/BrimtorProcessor.h"
#include "processor/StateChangeDuck.h"
#include "tests/processor/HeldChordLoop.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <memory>
#include <vector>

namespace
{
constexpr double rateHz = 48000.0;
constexpr int blockSize = 128;
constexpr int roundSamples = 125 * blockSize; // 333 ms of the loop: a step and what follows it
constexpr int windowSamples = (int) (0.01 * rateHz);
constexpr double toleranceDb = 1.0;
constexpr int firstFactoryPreset = 19, lastFactoryPreset = 38;

std::unique_ptr<juce::XmlElement> factoryPreset (const juce::String& name)
{
    for (int index = firstFactoryPreset; index <= lastFactoryPreset; ++index)
    {
        juce::MemoryBlock bytes;
        if (! loadEmbeddedResource (index, bytes))
            continue;
        auto xml = juce::parseXML (bytes.toString());
        if (xml != nullptr && xml->getStringAttribute ("preset_name") == name)
            return xml;
    }
    return nullptr;
}

using processortest::LiveLoop;
using processortest::toDb;

/** Plays until everything has loaded and the output is open, then one more round. */
bool settle (LiveLoop& live, BrimtorProcessor& processor)
{
    return testutil::runMessageLoopUntil ([&] { return live.isLoaded() && ! processor.getStateChangeDuck().isActive(); }, 120000)
           && live.playTo (live.position() + roundSamples);
}

/** A preset's own output at each instant of the loop: its loudest over a few settled rounds. */
std::vector<float> ownOutput (LiveLoop& live)
{
    std::vector<float> loudest ((size_t) roundSamples, 0.0f);
    for (int round = 0; round < 4; ++round)
    {
        const int start = (live.position() / roundSamples + 1) * roundSamples;
        if (! live.playTo (start + roundSamples))
            return {};
        for (int i = 0; i < roundSamples; ++i)
            loudest[(size_t) i] = std::max (loudest[(size_t) i], live.at (start + i));
    }
    return loudest;
}

/** What one step did to the output in the round after it. */
struct StepResult
{
    int silentSamples;  // the longest run of exact silence
    double overDb;      // the loudest 10 ms window against the louder own output there
};

} // namespace

TEST (UndoInSilence, ABSwitchAndPresetStepAreUndoneAndRedoneInSilenceAndAKnobMoveIsUndoneAtOnce)
{
    const auto aegis = factoryPreset ("Aegis of Ages");
    const auto dread = factoryPreset ("Dread Emperor");
    ASSERT_NE (aegis, nullptr);
    ASSERT_NE (dread, nullptr);
    const auto loop = processortest::makeHeldChord (roundSamples, rateHz);

    BrimtorProcessor processor;
    processor.setPlayConfigDetails (2, 2, rateHz, blockSize);
    processor.prepareToPlay (rateHz, blockSize);
    auto& undo = processor.getUndoManager();

    const auto load = [&] (const juce::XmlElement& preset)
    {
        juce::XmlElement copy (preset);
        processor.loadParametersFromTree (copy);
        processor.copyParametersState (true);
    };

    LiveLoop live (processor, loop, rateHz, blockSize, 60000);

    // Each preset's own output, then Aegis of Ages in slot A and Dread Emperor in slot B, with
    // nothing to undo yet.
    std::vector<float> own[2];
    for (int i = 0; i < 2; ++i)
    {
        load (i == 0 ? *dread : *aegis);
        ASSERT_TRUE (settle (live, processor));
        own[i == 0 ? 1 : 0] = ownOutput (live);
        ASSERT_EQ (own[i == 0 ? 1 : 0].size(), (size_t) roundSamples);
    }
    processor.abStates[1] = *dread;
    undo.clearUndoHistory();

    const auto step = [&] (const char* what, const std::function<void()>& change)
    {
        SCOPED_TRACE (what);
        EXPECT_TRUE (settle (live, processor));
        const int at = live.position();
        change();
        EXPECT_TRUE (live.playTo (at + roundSamples));

        StepResult result { live.longestSilence (at, at + roundSamples), -100.0 };
        for (int w = at; w + windowSamples <= at + roundSamples; w += windowSamples)
        {
            float allowed = 0.0f;
            for (int i = w; i < w + windowSamples; ++i)
                allowed = std::max ({ allowed, own[0][(size_t) (i % roundSamples)], own[1][(size_t) (i % roundSamples)] });
            result.overDb = std::max (result.overDb, toDb (live.peak (w, w + windowSamples)) - toDb (allowed));
        }
        std::cout << "  " << what << ": " << std::fixed << std::setprecision (1) << 1000.0 * result.silentSamples / rateHz
                  << " ms silent, loudest 10 ms " << std::setprecision (2) << result.overDb << " dB against the louder state"
                  << std::endl;
        EXPECT_LE (result.overDb, toleranceDb);
        return result;
    };

    const auto ampRed = [&] { return processor.getParameterTree().getParameter ("amp_red")->getValue() > 0.5f; };
    const auto minHold = (int) (cmn::StateChangeDuck::minHoldSeconds * rateHz);

    {
        SCOPED_TRACE ("A/B switch");
        const auto itself = step ("switch to B", [&] { EXPECT_TRUE (processor.selectABState (1)); });
        ASSERT_TRUE (ampRed());
        EXPECT_GE (itself.silentSamples, minHold);

        const auto undone = step ("undo", [&] { EXPECT_TRUE (undo.undo()); });
        EXPECT_GE (undone.silentSamples, minHold) << "undo";
        EXPECT_FALSE (processor.bState);
        EXPECT_FALSE (ampRed());

        const auto redone = step ("redo", [&] { EXPECT_TRUE (undo.redo()); });
        EXPECT_GE (redone.silentSamples, minHold) << "redo";
        EXPECT_TRUE (processor.bState);
        EXPECT_TRUE (ampRed());
    }
    {
        SCOPED_TRACE ("preset step");
        const auto itself = step ("step to Aegis of Ages", [&] {
            juce::XmlElement copy (*aegis);
            processor.loadParametersAsUndoStep (copy, "preset");
        });
        ASSERT_FALSE (ampRed());
        EXPECT_GE (itself.silentSamples, minHold);
        EXPECT_EQ (undo.getUndoDescription(), juce::String ("preset"));

        const auto undone = step ("undo", [&] { EXPECT_TRUE (undo.undo()); });
        EXPECT_GE (undone.silentSamples, minHold) << "undo";
        EXPECT_TRUE (ampRed());
        EXPECT_EQ (undo.getUndoDescription(), juce::String ("b_state")) << "the step is one of its own";

        const auto redone = step ("redo", [&] { EXPECT_TRUE (undo.redo()); });
        EXPECT_GE (redone.silentSamples, minHold) << "redo";
        EXPECT_FALSE (ampRed());
    }
    {
        SCOPED_TRACE ("knob move");
        // What a knob's attachment does: a transaction of its own, the parameter tree recording
        // the value on its timer. The amp's level turned down: quieter than the state it leaves.
        auto* level = processor.getParameterTree().getParameter ("amp_level");
        const float before = level->getValue();
        undo.beginNewTransaction();
        level->beginChangeGesture();
        level->setValueNotifyingHost (before - 0.1f);
        level->endChangeGesture();
        processor.copyParametersState (true);

        // (Exact silence in the chord's output comes from the silence only; a stray zero at a
        // crossing of both channels is a sample or two.)
        const int instant = windowSamples / 10;
        const auto undone = step ("undo", [&] { EXPECT_TRUE (undo.undo()); });
        EXPECT_LT (undone.silentSamples, instant) << "undo";
        EXPECT_FLOAT_EQ (level->getValue(), before);
        const auto redone = step ("redo", [&] { EXPECT_TRUE (undo.redo()); });
        EXPECT_LT (redone.silentSamples, instant) << "redo";
        EXPECT_LT (level->getValue(), before);
    }
    live.stop();
}
