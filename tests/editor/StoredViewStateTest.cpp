// The editor's size and scale as a stored state gives them: whatever the state holds, the product
// editor opens at a size the screens can show. A stored size of INT_MAX once kept the start in
// the editor's first layout (its lists filled rows for the whole height) with memory growing
// without bound.
#include "processor/BrimtorProcessor.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;

namespace
{
/** The processor's own state with attributes of its "otherState" element replaced. */
juce::MemoryBlock stateWithViewValues (cmn::PluginProcessor& p, std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    auto* other = xml != nullptr ? xml->getChildByName ("otherState") : nullptr;
    if (other == nullptr)
        return {};
    for (const auto& [name, value] : values)
        other->setAttribute (name, value);
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

/** The product editor as the application's factory makes it, after restoring state. */
cmn::PluginEditor& openWithState (EditorFixture& f, const juce::MemoryBlock& state)
{
    f.closeEditor();
    f.processor.setStateInformation (state.getData(), (int) state.getSize());
    f.editor.reset (dynamic_cast<cmn::PluginEditor*> (dynamic_cast<BrimtorProcessor&> (f.processor).createEditorIfNeeded()));
    editortest::runMessageLoop (50);
    return *f.editor;
}
} // namespace

// Sizes and scales no screen shows, none at all, and text that is no number count as absent:
// the editor opens at the size it has with nothing stored.
TEST (StoredViewState, ASizeOrScaleOutOfRangeOpensTheEditorAsIfNoneWereStored)
{
    EditorFixture f;
    const auto reference = openWithState (f, stateWithViewValues (f.processor, { { "wnd.x", "-1" }, { "wnd.y", "-1" }, { "view_scale", "1.0" } }))
                               .getBounds();
    ASSERT_FALSE (reference.isEmpty());

    const struct
    {
        const char* width;
        const char* height;
        const char* scale;
    } cases[] {
        { "2147483647", "2147483647", "1.0" }, { "1000", "2147483647", "1.0" }, { "10000000", "10000000", "1.0" },
        { "0", "0", "1.0" },                   { "-5", "-700", "1.0" },         { "wide", "tall", "1.0" },
        { "1000", "800", "1e7" },              { "1000", "800", "0" },          { "1000", "800", "big" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + c.height + " at " + c.scale);
        auto& editor = openWithState (f, stateWithViewValues (f.processor, { { "wnd.x", c.width }, { "wnd.y", c.height }, { "view_scale", c.scale } }));
        EXPECT_EQ (editor.getBounds(), reference);
        EXPECT_FLOAT_EQ (f.processor.viewScale, 1.0f);
    }
}

// What the restore keeps: sizes up to the largest side, scales over the range the editor's size
// limits allow, control positions brought into the panel.
TEST (StoredViewState, TheRestoreKeepsValuesInRangeAndDropsOrClampsTheRest)
{
    EditorFixture f;
    const struct
    {
        const char* text;
        int side;
    } sides[] {
        { "1000", 1000 }, { " 800", 800 }, { "16384", cmn::PluginProcessor::maxEditorSide }, { "16385", -1 },
        { "2147483647", -1 }, { "4294968296", -1 }, { "0", -1 }, { "-5", -1 }, { "abc", -1 }, { "", -1 },
    };
    for (const auto& c : sides)
    {
        SCOPED_TRACE (c.text);
        const auto state = stateWithViewValues (f.processor, { { "wnd.x", c.text }, { "wnd.y", "600" } });
        f.processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (f.processor.editorWidth, c.side);
        EXPECT_EQ (f.processor.editorHeight, 600);
    }

    const struct
    {
        const char* text;
        float scale;
    } scales[] { { "0.25", 0.25f }, { "4", 4.0f }, { "1.5", 1.5f }, { "0.2", 1.0f }, { "4.5", 1.0f }, { "nan", 1.0f } };
    for (const auto& c : scales)
    {
        SCOPED_TRACE (c.text);
        f.processor.setViewScale (2.0f);
        const auto state = stateWithViewValues (f.processor, { { "view_scale", c.text } });
        f.processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FLOAT_EQ (f.processor.viewScale, c.scale);
    }

    const struct
    {
        const char* text;
        float position;
    } positions[] { { "0.3", 0.3f }, { "5", 1.0f }, { "-2", 0.0f }, { "1e30", 1.0f } };
    for (const auto& c : positions)
    {
        SCOPED_TRACE (c.text);
        const auto state = stateWithViewValues (f.processor, { { "ctrl.x", c.text }, { "ctrl.y", c.text } });
        f.processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FLOAT_EQ (f.processor.ctrlX, c.position);
        EXPECT_FLOAT_EQ (f.processor.ctrlY, c.position);
    }
}

// An editor that keeps its stored size (no control panel to take the shape of) opens no larger
// than the screens together, and at a size they show as stored.
TEST (StoredViewState, AStoredSizeLargerThanTheScreensIsCutToThem)
{
    const auto screens = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    ASSERT_FALSE (screens.isEmpty());

    const struct
    {
        int width, height;
        juce::Point<int> expected;
    } cases[] {
        { cmn::PluginProcessor::maxEditorSide, cmn::PluginProcessor::maxEditorSide, { screens.getWidth(), screens.getHeight() } },
        { 900, cmn::PluginProcessor::maxEditorSide, { juce::jmin (900, screens.getWidth()), screens.getHeight() } },
        { 500, 400, { 500, 400 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EditorFixture f;
        f.processor.editorWidth = c.width;
        f.processor.editorHeight = c.height;
        auto& editor = f.open<editortest::LayoutEditor> (1000, 500, 32, false);
        cmn::sizeAndInitialiseEditor (&editor);
        EXPECT_EQ (editor.getWidth(), c.expected.x);
        EXPECT_EQ (editor.getHeight(), c.expected.y);
    }
}
