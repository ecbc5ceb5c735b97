#pragma once

#include "controls/HorzLevelFader.h"
#include "controls/LevelBar.h"
#include "controls/VolumeSlider.h"
#include "render/RenderManager.h"
#include "render/RenderManagerOwner.h"

#include <atomic>
#include <memory>

namespace controlstest
{
/** Writes a channel count and per-channel peaks into a fader's measurer record, as the audio
    thread would. */
inline void feedPeaks (cmn::LevelFader& fader, int channels, float peakDb)
{
    const juce::SpinLock::ScopedLockType sl (fader.lock);
    fader.numChannels = channels;
    for (int c = 0; c < juce::jmin (channels, cmn::LevelMeasurer::maxChannels); ++c)
        fader.entries[c].peakLevelDb = peakDb;
}

/** An editor stand-in that owns a render manager, on the X server's desktop. Its manager draws on
    the GPU whatever the renderer unless told otherwise. */
class TestEditor : public juce::Component, public cmn::RenderManagerOwner
{
public:
    explicit TestEditor (int w, int h, cmn::RenderManager::CanvasFactory factory = nullptr,
                         cmn::RenderManager::GpuPolicy policy = cmn::RenderManager::GpuPolicy::on)
        : manager (factory, policy)
    {
        setOpaque (true);
        setBounds (30, 30, w, h);
    }

    ~TestEditor() override
    {
        manager.detach();
        removeFromDesktop();
    }

    void show()
    {
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
        manager.attachTo (*this);
    }

    cmn::RenderManager* getRenderManager() override { return &manager; }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colour (0xff202020));
    }

    std::atomic<int> paints { 0 };   // the GL thread paints while the context is attached

    cmn::RenderManager manager;
};
} // namespace controlstest
