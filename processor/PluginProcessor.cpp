#include "processor/PluginProcessor.h"

#include "app/services/AppAdapter.h"
#include "app/services/GuardedXml.h"
#include "app/services/ProgramFiles.h"
#include "app/services/SettingsFile.h"
#include "app/services/TouchPages.h"
#include "processor/DialogServices.h"
#include "processor/MidiDeviceManager.h"
#include "processor/ParameterLayout.h"
#include "processor/PresetManagerOwner.h"
#include "processor/PresetUidChange.h"
#include "processor/SilentStepMark.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace cmn
{
namespace
{
/** Multiplies n samples of every channel by the ramp: sample by sample while it moves, else by
    its target (a target of about 1 leaves the block alone, about 0 clears it). */
void applyRampGain (cnv::LinearRamp& ramp, float* const* channels, int numChannels, int numSamples) noexcept
{
    if (ramp.isMoving())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto g = ramp.next();
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= g;
        }
        return;
    }

    const auto target = ramp.getTarget();
    if (cnv::LinearRamp::nearlyEqual (target, 1.0f))
        return;

    const bool silence = cnv::LinearRamp::nearlyEqual (target, 0.0f);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = silence ? 0.0f : channels[ch][i] * target;
}

juce::String defaultPresetTag()
{
    return juce::File::createLegalFileName ("Velunor-Brimtor").replaceCharacter (' ', '_');
}

bool readBoolText (const juce::String& text)
{
    const auto c = text.trimStart()[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

// A stored number, or nothing when the text is not a finite number ("nan", "inf", "-inf",
// "1e999", empty): the framework's parser reads some of those as 0 and others as infinity.
std::optional<double> finiteNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || t.containsIgnoreCase ("nan") || t.containsIgnoreCase ("inf"))
        return std::nullopt;

    const auto v = t.getDoubleValue();
    if (! std::isfinite (v))
        return std::nullopt;

    return v;
}

// A stored editor width or height ("wnd.x", "wnd.y"): its leading decimal digits, as the
// framework reads an integer; -1 (none stored) when it is missing, has no digits, is not
// positive or is more than any screen shows. The digits are counted first: the framework's
// reading of a longer run wraps round, and could make a huge number look small.
int storedEditorSide (const juce::XmlElement& other, const char* name)
{
    if (! other.hasAttribute (name))
        return -1;

    const auto digits = other.getStringAttribute (name).trimStart().initialSectionContainingOnly ("0123456789");
    if (digits.isEmpty() || digits.length() > 9)
        return -1;

    const auto side = digits.getIntValue();
    return side >= 1 && side <= PluginProcessor::maxEditorSide ? side : -1;
}

// The stored normalised value of a parameter, or its current one when the text is missing or
// not a finite number: a damaged state or preset never puts NaN or infinity into a parameter.
float storedNormalisedValue (const juce::XmlElement& element, const juce::String& id, float current)
{
    if (! element.hasAttribute (id))
        return current;

    const auto v = finiteNumber (element.getStringAttribute (id));
    if (! v.has_value())
        return current;

    return (float) juce::jlimit (0.0, 1.0, *v);
}
} // namespace

//==============================================================================
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Stereo In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Stereo Out", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "params", createParameterLayout()),
      otherState (dummyProcessor, nullptr, "otherState", {}),
      defaultPreset (defaultPresetTag())
{
    bypassValue = parameters.getRawParameterValue (baseParamIds::bypass);
    inModeValue = parameters.getRawParameterValue (baseParamIds::inMode);

    settingsFile = SettingsFile::getInstance();

    {
        auto adapter = IAppAdapter::getInstance();
        const juce::ScopedLock sl (adapter->lock);
        adapter->wrapperType = isStandaloneWrapper.load() ? IAppAdapter::wrapperTypeStandalone
                                                          : IAppAdapter::wrapperTypeUndefined;
        ++adapter->liveProcessorCount;
    }

    // Built after the wrapper type is recorded: it publishes its virtual ports only in the
    // standalone application, which it learns from the adapter.
    midiDeviceManager = std::make_unique<MidiDeviceManager>();

    const auto presetsFolder = getPresetsFolder();
    if (! presetsFolder.isDirectory() && presetsFolder.createDirectory().wasOk())
        postRescanTask (presetsFolder);

    for (auto* p : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        if (withId == nullptr)
            continue;

        const auto& id = withId->getParameterID();
        parameters.addParameterListener (id, this);
        smoothing[id] = std::make_unique<Smoothing>();
        PluginProcessor::parameterChanged (id, parameters.getRawParameterValue (id)->load());
    }

    inLevelSmoothing = smoothing[baseParamIds::inLevel].get();
    outLevelSmoothing = smoothing[baseParamIds::outLevel].get();

    storeParametersToTree (defaultPreset);
    abStates[0] = defaultPreset;
    abStates[1] = defaultPreset;

    inputMeasurer = new LevelMeasurer();
    outputMeasurer = new LevelMeasurer();

    // The taps feed an analyser only while something consumes its spectra.
    inputAnalyser = new FftAnalyser<float>();
    inputTap = [this] (const juce::AudioBuffer<float>& b, int first, int count)
    {
        if (inputAnalyser != nullptr && inputAnalyser->getNumConsumers() != 0)
            inputAnalyser->pushSamples (b, first, count);
    };
    outputAnalyser = new FftAnalyser<float>();
    outputTap = [this] (const juce::AudioBuffer<float>& b, int first, int count)
    {
        if (outputAnalyser != nullptr && outputAnalyser->getNumConsumers() != 0)
            outputAnalyser->pushSamples (b, first, count);
    };
}

PluginProcessor::~PluginProcessor()
{
    cancelPendingUpdate();

    if (auto* editor = getActiveEditor())
        delete editor;

    inputTap = nullptr;
    outputTap = nullptr;
    inputMeasurer = nullptr;
    outputMeasurer = nullptr;
    if (inputAnalyser != nullptr)
        inputAnalyser->stop();
    if (outputAnalyser != nullptr)
        outputAnalyser->stop();
    inputAnalyser = nullptr;
    outputAnalyser = nullptr;

    masterReference.clear();

    {
        auto adapter = IAppAdapter::getInstance();
        const juce::ScopedLock sl (adapter->lock);
        --adapter->liveProcessorCount;
    }

    midiDeviceManager.reset();

    for (auto& [id, s] : smoothing)
        parameters.removeParameterListener (id, this);
}

void PluginProcessor::postRescanTask (const juce::File& folder)
{
    juce::WeakReference<PluginProcessor> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, folder]
    {
        auto* p = weakThis.get();
        if (p == nullptr)
            return;

        p->installFactoryPresets (folder);

        // The editor, when one is open, lists what was just installed.
        if (auto* owner = dynamic_cast<PresetManagerOwner*> (p->getActiveEditor()))
            owner->rescanOwnedPresets();
    });
}

//==============================================================================
bool PluginProcessor::showDialog (const juce::String& title, juce::Component* content, bool showDismissButton,
                                  bool closeOnOutsideClick)
{
    auto* services = getDialogServices();
    auto* editor = getActiveEditor();
    if (services == nullptr || editor == nullptr || content == nullptr)
        return false;

    return services->showDialog (*editor, title, content, showDismissButton, closeOnOutsideClick, 0.25f);
}

namespace
{
/** The callback of a posted message or question: std::function needs a copyable task, so the
    task holds it through a shared holder; whatever is still held when the last copy of the task
    goes is deleted uncalled. */
struct CallbackHolder
{
    std::unique_ptr<juce::ModalComponentManager::Callback> callback;
};

std::shared_ptr<CallbackHolder> holdCallback (juce::ModalComponentManager::Callback* callback)
{
    auto holder = std::make_shared<CallbackHolder>();
    holder->callback.reset (callback);
    return holder;
}
} // namespace

void PluginProcessor::showAskUser (const juce::String& question, juce::ModalComponentManager::Callback* callback,
                                   const juce::String& buttonText)
{
    auto owned = holdCallback (callback);
    if (question.isEmpty())
        return;

    juce::WeakReference<PluginProcessor> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, question, owned, buttonText]
    {
        auto* p = weakThis.get();
        auto* services = getDialogServices();
        auto* editor = p != nullptr ? p->getActiveEditor() : nullptr;
        if (services == nullptr || editor == nullptr)
            return; // the callback goes with the last copy of this task

        services->askUser (*editor, question, owned->callback.release(), buttonText);
    });
}

void PluginProcessor::showErrorMessage (const juce::Result& result, juce::ModalComponentManager::Callback* callback)
{
    auto owned = holdCallback (callback);
    if (result.wasOk())
        return;

    juce::WeakReference<PluginProcessor> weakThis (this);
    const auto message = result.getErrorMessage();
    juce::MessageManager::callAsync ([weakThis, message, owned]
    {
        auto* p = weakThis.get();
        auto* services = getDialogServices();
        auto* editor = p != nullptr ? p->getActiveEditor() : nullptr;
        if (services == nullptr || editor == nullptr)
            return;

        services->showMessage (*editor, message, owned->callback.release(), "Okay");
    });
}

//==============================================================================
void PluginProcessor::parameterChanged (const juce::String& parameterID, float)
{
    auto it = smoothing.find (parameterID);
    if (it == smoothing.end())
        return;

    it->second->pending.store (true);
    triggerAsyncUpdate();
}

void PluginProcessor::handleAsyncUpdate()
{
    auto& slot = abStates[bState ? 1 : 0];

    for (auto& [id, s] : smoothing)
    {
        if (! s->pending.exchange (false))
            continue;

        auto* param = parameters.getParameter (id);
        if (param == nullptr)
            continue;

        const auto raw = parameters.getRawParameterValue (id)->load();
        s->newTarget.store (toProcessingValue (id, raw));
        s->hasNewTarget.store (true);

        // Until the first preparation nothing runs on the audio thread: apply at once.
        if (currentSampleRate <= 0.0)
            applyNewTarget (*s);

        slot.setAttribute (id, (double) param->getValue());
    }
}

void PluginProcessor::applyNewTarget (Smoothing& s) noexcept
{
    if (s.hasNewTarget.exchange (false))
        s.ramp.setTarget (s.newTarget.load());
}

float PluginProcessor::toProcessingValue (const juce::String& parameterID, float x)
{
    if (parameterID == baseParamIds::inLevel || parameterID == baseParamIds::outLevel)
    {
        if (x <= 0.0f)
            return 0.0f;

        const auto db = 20.0f * std::log (x) + 6.0f;
        return juce::Decibels::decibelsToGain (db);
    }

    return x;
}

//==============================================================================
juce::AudioProcessorValueTreeState::SliderAttachment* PluginProcessor::createSliderAttachment (const juce::String& id, juce::Slider& s)
{
    return new juce::AudioProcessorValueTreeState::SliderAttachment (parameters, id, s);
}

juce::AudioProcessorValueTreeState::ButtonAttachment* PluginProcessor::createButtonAttachment (const juce::String& id, juce::Button& b)
{
    return new juce::AudioProcessorValueTreeState::ButtonAttachment (parameters, id, b);
}

juce::AudioProcessorValueTreeState::ComboBoxAttachment* PluginProcessor::createComboBoxAttachment (const juce::String& id, juce::ComboBox& c)
{
    return new juce::AudioProcessorValueTreeState::ComboBoxAttachment (parameters, id, c);
}

//==============================================================================
const juce::String PluginProcessor::getName() const { return "Velunor-Brimtor"; }

void PluginProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    maximumBlockSize = maximumExpectedSamplesPerBlock;

    if (inputAnalyser != nullptr)
        inputAnalyser->prepare (sampleRate, maximumExpectedSamplesPerBlock);
    if (outputAnalyser != nullptr)
        outputAnalyser->prepare (sampleRate, maximumExpectedSamplesPerBlock);

    stateChangeDuck.prepare (sampleRate);
    bypassMix.setLengthAndRest ((int) std::floor (0.075 * sampleRate));
    bypassMix.setCurrentAndTarget (0.0f);

    for (auto& [id, s] : smoothing)
    {
        applyNewTarget (*s);
        s->ramp.setLengthAndRest ((int) std::floor (0.05 * sampleRate));
    }

    // Room for the largest block, so that steady blocks never allocate.
    dryCopy.setSize (2, maximumExpectedSamplesPerBlock, false, true, true);
    workBuffer.setSize (2, maximumExpectedSamplesPerBlock, false, true, true);
    cmn::touchPagesOfChannels (dryCopy);
    cmn::touchPagesOfChannels (workBuffer);

    midiDeviceManager->setSampleRate (sampleRate);

    prepareProcessing (maximumExpectedSamplesPerBlock, sampleRate);
}

void PluginProcessor::releaseResources()
{
    releaseProcessing();

    if (inputMeasurer != nullptr)
        inputMeasurer->clear();
    if (outputMeasurer != nullptr)
        outputMeasurer->clear();

    if (inputAnalyser != nullptr)
        inputAnalyser->stop (FftAnalyser<float>::stopTimeoutMs);
    if (outputAnalyser != nullptr)
        outputAnalyser->stop (FftAnalyser<float>::stopTimeoutMs);
}

void PluginProcessor::memoryWarningReceived()
{
    const juce::MessageManagerLock mml;
    undoManager.clearUndoHistory();
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypass = true;
    processBlock (buffer, midi);
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int m = buffer.getNumChannels();
    const auto duckTask = stateChangeDuck.beginBlock (n);

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels() && ch < m; ++ch)
        buffer.clear (ch, 0, n);

    // One NaN or absurd sample from the host would otherwise latch every stage behind it.
    if (signalguard::holdInput (buffer.getArrayOfWritePointers(), m, n))
        inputFaults.note();

    applyNewTarget (*inLevelSmoothing);
    applyNewTarget (*outLevelSmoothing);

    applyRampGain (inLevelSmoothing->ramp, buffer.getArrayOfWritePointers(), m, n);

    // The dry copy keeps its storage while the block fits; avoidReallocating keeps steady
    // blocks free of allocation.
    dryCopy.setSize (m, n, false, false, true);
    for (int ch = 0; ch < m; ++ch)
    {
        if (ch < getTotalNumInputChannels())
            dryCopy.copyFrom (ch, 0, buffer, ch, 0, n);
        else
            dryCopy.clear (ch, 0, n);
    }

    if (inputTap)
        inputTap (dryCopy, 0, dryCopy.getNumChannels());

    bypassMix.setTarget (bypassValue->load() > 0.5f ? 0.0f : 1.0f);
    const auto wet = bypassMix.getCurrent();
    const bool processedPathRuns = wet > 0.0f && ! hostBypass;

    if (duckTask.clearTails)
        clearTails();
    else if (duckTask.restGlides)
        finishGlidesWhileSilent();

    if (processedPathRuns)
    {
        if (m == 1)
        {
            processAudio (buffer, midi);
        }
        else if (m > 1)
        {
            const auto mode = (int) std::nearbyint (inModeValue->load());
            workBuffer.setSize (2, n, false, false, true);

            switch (mode)
            {
                case 1: // left
                case 2: // right
                    workBuffer.copyFrom (0, 0, buffer, mode == 1 ? 0 : 1, 0, n);
                    workBuffer.copyFrom (1, 0, workBuffer, 0, 0, n);
                    break;

                case 3: // mono: the channel sum divided by the channel count
                    workBuffer.copyFrom (0, 0, buffer, 0, 0, n);
                    for (int ch = 1; ch < m; ++ch)
                        workBuffer.addFrom (0, 0, buffer, ch, 0, n);
                    workBuffer.applyGain (0, 0, n, 1.0f / (float) m);
                    workBuffer.copyFrom (1, 0, workBuffer, 0, 0, n);
                    break;

                default: // stereo
                    workBuffer.copyFrom (0, 0, buffer, 0, 0, n);
                    workBuffer.copyFrom (1, 0, buffer, 1, 0, n);
                    break;
            }

            processAudio (workBuffer, midi);

            for (int ch = 0; ch < m; ++ch)
                buffer.copyFrom (ch, 0, workBuffer, ch % 2, 0, n);
        }
    }
    else
    {
        processAudioBypassed (buffer, midi);
    }

    if (bypassMix.isMoving())
    {
        for (int i = 0; i < n; ++i)
        {
            const auto g = bypassMix.next();
            for (int ch = 0; ch < m; ++ch)
            {
                auto* s = buffer.getWritePointer (ch);
                s[i] = s[i] * g + dryCopy.getSample (ch, i) * (1.0f - g);
            }
        }
    }

    // After a preset or an A/B switch: silent until the new settings have settled (at once
    // while only the dry signal plays: nothing processed is heard to settle).
    stateChangeDuck.endBlock (buffer.getArrayOfWritePointers(), m, n,
                              duckTask.askSettled && (! processedPathRuns || isSettledForOutput()));

    applyRampGain (outLevelSmoothing->ramp, buffer.getArrayOfWritePointers(), m, n);

    // The last line of defence: whatever a stage let through, the speakers never get a
    // non-finite sample.
    if (signalguard::clearBadSamples (buffer.getArrayOfWritePointers(), m, n))
        outputFaults.note();

    if (outputTap)
        outputTap (buffer, 0, m);

    if (inputMeasurer != nullptr)
        inputMeasurer->measureLevels (dryCopy, dryCopy.getNumSamples());
    if (outputMeasurer != nullptr)
        outputMeasurer->measureLevels (buffer, n);

    hostBypass = false;
}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    for (auto* p : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            if (withId->getParameterID() == baseParamIds::bypass)
                return p;

    return nullptr;
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return in == out;
}

//==============================================================================
void PluginProcessor::setViewScale (float newScale)
{
    if (std::isfinite (newScale) && std::isfinite (viewScale)
        && std::abs (newScale - viewScale) <= 0.001f * std::max (std::abs (newScale), std::abs (viewScale)))
        return;

    viewScale = newScale;
    if (settingsFile != nullptr)
        settingsFile->tree.setProperty ("view_scale", (double) newScale, nullptr);
}

void PluginProcessor::copyParametersState (bool)
{
    // The framework's copy writes every current value into the "params" tree first.
    parameters.copyState();
}

void PluginProcessor::storeParametersToTree (juce::XmlElement& element)
{
    for (auto* p : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            element.setAttribute (withId->getParameterID(), (double) p->getValue());

    element.setAttribute ("uid", currentPresetUid);
}

bool PluginProcessor::changesParameters (const juce::XmlElement& element)
{
    for (auto* p : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        if (withId == nullptr)
            continue;
        const auto wanted = storedNormalisedValue (element, withId->getParameterID(), p->getValue());
        // Compared as the parameter holds them: a value between two steps lands on one.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            if (ranged->convertFrom0to1 (wanted) != ranged->convertFrom0to1 (p->getValue()))
                return true;
        }
        else if (wanted != p->getValue())
        {
            return true;
        }
    }
    return false;
}

void PluginProcessor::loadParametersFromTree (juce::XmlElement& element)
{
    // While a device plays, the parameters below arrive one by one with blocks between them:
    // the output is silent meanwhile and until the parts have taken them (a change that moves
    // nothing plays on).
    const StateChangeDuck::Scope quiet (stateChangeDuck, changesParameters (element));

    for (auto* p : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            p->setValueNotifyingHost (storedNormalisedValue (element, withId->getParameterID(), p->getValue()));

    const auto uid = element.getStringAttribute ("uid");
    if (uid.isNotEmpty())
        currentPresetUid = uid;
}

void PluginProcessor::loadParametersAsUndoStep (juce::XmlElement& element, const juce::String& transactionName)
{
    if (! changesParameters (element))
    {
        loadParametersFromTree (element); // takes the uid; nothing to undo
        return;
    }

    // The parameter tree records the values only: the step carries the preset's uid itself, or
    // its undo would show the loaded preset's name, marked as changed, over the earlier preset's
    // values (and the preset arrows would step on from the wrong place).
    const auto uidBefore = currentPresetUid;
    performStepInSilence (transactionName, true, [&]
    {
        loadParametersFromTree (element);
        undoManager.perform (new PresetUidChange (*this, uidBefore, currentPresetUid));
    });
}

void PluginProcessor::performStepInSilence (const juce::String& transactionName, bool silences, const std::function<void()>& change)
{
    // The parameter tree follows the parameters only on its own timer, recording what changed in
    // whatever transaction is open then. Flushing before the change puts earlier changes where
    // they belong, and flushing after it puts the change's own values into its step; so undoing
    // the step restores tree and parameters together and nothing is recorded afterwards that
    // would discard the redo step.
    copyParametersState (true);
    undoManager.beginNewTransaction (transactionName);
    undoManager.perform (new SilentStepMark (*this, SilentStepMark::End::first, silences));
    change();
    copyParametersState (true);
    undoManager.perform (new SilentStepMark (*this, SilentStepMark::End::last, silences));
    // Nothing joins the step after its last mark: an undo meets that mark before any parameter.
    undoManager.beginNewTransaction();
}

void PluginProcessor::beginStepInSilence (bool silences)
{
    if (! silences || stepSilence != nullptr)
        return;

    stepSilence = std::make_unique<StateChangeDuck::Scope> (stateChangeDuck, true);

    // The step's other mark ends the silence within the same undo or redo. Should an action
    // before it fail (the undo manager then drops its history), the next turn of the message
    // loop ends it: a silence left open would keep every later change from silencing.
    juce::WeakReference<PluginProcessor> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* p = weakThis.get())
            p->endStepInSilence();
    });
}

void PluginProcessor::endStepInSilence() { stepSilence.reset(); }

bool PluginProcessor::isTreeEqualToParameters (juce::XmlElement& element)
{
    for (auto* p : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        if (withId == nullptr)
            continue;

        if (! element.hasAttribute (withId->getParameterID()))
            return false;

        const float a = p->getValue();
        const float b = (float) element.getDoubleAttribute (withId->getParameterID());

        if (! std::isfinite (a) || ! std::isfinite (b))
        {
            if (a != b)
                return false;
            continue;
        }

        if (! cnv::LinearRamp::nearlyEqual (a, b))
            return false;
    }

    return true;
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state ("state");

    if (auto params = parameters.copyState().createXml())
        state.addChildElement (params.release());

    auto other = otherState.copyState().createXml();
    if (other == nullptr)
        other = std::make_unique<juce::XmlElement> ("otherState");

    other->setAttribute ("preset_uid", currentPresetUid);
    other->setAttribute ("wnd.x", editorWidth);
    other->setAttribute ("wnd.y", editorHeight);
    other->setAttribute ("ctrl.x", (double) ctrlX);
    other->setAttribute ("ctrl.y", (double) ctrlY);
    other->setAttribute ("view_mode", viewMode);
    other->setAttribute ("view_scale", (double) viewScale);
    other->setAttribute ("b_state", bState ? 1 : 0);
    if (stateWriteHook)
        stateWriteHook (*other);
    state.addChildElement (other.release());

    state.addChildElement (new juce::XmlElement (abStates[0]));
    state.addChildElement (new juce::XmlElement (abStates[1]));

    copyXmlToBinary (state, destData);
}

std::unique_ptr<juce::XmlElement> PluginProcessor::readStateXml (const void* data, int sizeInBytes, juce::String* whyNot)
{
    const auto refuse = [whyNot] (const juce::String& why) -> std::unique_ptr<juce::XmlElement>
    {
        if (whyNot != nullptr)
            *whyNot = why;
        return nullptr;
    };

    if (data == nullptr || sizeInBytes <= 8)
        return refuse ("it is too short");

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return refuse ("it does not start with the state's mark");

    const auto n = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (n <= 0)
        return refuse ("its length is not positive");

    // The guarded reader checks the text (strict UTF-8, depth, well-formedness) within the
    // given bytes before building anything: a damaged blob is ignored like any other.
    // The text ends at a terminating zero inside the given length, as the framework writes it.
    auto textLength = (size_t) juce::jmin ((int) n, sizeInBytes - 8);
    if (const auto* zero = std::memchr (bytes + 8, 0, textLength))
        textLength = (size_t) (static_cast<const char*> (zero) - (bytes + 8));
    return GuardedXml::parseIfTagMatches (bytes + 8, textLength, "state", whyNot);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    undoManager.clearUndoHistory();

    if (auto* params = xml->getChildElement (0))
    {
        // Values that are not finite numbers fall back to the parameter's current value, and
        // everything else is clamped to its range by the parameter itself.
        auto tree = juce::ValueTree::fromXml (*params);
        for (auto child : tree)
        {
            const auto id = child.getProperty ("id").toString();
            if (parameters.getParameter (id) != nullptr && ! finiteNumber (child.getProperty ("value").toString()).has_value())
                child.setProperty ("value", (double) parameters.getRawParameterValue (id)->load(), nullptr);
        }
        parameters.replaceState (tree);
    }

    if (auto* other = xml->getChildElement (1))
    {
        currentPresetUid = other->getStringAttribute ("preset_uid");
        editorWidth = storedEditorSide (*other, "wnd.x");
        editorHeight = storedEditorSide (*other, "wnd.y");

        // Fractions of the main panel: a number outside is brought to its edge.
        if (other->hasAttribute ("ctrl.x"))
            ctrlX = (float) juce::jlimit (0.0, 1.0, finiteNumber (other->getStringAttribute ("ctrl.x")).value_or (ctrlX));
        if (other->hasAttribute ("ctrl.y"))
            ctrlY = (float) juce::jlimit (0.0, 1.0, finiteNumber (other->getStringAttribute ("ctrl.y")).value_or (ctrlY));

        if (settingsFile != nullptr && ! settingsFile->isLoaded())
            settingsFile->load();

        auto& settings = settingsFile->tree;
        viewMode = other->hasAttribute ("view_mode") ? other->getStringAttribute ("view_mode").getIntValue()
                                                     : (int) settings.getProperty ("view_mode", 0);
        settings.setProperty ("view_mode", viewMode, nullptr);

        const auto scale = finiteNumber (other->hasAttribute ("view_scale") ? other->getStringAttribute ("view_scale")
                                                                            : settings.getProperty ("view_scale", 1.0).toString());
        setViewScale (scale.has_value() && *scale >= minViewScale && *scale <= maxViewScale ? (float) *scale : 1.0f);

        bState = readBoolText (other->getStringAttribute ("b_state"));

        if (stateReadHook)
            stateReadHook (*other);
    }

    if (auto* a = xml->getChildElement (2))
        abStates[0] = *a;
    if (auto* b = xml->getChildElement (3))
        abStates[1] = *b;

    undoManager.clearUndoHistory();
}
} // namespace cmn
