// Keyboard focus in the editor: nothing the mouse works (knobs, switches, boxes, buttons) takes
// the focus, since none of them can show it, so Return and space never act on a control unseen;
// the editor keeps the focus itself.
#include "editor/PluginSidePanel.h"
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
