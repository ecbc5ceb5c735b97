// Cost of the high-quality picture resampler at the sizes the editor asks for: a 1920-px page
// picture halved to the 960-px editor, the same at a window scale of 1.37, a 138-px knob frame
// shrunk to a 60-px control, and a small picture enlarged.
#include "controls/ImageResampler.h"

#include <benchmark/benchmark.h>

namespace
{
juce::Image texturedPicture (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    juce::Random random (42);
    for (int i = 0; i < 400; ++i)
    {
        g.setColour (juce::Colour (random.nextInt()).withAlpha (1.0f));
        g.fillEllipse ((float) random.nextInt (w), (float) random.nextInt (h), 10.0f + (float) random.nextInt (200),
                       10.0f + (float) random.nextInt (200));
    }
    return image;
}

void resize (benchmark::State& state)
{
    const auto source = texturedPicture ((int) state.range (0), (int) state.range (1));
    const auto w = (int) state.range (2);
    const auto h = (int) state.range (3);
    for (auto _ : state)
        benchmark::DoNotOptimize (cmn::resizeImageHighQuality (source, w, h));
    state.SetItemsProcessed (state.iterations() * (int64_t) w * h);
}

BENCHMARK (resize)->Args ({ 1920, 1862, 960, 931 })->Args ({ 1920, 624, 1315, 427 })->Args ({ 138, 138, 60, 60 })->Args ({ 183, 159, 366, 318 })->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
