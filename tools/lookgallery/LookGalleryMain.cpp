// lookgallery [Default|Dark|Light]: a window with every control the look draws, in one theme.
#include "look/Fonts.h"
#include "look/Themes.h"
#include "look/VnLook.h"
#include "look/themes/ThemeColours.h"
#include "tools/lookgallery/LookGallery.h"

namespace
{
// Runs one gallery window for the life of the process. The look is set up before the window and
// released after it, so the components inside never outlive the look they draw with.
class GalleryApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "lookgallery"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        const auto requested = commandLine.trim().unquoted();
        // With no argument the theme is "Default"; a name that is not in the list gives a negative
        // index and ends the run with exit code 1.
        int themeIndex = cmn::builtInThemeNames().indexOf (requested.isEmpty() ? juce::String ("Default") : requested);
        if (themeIndex < 0)
        {
            std::fprintf (stderr, "lookgallery: unknown theme \"%s\" (Default, Dark or Light)\n", requested.toRawUTF8());
            setApplicationReturnValue (1);
            // quit() only asks the message loop to stop and then returns, so the return below is
            // what keeps the window from being built.
            quit();
            return;
        }

        look = cmn::getSharedLook();
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
        lookgallery::applyBuiltInTheme (*look, themeIndex);
        cmn::applyDefaultFont ({});

        window = std::make_unique<Window> ("Look gallery - " + cmn::builtInThemeNames()[themeIndex]);
    }

    void shutdown() override
    {
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        cmn::releaseSharedLook (look);
    }

private:
    struct Window : juce::DocumentWindow
    {
        explicit Window (const juce::String& title)
            : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton, true)
        {
            setUsingNativeTitleBar (true);
            // The window owns the page and, through the true, takes its size from it, so the next
            // line centres the window at the size it already has.
            setContentOwned (new lookgallery::LookGallery(), true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }
        void closeButtonPressed() override { juce::JUCEApplication::quit(); }
    };

    std::shared_ptr<cmn::VnLook> look;
    std::unique_ptr<Window> window;
};
} // namespace

START_JUCE_APPLICATION (GalleryApplication)
