#pragma once

#include "render/RenderManager.h"

#include <atomic>
#include <mutex>

namespace rendertest
{
/** Call counts of recording renderers; lives outside them so a test reads it after deletion. */
struct RendererCounts
{
    std::atomic<int> inits { 0 }, renders { 0 }, releases { 0 };
    std::atomic<int> initsWhileCreated { 0 }, rendersWithoutResources { 0 }, rendersAfterDeletionBegan { 0 };
    std::atomic<bool> canvasSeen { false };

    juce::Rectangle<int> lastClip()
    {
        const std::lock_guard<std::mutex> lock (clipMutex);
        return clip;
    }

    void setClip (juce::Rectangle<int> c)
    {
        const std::lock_guard<std::mutex> lock (clipMutex);
        clip = c;
    }

private:
    std::mutex clipMutex;
    juce::Rectangle<int> clip;
};

/** A GPU-drawn component that counts its renderer calls and checks their order. */
class RecordingRenderer : public juce::Component, public cmn::IRenderer
{
public:
    enum class Unregister
    {
        no,
        yes
    };

    RecordingRenderer (cmn::RenderManager& m, RendererCounts& c, Unregister u = Unregister::yes)
        : manager (m), counts (c), unregisterOnDeletion (u)
    {
    }

    ~RecordingRenderer() override
    {
        deletionBegan = true;
        if (unregisterOnDeletion == Unregister::yes)
            manager.unregisterNvgRenderer (this);
    }

    void initNvg (NvgRenderContext& context) override
    {
        if (created.exchange (true))
            ++counts.initsWhileCreated;
        counts.canvasSeen = context.canvas != nullptr;
        ++counts.inits;
    }

    void renderNvg (NvgRenderContext&, const juce::Rectangle<int>& clip) override
    {
        if (! created.load())
            ++counts.rendersWithoutResources;
        if (deletionBegan.load())
            ++counts.rendersAfterDeletionBegan;
        counts.setClip (clip);
        ++counts.renders;
    }

    void releaseNvg (NvgRenderContext&) override
    {
        created = false;
        ++counts.releases;
    }

private:
    cmn::RenderManager& manager;
    RendererCounts& counts;
    Unregister unregisterOnDeletion;
    std::atomic<bool> created { false }, deletionBegan { false };
};

/** A plain window on the X server's desktop. */
class TestWindow : public juce::Component
{
public:
    explicit TestWindow (int w = 320, int h = 120)
    {
        setOpaque (true);
        setBounds (40, 40, w, h);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }

    ~TestWindow() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkblue);
    }

    /** Paints so far: with the GL context attached, each one is part of a frame the framework
        draws because the window repainted (its first expose comes late on a loaded machine). */
    std::atomic<int> paints { 0 };
};
} // namespace rendertest
