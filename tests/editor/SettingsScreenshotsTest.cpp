#include "app/services/AppAdapter.h"
#include "editor/SettingsDialog.h"
#include "editor/StandaloneAudioSettingsPanel.h"
#include "look/EditorLook.h"
#include "processor/DummyProcessor.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/FakeAudioDevices.h"

#include <gtest/gtest.h>

using editortest::bits;

namespace
{
/** The editor's look and theme around a settings dialog, on the desktop so that the meters run. */
struct DialogHost : juce::Component
{
    DialogHost()
    {
        look.applyInitialTheme();
        setOpaque (true);
        setSize (690, 500);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    cmn::EditorLook look { *this };
};

struct ScreenshotFixture
{
    ScreenshotFixture()
    {
        editortest::FakeDeviceOffer offer;
        offer.name = "USB Audio Interface";
        offer.rates = { 22050.0, 44100.0, 48000.0, 96000.0 };
        offer.sizes = { 32, 64, 100, 128, 256, 512, 1024 };
        offer.inputs = { "Mic 1", "Mic 2", "Line 3", "Line 4" };
        offer.outputs = { "L", "R" };
        editortest::FakeDeviceOffer builtIn;
        builtIn.name = "Built-in Audio";
        manager = std::make_unique<editortest::FakeDeviceManager> (
            std::vector<editortest::FakeDeviceManager::TypeOffer> { { "ALSA", { offer, builtIn } }, { "JACK", { builtIn } } });
        EXPECT_EQ (manager->openDevice ("USB Audio Interface", bits ({ 0, 1 }), bits ({ 0, 1 }), 48000.0, 128), "");
        previous = std::exchange (cmn::IAppAdapter::getInstance()->standaloneDeviceManager, manager.get());
    }
    ~ScreenshotFixture() { cmn::IAppAdapter::getInstance()->standaloneDeviceManager = previous; }

    /** The dialog on the desktop with the input meter at 0.125 (half its width). */
    std::unique_ptr<cmn::SettingsDialog> showDialog (DialogHost& host)
    {
        auto dialog = std::make_unique<cmn::SettingsDialog> (processor, nullptr);
        host.addAndMakeVisible (*dialog);
        host.addToDesktop (0);
        host.setVisible (true);
        auto* device = dynamic_cast<editortest::FakeDevice*> (manager->getCurrentAudioDevice());
        EXPECT_TRUE (testutil::runMessageLoopUntil ([&] {
            device->pushInputBlock (0.125f, 16);
            auto& meter = dynamic_cast<cmn::StandaloneAudioSettingsPanel*> (dialog->getPage (0))->getInputMeter();
            return std::abs (meter.getLevel() - 0.125f) < 0.002f;
        }));
        return dialog;
    }

    std::unique_ptr<editortest::FakeDeviceManager> manager;
    juce::AudioDeviceManager* previous = nullptr;
    cmn::DummyProcessor processor;
};

// The dialog's pictures are compared a level looser than the shared default.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return testutil::isNearColour (a, b, tolerance);
}
} // namespace

// The audio page of a device with rates, sizes and channels, in the editor's look.
TEST (SettingsScreenshots, AudioPage)
{
    ScreenshotFixture f;
    DialogHost host;
    auto dialog = f.showDialog (host);
    const auto shot = host.createComponentSnapshot (host.getLocalBounds());
    testutil::saveScreenshot (shot, "settings-audio.png");
    testutil::saveScreenshot (host.createComponentSnapshot (host.getLocalBounds(), true, 2.0f), "settings-audio-200.png");

    // Header band beside the page button, the page button lit (on), the page below.
    EXPECT_TRUE (near (shot.getPixelAt (665, 20), host.findColour (0)));
    EXPECT_TRUE (near (shot.getPixelAt (60, 8), host.findColour (4).darker (0.025f)));
    EXPECT_TRUE (near (shot.getPixelAt (20, 300), host.findColour (30)));
    EXPECT_TRUE (near (shot.getPixelAt (20, 40), host.findColour (5)));

    // The input meter at 0.125 is filled over its left half only.
    auto* page = dynamic_cast<cmn::StandaloneAudioSettingsPanel*> (dialog->getPage (0));
    auto& meter = page->getInputMeter();
    const auto m = host.getLocalArea (&meter, meter.getLocalBounds());
    EXPECT_TRUE (near (shot.getPixelAt (m.getX() + 15, m.getCentreY()), meter.findColour (27)));
    EXPECT_TRUE (near (shot.getPixelAt (m.getRight() - 10, m.getCentreY()), meter.findColour (juce::TextButton::buttonColourId)));

    host.removeFromDesktop();
}

// The search overlay with the rows of the "Audio Input" section found by its title.
TEST (SettingsScreenshots, SearchOverlay)
{
    ScreenshotFixture f;
    DialogHost host;
    auto dialog = f.showDialog (host);
    dialog->getSearchButton().triggerClick();
    testutil::runMessageLoopFor (30);
    auto* overlay = dialog->getSearchPanel();
    overlay->getSearchEditor().setText ("input", true);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return overlay->getResultsPanel().getNumSections() == 1; }));
    testutil::runMessageLoopFor (50);

    const auto shot = host.createComponentSnapshot (host.getLocalBounds());
    testutil::saveScreenshot (shot, "settings-search.png");

    // The field in "Toolbar hover" right of the lit search button; a result card below.
    EXPECT_TRUE (near (shot.getPixelAt (300, 8), host.findColour (4)));
    EXPECT_TRUE (near (shot.getPixelAt (665, 20), host.findColour (0)));
    const auto& results = overlay->getResultsPanel();
    ASSERT_EQ (results.getSection (0)->getName(), "Audio Input");
    EXPECT_EQ (results.getSection (0)->getNumRows(), 5); // the device row and four channels
    auto* lastRow = results.getSection (0)->getRow (4);
    const auto r = host.getLocalArea (lastRow, lastRow->getLocalBounds());
    EXPECT_FALSE (near (shot.getPixelAt (r.getX() + 10, r.getCentreY()), host.findColour (30), 0));

    // A word that matches nothing: the page says so instead of staying empty.
    overlay->getSearchEditor().setText ("theme", true);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return overlay->getNoMatchText().isNotEmpty(); }));
    testutil::runMessageLoopFor (50);
    const auto none = host.createComponentSnapshot (host.getLocalBounds());
    testutil::saveScreenshot (none, "settings-search-no-match.png");
    testutil::saveScreenshot (host.createComponentSnapshot (host.getLocalBounds(), true, 2.0f), "settings-search-no-match-200.png");
    const auto message = host.getLocalArea (overlay, overlay->noMatchArea());
    int ink = 0;
    for (int y = message.getY(); y < message.getBottom(); ++y)
        for (int x = message.getX(); x < message.getRight(); ++x)
            ink += near (none.getPixelAt (x, y), host.findColour (30), 24) ? 0 : 1;
    EXPECT_GT (ink, 100) << "the message is drawn";

    host.removeFromDesktop();
}

// The audio page with no device anywhere: empty device rows under the one line that says why,
// and the Test button off.
TEST (SettingsScreenshots, AudioPageWithNothingFound)
{
    editortest::FakeDeviceOffer server, card;
    server.name = "system";
    server.present = false;
    card.name = "Built-in Audio";
    card.present = false;
    editortest::FakeDeviceManager manager ({ { "JACK", { server } }, { "ALSA", { card } } });
    editortest::ScopedStandaloneDeviceManager published (&manager);
    cmn::DummyProcessor processor;

    DialogHost host;
    cmn::SettingsDialog dialog (processor, nullptr);
    host.addAndMakeVisible (dialog);
    host.addToDesktop (0);
    host.setVisible (true);
    testutil::runMessageLoopFor (100);

    const auto shot = host.createComponentSnapshot (host.getLocalBounds());
    testutil::saveScreenshot (shot, "settings-audio-nothing-found.png");
    testutil::saveScreenshot (host.createComponentSnapshot (host.getLocalBounds(), true, 2.0f),
                              "settings-audio-nothing-found-200.png");

    // The note row's text is drawn: somewhere in its left part a pixel differs from the card.
    auto* page = dynamic_cast<cmn::StandaloneAudioSettingsPanel*> (dialog.getPage (0));
    ASSERT_NE (page, nullptr);
    auto* note = page->getPropertiesPanel()->getSection (1)->getRow (0);
    ASSERT_EQ (note->getName(), "No JACK server is running and no ALSA device was found");
    const auto r = host.getLocalArea (note, note->getLocalBounds());
    const auto background = shot.getPixelAt (r.getRight() - 4, r.getCentreY());
    bool drawn = false;
    for (int x = r.getX() + 40; x < r.getX() + 200 && ! drawn; ++x)
        drawn = ! near (shot.getPixelAt (x, r.getCentreY()), background, 20);
    EXPECT_TRUE (drawn);

    host.removeFromDesktop();
}
