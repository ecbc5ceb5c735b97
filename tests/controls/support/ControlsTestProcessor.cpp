/*
 * Builds a small parameter tree on its own owner processor, apart from the parameters of the
 * plugin base, and counts what happens to it. Controls reach the tree through the attachment
 * factories; each change or gesture they cause comes back to the Recorder as a parameter index,
 * which it turns into an id and tallies. Tests clear the tallies with resetCounts, act, then read
 * them with getCounts.
 */
#include "tests/controls/support/ControlsTestProcessor.h"

#include "app/services/AlsaMessages.h"

namespace testutil
{
namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout makeTestLayout()
{

    using namespace juce;
    AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { ControlsTestProcessor::toggleId, 1 }, "Toggle",
                                                       NormalisableRange<float> (0.0f, 1.0f, 1.0f), 0.0f));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ControlsTestProcessor::choiceId, 1 }, "Choice",
                                                        StringArray { "One", "Two", "Three" }, 0));
    // The default 5 in 0..20 is 0.25 normalised and reads "5.0 dB"; parsing takes the leading
    // number, so that text gives 5 again.
    layout.add (std::make_unique<AudioParameterFloat> (
        ParameterID { ControlsTestProcessor::continuousId, 1 }, "Level", NormalisableRange<float> (0.0f, 20.0f), 5.0f,
        AudioParameterFloatAttributes()
            .withStringFromValueFunction ([] (float v, int) { return String (v, 1) + " dB"; })
            .withValueFromStringFunction ([] (const String& t) { return t.getFloatValue(); })));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ControlsTestProcessor::bypassId, 1 }, "Bypass", false));
    return layout;
}
} // namespace

struct ControlsTestProcessor::Recorder : juce::AudioProcessorParameter::Listener
{
    // The listener callbacks carry an index and no id, so the index-to-id map is filled here,
    // before the first notification.
    explicit Recorder (juce::AudioProcessorValueTreeState& tree)
    {
        for (auto* p : tree.processor.getParameters())
        {
            if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p))
            {
                ids[p->getParameterIndex()] = withId->paramID;
                p->addListener (this);
                watched.add (p);
            }
        }
    }

    ~Recorder() override
    {
        for (auto* p : watched)
            p->removeListener (this);
    }

    // Counts notifications, not differences: setting a parameter to the value it already has
    // through setValueNotifyingHost still adds one.
    void parameterValueChanged (int index, float) override { ++counts[ids[index]].valueChanges; }

    void parameterGestureChanged (int index, bool starting) override
    {
        auto& c = counts[ids[index]];
        ++(starting ? c.gestureBegins : c.gestureEnds);
    }

    std::map<int, juce::String> ids;
    std::map<juce::String, Counts> counts;
    juce::Array<juce::AudioProcessorParameter*> watched;
};

ControlsTestProcessorAlsa::ControlsTestProcessorAlsa() { cmn::quietenAlsaLibraryMessages(); }

// Member order matters: the tree needs testOwner, and the recorder, declared last, is destroyed
// first, so it removes its listeners while the parameters still exist.
ControlsTestProcessor::ControlsTestProcessor()
    : testTree (testOwner, nullptr, "testParams", makeTestLayout()),
      recorder (std::make_unique<Recorder> (testTree))
{
}

ControlsTestProcessor::~ControlsTestProcessor() = default;

juce::RangedAudioParameter& ControlsTestProcessor::getTestParameter (const juce::String& id)
{
    auto* p = testTree.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

// A parameter that has reported nothing since the last reset has no entry and gives zeros, as does
// an unknown id.
ControlsTestProcessor::Counts ControlsTestProcessor::getCounts (const juce::String& id) const
{
    const auto it = recorder->counts.find (id);
    return it != recorder->counts.end() ? it->second : Counts {};
}

void ControlsTestProcessor::resetCounts() { recorder->counts.clear(); }

// The caller owns the returned attachment and must delete it before this processor goes, since it
// refers to testTree. An id the tree lacks gives an attachment that binds nothing.
juce::AudioProcessorValueTreeState::SliderAttachment* ControlsTestProcessor::createSliderAttachment (const juce::String& id, juce::Slider& s)
{
    return new juce::AudioProcessorValueTreeState::SliderAttachment (testTree, id, s);
}

juce::AudioProcessorValueTreeState::ButtonAttachment* ControlsTestProcessor::createButtonAttachment (const juce::String& id, juce::Button& b)
{
    return new juce::AudioProcessorValueTreeState::ButtonAttachment (testTree, id, b);
}

juce::AudioProcessorValueTreeState::ComboBoxAttachment* ControlsTestProcessor::createComboBoxAttachment (const juce::String& id, juce::ComboBox& c)
{
    return new juce::AudioProcessorValueTreeState::ComboBoxAttachment (testTree, id, c);
}

juce::AudioProcessorEditor* ControlsTestProcessor::createEditor()
{
    return editorFactory ? editorFactory() : nullptr;
}
} // namespace testutil
