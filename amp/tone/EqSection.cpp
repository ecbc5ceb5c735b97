/*
 * Designs equaliser sections as cascades of biquads and runs them on mono audio. A design turns
 * the frequency into radians per sample, places poles, then solves for the numerator (or, for a
 * notch, the denominator) whose squared magnitude meets chosen targets. setParameters() and
 * prepare() design under writerMutex and publish float coefficients with a reset counter.
 * process() picks up a newer snapshot before its first sample, so one block runs on one set of
 * coefficients, and each stage's two state values carry over between blocks.
 */
#include "amp/tone/EqSection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846264338327950288;
constexpr double sqrt2 = 1.41421356237309504880168872420969808;
// Each retry halves the distance from the upper match frequency to Nyquist, so twenty tries bring
// it practically onto pi.
constexpr int shelfSearchAttempts = 20;

struct Poles
{
    double a1 = 0.0, a2 = 0.0;
};

// Squared-magnitude weights at a digital frequency: |c0 + c1 z^-1 + c2 z^-2|^2 =
// (c0+c1+c2)^2 phi0 + (c0-c1+c2)^2 phi1 - 4 c0 c2 phi2.
struct Weights
{
    // phi0 is cos^2(omega/2), phi1 is sin^2(omega/2) and phi2 is sin^2(omega). The weights are (1,
    // 0, 0) at DC and (0, 1, 0) at Nyquist, so the first two terms of a polynomial are simply its
    // squared magnitudes at those two ends.
    double phi0 = 0.0, phi1 = 0.0, phi2 = 0.0;

    explicit Weights (double omega) noexcept
    {
        const double s = std::sin (omega / 2.0);
        phi1 = s * s;
        phi0 = 1.0 - phi1;
        phi2 = 4.0 * phi0 * phi1;
    }
};

// The weights' coefficients for 1 + a1 z^-1 + a2 z^-2. Multiplying at() by a wanted squared gain
// gives the squared magnitude the numerator must have at that frequency.
struct DenominatorTerms
{
    double A0 = 0.0, A1 = 0.0, A2 = 0.0;

    explicit DenominatorTerms (const Poles& p) noexcept
        : A0 ((1.0 + p.a1 + p.a2) * (1.0 + p.a1 + p.a2)),
          A1 ((1.0 - p.a1 + p.a2) * (1.0 - p.a1 + p.a2)),
          A2 (-4.0 * p.a2)
    {
    }

    double at (const Weights& w) const noexcept { return A0 * w.phi0 + A1 * w.phi1 + A2 * w.phi2; }
};

struct Numerator
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
};

// Impulse-invariant poles of an analog pair with damping zeta at natural frequency w0.
Poles impulseInvariantPoles (double zeta, double w0) noexcept
{
    // Up to zeta = 1 the poles are a complex pair and the cosine applies; above it they are real
    // and the root would turn imaginary, so the hyperbolic cosine takes over. Both give 1 at zeta
    // = 1.
    const double S = zeta <= 1.0 ? std::cos (w0 * std::sqrt (1.0 - zeta * zeta))
                                 : std::cosh (w0 * std::sqrt (zeta * zeta - 1.0));
    return { -2.0 * std::exp (-zeta * w0) * S, std::exp (-2.0 * zeta * w0) };
}

// The second-order polynomial whose squared magnitude is B0 phi0 + B1 phi1 + B2 phi2.
Numerator numeratorFromSquares (double B0, double B1, double B2) noexcept
{
    // Matching can ask for a slightly negative square, which no real polynomial has; it is clamped
    // so that the roots below stay real.
    B0 = std::max (0.0, B0);
    B1 = std::max (0.0, B1);
    const double W = (std::sqrt (B0) + std::sqrt (B1)) / 2.0;
    Numerator n;
    // With W = b0 + b2 and B2 = -4 b0 b2, b0 is the larger root of a quadratic, which keeps the
    // zeros from falling outside the unit circle. For B0 = 16, B1 = 0, B2 = -4: W = 2, b0 = 1, b1
    // = 2, b2 = 1, that is (1 + z^-1)^2.
    n.b0 = (W + std::sqrt (std::max (0.0, W * W + B2))) / 2.0;
    n.b1 = (std::sqrt (B0) - std::sqrt (B1)) / 2.0;
    n.b2 = n.b0 != 0.0 ? -B2 / (4.0 * n.b0) : 0.0;
    return n;
}

// B1 and B2 from two matched squared magnitudes (targets at the weights p and j), B0 given.
void solveTwoFrequencies (const Weights& p, const Weights& j, double B0, double targetP, double targetJ,
                          double& B1, double& B2) noexcept
{
    // Determinant of the two equations. It vanishes when both frequencies are equal or one of them
    // is DC, so callers must pass two different frequencies above zero.
    const double R = p.phi1 * j.phi2 - p.phi2 * j.phi1;
    B2 = (p.phi0 * j.phi1 * B0 - j.phi0 * p.phi1 * B0 + p.phi1 * targetJ - j.phi1 * targetP) / R;
    B1 = (-j.phi2 * p.phi0 * B0 + j.phi0 * p.phi2 * B0 + j.phi2 * targetP - p.phi2 * targetJ) / R;
}

// EqBiquad lists its denominator first; the poles are already normalised, hence a0 = 1.
EqBiquad makeBiquad (const Poles& p, const Numerator& n) noexcept
{
    return { 1.0, p.a1, p.a2, n.b0, n.b1, n.b2 };
}

// Matched shelving biquad: gain 1/sqrt(a) at DC and sqrt(a) towards Nyquist.
EqBiquad matchedShelf (double w0, double a, double Q) noexcept
{
    // Only a <= 1 is designed. A larger a is the reciprocal response, obtained at the end by
    // exchanging numerator and denominator.
    const bool swapped = a > 1.0;

    if (swapped)
        a = 1.0 / a;

    const double ra = std::sqrt (a);
    const double rb = std::sqrt (ra);
    // Real part of the analog poles in units of w0; their natural frequency is rb * w0, so the
    // poles are complex while rb exceeds e.
    const double e = rb / (2.0 * Q);
    const double S = rb >= e ? std::cos (w0 * std::sqrt (rb * rb - e * e))
                             : std::cosh (w0 * std::sqrt (e * e - rb * rb));
    const Poles poles { -2.0 * std::exp (-e * w0) * S, std::exp (-2.0 * e * w0) };
    const DenominatorTerms den (poles);

    const double D = (rb * w0 / Q) * (rb * w0 / Q);
    const auto analogSquared = [&] (double W)
    {
        const double num = (w0 * w0 - ra * W * W) * (w0 * w0 - ra * W * W) + D * W * W;
        const double dd = (ra * w0 * w0 - W * W) * (ra * w0 * w0 - W * W) + D * W * W;
        return num / dd;
    };

    // Coefficients of m x^2 + L x + m w0^4 = 0 in x = W^2, whose roots give the two match
    // frequencies. The product of the roots is w0^4, so the frequencies lie on either side of w0
    // with w0 as their geometric mean.
    const double L = -2.0 * (a + 1.0) * (w0 * Q) * (w0 * Q);
    const double m = (2.0 * Q * Q - 1.0) * ra;
    const double disc = L * L - 4.0 * m * m * w0 * w0 * w0 * w0;
    double omegaM = w0 / 2.0;
    double omegaU = w0;

    // At Q = 1/sqrt 2 m vanishes, and below it both roots are negative; w0/2 and w0 then stay as
    // match points. A positive disc also guarantees that the two roots differ, which
    // solveTwoFrequencies needs.
    if (disc > 0.0 && m != 0.0)
    {
        const double r1 = (std::sqrt (disc) - L) / (2.0 * m);
        const double r2 = (-L - std::sqrt (disc)) / (2.0 * m);

        if (r1 >= 0.0 && r2 >= 0.0)
        {
            const double t = std::sqrt (r1);
            const double u = std::sqrt (r2);

            if (t < pi || u < pi)
            {
                omegaM = std::min (t, u);
                // Nothing can be matched above Nyquist, so the upper point stops at pi. With a =
                // 0.25 and Q = 1 the points are about 0.457 w0 and 2.19 w0; for w0 = 2 the upper
                // one, 4.38, becomes pi.
                omegaU = std::min (pi, std::max (t, u));
            }
            else
            {
                omegaM = pi / 2.0;
                omegaU = pi;
            }
        }
    }

    // Fixes the squared DC gain at 1/a, the analog value at W = 0, which leaves two unknowns for
    // the two match frequencies.
    const double B0 = den.A0 / a;
    const Weights pw (omegaM);
    const double Cm = den.at (pw) * analogSquared (omegaM);

    double B1 = 0.0, B2 = 0.0;
    double firstB1 = 0.0, firstB2 = 0.0;
    double J = omegaU;
    bool accepted = false;

    for (int attempt = 0; attempt < shelfSearchAttempts && ! accepted; ++attempt)
    {
        const Weights jw (J);
        solveTwoFrequencies (pw, jw, B0, Cm, den.at (jw) * analogSquared (J), B1, B2);

        if (attempt == 0)
        {
            firstB1 = B1;
            firstB2 = B2;
        }

        const double W = (std::sqrt (std::max (0.0, B0)) + std::sqrt (std::max (0.0, B1))) / 2.0;
        // Strict inequalities mean that no clamp in numeratorFromSquares takes effect and that the
        // zeros lie strictly inside the unit circle. The second point matters because a swapped
        // shelf uses this polynomial as its denominator.
        accepted = B0 > 0.0 && B1 > 0.0 && W * W + B2 > 0.0;

        if (! accepted)
            J = (J + pi) / 2.0;
    }

    // With no acceptable upper frequency, the first solution is used, as it belongs to the
    // intended match points; numeratorFromSquares clamps what is out of range.
    if (! accepted)
    {
        B1 = firstB1;
        B2 = firstB2;
    }

    const Numerator n = numeratorFromSquares (B0, B1, B2);

    // Exchanging the two polynomials inverts the response. a0 is then n.b0 rather than 1, so users
    // of the design must divide by a0.
    if (swapped)
        return { n.b0, n.b1, n.b2, 1.0, poles.a1, poles.a2 };

    return makeBiquad (poles, n);
}

// Changes the level at all frequencies alike and leaves the poles alone.
EqBiquad scaledNumerator (EqBiquad b, double factor) noexcept
{
    b.b0 *= factor;
    b.b1 *= factor;
    b.b2 *= factor;
    return b;
}

enum class ShelfKind
{
    low,
    high,
    tilt
};

// Splits a shelf of total gain G over the second-order stages that eqStageQs gives. An order below
// 2 yields no stage and adds nothing, so callers handle first order themselves.
void addShelfCascade (EqDesign& design, ShelfKind kind, int order, double w0, double G, double q) noexcept
{
    std::array<double, eqMaxStages> qs {};
    const int n = eqStageQs (order, q, qs);

    if (n <= 0)
        return;

    // Stage gains multiply, so each takes the n-th root. For +12 dB at order 4 there are two
    // stages of +6 dB each.
    const double e = std::pow (G, 1.0 / n);

    for (int i = 0; i < n; ++i)
    {
        const double Qi = qs[(size_t) i];

        switch (kind)
        {
            // matchedShelf is symmetric about 0 dB, so sqrt(e) moves one side to unity: a +6 dB
            // low stage runs from +3 to -3 dB and is lifted to run from +6 to 0 dB. A tilt keeps
            // the symmetric form.
            case ShelfKind::low:  design.add (scaledNumerator (matchedShelf (w0, 1.0 / e, Qi), std::sqrt (e))); break;
            case ShelfKind::high: design.add (scaledNumerator (matchedShelf (w0, e, Qi), std::sqrt (e))); break;
            case ShelfKind::tilt: design.add (matchedShelf (w0, e, Qi)); break;
        }
    }
}

// First-order shelf (and tilt) building blocks.
struct FirstOrderTerms
{
    // U is the corner as a fraction of Nyquist; g and T belong to a match point at 0.75 of the
    // corner.
    double U, k, T, g;

    explicit FirstOrderTerms (double w0) noexcept
        : U (w0 / pi), k (2.0 / (pi * pi)), T (-1.0 / (1.0 - std::cos (0.75 * w0))), g (1.0 / ((0.75 * U) * (0.75 * U)))
    {
    }

    // Equals (1 - r) / (1 + r) with r = sqrt(1 + 2h), so for r above 0 the result stays between -1
    // and 1. For h = 4, r is 3 and the result -0.5. The form used here avoids subtracting nearly
    // equal numbers when h is small.
    static double map (double h) noexcept { return -h / (1.0 + h + std::sqrt (1.0 + 2.0 * h)); }

    double gainTerm (double G) const noexcept { return map ((g + G / (U * U)) * k + T); }
    double inverseGainTerm (double G) const noexcept { return map ((g + 1.0 / (G * U * U)) * k + T); }
};

// The high shelf with pole and zero exchanged. Since H at DC is b0 (1 + z) / (1 + p), this b0
// makes the DC gain exactly G.
EqBiquad firstOrderLowShelf (double w0, double G) noexcept
{
    const FirstOrderTerms t (w0);
    const double p = t.gainTerm (G);
    const double z = t.inverseGainTerm (G);
    const double b0 = G * (1.0 + p) / (1.0 + z);
    return { 1.0, p, 0.0, b0, z * b0, 0.0 };
}

// The DC gain is exactly extraScale: 1 for a plain high shelf, 1/sqrt(G) for a tilt, which centres
// its two ends around 0 dB.
EqBiquad firstOrderHighShelf (double w0, double G, double extraScale) noexcept
{
    const FirstOrderTerms t (w0);
    const double p = t.inverseGainTerm (G);
    const double z = t.gainTerm (G);
    const double b0 = (1.0 + p) / (1.0 + z) * extraScale;
    return { 1.0, p, 0.0, b0, z * b0, 0.0 };
}

double shelfQ (double Q) noexcept
{
    return std::sqrt (Q * sqrt2) / sqrt2;
}

// A single-stage bell with gain 1 at DC and G at w0. The closed form divides by phi1 squared, so
// w0 must be above zero.
void addMatchedPeak (EqDesign& design, double w0, double Q, double G) noexcept
{
    const Poles poles = impulseInvariantPoles (1.0 / (2.0 * Q * std::sqrt (G)), w0);
    const DenominatorTerms den (poles);
    const Weights w (w0);
    const double R1 = den.at (w) * G * G;
    // The slope of the denominator's squared magnitude over phi1, times G^2. Giving the numerator
    // this slope makes their ratio flat at w0, so the extremum sits exactly there.
    const double R2 = (den.A1 - den.A0 + 4.0 * (w.phi0 - w.phi1) * den.A2) * G * G;
    const double B0 = den.A0;
    const double B2 = (R1 - R2 * w.phi1 - B0) / (4.0 * w.phi1 * w.phi1);
    const double B1 = R2 + B0 + 4.0 * (w.phi1 - w.phi0) * B2;
    design.add (makeBiquad (poles, numeratorFromSquares (B0, B1, B2)));
}

// Builds a flat-topped bell from two low shelves: 1/G below the lower edge cancels the G that
// reaches up to the upper edge, leaving G only in between. The edges are w0/r and w0 r with r -
// 1/r = 1/Q; Q = 2/3 gives r = 2, one octave to each side.
void addShelfPair (EqDesign& design, int order, double w0, double Q, double G) noexcept
{
    const double r = std::exp (std::asinh (1.0 / (2.0 * Q)));
    const double butterworth = 1.0 / sqrt2;

    // A lower edge at or under this limit (10 Hz at 48 kHz) gets no shelf, so the boost or cut
    // reaches down to DC.
    if (w0 / r > pi / 2400.0)
        addShelfCascade (design, ShelfKind::low, order, w0 / r, 1.0 / G, butterworth);
    else
        design.add (EqBiquad::unity());

    // An upper edge this close to Nyquist (22 kHz at 48 kHz) is replaced by a constant gain of G,
    // so the band runs on to the top.
    if (w0 * r < 11.0 * pi / 12.0)
        addShelfCascade (design, ShelfKind::low, order, w0 * r, G, butterworth);
    else
        design.add (EqBiquad::gain (G));
}

void addLowPass (EqDesign& design, int order, double w0, double Q) noexcept
{
    if (order == 1)
    {
        const double p = std::exp (-w0);
        const double U = w0 / pi;
        // Match frequency for the one-pole low-pass, between pi/2 and about 0.71 pi for corners
        // below Nyquist. P is the analog squared magnitude there, and h leads to the zero by the
        // same mapping as FirstOrderTerms::map.
        const double W = (pi / 2.0) * std::sqrt (1.0 + U * U);
        const double P = U * U / ((W / pi) * (W / pi) + U * U);
        const double h = 2.0 * p / ((1.0 - p) * (1.0 - p)) * P + (P - 1.0) / (1.0 - std::cos (W));
        const double z = -h / (1.0 + h + std::sqrt (1.0 + 2.0 * h));
        const double b0 = (1.0 - p) / (1.0 + z);
        design.add ({ 1.0, -p, 0.0, b0, z * b0, 0.0 });
        return;
    }

    std::array<double, eqMaxStages> qs {};
    const int n = eqStageQs (order, Q, qs);
    // For a low corner the points 0, w0/2 and w0 would crowd near DC, where their weight rows are
    // almost alike and the equations nearly singular. Below pi/32 (750 Hz at 48 kHz) the points
    // therefore spread from the corner up to Nyquist.
    const std::array<double, 3> matchPoints = w0 > pi / 32.0 ? std::array<double, 3> { 0.0, w0 / 2.0, w0 }
                                                             : std::array<double, 3> { w0, (pi + w0) / 2.0, pi };

    for (int i = 0; i < n; ++i)
    {
        const double Qi = qs[(size_t) i];
        const Poles poles = impulseInvariantPoles (1.0 / (2.0 * Qi), w0);
        const DenominatorTerms den (poles);

        // Three equations B0 phi0 + B1 phi1 + B2 phi2 = target, solved by Cramer's rule.
        std::array<std::array<double, 3>, 3> m {};
        std::array<double, 3> rhs {};

        for (size_t r = 0; r < 3; ++r)
        {
            const double W = matchPoints[r];
            const Weights w (W);
            m[r] = { w.phi0, w.phi1, w.phi2 };
            const double analog = std::pow (w0, 4.0) / ((w0 * w0 - W * W) * (w0 * w0 - W * W) + (w0 * W / Qi) * (w0 * W / Qi));
            rhs[r] = den.at (w) * analog;
        }

        const auto det3 = [] (const std::array<std::array<double, 3>, 3>& a)
        {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
                 - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                 + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };

        const double d = det3 (m);
        std::array<double, 3> B {};

        // Each unknown is the determinant with its own column replaced by the right-hand side, so
        // every pass starts from a fresh copy of m.
        for (size_t c = 0; c < 3; ++c)
        {
            auto mc = m;

            for (size_t r = 0; r < 3; ++r)
                mc[r][c] = rhs[r];

            B[c] = d != 0.0 ? det3 (mc) / d : 0.0;
        }

        design.add (makeBiquad (poles, numeratorFromSquares (B[0], B[1], B[2])));
    }
}

void addHighPass (EqDesign& design, int order, double w0, double Q) noexcept
{
    if (order == 1)
    {
        const double p = std::exp (-w0);
        const Weights w (w0 / 2.0);
        constexpr double halfCornerPower = 1.0 / 5.0;
        // The numerator b0 (1 - z^-1) has squared magnitude 4 b0^2 phi1. It is matched at half the
        // corner, where the analog high-pass has power 0.25 / (0.25 + 1) = 1/5.
        const double b0 = 0.5 * std::sqrt (((1.0 + p) * (1.0 + p) * w.phi1 + (1.0 - p) * (1.0 - p) * w.phi0) * halfCornerPower / w.phi1);
        design.add ({ 1.0, -p, 0.0, b0, -b0, 0.0 });
        return;
    }

    std::array<double, eqMaxStages> qs {};
    const int n = eqStageQs (order, Q, qs);

    for (int i = 0; i < n; ++i)
    {
        const double Qi = qs[(size_t) i];
        const Poles poles = impulseInvariantPoles (1.0 / (2.0 * Qi), w0);
        const DenominatorTerms den (poles);
        const Weights w (w0);
        // The numerator b0 (1 - z^-1)^2 is a double zero at DC with squared magnitude 16 b0^2
        // phi1^2. This b0 sets the stage's gain at w0 to Qi, as in the analog prototype.
        const double b0 = Qi * std::sqrt (den.at (w)) / (4.0 * w.phi1);
        design.add ({ 1.0, poles.a1, poles.a2, b0, -2.0 * b0, b0 });
    }
}

// Band edges of a notch or band-pass and the Q one stage needs to be -6/M dB at the lower edge.
struct StageBand
{
    // At order 4 each of the two stages is 1.5 dB down at the edge, so the cascade is 3 dB down
    // there whatever the order, as long as it is even.
    double edge = 0.0, g = 0.0;

    StageBand (int order, double w0, double Q) noexcept
        : edge (w0 / std::exp (std::asinh (1.0 / (2.0 * Q)))), g (std::pow (10.0, -0.3 / order))
    {
    }
};

// Here the numerator is fixed and the denominator is matched. Orders below 2 add no stage, which
// leaves the signal unchanged.
void addNotch (EqDesign& design, int order, double w0, double Q) noexcept
{
    if (order < 2)
        return;

    const StageBand band (order, w0, Q);
    // Solves the analog notch's magnitude at the band edge for the Q that gives band.g there.
    const double Qs = w0 * band.edge * band.g / (std::sqrt (1.0 - band.g * band.g) * (w0 * w0 - band.edge * band.edge));
    const double rs = std::exp (std::asinh (1.0 / (2.0 * Qs)));
    const double omegaL = w0 / rs;
    // If the upper 3 dB point of the stage passes Nyquist, a second point below w0 is used. w0
    // itself cannot serve, since the analog magnitude is zero there and target() divides by it.
    const double omegaU = rs * w0 < pi ? rs * w0 : (w0 + omegaL) / 2.0;
    const double c = std::cos (w0);

    const auto target = [&] (double W)
    {
        const double zeroSquared = (2.0 * std::cos (W) - 2.0 * c) * (2.0 * std::cos (W) - 2.0 * c);
        const double diff = w0 * w0 - W * W;
        const double analogSquared = diff * diff / (diff * diff + (w0 * W / Qs) * (w0 * W / Qs));
        return zeroSquared / analogSquared;
    };

    const double B0 = (2.0 - 2.0 * c) * (2.0 - 2.0 * c);
    double B1 = 0.0, B2 = 0.0;
    solveTwoFrequencies (Weights (omegaL), Weights (omegaU), B0, target (omegaL), target (omegaU), B1, B2);
    const Numerator den = numeratorFromSquares (B0, B1, B2);
    // The numerator's zeros lie on the unit circle at w0, which puts the null exactly at the
    // centre. The matched polynomial is the denominator, so a0 is not 1.
    const EqBiquad stage { den.b0, den.b1, den.b2, 1.0, -2.0 * c, 1.0 };

    for (int i = 0; i < order / 2; ++i)
        design.add (stage);
}

void addBandPass (EqDesign& design, int order, double w0, double Q) noexcept
{
    if (order < 2)
        return;

    const StageBand band (order, w0, Q);
    constexpr double minStageQ = 0.025;
    // Same edge condition as the notch, solved for the band-pass magnitude. The lower bound on Q
    // limits the damping passed on to 1 / (2 * 0.025) = 20.
    const double Qs = std::max (minStageQ, w0 * band.edge * std::sqrt (1.0 - band.g * band.g)
                                               / (band.g * (w0 * w0 - band.edge * band.edge)));
    const Poles poles = impulseInvariantPoles (1.0 / (2.0 * Qs), w0);
    const DenominatorTerms den (poles);

    // Peak gain 1 at w0 with a zero at DC; the same closed form serves for low centres too.
    const Weights w (w0);
    const double R1 = den.at (w);
    const double R2 = den.A1 - den.A0 + 4.0 * (w.phi0 - w.phi1) * den.A2;
    const double B2 = (R1 - R2 * w.phi1) / (4.0 * w.phi1 * w.phi1);
    const double B1 = R2 + 4.0 * (w.phi1 - w.phi0) * B2;
    const EqBiquad stage = makeBiquad (poles, numeratorFromSquares (0.0, B1, B2));

    for (int i = 0; i < order / 2; ++i)
        design.add (stage);
}
} // namespace

int eqSlopeToOrder (int slope) noexcept
{
    switch (slope)
    {
        case 12: return 2;
        case 24: return 4;
        case 36: return 6;
        // Order 7 runs as three second-order stages, since the stage count is the halved order
        // rounded down.
        case 48: return 7;
        case 72: return 12;
        case 96: return 16;
        default: return 1;
    }
}

// The Q values multiply to q, which is therefore the gain of a low-pass or high-pass cascade at
// its corner. For order 4 and q = 0.707 they are 0.541 and 1.307. q must be positive because of
// the logarithm.
int eqStageQs (int order, double q, std::array<double, eqMaxStages>& qs) noexcept
{
    const int n = std::min (eqMaxStages, order / 2);

    if (n <= 0)
        return 0;

    const double a = q * sqrt2;
    const double kappa = std::pow (a, 1.0 / n);
    const double spread = 12.0 * std::log10 (a) / std::pow ((double) order, 1.5);

    // The exponents are symmetric about the middle stage and add up to zero, so the spread shifts
    // resonance between stages without changing the product of the Q values.
    for (int i = 0; i < n; ++i)
        qs[(size_t) i] = kappa / (2.0 * std::cos ((2 * i + 1) * pi / (4.0 * n))) * std::pow (2.0, (i + 0.5 - n / 2.0) * spread);

    return n;
}

EqDesign designEqSection (int type, int order, double frequencyHz, double q, double gainDb, double sampleRate) noexcept
{
    EqDesign design;
    // Radians per sample, with Nyquist at pi: 1 kHz at 48 kHz gives about 0.131.
    const double w0 = 2.0 * pi * frequencyHz / sampleRate;
    const double G = juce::Decibels::decibelsToGain (gainDb);

    switch (type)
    {
        case EqType::bell:
            if (order == 1)
                design.add (EqBiquad::unity());
            else if (order == 2)
                addMatchedPeak (design, w0, q, G);
            else
                addShelfPair (design, order, w0, q, G);
            break;

        case EqType::lowShelf:
            if (order >= 2)
                addShelfCascade (design, ShelfKind::low, order, w0, G, shelfQ (q));
            else
                design.add (firstOrderLowShelf (w0, G));
            break;

        case EqType::lowPass:   addLowPass (design, order, w0, q); break;

        case EqType::highShelf:
            if (order >= 2)
                addShelfCascade (design, ShelfKind::high, order, w0, G, shelfQ (q));
            else
                design.add (firstOrderHighShelf (w0, G, 1.0));
            break;

        case EqType::highPass:  addHighPass (design, order, w0, q); break;
        case EqType::notch:     addNotch (design, order, w0, q); break;
        case EqType::bandPass:  addBandPass (design, order, w0, q); break;

        case EqType::tilt:
            if (order >= 2)
                addShelfCascade (design, ShelfKind::tilt, order, w0, G, shelfQ (q));
            else
                design.add (firstOrderHighShelf (w0, G, 1.0 / std::sqrt (G)));
            break;

        case EqType::shelfPairBell:
            // Lower orders leave the design empty, and process() then passes the audio through
            // untouched.
            if (order >= 3)
                addShelfPair (design, order, w0, q, G);
            break;

        default:
            design.add (EqBiquad::unity());
            break;
    }

    return design;
}

// Evaluates each stage on the unit circle and multiplies the magnitudes. Dividing by the full
// denominator makes it valid for stages whose a0 is not 1, and an empty design gives 0 dB.
double eqDesignGainDb (const EqDesign& design, double frequencyHz, double sampleRate) noexcept
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * frequencyHz / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    double magnitude = 1.0;

    for (int i = 0; i < design.numStages; ++i)
    {
        const auto& s = design.stages[(size_t) i];
        magnitude *= std::abs (s.b0 + s.b1 * z1 + s.b2 * z2) / std::abs (s.a0 + s.a1 * z1 + s.a2 * z2);
    }

    return 20.0 * std::log10 (magnitude);
}

//==============================================================================
EqSection::EqSection (int newType, int slope, float newFrequencyHz, float newQ, float newGainDb)
{
    // Publishes a first design at the default sample rate and installs it right here, so the
    // section has coefficients before prepare() runs.
    setParameters (newType, slope, newFrequencyHz, newQ, newGainDb);
    Published first;
    published.tryReadIfNewer (first, seenVersion);
    install (first);
}

void EqSection::setParameters (int newType, int slope, float newFrequencyHz, float newQ, float newGainDb)
{
    const std::lock_guard<std::mutex> lock (writerMutex);
    type = newType;
    order = eqSlopeToOrder (slope);

    // The comparison needs the previous frequency, so it comes before the assignment below. A move
    // from 20 Hz to 2 kHz has log10(100) = 2 and clears the memory; 50 Hz to 2 kHz has 1.6 and
    // keeps it.
    const double lo = std::min (frequencyHz, (double) newFrequencyHz);
    const double hi = std::max (frequencyHz, (double) newFrequencyHz);
    constexpr double resetDecades = 2.0;
    const bool farMove = lo > 0.0 && std::log10 (hi / lo) >= resetDecades;

    frequencyHz = newFrequencyHz;
    q = newQ;
    gainDb = newGainDb;
    designAndPublish (farMove);
}

// Callers must hold writerMutex, since this reads the parameters and modifies edited.
void EqSection::designAndPublish (bool clearMemory)
{
    const EqDesign design = designEqSection (type, order, frequencyHz, q, gainDb, sampleRate);
    edited.numStages = design.numStages;

    for (int i = 0; i < design.numStages; ++i)
    {
        const auto& d = design.stages[(size_t) i];
        // Converted to float, then normalised by a0, as the stage filters keep them.
        const float a0 = (float) d.a0;
        edited.stages[(size_t) i] = { (float) d.b0 / a0, (float) d.b1 / a0, (float) d.b2 / a0,
                                      (float) d.a1 / a0, (float) d.a2 / a0 };
    }

    // A counter that stays in edited, not a flag: if a later publication replaces this one before
    // the audio thread reads it, the changed count still triggers the clearing.
    if (clearMemory)
        ++edited.resetCount;

    published.write (edited);
}

void EqSection::prepare (const juce::dsp::ProcessSpec& processFormat)
{
    jassert (processFormat.sampleRate > 0.0);
    {
        // The inner scope releases the lock before the snapshot is read back below.
        const std::lock_guard<std::mutex> lock (writerMutex);
        sampleRate = processFormat.sampleRate;
        designAndPublish (false);
    }

    Published latest;

    if (published.tryReadIfNewer (latest, seenVersion))
        install (latest);

    reset();
}

void EqSection::reset() noexcept
{
    for (auto& m : memory)
        m = { 0.0f, 0.0f };
}

// Computes the design afresh instead of storing it; the lock keeps the parameters from changing
// halfway.
EqDesign EqSection::getDesign() const
{
    const std::lock_guard<std::mutex> lock (writerMutex);
    return designEqSection (type, order, frequencyHz, q, gainDb, sampleRate);
}

void EqSection::install (const Published& p) noexcept
{
    activeStages = std::clamp (p.numStages, 0, eqMaxStages);
    coefficients = p.stages;

    // Without a new count the filter states carry on under the new coefficients.
    if (p.resetCount != seenResetCount)
    {
        seenResetCount = p.resetCount;
        reset();
    }
}

namespace
{
// Tiny residues would otherwise decay into denormals. The limit sits far below anything audible:
// a state snapped at the end of one block but not of another (blocks of another size) must not
// be heard, and these low cut-offs amplify a state change by 10^3 and more. From 1e-20, no
// section's state reaches the denormal range within one block.
constexpr float snapLimit = 1.0e-20f;

// Runs N consecutive stages over the block sample by sample. Each stage's recurrence is a chain
// of dependent operations, so one stage over a whole block leaves the processor waiting on it;
// with the stages of a sample in one pass, the next stage's work fills those waits. Every stage
// does exactly the operations it did alone, in the same order: the results are the same bits.
template <int N, typename Coefficients>
void runStages (const Coefficients* c, std::array<float, 2>* memory, float* data, int numSamples) noexcept
{
    float s1[N], s2[N];

    for (int k = 0; k < N; ++k)
    {
        s1[k] = memory[k][0];
        s2[k] = memory[k][1];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        float x = data[i];

        // Transposed direct form II.
        for (int k = 0; k < N; ++k)
        {
            const float y = c[k].b0 * x + s1[k];
            // s1 must be updated before s2, because it needs the s2 left by the previous sample.
            s1[k] = c[k].b1 * x - c[k].a1 * y + s2[k];
            s2[k] = c[k].b2 * x - c[k].a2 * y;
            x = y;
        }

        data[i] = x;
    }

    for (int k = 0; k < N; ++k)
    {
        memory[k][0] = std::abs (s1[k]) < snapLimit ? 0.0f : s1[k];
        memory[k][1] = std::abs (s2[k]) < snapLimit ? 0.0f : s2[k];
    }
}
} // namespace

// Runs the stages in groups of up to four, each group over the whole block in place, so the next
// group reads the previous one's output. Six stages run as 4 + 2.
void EqSection::process (float* data, int numSamples) noexcept
{
    Published latest;

    if (published.tryReadIfNewer (latest, seenVersion))
        install (latest);

    constexpr int group = 4;

    for (int first = 0; first < activeStages;)
    {
        // Coefficients and memory advance by the same offset, so each stage keeps its own state.
        const auto* c = coefficients.data() + first;
        auto* m = memory.data() + first;

        switch (std::min (group, activeStages - first))
        {
            case 4:  runStages<4> (c, m, data, numSamples); first += 4; break;
            case 3:  runStages<3> (c, m, data, numSamples); first += 3; break;
            case 2:  runStages<2> (c, m, data, numSamples); first += 2; break;
            default: runStages<1> (c, m, data, numSamples); first += 1; break;
        }
    }
}
