// Pages of a message box and a question box over a dimmed stand-in editor (`make screenshots`).
#include "controls/FullClientDialog.h"
#include "tests/common/Screenshots.h"
#include "tests/controls/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace dialogtest;

namespace
{
/** Largest difference of the colour channels. */
int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

/** Distinct colours in a rectangle: text or glyph ink makes many. */
int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> seen;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            seen.insert (image.getPixelAt (x, y).getARGB());
    return (int) seen.size();
}

void shootBox (bool question, const juce::String& fileName)
{
    EditorFixture f;
    const auto bare = f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true);

    if (question)
        cmn::askUserBox (f.editor, "Do you want to save the changes you made to \"Clean Crunch\"?", nullptr, "Save");
    else
        cmn::showMessageBox (f.editor, "Unable to write file \"Clean Crunch.bt_preset\".", nullptr, "Okay");

    auto dialogs = openDialogs (*f.editor);
    ASSERT_EQ (dialogs.size(), 1);
    auto* box = dynamic_cast<cmn::FullClientDialog::MessageBox*> (dialogs[0]->getContent());
    ASSERT_NE (box, nullptr);
    testutil::runMessageLoopFor (20);

    const auto shot = f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true);
    testutil::saveScreenshot (shot, fileName);

    // The veil: a spot of the editor far from the box is dimmed to about half.
    const auto before = bare.getPixelAt (60, 300), after = shot.getPixelAt (60, 300);
    EXPECT_LE (std::abs (after.getRed() - before.getRed() * 127 / 255), 3);
    EXPECT_LE (std::abs (after.getGreen() - before.getGreen() * 127 / 255), 3);

    // The panel: the dialog background beside the buttons, the frame outline around it.
    const auto b = box->getBounds();
    const auto panel = f.editor->findColour (23);
    EXPECT_LE (distance (shot.getPixelAt (b.getX() + 6, b.getCentreY()), panel), 2);

    // Ink: the glyph band, the text and every button carry more than a flat fill.
    EXPECT_GT (distinctColours (shot, { b.getX() + 100, b.getY() + 10, 70, 60 }), 8) << "glyph";
    const auto text = box->textArea.toNearestInt() + b.getPosition();
    EXPECT_GT (distinctColours (shot, text.withHeight ((int) box->textLayout.getHeight())), 8) << "text";
    for (auto* button : box->buttons)
    {
        const auto area = button->getBounds() + b.getPosition();
        EXPECT_GT (distinctColours (shot, area.reduced (2)), 4) << button->getButtonText();
        EXPECT_GT (distance (shot.getPixelAt (area.getX() + 4, area.getCentreY()), panel), 3)
            << "buttons stand out from the panel";
    }

    // The dismiss cross sits at the box's top-right corner.
    const auto cross = dialogs[0]->getDismissButton()->getBounds();
    EXPECT_EQ (cross.getRight(), b.getRight());
    EXPECT_GT (distinctColours (shot, cross), 4);
}
} // namespace

TEST (DialogScreenshots, MessageBoxOverADimmedEditor)
{
    shootBox (false, "controls-message-box.png");
}

TEST (DialogScreenshots, QuestionBoxOverADimmedEditor)
{
    shootBox (true, "controls-question-box.png");
}
