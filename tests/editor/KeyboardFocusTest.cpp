// Keyboard focus in the editor: nothing the mouse works (knobs, switches, boxes, buttons) takes
// the focus, since none of them can show it, so Return and space never act on a control unseen;
// the editor keeps the focus itself.
#include "controls/FullClientDialog.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginToolbar.h"
#include "editor/PropertyRows.h"
#include "editor/SettingsDialog.h"
#include "editor/StandaloneAudioSettingsPanel.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/FakeAudioDevices.h"
#include "tests/editor/ProductEditor.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;

namespace
{
/** Components under root, root included, that would take the keyboard focus and are neither
    text to type into nor the side panel (which holds the focus only to close on Escape). */
juce::StringArray focusTakersUnder (juce::Component& root)
{
    juce::StringArray found;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        const bool allowed = &c == &root || dynamic_cast<juce::TextEditor*> (&c) != nullptr
                             || dynamic_cast<juce::Label*> (&c) != nullptr || dynamic_cast<cmn::PluginSidePanel*> (&c) != nullptr;
        if (c.getWantsKeyboardFocus() && ! allowed)
            found.add (juce::String (typeid (c).name()) + " \"" + c.getName() + "\" " + c.getComponentID());
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return found;
}

/** The editor inside a top-level component on the desktop, as in the application's main window:
    a key goes through the window's peer to the component holding the focus (or, blocked by a
    modal dialog, to the dialog) and up through its parents. */
struct EditorInWindow
{
    explicit EditorInWindow (juce::Component& e) : editor (e)
    {
        window.setBounds (0, 0, editor.getWidth(), editor.getHeight());
        window.addAndMakeVisible (editor);
        window.addToDesktop (0);
        window.setVisible (true);
        editortest::runMessageLoop (100);
    }

    ~EditorInWindow()
    {
        window.removeChildComponent (&editor);
        window.removeFromDesktop();
    }

    void pressEscape()
    {
        if (auto* peer = window.getPeer())
            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            ADD_FAILURE() << "the window has no peer";
    }

    juce::Component& editor;
    juce::Component window;
};

/** The base editor with the default compact panels. */
class DefaultPanelsEditor : public cmn::PluginEditor
{
public:
    using cmn::PluginEditor::PluginEditor;
};
} // namespace

TEST (KeyboardFocus, NoMouseControlOfTheEditorTakesTheFocusOnAnyPage)
{
    // The application's editor: its menu has the standalone entries and the status bar its
    // input box.
    const editortest::ScopedWrapperType standalone (cmn::IAppAdapter::wrapperTypeStandalone);
    EditorFixture f;

    for (int page = 0; page < cmn::RackEditor::numPages; ++page)
    {
        SCOPED_TRACE (cmn::RackEditor::pageName (page));
        auto& editor = editortest::openProductOnPage (f, page);
        EXPECT_TRUE (editor.getWantsKeyboardFocus());
        EXPECT_EQ (focusTakersUnder (editor).joinIntoString ("\n"), "");
    }

    auto& plain = f.open<DefaultPanelsEditor>();
    plain.setBounds (0, 0, 1024, 800);
    plain.initialiseEditor();
    EXPECT_EQ (focusTakersUnder (plain).joinIntoString ("\n"), "");
}

// Escape closes the main menu whenever it is open. The press on the menu button (which takes no
// focus) leaves the focus with the editor; a click on a row's gap, or on the editor behind the
// darkening, may put it there again.
TEST (KeyboardFocus, EscapeClosesTheOpenMainMenuWhereverTheFocusIsInTheEditor)
{
    EditorFixture f;
    auto& editor = f.open<editortest::LayoutEditor> (1000, 500);
    editor.setBounds (0, 0, 1024, 800);
    editor.initialiseEditor();
    EditorInWindow window (editor);
    auto& panel = *editor.getSidePanel();
    const auto slideEnded = [&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (&panel); };

    for (const bool focusBackToEditor : { false, true })
    {
        SCOPED_TRACE (focusBackToEditor ? "focus given back to the editor" : "focus as the opening left it");
        editor.grabKeyboardFocus(); // where the press on the menu button puts it
        ASSERT_TRUE (editor.hasKeyboardFocus (false));
        editor.getToolbar()->getMainMenuButton().triggerClick();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return panel.isPanelShown() && slideEnded(); }));
        if (focusBackToEditor)
        {
            editor.grabKeyboardFocus();
            ASSERT_TRUE (editor.hasKeyboardFocus (false));
        }

        window.pressEscape();
        EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return ! panel.isPanelShown(); }, 2000)) << "the menu stayed open";
        ASSERT_TRUE (testutil::runMessageLoopUntil (slideEnded));
    }

    // Other keys, and Escape with a modifier, leave it open.
    editor.getToolbar()->getMainMenuButton().triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return panel.isPanelShown() && slideEnded(); }));
    editor.grabKeyboardFocus();
    window.window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
    window.window.getPeer()->handleKeyPress (juce::KeyPress ('a'));
    editortest::runMessageLoop (100);
    EXPECT_TRUE (panel.isPanelShown());
}

// Escape closes the settings dialog also after a "Device Type" choice, which rebuilds the rows
// and takes the focus away from the box that held it, wherever the focus goes then: into the
// dialog, or back to the editor (which takes events again once the dialog may close from
// outside).
TEST (KeyboardFocus, EscapeClosesTheSettingsDialogAfterADeviceTypeChoice)
{
    editortest::FakeDeviceOffer card;
    card.name = "Card";
    card.rates = { 48000.0 };
    card.sizes = { 128, 256 };
    editortest::FakeDeviceManager devices { { { "Fake", { card } }, { "Other", { card } } } };
    ASSERT_EQ (devices.openDevice ("Card", editortest::bits ({ 0, 1 }), editortest::bits ({ 0, 1 })), "");
    const editortest::ScopedStandaloneDeviceManager published (&devices);
    const editortest::ScopedWrapperType standalone (cmn::IAppAdapter::wrapperTypeStandalone);
    const auto savedDelay = std::exchange (cmn::FullClientDialog::outsideClickDelayMs, 1);

    {
        EditorFixture f;
        auto& editor = f.open<editortest::LayoutEditor> (1000, 500);
        editor.setBounds (0, 0, 1024, 800);
        editor.initialiseEditor();
        EditorInWindow window (editor);

        const auto openDialog = [&]
        {
            for (auto* child : editor.getChildren())
                if (auto* dialog = dynamic_cast<cmn::FullClientDialog*> (child); dialog != nullptr && dialog->isVisible())
                    return dialog;
            return static_cast<cmn::FullClientDialog*> (nullptr);
        };

        const struct
        {
            const char* type;
            bool focusOnEditor;
        } rounds[] = { { "Other", false }, { "Fake", false }, { "Other", true } };

        for (const auto& [type, focusOnEditor] : rounds)
        {
            SCOPED_TRACE (juce::String (type) + (focusOnEditor ? ", focus on the editor" : ""));
            cmn::openSettingsDialog (editor);
            cmn::FullClientDialog* dialog = nullptr;
            ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return (dialog = openDialog()) != nullptr && dialog->isClosableFromOutside(); }));
            auto* settings = dynamic_cast<cmn::SettingsDialog*> (dialog->getContent());
            ASSERT_NE (settings, nullptr);
            auto* panel = settings->getPage (0)->getPropertiesPanel();
            ASSERT_NE (panel, nullptr);

            cmn::CallbackComboProperty* typeRow = nullptr;
            for (int s = 0; s < panel->getNumSections() && typeRow == nullptr; ++s)
                for (int r = 0; r < panel->getSection (s)->getNumRows(); ++r)
                    if (panel->getSection (s)->getRow (r)->getName() == "Device Type")
                        typeRow = dynamic_cast<cmn::CallbackComboProperty*> (panel->getSection (s)->getRow (r));
            ASSERT_NE (typeRow, nullptr);

            // The click that opened the box's list gave it the focus; the pick rebuilds the rows
            // and deletes the box, so nothing of it is read after the pick.
            auto& box = typeRow->getComboBox();
            box.grabKeyboardFocus();
            int pickId = 0;
            for (int i = 0; i < box.getNumItems() && pickId == 0; ++i)
                if (box.getItemText (i) == juce::String (type))
                    pickId = box.getItemId (i);
            ASSERT_NE (pickId, 0) << type;
            box.setSelectedId (pickId, juce::sendNotificationSync);
            editortest::runMessageLoop (50);
            ASSERT_EQ (devices.getCurrentAudioDeviceType(), juce::String (type));
            if (focusOnEditor)
            {
                // As after the window's every resize, or the editor brought to the front.
                editor.grabKeyboardFocus();
                ASSERT_TRUE (editor.hasKeyboardFocus (false));
            }

            window.pressEscape();
            EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return openDialog() == nullptr; }, 2000))
                << "the dialog stayed open; focus on "
                << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                        ? typeid (*juce::Component::getCurrentlyFocusedComponent()).name() : "nothing");
            editortest::runMessageLoop (50);
        }
    }
    cmn::FullClientDialog::outsideClickDelayMs = savedDelay;
}
