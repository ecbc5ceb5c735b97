#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace cmn
{
/** A button on which every click counts: pressed and released on it, it is clicked, however
    late the message thread takes the two.

    The framework judges a release by where the pointer is when the release is handled, not by
    where it was released, and so does every refresh of the button's state between the press
    and the release (its own timer after a click it had to flash because no frame showed it
    pressed, a change of enablement or focus). On a busy machine the events queue up, the
    pointer has moved on by the time they are taken, and a click whose events say it was made
    on the switch is dropped: one of several quick clicks leaves the switch the wrong way. Here
    the release event's own position decides. A release elsewhere (the pointer dragged off),
    a press the button did not take, a disabled button or one a modal box blocks still click
    nothing. [message thread] */
template <typename ButtonType>
class EveryClickCounts : public ButtonType
{
public:
    using ButtonType::ButtonType;

    void mouseDown (const juce::MouseEvent& e) override
    {
        ButtonType::mouseDown (e);
        pressTaken = this->isDown();
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (std::exchange (pressTaken, false) && ! this->isDown() && this->isEnabled()
            && ! this->isCurrentlyBlockedByAnotherModalComponent() && this->getLocalBounds().toFloat().contains (e.position))
            this->setState (juce::Button::buttonDown);

        ButtonType::mouseUp (e);
    }

private:
    bool pressTaken = false;
};
} // namespace cmn
