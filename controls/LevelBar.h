#pragma once

#include "controls/LevelFader.h"

#include <atomic>

namespace cmn
{
/** One channel's meter bar of a LevelFader, drawn on the GPU.

    The message thread's timer stores level and clip atomically; the render thread draws the meter
    picture stretched over the whole bar and scissored to the level, with a red 4-pixel strip at
    the right end while clip > 0.5. The picture is resized and uploaded only when the bar's pixel
    size changes. Without GPU resources the framework paint fills the bar with the bar colour; a
    one-pixel frame is always painted.

    Registers with the fader's render manager on construction and unregisters in its destructor
    (which waits for the render thread to release the texture). */
class LevelFader::LevelBar : public juce::Component, public IRenderer
{
public:
    explicit LevelBar (LevelFader& owner);
    ~LevelBar() override;

    void setLevel (float newLevel) noexcept { level.store (newLevel); }
    void setClip (float newClip) noexcept { clip.store (newClip); }
    float getLevel() const noexcept { return level.load(); }
    float getClip() const noexcept { return clip.load(); }
    bool isGpuActive() const noexcept { return gpuActive.load(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Repaints when the GPU took over or gave back the bar's inside since the last paint. */
    void repaintIfGpuChanged();

    void initNvg (NvgRenderContext&) override;
    void renderNvg (NvgRenderContext&, const juce::Rectangle<int>& clip) override;
    void releaseNvg (NvgRenderContext&) override;

    /** The meter picture (540 x 14, RGB) from the embedded resources; null image when missing. */
    static juce::Image loadMeterPicture();

    /** Tightly packed R, G, B, A bytes of the picture resized to width x height: converted to ARGB
        first (the picture is RGB), resampled in high quality, then unpremultiplied row by row. */
    static juce::HeapBlock<juce::uint8> makeTextureBytes (const juce::Image& picture, int width, int height);

private:
    struct GpuResources
    {
        juce::Image sourceImage;
        juce::Point<int> textureSize;
        int imageId = -1;
    };

    LevelFader& fader;
    const juce::Image meterPicture;
    std::atomic<float> level { 0.0f }, clip { 0.0f };
    std::unique_ptr<GpuResources> gpuResources;   // render thread only
    std::atomic<bool> gpuActive { false };
    bool paintedWithGpu = false;
    // The size as the message thread last laid it out: the render thread never reads the
    // component's own bounds.
    std::atomic<int> publishedWidth { 0 }, publishedHeight { 0 };
};
} // namespace cmn
