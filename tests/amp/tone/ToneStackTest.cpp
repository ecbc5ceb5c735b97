/*
 * Checks the amp tone stack at three levels: the table of component values and EQ sections per amp
 * type, one circuit built from a row, and the controls that own the circuits and turn knob moves
 * into new ones. A knob move does not touch the circuit that is playing. It asks for a rebuild,
 * which runs on the message loop, and the finished circuit is taken at the start of a later
 * processed block, mixed in beside the old one and then left alone. Tests therefore set the amp
 * type, prepare, run the message loop and only then process. Expected gains come from the
 * circuits' own filter designs, or from reference circuits run separately.
 */
#include "amp/tone/ToneControls.h"
#include "amp/tone/ToneStackTypes.h"
#include "tests/amp/tone/ToneTestSignals.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <sstream>
#include <thread>

namespace
{
// One point of a frequency response: the frequency, the gain expected there in dB and the allowed
// deviation in dB.
struct PointCase
{
    double hz, db, tol;
};

// Reads a component value by looking at its last character: a known suffix is cut off and becomes
// a factor, so "470p" gives 470e-12 and "4.8k" gives 4800, while "5.95" ends in a digit and is
// read as it stands. The text must not be empty, because back() needs a last character.
double parseValue (const std::string& text)
{
    const std::pair<char, double> suffixes[] { { 'M', 1.0e6 }, { 'k', 1.0e3 }, { 'n', 1.0e-9 }, { 'p', 1.0e-12 } };
    const char last = text.back();

    for (const auto& [suffix, scale] : suffixes)
        if (last == suffix)
            return std::stod (text.substr (0, text.size() - 1)) * scale;

    return std::stod (text);
}

// The amp-type table as the circuit documentation lists it: R1 R2 R3 R4 C1 C2 C3 level, then
// the EQ sections (type slope Hz Q dB). Parsed independently of the compiled table.
const char* const documentedTable[] {
    "1 1M 1M 10k 100k 50p 22n 22n 5.95 | 1 12 20.716 1 4 | 0 12 658.49 0.802 15.4",
    "2 250k 1M 25k 32k 470p 22n 22n 3.85 | 1 12 18.997 1 4.08 | 0 24 77.398 0.964 -1.8 | 0 24 704.46 0.811 3.95",
    "3 250k 250k 10k 100k 100p 100n 47n 7.4 | 0 12 11.233 0.549 5.99 | 0 12 557.01 0.388 17.24 | 3 12 5303.3 1 -1.57",
    "4 250k 1M 25k 56k 250p 20n 20n 4.7 | 1 12 19.838 1 4.23 | 0 36 63.589 1.051 -1.2 | 0 24 786.13 0.625 6.55",
    "5 250k 1M 33k 51k 220p 15n 47n 4.1 | 1 12 22.591 1 5.19 | 0 12 532.17 0.442 6.73",
    "6 220k 220k 10k 100k 220p 47n 47n 5.9 | 0 36 49.8 0.625 -2.54 | 0 24 463.04 1.25 5.08 | 1 12 2135.2 1 10",
    "7 250k 1M 20k 100k 600p 47n 47n 5.1 | 1 12 18.997 1 1.83 | 0 12 249.06 0.639 11.17",
    "8 250k 250k 25k 100k 250p 22n 22n 5.1 | 1 12 17.42 1 2.88 | 0 12 19.949 0.025 8.2 | 0 24 86.538 0.776 -2.87 | 0 24 881.1 0.846 2.99",
    "9 250k 250k 10k 100k 250p 100n 47n 5.6 | 1 12 33.363 1 6.1 | 0 12 342.09 0.423 15.19",
    "10 250k 250k 25k 130k 250p 100n 22n 5.3 | 0 24 487.98 0.985 5.43 | 1 12 2431.6 1 5.85",
    "11 500k 500k 47k 135k 50p 120n 40n 6.05 | 1 12 20.716 1 1.81 | 0 12 534.25 0.293 10.57 | 0 24 17582 0.743 -1.25",
    "12 220k 1M 22k 68k 470p 22n 22n 4.8 | 1 12 18.997 1 3.65 | 0 12 547.59 0.865 7.93",
    "13 250k 250k 10k 100k 270p 100n 40n 5.6 | 1 12 31.948 1 6.08 | 0 12 333.92 0.405 14.14",
    "14 220k 1M 22k 33k 470p 22n 22n 4.1 | 1 12 19.838 1 4.29 | 0 36 72.555 0.884 -1.87 | 0 24 776.9 0.776 4.56",
    "15 250k 1M 25k 56k 500p 22n 22n 4.5 | 1 12 18.997 1 3.73 | 0 36 63.072 1.487 -1.15 | 0 24 540.08 0.682 5.47",
    "16 250k 1M 25k 33k 270p 22n 22n 4.0 | 1 12 18.59 1 4 | 0 24 74.265 0.884 -2.11 | 0 24 904.42 0.653 4.62",
    "17 250k 250k 25k 56k 250p 47n 47n 4.6 | 0 36 50.337 0.625 -2.89 | 0 36 538.27 1.051 2.5 | 1 12 2431.6 1 5.47",
    "18 250k 250k 25k 100k 250p 100n 47n 5.5 | 0 24 11.275 0.884 5.01 | 0 12 293.48 0.287 10.49 | 0 24 6911.6 0.313 -0.57",
    "19 250k 1M 25k 33k 500p 22n 22n 3.9 | 1 12 19.838 1 4.08 | 0 36 78.521 0.884 -1.67 | 0 24 679.47 0.811 3.99",
    "20 250k 250k 20k 68k 270p 22n 22n 5.0 | 0 12 19.949 0.025 7.04 | 0 24 110.63 0.811 -3.43 | 0 24 998.53 0.884 3.11",
    "21 250k 250k 4.8k 100k 250p 100n 47n 6.5 | 1 12 37.179 1 6.44 | 0 12 357.45 0.503 17.75 | 0 48 4519.7 0.263 -0.78",
    "22 250k 250k 10k 41k 240p 33n 82n 5.35 | 0 24 61.848 0.599 -4.81 | 0 36 502.46 1.621 1.73 | 1 12 1875 1 9.07",
    "23 250k 1M 25k 47k 470p 20n 20n 4.3 | 1 12 20.272 1 4.56 | 0 36 70.695 1.051 -1.47 | 0 24 653.39 0.712 4.59",
    "24 500k 1M 10k 47k 470p 22n 22n 5.2 | 1 24 18.997 1 3.57 | 0 48 66.836 0.743 -1.27 | 0 24 506.906 0.985 4.65",
    "25 250k 250k 10k 100k 120p 100n 47n 6.95 | 1 12 33.36 1 6.33 | 0 12 527.23 0.405 16.72 | 3 12 5303.3 1 -1.16",
};

// Sets the knobs before prepare(), so the returned circuit already has its network for them and
// stands at the beginning of its fade-in. A test that moves the knobs afterwards calls
// updateNetwork() itself before reading the coefficients.
std::unique_ptr<ToneStackCircuit> makePreparedCircuit (int type, double rate, double knob = 0.5)
{
    auto c = std::make_unique<ToneStackCircuit> (type, rate);
    c->setKnobs (knob, knob, knob);
    c->prepare (512, rate);
    return c;
}

// Expected gain of a whole circuit (network, level and sections) from its designs.
double circuitGainDb (const ToneStackCircuit& c, double hz, double rate)
{
    // The stages run in series, so their gains add in dB. The level is a linear factor and has to
    // be converted first: 1.6406 for type 23 becomes 4.3 dB.
    double db = c.getNetwork().gainDb (hz, rate) + 20.0 * std::log10 (c.getLevel());

    for (int i = 0; i < c.getNumSections(); ++i)
        db += eqDesignGainDb (c.getSection (i).getDesign(), hz, rate);

    return db;
}

// Moves the controls forward in time, letting them take new circuits and finish fades; the sound
// itself is not checked. The block is processed in place and not refilled, so each pass gets the
// output of the one before. blockSize must not exceed the 1024 samples of the array. The default
// of 64 needs four blocks to cover a 240-sample fade at 48 kHz.
void processBlocks (ToneControls& tc, int numBlocks, int blockSize = 64)
{
    std::array<float, 1024> block {};
    block.fill (0.1f);

    for (int b = 0; b < numBlocks; ++b)
        tc.process (block.data(), blockSize);
}

// Runs the message loop for 20 ms so that a rebuild requested by a setter gets done. Without it
// the next processed block would find no new circuit.
void settleMessages()
{
    testutil::runMessageLoopFor (20);
}
} // namespace

TEST (ToneStackTypes, EveryEntryMatchesTheDocumentedTable)
{
    for (const char* row : documentedTable)
    {
        SCOPED_TRACE (row);
        std::string text (row);
        // With the bars turned into spaces a row is a plain list of words: type, seven components
        // and level at 0 to 8, then five words for each EQ section.
        for (auto& ch : text)
            if (ch == '|')
                ch = ' ';
        std::istringstream in (text);
        std::string word;
        std::vector<std::string> words;
        while (in >> word)
            words.push_back (word);

        const int type = std::stoi (words[0]);
        const auto* e = findToneStackType (type);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->type, type);

        const double expected[] { parseValue (words[1]), parseValue (words[2]), parseValue (words[3]), parseValue (words[4]),
                                  parseValue (words[5]), parseValue (words[6]), parseValue (words[7]), parseValue (words[8]) };
        const double actual[] { e->r1, e->r2, e->r3, e->r4, e->c1, e->c2, e->c3, e->levelDb };

        // The tolerance is relative, since the values span from picofarads to megohms. It leaves
        // room for the last-digit rounding of multiplying by a suffix's scale, which need not give
        // the same double as a literal.
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR (actual[i], expected[i], std::abs (expected[i]) * 1.0e-12) << "value " << i;

        // The row for type 1 has 19 words, so (19 - 9) / 5 gives 2 sections, whose words start at
        // 9 and 14.
        const size_t numSections = (words.size() - 9) / 5;
        ASSERT_EQ (e->numSections, (int) numSections);

        for (size_t s = 0; s < numSections; ++s)
        {
            const auto& sec = e->sections[s];
            const size_t w = 9 + 5 * s;
            EXPECT_EQ (sec.eqType, std::stoi (words[w]));
            EXPECT_EQ (sec.slopeDbPerOctave, std::stoi (words[w + 1]));
            EXPECT_DOUBLE_EQ (sec.frequencyHz, std::stod (words[w + 2]));
            EXPECT_DOUBLE_EQ (sec.q, std::stod (words[w + 3]));
            EXPECT_DOUBLE_EQ (sec.gainDb, std::stod (words[w + 4]));
        }
    }

    // Numbers just outside the table and negative ones give a null pointer, not a neighbouring
    // entry.
    EXPECT_EQ (findToneStackType (0), nullptr);
    EXPECT_EQ (findToneStackType (26), nullptr);
    EXPECT_EQ (findToneStackType (-1), nullptr);
}

// Looks at the filter kinds from the other side: high shelves belong to types 3 and 25 alone, and
// low shelves above 1 kHz to types 6, 10, 17 and 22. A shelf entered as the wrong kind shows up
// here by type number.
TEST (ToneStackTypes, ShelvesWhereTheTableSaysSo)
{
    for (int type = toneStackFirstType; type <= toneStackLastType; ++type)
    {
        SCOPED_TRACE (type);
        const auto* e = findToneStackType (type);
        bool highShelf = false, kiloHertzLowShelf = false;

        for (int s = 0; s < e->numSections; ++s)
        {
            // The flags are gathered with |=, so one matching section anywhere in the entry is
            // enough.
            highShelf |= e->sections[(size_t) s].eqType == EqType::highShelf;
            kiloHertzLowShelf |= e->sections[(size_t) s].eqType == EqType::lowShelf && e->sections[(size_t) s].frequencyHz > 1000.0;
        }

        EXPECT_EQ (highShelf, type == 3 || type == 25);
        EXPECT_EQ (kiloHertzLowShelf, type == 6 || type == 10 || type == 17 || type == 22);
    }
}

// Pins the network alone to fixed numbers, so an error in its formula cannot hide behind an
// expectation computed by the same code. The level is the table's 4.3 dB as a factor: 10^(4.3 /
// 20) = 1.6406.
TEST (ToneStackCircuit, Type23NetworkAtCentreKnobs)
{
    const auto c = makePreparedCircuit (23, 48000.0);
    const PointCase points[] { { 50.0, -3.21, 0.01 }, { 500.0, -9.49, 0.01 }, { 5000.0, -4.44, 0.01 } };

    for (const auto& p : points)
        EXPECT_NEAR (c->getNetwork().gainDb (p.hz, 48000.0), p.db, p.tol) << p.hz;

    EXPECT_NEAR (c->getLevel(), 1.6406, 1.0e-4);
    EXPECT_EQ (c->getNumSections(), 3);
}

// The level comes from the table's dB value alone. If it followed the knobs, the knobs would
// change loudness beyond what the network does.
TEST (ToneStackCircuit, LevelDoesNotDependOnKnobs)
{
    for (const double knob : { 0.0, 0.5, 1.0 })
        EXPECT_NEAR (makePreparedCircuit (23, 48000.0, knob)->getLevel(), std::pow (10.0, 4.3 / 20.0), 1.0e-6) << knob;
}

TEST (ToneStackCircuit, ProcessGivesNetworkLevelAndSectionsAfterFadeIn)
{
    for (int type = toneStackFirstType; type <= toneStackLastType; type += 4)
    {
        SCOPED_TRACE (type);
        for (const double hz : { 100.0, 1000.0 })
        {
            // Knobs away from the centre make the network depend on their position, which a
            // mistake that only cancels out at 0.5 would not survive.
            auto c = makePreparedCircuit (type, 48000.0, 0.3);
            EXPECT_NEAR (tonetest::measureGainDb ([&] (float* d, int n) { c->process (d, n); }, hz, 48000.0, 512, 0.5),
                         circuitGainDb (*c, hz, 48000.0), 0.05) << hz;
        }
    }
}

// Five milliseconds at 48 kHz are 240 samples. The gains start at dry 1 and wet 0.1, not at a
// complementary pair, and must land exactly on 0 and 1 with the last sample.
TEST (ToneStackCircuit, FadeInOverFiveMillisecondsAndKnobsClamp)
{
    auto c = makePreparedCircuit (23, 48000.0);
    EXPECT_FLOAT_EQ (c->getDryGain(), 1.0f);
    EXPECT_FLOAT_EQ (c->getWetGain(), 0.1f);
    std::vector<float> block (240, 0.0f);
    // One sample short of the end, to show that the fade is nearly done but not finished early;
    // the single sample after it completes it.
    c->process (block.data(), 239);
    EXPECT_GT (c->getWetGain(), 0.99f);
    c->process (block.data(), 1);
    EXPECT_FLOAT_EQ (c->getWetGain(), 1.0f);
    EXPECT_FLOAT_EQ (c->getDryGain(), 0.0f);

    // A knob of 7.0 must give the same network as 1.0, as positions are limited to the range from
    // 0 to 1.
    auto outside = makePreparedCircuit (23, 48000.0, 7.0);
    auto full = makePreparedCircuit (23, 48000.0, 1.0);
    EXPECT_DOUBLE_EQ (outside->getNetwork().b1, full->getNetwork().b1);

    // Below 200 Hz there is no fade at all.
    auto slow = makePreparedCircuit (23, 150.0);
    // At 150 Hz five milliseconds are 0.75 of a sample, less than one step of a fade, so the
    // circuit is fully wet from the start.
    EXPECT_FLOAT_EQ (slow->getWetGain(), 1.0f);
}

// The rebuild waits for the message loop, so moves made before it runs fall together into one
// build that uses the last position of each knob.
TEST (ToneControls, SeveralKnobMovesGiveOneRebuild)
{
    ToneControls tc;
    tc.setAmpType (23);
    tc.prepare (64, 48000.0);
    settleMessages();
    processBlocks (tc, 20);
    // The count is taken after the first circuit has been built and has faded in, so only the
    // builds for the moves below are added to it.
    const int before = tc.getToneStack().getNumBuilds();

    tc.setToneControl (0, 0.1f);
    tc.setToneControl (1, 0.9f);
    tc.setToneControl (0, 0.2f);
    tc.setToneControl (2, 0.7f);
    settleMessages();

    EXPECT_EQ (tc.getToneStack().getNumBuilds(), before + 1);
    // One block is enough to take the new circuit but not to finish its fade, so both circuits are
    // present, the newest at index 0.
    processBlocks (tc, 1);
    ASSERT_EQ (tc.getToneStack().getNumCircuits(), 2);

    auto expected = makePreparedCircuit (23, 48000.0);
    // The knobs travel as floats, and (double) 0.2f is not the double 0.2. Casting the same float
    // literals gives the reference the same inputs, as the comparison allows only a few units in
    // the last place. Knob 0 is 0.2 because the later move replaced 0.1.
    expected->setKnobs ((double) 0.2f, (double) 0.9f, (double) 0.7f);
    expected->updateNetwork();
    EXPECT_DOUBLE_EQ (tc.getToneStack().getCircuit (0)->getNetwork().b2, expected->getNetwork().b2);
}

// Uses 16-sample blocks so that the 240-sample fade ends exactly on a block boundary, after 15
// blocks. After 14 blocks the weight is 224 / 240, about 0.93, and both circuits still run.
TEST (ToneControls, OldCircuitLeavesWhenTheNewOneHasFadedIn)
{
    ToneControls tc;
    tc.setAmpType (23);
    tc.prepare (16, 48000.0);
    settleMessages();
    processBlocks (tc, 40, 16);
    ASSERT_EQ (tc.getToneStack().getNumCircuits(), 1);

    tc.setToneControl (2, 0.9f);
    settleMessages();

    // The new circuit arrives at the start of a block and is mixed in over 240 samples; the old
    // one runs beside it until then and is handed back in the block the fade ends.
    processBlocks (tc, 14, 16);
    EXPECT_EQ (tc.getToneStack().getNumCircuits(), 2);
    EXPECT_GT (tc.getToneStack().getFadeWeight (0), 0.9f);
    EXPECT_LT (tc.getToneStack().getFadeWeight (0), 1.0f);
    processBlocks (tc, 1, 16);
    EXPECT_EQ (tc.getToneStack().getNumCircuits(), 1);
    EXPECT_FLOAT_EQ (tc.getToneStack().getFadeWeight (0), 1.0f);
}

// A new circuit is mixed in beside the old one, (1 - w) * old + w * new on the same input, never
// run in series with it (a half-faded pair would be partly both tone stacks at once): over
// 5 ms on its own, along the weights the amp gives when it follows a model crossfade (never
// back), or at once. Checked sample by sample against the two circuits run alone.
TEST (ToneControls, ANewCircuitIsMixedInBesideTheOldOneByItsWeight)
{
    using Arrival = nmdl::ModelToneStack<float>::Arrival;
    // The 1280 samples before the change let the first circuit finish its own 240-sample fade. The
    // 3840 after it outlast the longest arrival, a guide that reaches 1 after 2560 samples.
    constexpr int block = 64, before = 20 * block, after = 60 * block;
    const auto input = tonetest::makeNoise (before + after, 7);

    // The weights the owner gives: a 40-block crossfade that falls back for a while half-way.
    std::vector<float> guide ((size_t) after);
    // The guide rises over 2560 samples but is halved between blocks 15 and 25. It reaches 961 /
    // 2560 = 0.375 just before the dip and at most 0.3125 within it, so a weight that never goes
    // back must hold 0.375 until the guide jumps to about 0.625.
    for (int k = 0; k < after; ++k)
    {
        const float u = std::min (1.0f, (float) (k + 1) / (float) (40 * block));
        guide[(size_t) k] = k > 15 * block && k < 25 * block ? 0.5f * u : u;
    }

    struct Case { Arrival arrival; const char* name; };
    for (const Case c : { Case { Arrival::fade, "fade" }, Case { Arrival::follow, "follow" }, Case { Arrival::jump, "jump" } })
    {
        SCOPED_TRACE (c.name);
        ToneControls tc;
        tc.setAmpType (23);
        tc.prepare (block, 48000.0);
        settleMessages();
        auto out = input;
        // Taking circuits and processing are separate calls here, so the test can choose how a
        // circuit arrives. A plain fade needs no guide, hence the null pointer in the loop that
        // follows.
        ASSERT_TRUE (tc.takeNewCircuits (Arrival::fade));
        for (int offset = 0; offset < before; offset += block)
            tc.processTaken (out.data() + offset, block, nullptr);

        tc.setToneControl (0, 0.9f);
        settleMessages();
        ASSERT_TRUE (tc.takeNewCircuits (c.arrival));
        // A jump drops the old circuit as soon as the new one is taken; the other two arrivals
        // keep both until the weight reaches 1.
        ASSERT_EQ (tc.getToneStack().getNumCircuits(), c.arrival == Arrival::jump ? 1 : 2);
        for (int offset = 0; offset < after; offset += block)
            tc.processTaken (out.data() + before + offset, block, guide.data() + offset);
        EXPECT_EQ (tc.getToneStack().getNumCircuits(), 1);

        // The references must have the same filter memory as the circuits under test. The old one
        // therefore runs over the whole input, while the new one starts from rest at the change.
        // Both run fully wet, which leaves their own fade-in out of the comparison.
        ToneStackCircuit oldAlone (23, 48000.0), newAlone (23, 48000.0);
        oldAlone.setKnobs (0.5, 0.5, 0.5);
        newAlone.setKnobs ((double) 0.9f, 0.5, 0.5);
        oldAlone.prepare (block, 48000.0);
        newAlone.prepare (block, 48000.0);
        auto oldOut = input, newOut = input;
        for (int offset = 0; offset < before + after; offset += block)
        {
            oldAlone.processFullyWet (oldOut.data() + offset, block);
            if (offset >= before)
                newAlone.processFullyWet (newOut.data() + offset, block);
        }

        float weight = 0.0f, largestDifference = 0.0f;
        double oldNewDifference = 0.0;
        for (int k = 0; k < after; ++k)
        {
            // Works out the weight again independently: a straight 240-sample ramp, the highest
            // guide value so far, or 1 from the first sample. The weight is kept between samples
            // because the follow case needs its running maximum.
            switch (c.arrival)
            {
                case Arrival::fade: weight = std::min (1.0f, (float) (k + 1) / 240.0f); break;
                case Arrival::follow: weight = std::max (weight, guide[(size_t) k]); break;
                case Arrival::jump: weight = 1.0f; break;
            }
            const size_t i = (size_t) (before + k);
            const float expected = (1.0f - weight) * oldOut[i] + weight * newOut[i];
            largestDifference = std::max (largestDifference, std::abs (out[i] - expected));
            oldNewDifference = std::max (oldNewDifference, (double) std::abs (oldOut[i] - newOut[i]));
        }
        EXPECT_LT (largestDifference, 1.0e-5f);
        EXPECT_GT (oldNewDifference, 0.05) << "the two circuits must sound different for this to show anything";
    }
}

// Prepares for a new rate while a fade is still running, 64 of its 240 samples in. The older
// circuit must go and the newest be prepared again for the new rate with its knobs kept.
TEST (ToneControls, PrepareKeepsOnlyTheNewestCircuit)
{
    ToneControls tc;
    tc.setAmpType (23);
    tc.prepare (64, 48000.0);
    settleMessages();
    processBlocks (tc, 20);
    tc.setToneControl (0, 0.8f);
    settleMessages();
    // Takes the new circuit but stops well before its fade ends, so prepare() meets two circuits.
    processBlocks (tc, 1);
    ASSERT_EQ (tc.getToneStack().getNumCircuits(), 2);

    tc.prepare (64, 44100.0);
    ASSERT_EQ (tc.getToneStack().getNumCircuits(), 1);
    EXPECT_DOUBLE_EQ (tc.getToneStack().getCircuit (0)->getSampleRate(), 44100.0);

    // The tone stack is applied once, not twice in series.
    auto single = makePreparedCircuit (23, 44100.0);
    single->setKnobs ((double) 0.8f, 0.5, 0.5);
    single->updateNetwork();
    EXPECT_NEAR (tonetest::measureGainDb ([&] (float* d, int n) { tc.process (d, n); }, 500.0, 44100.0, 64, 0.5),
                 circuitGainDb (*single, 500.0, 44100.0), 0.05);
}

TEST (ToneControls, CircuitBuiltForAnOldFormatIsNeverHeard)
{
    ToneControls tc;
    tc.setAmpType (23);
    tc.prepare (64, 48000.0);
    settleMessages();
    processBlocks (tc, 20);

    tc.setToneControl (1, 0.2f);
    // Calling the update directly builds the circuit on the spot without running the message loop
    // or a block, so nothing has taken it when prepare() is called.
    tc.getToneStack().handleAsyncUpdate(); // built at 48 kHz, waiting in the hand-over queue
    tc.prepare (64, 96000.0);              // the waiting circuit becomes the newest and is re-prepared
    processBlocks (tc, 1);
    ASSERT_EQ (tc.getToneStack().getNumCircuits(), 1);
    EXPECT_DOUBLE_EQ (tc.getToneStack().getCircuit (0)->getSampleRate(), 96000.0);
    EXPECT_NEAR (tc.getToneStack().getKnob (1), 0.2, 1.0e-6);
}

// Type 0 has no table entry, so no circuit is ever built and three EQ bands act instead. Their
// parameters are changed inside the setter call, with no message loop in between.
TEST (ToneControls, AmpTypeZeroUsesFallbackBandsAtOnce)
{
    ToneControls tc;
    tc.setAmpType (0);
    tc.prepare (512, 48000.0);
    settleMessages();
    EXPECT_EQ (tc.getToneStack().getNumCircuits(), 0);

    // Knobs at the centre: flat.
    EXPECT_NEAR (tonetest::measureGainDb ([&] (float* d, int n) { tc.process (d, n); }, 1000.0, 48000.0), 0.0, 0.01);

    struct Case { int index; float position; int bandIndex; float gainDb; float q; };
    // Bass runs from -20 to +20 dB around the centre. Middle at 0.4 gives 15 * (2 * 0.4 - 1) = -3
    // dB, and its Q is 1.5 when cutting but 0.7 when flat or boosting. Treble bottoms out at -10
    // dB.
    const Case cases[] {
        { 0, 1.0f, 0, 20.0f, 0.707f }, { 0, 0.0f, 0, -20.0f, 0.707f }, { 1, 1.0f, 1, 15.0f, 0.7f },
        { 1, 0.4f, 1, -3.0f, 1.5f },   { 1, 0.5f, 1, 0.0f, 0.7f },      { 2, 0.0f, 2, -10.0f, 0.707f },
    };

    // Comes after the flat measurement, because the last case leaves the treble at its minimum.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index * 10 + c.position);
        tc.setToneControl (c.index, c.position);
        const auto p = tc.getFallbackBand (c.bandIndex).getParameters();
        EXPECT_FLOAT_EQ (p.gainDb, c.gainDb);
        EXPECT_FLOAT_EQ (p.q, c.q);
    }

    const auto bandsBefore = tc.getFallbackBand (0).getParameters();
    // There are only the controls 0 to 2; another index must leave the bass band as it was.
    tc.setToneControl (3, 0.9f);
    EXPECT_FLOAT_EQ (tc.getFallbackBand (0).getParameters().gainDb, bandsBefore.gainDb);

    // Bass band +20 (twice that at DC): heard at once at 30 Hz.
    tc.setToneControl (0, 1.0f);
    EXPECT_GT (tonetest::measureGainDb ([&] (float* d, int n) { tc.process (d, n); }, 30.0, 48000.0), 30.0);
}

TEST (ToneControlsRealTime, SteadyStateAndHandOverAllocateNothing)
{
    ToneControls tc;
    tc.setAmpType (23);
    tc.prepare (64, 48000.0);
    settleMessages();
    processBlocks (tc, 10);

    for (int move = 0; move < 5; ++move)
    {
        tc.setToneControl (move % 3, 0.1f * (float) move);
        // Building the circuit allocates, so it happens before the counter starts. Only the audio
        // side is counted: taking the circuit, mixing it in and handing the old one back.
        settleMessages();

        long allocations = 0, deallocations = 0;
        {
            testutil::ScopedAllocationCounter counter;
            // At 3200 samples the run covers the whole 240-sample fade, so retiring the old
            // circuit falls inside the counted scope too.
            processBlocks (tc, 50); // takes the new circuit, crossfades, retires the old one
            allocations = counter.allocations();
            deallocations = counter.deallocations();
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (deallocations, 0);
    }

    EXPECT_EQ (tc.getToneStack().getNumCircuits(), 1);
}

// Moves the knobs and rebuilds circuits on the test's thread while another thread processes, so
// that hand-overs happen in both directions during running audio.
TEST (ToneControlsConcurrency, KnobMovesWhileAudioRuns)
{
    ToneControls tc;
    tc.setAmpType (23);
    tc.prepare (64, 48000.0);
    settleMessages();

    std::atomic<bool> stop { false };
    std::atomic<bool> allFinite { true };
    std::thread audio ([&]
    {
        std::vector<float> block (64);
        // The counter runs on across blocks, keeping the sine continuous, so block edges add no
        // steps of their own.
        int n = 0;

        while (! stop.load())
        {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = 0.5f * (float) std::sin (0.05 * (double) n++);

            tc.process (block.data(), 64);

            // Besides NaN and infinity, the limit of 100 catches a filter that runs away: it lies
            // 46 dB above the 0.5 amplitude of the input.
            for (const float x : block)
                if (! std::isfinite (x) || std::abs (x) > 100.0f)
                    allFinite.store (false);

            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int i = 0; i < 60; ++i)
    {
        // The positions go from 0 to 1 in eleven steps. As 3 and 11 share no factor, 33 moves pair
        // every control with every position, and 60 moves cover them all.
        tc.setToneControl (i % 3, (float) (i % 11) / 10.0f);
        testutil::runMessageLoopFor (3);
    }

    stop.store (true);
    // The thread must have ended before the circuits are read below, since processing changes
    // their number. It also must not outlive the locals it captured by reference.
    audio.join();
    EXPECT_TRUE (allFinite.load());
    EXPECT_GE (tc.getToneStack().getNumCircuits(), 1);
}
