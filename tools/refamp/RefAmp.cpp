#include "tools/refamp/RefAmp.h"

#include "tools/refamp/Oversampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace refamp
{

bool parseVoicing (const std::string& text, Voicing& voicing)
{
    if (text == "normal")
        voicing = Voicing::normal;
    else if (text == "red")
        voicing = Voicing::red;
    else
        return false;
    return true;
}

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double innerRateHz = RefAmp::baseRateHz * Oversampler::factor;
constexpr double dt = 1.0 / innerRateHz;

double softplus (double x) noexcept { return x > 30.0 ? x : std::log1p (std::exp (x)); }

/** One-pole filters by the matched-z (impulse invariant) form; exact enough at 192 kHz. */
struct OnePoleLowPass
{
    double a = 0.0, state = 0.0;
    void setCutoff (double hz) { a = std::exp (-2.0 * pi * hz * dt); }
    double process (double x) noexcept { return state = x + a * (state - x); }
};

struct OnePoleHighPass
{
    OnePoleLowPass lp;
    void setCutoff (double hz) { lp.setCutoff (hz); }
    double process (double x) noexcept { return x - lp.process (x); }
};

/** Second-order section by the bilinear transform (RBJ forms), transposed direct form II. */
struct Biquad2
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    void setLowPass (double hz, double q)
    {
        const double w = 2 * pi * hz * dt, c = std::cos (w), alpha = std::sin (w) / (2 * q), a0 = 1 + alpha;
        b0 = (1 - c) / 2 / a0; b1 = (1 - c) / a0; b2 = b0; a1 = -2 * c / a0; a2 = (1 - alpha) / a0;
    }
    void setHighPass (double hz, double q)
    {
        const double w = 2 * pi * hz * dt, c = std::cos (w), alpha = std::sin (w) / (2 * q), a0 = 1 + alpha;
        b0 = (1 + c) / 2 / a0; b1 = -(1 + c) / a0; b2 = b0; a1 = -2 * c / a0; a2 = (1 - alpha) / a0;
    }
    void setHighShelf (double hz, double gainDb)
    {
        const double A = std::pow (10.0, gainDb / 40), w = 2 * pi * hz * dt, c = std::cos (w);
        const double alpha = std::sin (w) / 2 * std::sqrt (2.0), sq = 2 * std::sqrt (A) * alpha;
        const double a0 = (A + 1) - (A - 1) * c + sq;
        b0 = A * ((A + 1) + (A - 1) * c + sq) / a0; b1 = -2 * A * ((A - 1) + (A + 1) * c) / a0;
        b2 = A * ((A + 1) + (A - 1) * c - sq) / a0; a1 = 2 * ((A - 1) - (A + 1) * c) / a0;
        a2 = ((A + 1) - (A - 1) * c - sq) / a0;
    }
    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

/** Plate current of a 12AX7-type triode (a widely published empirical fit). */
double triodePlateCurrent (double plateV, double gridV)
{
    constexpr double mu = 100.0, ex = 1.4, kg1 = 1060.0, kp = 600.0, kvb = 300.0;
    const double e1 = plateV / kp * softplus (kp * (1.0 / mu + gridV / std::sqrt (kvb + plateV * plateV)));
    return e1 > 0.0 ? std::pow (e1, ex) / kg1 : 0.0;
}

/** Component values of one common-cathode triode stage and the network in front of its grid. */
struct TriodeDesign
{
    double supplyV = 280.0;
    double plateOhm = 100e3;
    double cathodeOhm = 1.5e3;
    double cathodeBypassF = 22e-6;
    double couplingF = 22e-9;   // series capacitor in front of the grid
    double gridLeakOhm = 1e6;   // with couplingF: the coupling high-pass
    double millerHz = 12000.0;  // source resistance against the Miller capacitance
    double gridCurrentOhm = 40e3; // source plus grid-cathode resistance once the grid conducts
};

/** A common-cathode triode stage. The plate transfer comes from the load line solved against the
    tube equation (a table over grid-cathode voltage); the cathode voltage moves with the cathode
    bypass capacitor's charge, and grid current charges the coupling capacitor, so hard playing
    shifts the bias towards cutoff and recovers over tens of milliseconds. */
class TriodeStage
{
public:
    explicit TriodeStage (const TriodeDesign& d) : design (d)
    {
        for (int i = 0; i < tableSize; ++i)
        {
            const double vgk = tableMinV + (tableMaxV - tableMinV) * i / (tableSize - 1);
            double lo = 0.0, hi = design.supplyV / design.plateOhm;
            for (int it = 0; it < 60; ++it)
            {
                const double mid = 0.5 * (lo + hi);
                if (mid - triodePlateCurrent (design.supplyV - mid * design.plateOhm, vgk) > 0.0)
                    hi = mid;
                else
                    lo = mid;
            }
            currentTable[(size_t) i] = 0.5 * (lo + hi);
        }
        // Quiescent cathode voltage: Vk = Rk * Ip(-Vk).
        double lo = 0.0, hi = 20.0;
        for (int it = 0; it < 60; ++it)
        {
            const double mid = 0.5 * (lo + hi);
            if (mid - design.cathodeOhm * plateCurrent (-mid) > 0.0)
                hi = mid;
            else
                lo = mid;
        }
        cathodeV = 0.5 * (lo + hi);
        quiescentPlateV = design.supplyV - plateCurrent (-cathodeV) * design.plateOhm;
        miller.setCutoff (design.millerHz);
    }

    /** Takes the AC signal arriving at the coupling capacitor; returns the AC plate signal
        (inverted, as a plate is). */
    double process (double input) noexcept
    {
        const double gridV = miller.process (input - couplingV);
        const double rawGridCathodeV = gridV - cathodeV;
        // Past zero the grid conducts: it draws current and its voltage barely rises further.
        double gridCathodeV = rawGridCathodeV;
        double gridCurrentA = 0.0;
        if (rawGridCathodeV > 0.0)
        {
            gridCathodeV = rawGridCathodeV / (1.0 + rawGridCathodeV / gridConductionKneeV);
            gridCurrentA = (rawGridCathodeV - gridCathodeV) / design.gridCurrentOhm;
        }
        const double currentA = plateCurrent (gridCathodeV);
        couplingV += dt * ((input - couplingV) / design.gridLeakOhm + gridCurrentA) / design.couplingF;
        cathodeV += dt * (currentA + gridCurrentA - cathodeV / design.cathodeOhm) / design.cathodeBypassF;
        const double plateV = design.supplyV - currentA * design.plateOhm;
        return plateV - quiescentPlateV;
    }

private:
    static constexpr int tableSize = 8192;
    static constexpr double tableMinV = -40.0, tableMaxV = 4.0;
    static constexpr double gridConductionKneeV = 0.6;

    double plateCurrent (double gridCathodeV) const noexcept
    {
        double pos = (gridCathodeV - tableMinV) / (tableMaxV - tableMinV) * (tableSize - 1);
        pos = std::clamp (pos, 0.0, (double) tableSize - 1.000001);
        const int i = (int) pos;
        const double f = pos - i;
        return currentTable[(size_t) i] + f * (currentTable[(size_t) i + 1] - currentTable[(size_t) i]);
    }

    TriodeDesign design;
    std::vector<double> currentTable = std::vector<double> (tableSize);
    double cathodeV = 0.0, couplingV = 0.0, quiescentPlateV = 0.0;
    OnePoleLowPass miller;
};

/** Cathode follower: unity gain until its grid meets grid current on the way up (a soft knee)
    or the tube cuts off on the way down (a harder, later knee). */
double cathodeFollower (double x, double upKneeV, double downKneeV) noexcept
{
    if (x > 0.0)
        return upKneeV * std::tanh (x / upKneeV);
    return x / std::pow (1.0 + std::pow (-x / downKneeV, 4.0), 0.25);
}

/** Everything that differs between the two voicings. */
struct VoicingDesign
{
    std::vector<TriodeDesign> stages;
    std::vector<double> interstageGain;   // fixed divider after each stage but the last
    int gainPotAfterStage = 0;            // the gain pot sits after this stage's plate
    double gainPotMinDb = -40.0, gainPotMaxDb = 0.0;
    // A two-slope taper: above the knee the pot rises more slowly and ends at gainPotTopDb
    // (a knee at 1 leaves the pot linear in dB up to gainPotMaxDb).
    double gainPotKnee01 = 1.0, gainPotTopDb = 0.0;
    double brightShelfHz = 0.0, brightShelfMaxDb = 0.0; // bright cap across the gain pot
    double inputGain = 1.0;
    double followerUpKneeV = 40.0, followerDownKneeV = 120.0;
    double toneLoss = 0.1;                 // the insertion loss where a tone stack would sit
    double inverterCouplingHz = 15.0;
    double inverterGain = 25.0, inverterLimitV = 60.0;
    double powerBiasV = 40.0, powerIdle = 0.3;
    double feedback = 4.0;                 // negative feedback from the output back to the inverter
    double sagDepth = 0.25, sagSeconds = 0.06;
    double transformerLowHz = 40.0, transformerHighHz = 8000.0; // inside the feedback loop
    double leakageHz = 11000.0, leakageQ = 0.8;                 // outside the loop
    double outputHighPassHz = 30.0;
    double outputScale = 0.5;
};

VoicingDesign makeDesign (Voicing voicing, double gain01)
{
    VoicingDesign v;
    if (voicing == Voicing::normal)
    {
        TriodeDesign first;
        first.millerHz = 20000.0;
        TriodeDesign second;
        second.millerHz = 9000.0;
        second.cathodeBypassF = 4.7e-6;
        v.stages = { first, second };
        v.interstageGain = { 1.0 };
        v.gainPotAfterStage = 0;
        v.gainPotMinDb = -40.0;
        v.gainPotMaxDb = -8.0;
        v.brightShelfHz = 2500.0;
        v.brightShelfMaxDb = 4.0;
        v.toneLoss = 0.12;
        v.feedback = 4.0;
        v.sagDepth = 0.3;
        v.transformerLowHz = 45.0;
        v.outputScale = 0.9;
    }
    else
    {
        TriodeDesign first;
        first.millerHz = 16000.0;
        first.cathodeBypassF = 1.0e-6; // partial bypass: less gain below ~100 Hz, a tighter low end
        TriodeDesign second;
        second.couplingF = 2.2e-9;     // ~70 Hz coupling high-pass
        second.millerHz = 9000.0;
        second.cathodeOhm = 2.7e3;
        second.cathodeBypassF = 0.68e-6;
        TriodeDesign third;
        third.couplingF = 4.7e-9;
        third.millerHz = 8000.0;
        TriodeDesign fourth;
        fourth.couplingF = 10e-9;
        fourth.millerHz = 7000.0;
        fourth.cathodeOhm = 1.0e3;
        v.stages = { first, second, third, fourth };
        v.interstageGain = { 1.0, 0.1, 0.2 };
        v.gainPotAfterStage = 0;
        // Three more triode stages follow the pot, so its range is wide: knob 0.25 (-51 dB) is a
        // crunch that cleans up when played softly, 0.5 (-36 dB) is already saturated at a normal
        // playing level, 1.0 (-12 dB) a compressed lead. A narrower range (the earlier -36 dB
        // minimum) left no crunch setting at all: knob 0.25 clipped a quiet note to a square.
        // The last quarter of travel adds 9 dB rather than 15: at -6 dB a tone 48 dB below a
        // normal note already broke up, and the shipped model shape could not follow that lead
        // closely enough (0.035 error-to-signal on the loudest playing after long training).
        v.gainPotMinDb = -66.0;
        v.gainPotMaxDb = -6.0;
        v.gainPotKnee01 = 0.75;
        v.gainPotTopDb = -12.0;
        v.brightShelfHz = 1800.0;
        v.brightShelfMaxDb = 8.0;
        v.toneLoss = 0.08;
        v.feedback = 5.0;
        v.sagDepth = 0.2;
        v.transformerLowHz = 70.0;
        v.outputHighPassHz = 45.0;
        v.outputScale = 0.84;
    }
    (void) gain01;
    return v;
}

} // namespace

struct RefAmp::Impl
{
    VoicingDesign design;
    std::vector<TriodeStage> stages;
    double gainPot = 1.0;
    Biquad2 bright;
    OnePoleHighPass inverterCoupling;
    OnePoleLowPass sagAverage;
    OnePoleHighPass transformerLow;
    OnePoleLowPass transformerHigh;
    Biquad2 leakage, outputHighPass;
    double lastOutput = 0.0;
    Oversampler oversampler;

    Impl (Voicing voicing, double gain01) : design (makeDesign (voicing, gain01))
    {
        for (const auto& d : design.stages)
            stages.emplace_back (d);
        const double g = std::clamp (gain01, 0.0, 1.0);
        const double knee = design.gainPotKnee01;
        double potDb = design.gainPotMinDb + (design.gainPotMaxDb - design.gainPotMinDb) * std::min (g, knee);
        if (g > knee)
            potDb += (design.gainPotTopDb - potDb) * (g - knee) / (1.0 - knee);
        gainPot = std::pow (10.0, potDb / 20.0);
        // The bright cap passes treble around the pot: most lift at low settings, none at full.
        bright.setHighShelf (design.brightShelfHz, design.brightShelfMaxDb * (1.0 - g));
        inverterCoupling.setCutoff (design.inverterCouplingHz);
        sagAverage.setCutoff (1.0 / (2.0 * pi * design.sagSeconds));
        transformerLow.setCutoff (design.transformerLowHz);
        transformerHigh.setCutoff (design.transformerHighHz);
        leakage.setLowPass (design.leakageHz, design.leakageQ);
        outputHighPass.setHighPass (design.outputHighPassHz, 0.707);
    }

    static double powerSide (double drive, double idle) noexcept
    {
        // Normalised pentode current: a 3/2-power law from a soft cutoff; drive 1 brings the
        // grid to zero volts, where grid current stops it rising further.
        const double limited = drive - softplus ((drive - 1.0) * 8.0) / 8.0;
        const double x = softplus ((limited + idle) * 6.0) / 6.0;
        return x * std::sqrt (x);
    }

    double processInner (double x) noexcept
    {
        double v = x * design.inputGain;
        for (size_t i = 0; i < stages.size(); ++i)
        {
            v = stages[i].process (v);
            if ((int) i == design.gainPotAfterStage)
                v = bright.process (v * gainPot);
            else if (i < design.interstageGain.size())
                v *= design.interstageGain[i];
        }
        v = cathodeFollower (v, design.followerUpKneeV, design.followerDownKneeV);
        v = inverterCoupling.process (v * design.toneLoss);

        // Phase inverter with the feedback summed at its input; the loop is closed through the
        // previous output sample, which at 192 kHz costs little phase margin.
        const double error = v - design.feedback * lastOutput;
        const double inverterV = design.inverterLimitV * std::tanh (design.inverterGain * error / design.inverterLimitV);
        const double drive = inverterV / design.powerBiasV;
        const double push = powerSide (drive, design.powerIdle);
        const double pull = powerSide (-drive, design.powerIdle);
        const double idle = 2.0 * powerSide (0.0, design.powerIdle);
        // Supply sag: the average current drawn pulls the rail down, lowering the clip level.
        const double average = sagAverage.process (std::max (push + pull - idle, 0.0));
        const double rail = 1.5 / (1.0 + design.sagDepth * average);
        const double plate = rail * std::tanh ((push - pull) / rail);
        const double out = transformerHigh.process (transformerLow.process (plate));
        lastOutput = out;
        return outputHighPass.process (leakage.process (out)) * design.outputScale;
    }
};

RefAmp::RefAmp (Voicing voicing, double gain01) : impl (std::make_unique<Impl> (voicing, gain01)) {}
RefAmp::~RefAmp() = default;

void RefAmp::processSignal (const float* input, float* output, long frames)
{
    const long latency = Oversampler::latencyBaseSamples;
    double inner[Oversampler::factor];
    for (long n = 0; n < frames + latency; ++n)
    {
        impl->oversampler.upsample (n < frames ? input[n] : 0.0f, inner);
        for (double& s : inner)
            s = impl->processInner (s);
        const float y = impl->oversampler.downsample (inner);
        if (n >= latency)
            output[n - latency] = y;
    }
}

} // namespace refamp
