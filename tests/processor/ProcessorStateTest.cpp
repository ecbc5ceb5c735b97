/*
 * Exercises how a plugin processor writes its state into a byte block, reads it back, turns down
 * damaged input, and keeps two A/B slots with undo. The tests run on a processor without any audio
 * code, feed it blocks that are either saved by another instance or assembled by hand, and compare
 * parameters, slots, flags and undo history. Parameter changes reach the slots and listeners
 * through the message loop, so a test that changes something usually calls settle() before it
 * looks at the result. Two values are in play throughout: the real value of a parameter, which the
 * saved state holds, and the normalised 0 to 1 value, which the slots hold.
 */
#include <gtest/gtest.h>

#include "app/services/AppAdapter.h"
#include "app/services/ProgramFiles.h"
#include "app/services/SettingsFile.h"
#include "processor/ABStateActions.h"
#include "processor/OfflineRender.h"
#include "processor/PluginProcessor.h"
#include "tests/common/HostileXml.h"
#include "tests/common/TestSupport.h"

#include <limits>

namespace
{
// The smallest processor that can be created: the audio, preset and editor overrides do nothing,
// so whatever the tests observe comes from the base class.
struct StateProcessor : cmn::PluginProcessor
{
    void prepareProcessing (int, double) override {}
    void releaseProcessing() override {}
    void processAudio (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void installFactoryPresets (const juce::File&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Gives the value in the parameter's own range, while normalised() gives it as 0 to 1:
    // amp_treble at normalised 1 reads 10 here. The id must name an existing parameter, as the
    // looked-up pointer is used unchecked in all three accessors.
    float raw (const char* id) { return getParameterTree().getRawParameterValue (id)->load(); }
    float normalised (const juce::String& id) { return getParameterTree().getParameter (id)->getValue(); }
    // Goes through the notifying setter, as a host or a control would, so that listeners see the
    // change; what they derive from it may need settle() first.
    void setNormalised (const juce::String& id, float v) { getParameterTree().getParameter (id)->setValueNotifyingHost (v); }
    juce::StringArray ids()
    {
        juce::StringArray result;
        // The cast result is used unchecked, so each parameter of the processor has to carry an
        // id.
        for (auto* p : getParameters())
            result.add (dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID());
        return result;
    }
};

// Keeps the action messages in order of arrival. They are delivered by the message loop, so the
// loop has to run before the list is read.
struct MessageCounter : juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

// Runs the message loop for a short while so that deferred work from earlier calls is done before
// the next check. Without it a test could compare slots or messages that are not up to date yet.
void settle() { testutil::runMessageLoopFor (40); }

// Marks "no length given" in stateBlock. The lowest int is used because 0, -7 and 100000 are all
// lengths that tests pass on purpose.
constexpr int textLength = std::numeric_limits<int>::min();

// Builds a block in the saved format: four magic bytes, a little-endian 32-bit length, the UTF-8
// text and one zero byte. "this is not xml" has 15 bytes, so its block is 4 + 4 + 15 + 1 = 24
// bytes long. A wrong magic or a false length can be passed in while the text stays intact.
juce::MemoryBlock stateBlock (const juce::String& text, const char* magic = "VC2!", int declaredLength = textLength)
{
    juce::MemoryOutputStream out;
    // Exactly four bytes are copied, so magic must have at least four characters.
    out.write (magic, 4);
    out.writeInt (declaredLength != textLength ? declaredLength : (int) text.getNumBytesAsUTF8());
    out << text;
    // Streaming a string writes no terminator, so the zero is added separately; the declared
    // length does not count it.
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

TEST (ProcessorState, ByteLayoutOfTheStateBlock)
{
    StateProcessor p;
    settle();
    juce::MemoryBlock block;
    p.getStateInformation (block);

    const auto* bytes = static_cast<const char*> (block.getData());
    const auto size = block.getSize();
    // The frame alone takes 9 bytes. Stopping here also keeps the unsigned size - 9 below from
    // wrapping around.
    ASSERT_GT (size, 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state><params><PARAM id=")) << text.substring (0, 120);
    // The XML has to be one single line, without any line break from a formatted writer.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // The parameters, the other state and the two slots, in that order; the checks below fetch
    // them by index.
    ASSERT_EQ (xml->getNumChildElements(), 4);
    EXPECT_EQ (xml->getNumAttributes(), 0);
    EXPECT_EQ (xml->getChildElement (0)->getNumChildElements(), 54);

    const auto* other = xml->getChildElement (1);
    EXPECT_EQ (other->getTagName(), juce::String ("otherState"));
    // The order counts as well as the names, because the attributes are compared by position.
    const char* const order[] = { "preset_uid", "wnd.x", "wnd.y", "ctrl.x", "ctrl.y", "view_mode", "view_scale", "b_state" };
    ASSERT_EQ (other->getNumAttributes(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (other->getAttributeName (i), juce::String (order[i]));
    EXPECT_EQ (other->getStringAttribute ("preset_uid"), juce::String (cmn::PluginProcessor::defaultPresetUid));
    EXPECT_EQ (other->getStringAttribute ("wnd.x"), juce::String ("-1"));
    EXPECT_EQ (other->getStringAttribute ("ctrl.x"), juce::String ("0.5"));
    EXPECT_EQ (other->getStringAttribute ("ctrl.y"), juce::String ("0.0"));
    EXPECT_EQ (other->getStringAttribute ("view_scale"), juce::String ("1.0"));
    EXPECT_EQ (other->getStringAttribute ("b_state"), juce::String ("0"));

    // The slots are copies of the default preset: its tag, 54 values and the uid.
    for (int s = 2; s < 4; ++s)
    {
        EXPECT_EQ (xml->getChildElement (s)->getTagName(), juce::String ("Velunor-Brimtor"));
        EXPECT_EQ (xml->getChildElement (s)->getNumAttributes(), 55);
    }
}

// The saving processor is gone before the reading one is created, so only the block can carry
// values across. Saving again from the second processor must then give the same bytes, which also
// catches differences the single checks do not name.
TEST (ProcessorState, FullRoundTripRestoresEverythingAndGivesIdenticalBytes)
{
    juce::MemoryBlock saved;
    juce::StringArray ids;
    std::vector<float> values;
    {
        StateProcessor p;
        ids = p.ids();
        ASSERT_EQ (ids.size(), 54);
        // The fixed seed gives the same values in each run, so a failure can be repeated.
        juce::Random rng (7);
        // Switches take 0 or 1, as their buttons set them; everything else any value.
        for (const auto& id : ids)
        {
            const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (p.getParameterTree().getParameter (id)) != nullptr;
            p.setNormalised (id, isSwitch ? (float) rng.nextInt (2) : rng.nextFloat());
        }
        settle();
        // Real values are read back after settling instead of reusing the random inputs, since a
        // parameter may round what it was given.
        for (const auto& id : ids)
            values.push_back (p.getParameterTree().getRawParameterValue (id)->load());

        // Slot A is active, so B is edited directly; setting the parameter would change the live
        // sound and slot A instead.
        p.abStates[1].setAttribute ("amp_gain", 0.125);
        p.abStates[1].setAttribute ("uid", "{B}");
        p.currentPresetUid = "{00000000-0000-0000-0000-000000000042}";
        p.editorWidth = 1200;
        p.editorHeight = 700;
        p.ctrlX = 0.3f;
        p.ctrlY = 0.7f;
        p.viewMode = 3;
        p.setViewScale (1.5f);
        p.stateWriteHook = [] (juce::XmlElement& e) { e.setAttribute ("editor_show_mode", 2); };
        p.getStateInformation (saved);
    }

    StateProcessor q;
    // Starts at -1, which is also the fallback for a missing attribute, so the 2 checked later
    // proves that the hook ran and found the stored value.
    int hookValue = -1;
    q.stateReadHook = [&] (juce::XmlElement& e) { hookValue = e.getIntAttribute ("editor_show_mode", -1); };
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    settle();

    for (int i = 0; i < ids.size(); ++i)
        EXPECT_FLOAT_EQ (q.getParameterTree().getRawParameterValue (ids[i])->load(), values[(size_t) i]) << ids[i];
    EXPECT_EQ (q.currentPresetUid, juce::String ("{00000000-0000-0000-0000-000000000042}"));
    EXPECT_EQ (q.editorWidth, 1200);
    EXPECT_EQ (q.editorHeight, 700);
    EXPECT_FLOAT_EQ (q.ctrlX, 0.3f);
    EXPECT_FLOAT_EQ (q.ctrlY, 0.7f);
    EXPECT_EQ (q.viewMode, 3);
    EXPECT_FLOAT_EQ (q.viewScale, 1.5f);
    EXPECT_FALSE (q.bState);
    EXPECT_EQ (hookValue, 2);
    EXPECT_EQ (q.abStates[1].getStringAttribute ("uid"), juce::String ("{B}"));
    EXPECT_DOUBLE_EQ (q.abStates[1].getDoubleAttribute ("amp_gain"), 0.125);
    // A restore is not a step the user can undo.
    EXPECT_FALSE (q.getUndoManager().canUndo());

    // The extra attribute comes from the hook alone, so the second processor needs the same hook
    // or its bytes would differ from the first block.
    q.stateWriteHook = [] (juce::XmlElement& e) { e.setAttribute ("editor_show_mode", 2); };
    juce::MemoryBlock again;
    q.getStateInformation (again);
    // On a mismatch both texts are printed without the 8 header bytes and the final zero.
    EXPECT_EQ (again, saved) << juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9)
                             << "\n" << juce::String::fromUTF8 ((const char*) again.getData() + 8, (int) again.getSize() - 9);
}

TEST (ProcessorState, RejectedBlocksChangeNothing)
{
    // Holds a gain of 9 and the uid "x", which differ from the default 5 and from "keep", so even
    // a partly applied block would show.
    const juce::String good = "<state><params><PARAM id=\"amp_gain\" value=\"9\"/></params><otherState preset_uid=\"x\"/></state>";
    const auto valid = stateBlock (good);

    struct Case { const char* name; juce::MemoryBlock block; };
    // Apart from the empty block, each case breaks one thing. "8 bytes" keeps the header and loses
    // the text, and the two bad lengths stand before text that is itself good. The last one
    // declares 5 bytes and has them, 4 + 4 + 5 = 13, but its final character lacks the third byte
    // of its UTF-8 sequence.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", stateBlock (good, "VC3!") },
        { "length 0", stateBlock (good, "VC2!", 0) },
        { "negative length", stateBlock (good, "VC2!", -7) },
        { "not XML", stateBlock ("this is not xml") },
        { "other root", stateBlock ("<states><params/></states>") },
        { "cut inside a UTF-8 sequence", juce::MemoryBlock ("VC2!\x05\0\0\0<st\xe2\x82", 13) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StateProcessor p;
        settle();
        p.currentPresetUid = "keep";
        // Gives the processor some history of its own, so that the check after the restore can
        // tell whether a refused block touched it.
        p.getUndoManager().beginNewTransaction ("t");
        p.setNormalised ("amp_bass", 0.9f);
        settle();
        const bool couldUndo = p.getUndoManager().canUndo();

        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (p.currentPresetUid, juce::String ("keep"));
        EXPECT_FLOAT_EQ (p.raw ("amp_gain"), 5.0f);
        EXPECT_EQ (p.getUndoManager().canUndo(), couldUndo);
    }

    // The same text in a valid block is applied, and a declared length past the end is cut.
    StateProcessor p;
    p.setStateInformation (valid.getData(), (int) valid.getSize());
    EXPECT_FLOAT_EQ (p.raw ("amp_gain"), 9.0f);
    EXPECT_EQ (p.currentPresetUid, juce::String ("x"));

    StateProcessor longer;
    // Declares 100000 bytes although the block is far shorter; the reader must stop at the block's
    // real end and still apply the text.
    auto overlong = stateBlock (good, "VC2!", 100000);
    longer.setStateInformation (overlong.getData(), (int) overlong.getSize());
    EXPECT_FLOAT_EQ (longer.raw ("amp_gain"), 9.0f);
}

// The texts the framework's parser mishandles, as a state blob and as a preset given to the
// offline renderer: each is refused like any damaged input, promptly and without a crash.
TEST (ProcessorState, HostileXmlInAStateBlockOrAPresetIsRefused)
{
    const auto folder = testutil::makeTempFolder ("hostile-preset");
    juce::AudioBuffer<float> silence (1, 64);
    silence.clear();

    for (const auto& c : testutil::hostileXmlCases())
    {
        SCOPED_TRACE (c.name);
        // Assembled from raw bytes, not with stateBlock, because passing damaged text through a
        // juce::String might alter it. The length is the true one, so only the XML itself can
        // cause the refusal.
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) c.bytes.size());
        out.write (c.bytes.data(), c.bytes.size());
        const auto block = out.getMemoryBlock();

        StateProcessor p;
        p.currentPresetUid = "keep";
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.currentPresetUid, juce::String ("keep"));
        EXPECT_FLOAT_EQ (p.raw ("amp_gain"), 5.0f);

        cmn::OfflineRenderOptions options;
        options.presetFile = folder.getChildFile ("hostile.bt_preset");
        // Stops the test if the file was not written; otherwise the renderer would fail for lack
        // of a file and not because of its content.
        ASSERT_TRUE (testutil::writeWholeFile (options.presetFile.getFullPathName().toRawUTF8(), c.bytes));
        const auto result = cmn::renderBuffer (silence, 48000.0, options,
                                               [] { return std::make_unique<StateProcessor>(); },
                                               [] (cmn::PluginProcessor&) { return true; });
        EXPECT_FALSE (result.ok);
        // The message is checked too, so that a render failing for another reason does not pass as
        // a refusal.
        EXPECT_TRUE (result.error.contains ("cannot read the preset")) << result.error;
    }
    folder.deleteRecursively();
}

// The renderer reads a preset under the same size limit as the application: a file the
// application would refuse is refused here too, and one at the limit is read.
TEST (ProcessorState, TheRendererTakesPresetsUpToTheApplicationsLimit)
{
    const auto folder = testutil::makeTempFolder ("preset-limit");
    juce::AudioBuffer<float> silence (1, 64);
    silence.clear();

    const std::string head = "<Velunor-Brimtor amp_gain=\"0.25\" preset_name=\"";
    const std::string tail = "\"/>";
    // The two sizes on either side of the limit: the last one accepted and the first one refused.
    for (const size_t size : { cmn::maxPresetFileBytes, cmn::maxPresetFileBytes + 1 })
    {
        SCOPED_TRACE (size);
        cmn::OfflineRenderOptions options;
        options.presetFile = folder.getChildFile ("big.bt_preset");
        // Pads the preset name until the file has exactly the wanted size. Head and tail take 46 +
        // 3 = 49 bytes, so size - 49 characters are added. The XML stays well formed, which leaves
        // the size as the only ground for refusal.
        const auto text = head + std::string (size - head.size() - tail.size(), 'x') + tail;
        ASSERT_TRUE (testutil::writeWholeFile (options.presetFile.getFullPathName().toRawUTF8(), text));
        const auto result = cmn::renderBuffer (silence, 48000.0, options,
                                               [] { return std::make_unique<StateProcessor>(); },
                                               [] (cmn::PluginProcessor&) { return true; });
        if (size <= cmn::maxPresetFileBytes)
        {
            EXPECT_TRUE (result.ok) << result.error;
        }
        else
        {
            EXPECT_FALSE (result.ok);
            EXPECT_TRUE (result.error.contains ("larger than")) << result.error;
        }
    }
    folder.deleteRecursively();
}

TEST (ProcessorState, DamagedNumbersNeverBecomeParameterValues)
{
    // Stored real values: non-finite ones keep the current value, out-of-range ones are clamped.
    const juce::String text = "<STATE><params>"
                              "<PARAM id=\"amp_gain\" value=\"nan\"/><PARAM id=\"amp_bass\" value=\"inf\"/>"
                              "<PARAM id=\"amp_middle\" value=\"-inf\"/><PARAM id=\"amp_treble\" value=\"99\"/>"
                              "<PARAM id=\"amp_level\" value=\"-1e30\"/><PARAM id=\"cab_mic1\" value=\"7\"/>"
                              "<PARAM id=\"cab_hicut1\" value=\"1e999\"/></params>"
                              "<otherState ctrl.x=\"nan\" view_scale=\"-3\" view_mode=\"2\"/>"
                              "<ab_state amp_gain=\"nan\" amp_bass=\"1e999\" amp_middle=\"-4\" amp_treble=\"7\" uid=\"\"/>"
                              "</STATE>";
    const auto block = stateBlock (text);

    StateProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    settle();
    // The processor is new, so "keeps the current value" means the defaults here: 5 for the tone
    // controls and 12000 for cab_hicut1, whose 1e999 overflows to infinity. Finite values go to
    // the nearest end of the range instead: 99 becomes 10, -1e30 becomes -18 and 7 becomes 3.
    EXPECT_FLOAT_EQ (p.raw ("amp_gain"), 5.0f);
    EXPECT_FLOAT_EQ (p.raw ("amp_bass"), 5.0f);
    EXPECT_FLOAT_EQ (p.raw ("amp_middle"), 5.0f);
    EXPECT_FLOAT_EQ (p.raw ("amp_treble"), 10.0f);
    EXPECT_FLOAT_EQ (p.raw ("amp_level"), -18.0f);
    EXPECT_FLOAT_EQ (p.raw ("cab_mic1"), 3.0f);
    EXPECT_FLOAT_EQ (p.raw ("cab_hicut1"), 12000.0f);
    EXPECT_FLOAT_EQ (p.ctrlX, 0.5f);
    EXPECT_FLOAT_EQ (p.viewScale, 1.0f);
    EXPECT_EQ (p.viewMode, 2);
    // The block names no preset, and a restore then clears the uid.
    EXPECT_TRUE (p.currentPresetUid.isEmpty());

    // Slot values (normalised) go through the same guard when a slot is applied.
    p.currentPresetUid = "kept";
    auto slot = juce::parseXML ("<ab_state amp_gain=\"nan\" amp_bass=\"1e999\" amp_middle=\"-4\" amp_treble=\"7\" uid=\"\"/>");
    ASSERT_NE (slot, nullptr);
    // Here the numbers are normalised, so they are limited to 0 to 1 before conversion: -4 becomes
    // 0 and reads as 0, 7 becomes 1 and reads as 10. The two non-finite ones again leave 5 in
    // place.
    p.loadParametersFromTree (*slot);
    EXPECT_FLOAT_EQ (p.raw ("amp_gain"), 5.0f);
    EXPECT_FLOAT_EQ (p.raw ("amp_bass"), 5.0f);
    EXPECT_FLOAT_EQ (p.raw ("amp_middle"), 0.0f);
    EXPECT_FLOAT_EQ (p.raw ("amp_treble"), 10.0f);
    EXPECT_EQ (p.currentPresetUid, juce::String ("kept"));
    // Covers the parameters that the slot did not mention as well.
    for (auto* param : p.getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue()));
}

TEST (ProcessorState, MissingValuesAndSettingsFallbacks)
{
    auto settings = cmn::SettingsFile::getInstance();
    if (! settings->isLoaded())
        settings->load();
    // Values unlike the processor's defaults, so that a fallback to the settings can be told from
    // a field left alone.
    settings->tree.setProperty ("view_mode", 4, nullptr);
    settings->tree.setProperty ("view_scale", 1.25, nullptr);

    const juce::String text = "<state><params/><otherState b_state=\"true\"/></state>";
    const auto block = stateBlock (text);
    StateProcessor p;
    p.ctrlX = 0.2f;
    p.editorWidth = 500;
    p.setStateInformation (block.getData(), (int) block.getSize());
    // A missing attribute is handled in three ways: view mode and scale come from the settings,
    // the editor width goes back to -1, and the pad position keeps what it had, here 0.2.
    EXPECT_EQ (p.viewMode, 4);
    EXPECT_FLOAT_EQ (p.viewScale, 1.25f);
    EXPECT_EQ (p.editorWidth, -1);
    EXPECT_FLOAT_EQ (p.ctrlX, 0.2f);
    EXPECT_TRUE (p.bState);
    // Reading a state must not write back into the settings.
    EXPECT_EQ ((int) settings->tree.getProperty ("view_mode"), 4);

    const struct { const char* text; bool b; } flags[] = { { "1", true }, { "yes", true }, { " Y", true }, { "T", true },
                                                          { "0", false }, { "false", false }, { "", false } };
    // The processor is reused: the four true cases leave the flag set, so "0" shows that a restore
    // can clear it again.
    for (const auto& f : flags)
    {
        SCOPED_TRACE (f.text);
        const auto b = stateBlock ("<state><params/><otherState b_state=\"" + juce::String (f.text) + "\"/></state>");
        p.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_EQ (p.bState, f.b);
    }
}

TEST (ProcessorState, LiveProcessorCountFollowsConstruction)
{
    auto adapter = cmn::IAppAdapter::getInstance();
    // Compared with a starting count, not with zero, since other processors may be alive in the
    // same test run.
    const int before = adapter->liveProcessorCount.load();
    {
        StateProcessor a;
        EXPECT_EQ (adapter->liveProcessorCount.load(), before + 1);
        {
            StateProcessor b;
            EXPECT_EQ (adapter->liveProcessorCount.load(), before + 2);
        }
        EXPECT_EQ (adapter->liveProcessorCount.load(), before + 1);
    }
    EXPECT_EQ (adapter->liveProcessorCount.load(), before);
}

//==============================================================================
TEST (ABStates, SwitchUndoRedoWithTransactionsAndMessages)
{
    StateProcessor p;
    MessageCounter listener;
    p.addActionListener (&listener);
    settle();

    // Slot B holds other values: amp_gain 0.2.
    p.abStates[1].setAttribute ("amp_gain", 0.2);
    p.abStates[1].setAttribute ("uid", "{B}");
    p.setNormalised ("amp_gain", 0.9f);
    settle();

    EXPECT_FALSE (p.selectABState (0)); // already active: nothing
    // Asking for the active slot must not leave an "a_state" entry in the history.
    EXPECT_FALSE (p.getUndoManager().canUndo() && p.getUndoManager().getUndoDescription() == "a_state");

    ASSERT_TRUE (p.selectABState (1));
    settle();
    EXPECT_TRUE (p.bState);
    EXPECT_FLOAT_EQ (p.normalised ("amp_gain"), 0.2f);
    EXPECT_EQ (p.currentPresetUid, juce::String ("{B}"));
    EXPECT_NEAR (p.abStates[0].getDoubleAttribute ("amp_gain"), 0.9, 1e-6); // A keeps the moment of the switch
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), juce::String ("b_state"));
    EXPECT_EQ (listener.messages, juce::StringArray ("ABSC"));
    EXPECT_FALSE (p.selectABState (1));

    // Changes go into slot B only.
    p.setNormalised ("amp_bass", 0.33f);
    settle();
    EXPECT_NEAR (p.abStates[1].getDoubleAttribute ("amp_bass"), 0.33, 1e-6);
    // Slot A still holds the default 0.5, although the live parameter moved to 0.33.
    EXPECT_NEAR (p.abStates[0].getDoubleAttribute ("amp_bass"), 0.5, 1e-6);

    p.getUndoManager().beginNewTransaction();
    // Undo back to the bass change's transaction start, then the switch itself.
    while (p.getUndoManager().canUndo() && p.getUndoManager().getUndoDescription() != "b_state")
        p.getUndoManager().undo();
    // However many steps the bass change took, the switch is now next in line. Undoing it brings
    // back slot A with its gain of 0.9 and notifies listeners just like a switch does.
    ASSERT_TRUE (p.getUndoManager().undo());
    settle();
    EXPECT_FALSE (p.bState);
    EXPECT_FLOAT_EQ (p.normalised ("amp_gain"), 0.9f);
    EXPECT_EQ (listener.messages.size(), 2);
    EXPECT_EQ (p.getUndoManager().getRedoDescription(), juce::String ("b_state"));

    ASSERT_TRUE (p.getUndoManager().redo());
    settle();
    EXPECT_TRUE (p.bState);
    EXPECT_FLOAT_EQ (p.normalised ("amp_gain"), 0.2f);
    EXPECT_EQ (listener.messages.size(), 3);

    // Back to A through the toolbar path: a new "a_state" transaction.
    ASSERT_TRUE (p.selectABState (0));
    settle();
    EXPECT_FALSE (p.bState);
    EXPECT_FLOAT_EQ (p.normalised ("amp_gain"), 0.9f);
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), juce::String ("a_state"));
    EXPECT_EQ (listener.messages.size(), 4);

    p.removeActionListener (&listener);
}

// An undone switch must leave slot B as it was, so that choosing B again loads the same values.
TEST (ABStates, SwitchBackAfterUndoGivesTheSameValues)
{
    StateProcessor p;
    settle();
    p.abStates[1].setAttribute ("amp_treble", 0.8);
    ASSERT_TRUE (p.selectABState (1));
    settle();
    const float first = p.normalised ("amp_treble");
    p.getUndoManager().undo();
    settle();
    ASSERT_TRUE (p.selectABState (1));
    settle();
    EXPECT_FLOAT_EQ (p.normalised ("amp_treble"), first);
    // Agreement between the two switches is not enough: both could have missed the slot, so the
    // stored 0.8 is checked too.
    EXPECT_FLOAT_EQ (first, 0.8f);
}

// Synchronising copies the active slot over the other one as a single undoable step, without
// changing the live sound or the active slot.
TEST (ABStates, SyncCopiesTheActiveSlotAndUndoes)
{
    StateProcessor p;
    MessageCounter listener;
    p.addActionListener (&listener);
    settle();

    EXPECT_FALSE (p.syncABStates()); // equal slots: nothing
    EXPECT_FALSE (p.getUndoManager().canUndo());

    p.abStates[1].setAttribute ("amp_gain", 0.1);
    // A full copy, taken after the edit above, so undo has to bring back the 0.1 and not the
    // default.
    const auto previousB = p.abStates[1];
    p.setNormalised ("amp_middle", 0.75f);
    settle();
    p.currentPresetUid = "{current}";

    ASSERT_TRUE (p.syncABStates());
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), juce::String ("sync_state"));
    // With false the order of the attributes counts too, so the copy must match attribute by
    // attribute.
    EXPECT_TRUE (p.abStates[1].isEquivalentTo (&p.abStates[0], false));
    EXPECT_EQ (p.abStates[1].getStringAttribute ("uid"), juce::String ("{current}"));
    EXPECT_NEAR (p.abStates[1].getDoubleAttribute ("amp_middle"), 0.75, 1e-6);
    // The slots are equal again, so a second call has nothing to do and reports that.
    EXPECT_FALSE (p.syncABStates());

    ASSERT_TRUE (p.getUndoManager().undo());
    EXPECT_TRUE (p.abStates[1].isEquivalentTo (&previousB, false));
    // Undo restores slot B only; the value set before the synchronisation stays live.
    EXPECT_FLOAT_EQ (p.normalised ("amp_middle"), 0.75f);
    EXPECT_FALSE (p.bState);
    // Gives a late message time to arrive; without this the empty list would prove nothing.
    testutil::runMessageLoopFor (20);
    EXPECT_TRUE (listener.messages.isEmpty());
    p.removeActionListener (&listener);
}

TEST (ABStates, RestoredSlotsAndFlagAreUsed)
{
    juce::MemoryBlock saved;
    {
        StateProcessor p;
        settle();
        p.abStates[0].setAttribute ("amp_gain", 0.4);
        // With B marked active, choosing A after the restore is a real switch. If A were active,
        // selectABState (0) would return false and the stored 0.4 would not be loaded.
        p.bState = true;
        p.getStateInformation (saved);
    }
    StateProcessor q;
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    settle();
    ASSERT_TRUE (q.bState);
    ASSERT_TRUE (q.selectABState (0));
    settle();
    EXPECT_FLOAT_EQ (q.normalised ("amp_gain"), 0.4f);
}
