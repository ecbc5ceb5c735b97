#pragma once

#include "controls/HorzLevelFader.h"
#include "controls/LevelBar.h"
#include "controls/VolumeSlider.h"
#include "render/RenderManager.h"
#include "render/RenderManagerOwner.h"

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

/** An editor stand-in that owns a render manager, on the X server's desktop. */
class TestEditor : public juce::Component, public cmn::RenderManagerOwner
{
public:
    explicit TestEditor (int w, int h, cmn::RenderManager::CanvasFactory factory = nullptr) : manager (factory)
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
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff202020)); }

    cmn::RenderManager manager;
};
} // namespace controlstest
