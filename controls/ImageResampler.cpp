#include "controls/ImageResampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cmn
{
namespace
{
constexpr double lanczosLobes = 3.0;
constexpr int numChannels = 4; // a, r, g, b

double sinc (double x) noexcept
{
    if (std::abs (x) < 1.0e-9)
        return 1.0;

    const auto px = juce::MathConstants<double>::pi * x;
    return std::sin (px) / px;
}

double lanczos3 (double x) noexcept
{
    return std::abs (x) < lanczosLobes ? sinc (x) * sinc (x / lanczosLobes) : 0.0;
}

/** For each output position along one axis: the source indices (border repeated) and the
    normalised weights that make it. */
struct AxisFilter
{
    std::vector<int> first;     // start of each output's taps in taps/weights
    std::vector<int> count;     // number of taps of each output
    std::vector<int> taps;      // source index of each tap, clamped into the source
    std::vector<float> weights; // sum to 1 per output
};

AxisFilter makeAxisFilter (int sourceSize, int destSize)
{
    AxisFilter f;
    f.first.resize ((size_t) destSize);
    f.count.resize ((size_t) destSize);

    const auto ratio = (double) sourceSize / (double) destSize;
    // Shrinking stretches the kernel over the source so that it low-passes before decimating.
    const auto kernelScale = std::max (1.0, ratio);
    const auto radius = lanczosLobes * kernelScale;

    std::vector<double> raw;
    for (int d = 0; d < destSize; ++d)
    {
        const auto centre = ((double) d + 0.5) * ratio - 0.5;
        const auto lo = (int) std::ceil (centre - radius);
        const auto hi = (int) std::floor (centre + radius);

        raw.clear();
        double sum = 0.0;
        for (int i = lo; i <= hi; ++i)
        {
            const auto w = lanczos3 (((double) i - centre) / kernelScale);
            raw.push_back (w);
            sum += w;
        }

        f.first[(size_t) d] = (int) f.taps.size();
        f.count[(size_t) d] = (int) raw.size();
        for (int i = lo; i <= hi; ++i)
        {
            f.taps.push_back (juce::jlimit (0, sourceSize - 1, i));
            f.weights.push_back ((float) (raw[(size_t) (i - lo)] / sum));
        }
    }

    return f;
}

struct Pixel4
{
    float c[numChannels];
};

Pixel4 readPixel (const juce::Image::BitmapData& data, bool hasAlpha, int x, int y) noexcept
{
    const auto* p = data.getPixelPointer (x, y);
    if (hasAlpha)
    {
        const auto* argb = reinterpret_cast<const juce::PixelARGB*> (p);
        return { { (float) argb->getAlpha(), (float) argb->getRed(), (float) argb->getGreen(), (float) argb->getBlue() } };
    }

    const auto* rgb = reinterpret_cast<const juce::PixelRGB*> (p);
    return { { 255.0f, (float) rgb->getRed(), (float) rgb->getGreen(), (float) rgb->getBlue() } };
}

juce::uint8 toByte (float v, float ceiling) noexcept
{
    return (juce::uint8) juce::jlimit (0, (int) ceiling, (int) std::lround (v));
}
} // namespace

juce::Image resizeImageHighQuality (const juce::Image& source, int widthPixels, int heightPixels)
{
    if (! source.isValid() || widthPixels < 1 || heightPixels < 1)
        return {};

    const auto format = source.getFormat();
    if (format != juce::Image::ARGB && format != juce::Image::RGB)
        return {};

    const bool hasAlpha = format == juce::Image::ARGB;
    const auto srcW = source.getWidth();
    const auto srcH = source.getHeight();

    const auto horizontal = makeAxisFilter (srcW, widthPixels);
    const auto vertical = makeAxisFilter (srcH, heightPixels);

    // The horizontal pass into floats, kept only for the source rows the vertical filter still
    // needs: a ring of as many rows as one output row's taps span (a few dozen), instead of the
    // whole widthPixels x srcH (28 MB for a page picture). Each row is filtered exactly as a
    // full pass would filter it, so the result is the same to the bit.
    int span = 1;
    for (int d = 0; d < heightPixels; ++d)
    {
        const auto first = vertical.first[(size_t) d];
        int lo = srcH, hi = -1;
        for (int t = 0; t < vertical.count[(size_t) d]; ++t)
        {
            lo = std::min (lo, vertical.taps[(size_t) (first + t)]);
            hi = std::max (hi, vertical.taps[(size_t) (first + t)]);
        }
        span = std::max (span, hi - lo + 1);
    }

    std::vector<Pixel4> rows ((size_t) widthPixels * (size_t) span);
    std::vector<int> rowInSlot ((size_t) span, -1);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    std::vector<Pixel4> line ((size_t) srcW);

    const auto filteredRow = [&] (int y) -> const Pixel4*
    {
        const auto slot = (size_t) (y % span);
        auto* out = rows.data() + slot * (size_t) widthPixels;
        if (rowInSlot[slot] == y)
            return out;

        for (int x = 0; x < srcW; ++x)
            line[(size_t) x] = readPixel (in, hasAlpha, x, y);

        for (int d = 0; d < widthPixels; ++d)
        {
            Pixel4 acc {};
            const auto first = horizontal.first[(size_t) d];
            for (int t = 0; t < horizontal.count[(size_t) d]; ++t)
            {
                const auto w = horizontal.weights[(size_t) (first + t)];
                const auto& s = line[(size_t) horizontal.taps[(size_t) (first + t)]];
                for (int c = 0; c < numChannels; ++c)
                    acc.c[c] += w * s.c[c];
            }
            out[d] = acc;
        }
        rowInSlot[slot] = y;
        return out;
    };

    juce::Image result (juce::Image::ARGB, widthPixels, heightPixels, false);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

    // Row by row, tap by tap: each tap adds a whole source row, which keeps the reads in order.
    // The taps of one output row lie within span rows of each other, so filling the ring for
    // them never evicts another of them.
    std::vector<Pixel4> acc ((size_t) widthPixels);
    std::vector<const Pixel4*> tapRows;
    for (int d = 0; d < heightPixels; ++d)
    {
        std::fill (acc.begin(), acc.end(), Pixel4 {});
        const auto first = vertical.first[(size_t) d];

        tapRows.clear();
        for (int t = 0; t < vertical.count[(size_t) d]; ++t)
            tapRows.push_back (filteredRow (vertical.taps[(size_t) (first + t)]));

        for (int t = 0; t < vertical.count[(size_t) d]; ++t)
        {
            const auto w = vertical.weights[(size_t) (first + t)];
            const auto* src = tapRows[(size_t) t];
            for (int x = 0; x < widthPixels; ++x)
                for (int c = 0; c < numChannels; ++c)
                    acc[(size_t) x].c[c] += w * src[x].c[c];
        }

        for (int x = 0; x < widthPixels; ++x)
        {
            // Premultiplied: no colour channel may exceed alpha after the lobes' overshoot.
            const auto& p = acc[(size_t) x];
            const auto a = toByte (p.c[0], 255.0f);
            auto* px = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, d));
            px->setARGB (a, toByte (p.c[1], (float) a), toByte (p.c[2], (float) a), toByte (p.c[3], (float) a));
        }
    }

    return result;
}
} // namespace cmn
