#pragma once

#include "controls/LevelFader.h"

#include <atomic>

namespace cmn
{
/** One channel's meter bar of a LevelFader, drawn on the GPU or, while it has no GPU resources,
    by ordinary painting; both draw the same picture.

    The message thread's timer stores level and clip atomically; the bar shows the meter picture
    stretched over the whole bar and cut off at the level, over the fader's bar colour, with a red
    4-pixel strip at the right end while clip > 0.5. The picture is resized (and on the GPU
    uploaded) only when the bar's size changes. A one-pixel frame is always painted. A change of
    level or of the shown clip mark asks the render manager for a frame while on the GPU and
    repaints the bar's own area otherwise; nothing is drawn while they rest.

    Registers with the fader's render manager on construction and unregisters in its destructor
    (which waits for the render thread to release the texture). */
class LevelFader::LevelBar : public juce::Component, public IRenderer
{
public:
    explicit LevelBar (LevelFader& owner);
    ~LevelBar() override;

    /** Stores a new level and clip; when what the bar shows changes, asks for a GPU frame or
        repaints its own area. [message thread] */
    void setLevelAndClip (float newLevel, float newClip);
    float getLevel() const noexcept { return level.load(); }
    float getClip() const noexcept { return clip.load(); }
    /** Nothing to show and nothing fading: level 0 and no clip mark. */
    bool isAtRest() const noexcept;
    bool isGpuActive() const noexcept { return gpuActive.load(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Repaints when the GPU took over or gave back the bar's inside since the last paint. */
    void repaintIfGpuChanged();

    /** Shows the current state: a GPU frame while on the GPU, else a repaint. [message thread] */
    void pictureChanged();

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
    juce::Image plainPicture;   // the picture at the bar's size for the plain painting
    // The size as the message thread last laid it out: the render thread never reads the
    // component's own bounds.
    std::atomic<int> publishedWidth { 0 }, publishedHeight { 0 };
};
} // namespace cmn
