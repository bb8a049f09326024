/*
 * Tests how the processor's session saves, restores and compares settings: preset tags, the A/B
 * compare slots with their separate undo histories, and the saved XML document. The helpers at the
 * top turn a processor's state into XML, wrap XML or raw text in the framework's binary form, and
 * feed blocks back through setStateInformation. Later tests restore damaged documents, from one
 * bad attribute up to a seeded 1500-round fuzz. They check that values stay finite and in range
 * and that rendered audio stays bounded. Each test builds its own processors, so no state is
 * shared between tests.
 */
#include "StateTestHelpers.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using namespace nimbtest;
using Slot = nimb::SessionState::Slot;

// Goes through the binary block a host would receive, so the XML checked is what
// getStateInformation actually wrote; returns null if that block does not parse.
std::unique_ptr<juce::XmlElement> stateXml (NIMBProcessor& p)
{
    const auto block = saveState (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// The reverse of stateXml: a test edits the document as XML and restores it in the same wrapping a
// host would deliver.
juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// The framework's wrapping (magic number, length, text, terminator) around
// any text, well-formed XML or not.
juce::MemoryBlock wrapText (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // Written with the same header that copyXmlToBinary writes, so the framework's reader accepts
    // the block and any damage lands in the text itself.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // A terminating zero byte follows the text and is not counted in the length written above.
    out.writeByte (0);
    out.flush();
    return block;
}

void restore (NIMBProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

TEST (PresetTag, NamesWhereTheSettingsCameFrom)
{
    NIMBProcessor p;
    EXPECT_EQ (p.getSession().presetTag(), "program:0");
    p.getSession().applyPresetTag ("program:3");
    EXPECT_EQ (p.getCurrentProgram(), 3);
    p.getSession().applyPresetTag ("user:Warm Lead");
    EXPECT_EQ (p.getSession().getUserPresetName(), "Warm Lead");
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_EQ (p.getSession().presetTag(), "user:Warm Lead");
    for (const char* ignored : { "", "User:x", "preset:4" })
    {
        p.getSession().applyPresetTag (ignored);
        EXPECT_EQ (p.getSession().presetTag(), "user:Warm Lead") << ignored;
    }
    p.getSession().applyPresetTag ("program:12");
    // 12 is past the last program, so program 0 is chosen and the user name is dropped with it.
    EXPECT_EQ (p.getSession().presetTag(), "program:0");
    p.getSession().applyPresetTag ("program:-1");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.getSession().applyPresetTag ("program:7 and more");
    EXPECT_EQ (p.getCurrentProgram(), 7);
    EXPECT_TRUE (p.getSession().getUserPresetName().isEmpty());
}

// Selecting the slot that is already active fills no other slot and keeps the single undo entry
// left by the edit.
TEST (Compare, SelectingTheActiveSlotDoesNothing)
{
    NIMBProcessor p;
    edit (p, "mix", 0.6f);
    p.getSession().selectCompareSlot (Slot::A);
    EXPECT_FALSE (p.getSession().getOtherSlot().hasValues());
    EXPECT_EQ (p.getSession().getHistory().numUndoEntries(), 1);
}

// The first switch to B copies A's settings into B and gives B an empty history. Switching back
// restores A's values and its undo count, while B's values, redo entry included, wait in the other
// slot.
TEST (Compare, FirstSwitchCopiesAAndKeepsEachSlotsHistory)
{
    NIMBProcessor p;
    p.setCurrentProgram (4);
    edit (p, "mix", 0.6f);
    const auto a = p.getSession().capture();
    const auto aUndo = p.getSession().getHistory().numUndoEntries();

    p.getSession().selectCompareSlot (Slot::B);
    EXPECT_EQ (p.getSession().getActiveSlot(), Slot::B);
    EXPECT_EQ (p.getSession().capture(), a) << "B starts as a copy of A";
    EXPECT_TRUE (p.getSession().getHistory().numUndoEntries() == 0);
    EXPECT_FALSE (p.getSession().canRedo());

    edit (p, "halo", 0.1f);
    edit (p, "bypass", 1.0f);
    p.getSession().undo(); // undoes B's last edit, not the switch
    EXPECT_EQ (value (p, "bypass"), 0.0f);
    EXPECT_NEAR (value (p, "halo"), 0.1f, 1e-6f);

    p.getSession().selectCompareSlot (Slot::A);
    EXPECT_EQ (p.getSession().capture(), a);
    EXPECT_EQ (p.getSession().getHistory().numUndoEntries(), aUndo);
    // Slots hold normalised 0..1 values, so the expected value goes through convertTo0to1; index 1
    // is halo's place in a slot.
    EXPECT_EQ (p.getSession().getOtherSlot().values[1], param (p, "halo").convertTo0to1 (0.1f));

    p.getSession().selectCompareSlot (Slot::B);
    EXPECT_NEAR (value (p, "halo"), 0.1f, 1e-6f);
    EXPECT_TRUE (p.getSession().canRedo()) << "B's redo waited while A was edited";
}

// copyAToB made while A is active overwrites B's stored values without touching the live
// parameters. When B held something different, that overwrite becomes one step in B's history, and
// undoing it restores both B's values and B's preset tag.
TEST (Compare, AToBWhileEditingA)
{
    NIMBProcessor p;
    edit (p, "space", 0.2f);
    p.getSession().copyAToB(); // B never filled: B becomes A, nothing to undo in B
    EXPECT_EQ (p.getSession().getOtherSlot(), p.getSession().capture());
    EXPECT_NEAR (value (p, "space"), 0.2f, 1e-6f);

    p.getSession().copyAToB(); // B equal to A: nothing pushed
    p.getSession().selectCompareSlot (Slot::B);
    EXPECT_TRUE (p.getSession().getHistory().numUndoEntries() == 0);

    // Make B differ, go back to A, copy A over it: one undo brings B back.
    edit (p, "echo", 0.9f);
    // Gives B a tag of its own, so the undo at the end shows that the tag comes back together with
    // the values.
    p.getSession().applyPresetTag ("user:B take");
    p.getSession().selectCompareSlot (Slot::A);
    p.getSession().copyAToB();
    // 0.4 is echo's default, and echo was never edited in A.
    EXPECT_NEAR (value (p, "echo"), 0.4f, 1e-6f) << "the parameters do not change on A";
    p.getSession().selectCompareSlot (Slot::B);
    EXPECT_NEAR (value (p, "echo"), 0.4f, 1e-6f);
    EXPECT_NEAR (value (p, "space"), 0.2f, 1e-6f);
    p.getSession().undo();
    EXPECT_NEAR (value (p, "echo"), 0.9f, 1e-6f);
    EXPECT_EQ (p.getSession().presetTag(), "user:B take");
}

// With B active, copyAToB replaces the live parameters with A's and pushes the replaced settings
// onto B's history, unless A and B already match.
TEST (Compare, AToBWhileEditingB)
{
    NIMBProcessor p;
    p.getSession().selectCompareSlot (Slot::B);
    const auto before = p.getSession().getHistory().numUndoEntries();
    p.getSession().copyAToB(); // A equals B: nothing happens
    EXPECT_EQ (p.getSession().getHistory().numUndoEntries(), before);

    edit (p, "shimmer", 0.9f);
    edit (p, "bypass", 1.0f);
    p.getSession().copyAToB();
    // A never edited shimmer, so B receives A's value, 0.2.
    EXPECT_NEAR (value (p, "shimmer"), 0.2f, 1e-6f);
    EXPECT_EQ (value (p, "bypass"), 0.0f) << "bypass travels with the slot";
    p.getSession().undo();
    EXPECT_NEAR (value (p, "shimmer"), 0.9f, 1e-6f);
    EXPECT_EQ (value (p, "bypass"), 1.0f);
}

// Checks the shape of the written document: its root tag, its program attribute, and a COMPARE
// child that holds the active slot and an OTHER element with the other slot's tag and ten P
// children. A fresh processor restores the program, the active slot, the live values and the other
// slot, but neither the user preset name nor either history.
TEST (SessionState, WritesTheDocumentAndRestoresIntoAFreshInstance)
{
    NIMBProcessor p;
    p.setCurrentProgram (9);
    edit (p, "mix", 0.5f);
    p.getSession().selectCompareSlot (Slot::B);
    edit (p, "halo", 0.95f);
    p.getSession().applyPresetTag ("user:Chorus Take");

    const auto xml = stateXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "NimbusVocals");
    EXPECT_EQ (xml->getIntAttribute ("program"), 9);
    auto* compare = xml->getChildByName ("COMPARE");
    ASSERT_NE (compare, nullptr);
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1), compare) << "COMPARE comes last";
    EXPECT_EQ (compare->getStringAttribute ("active"), "B");
    auto* other = compare->getChildByName ("OTHER");
    ASSERT_NE (other, nullptr);
    // OTHER holds A here, saved with the tag A had when B was first selected.
    EXPECT_EQ (other->getStringAttribute ("preset"), "program:9");
    EXPECT_EQ (other->getNumChildElements(), 10);
    // Inside OTHER the value attribute is "v", and child 6 is mix.
    EXPECT_EQ (other->getChildElement (6)->getStringAttribute ("id"), "mix");
    EXPECT_NEAR (other->getChildElement (6)->getDoubleAttribute ("v"), 0.5, 1e-6);
    EXPECT_EQ (p.getValueTree().state.getChildWithName ("COMPARE").isValid(), false) << "the live tree never holds it";

    NIMBProcessor fresh;
    restore (fresh, saveState (p));
    EXPECT_EQ (fresh.getCurrentProgram(), 9);
    EXPECT_EQ (fresh.getSession().getActiveSlot(), Slot::B);
    EXPECT_NEAR (value (fresh, "halo"), 0.95f, 1e-6f);
    EXPECT_EQ (fresh.getSession().getOtherSlot(), p.getSession().getOtherSlot());
    // The user name applied while B was active is not restored.
    EXPECT_TRUE (fresh.getSession().getUserPresetName().isEmpty());
    EXPECT_FALSE (fresh.getSession().canUndo());
    EXPECT_FALSE (fresh.getSession().canRedo());
    fresh.getSession().selectCompareSlot (Slot::A);
    EXPECT_FALSE (fresh.getSession().canUndo()) << "A's history starts empty too";
    EXPECT_NEAR (value (fresh, "mix"), 0.5f, 1e-6f);

    // Save, restore, save again: the same document, byte for byte.
    NIMBProcessor third;
    restore (third, saveState (fresh));
    EXPECT_EQ (saveState (third), saveState (fresh));
}

// Each row damages one part of a valid document, restores it into a processor set to program 5,
// and checks where the value falls back to. Every row also requires every parameter to end up
// finite.
TEST (SessionState, FallsBackOnBadValues)
{
    NIMBProcessor source;
    auto xml = stateXml (source);

    struct Row { const char* what; std::function<void (juce::XmlElement&)> change; std::function<void (NIMBProcessor&)> check; };
    const Row rows[] = {
        { "program 12", [] (auto& x) { x.setAttribute ("program", 12); },
          [] (auto& p) { EXPECT_EQ (p.getCurrentProgram(), 0); } },
        { "program -1", [] (auto& x) { x.setAttribute ("program", -1); },
          [] (auto& p) { EXPECT_EQ (p.getCurrentProgram(), 0); } },
        { "program text", [] (auto& x) { x.setAttribute ("program", "lots"); },
          [] (auto& p) { EXPECT_EQ (p.getCurrentProgram(), 0); } },
        { "active b", [] (auto& x) { x.getChildByName ("COMPARE")->setAttribute ("active", "b"); },
          [] (auto& p) { EXPECT_EQ (p.getSession().getActiveSlot(), Slot::A); } },
        { "active B without OTHER", [] (auto& x) { x.getChildByName ("COMPARE")->setAttribute ("active", "B"); },
          [] (auto& p) {
              EXPECT_EQ (p.getSession().getActiveSlot(), Slot::B);
              EXPECT_FALSE (p.getSession().getOtherSlot().hasValues());
              p.getSession().copyAToB(); // A never filled: nothing happens
              EXPECT_FALSE (p.getSession().canUndo());
          } },
        { "no COMPARE", [] (auto& x) { x.removeChildElement (x.getChildByName ("COMPARE"), true); },
          [] (auto& p) { EXPECT_EQ (p.getSession().getActiveSlot(), Slot::A); } },
        { "NaN and missing values",
          [] (auto& x) {
              x.getChildByAttribute ("id", "mix")->setAttribute ("value", "nan");
              x.getChildByAttribute ("id", "halo")->removeAttribute ("value");
              x.removeChildElement (x.getChildByAttribute ("id", "echo"), true);
              x.getChildByAttribute ("id", "time")->setAttribute ("value", "1e999");
              x.getChildByAttribute ("id", "space")->setAttribute ("value", "7");
          },
          [] (auto& p) {
              // NaN, a missing attribute and a missing element each give the default (0.35, 0.5,
              // 0.4). 1e999 reads as infinity and is not kept, so time lands on 500. The finite 7
              // is clamped to space's top of 1.0.
              EXPECT_NEAR (value (p, "mix"), 0.35f, 1e-6f);
              EXPECT_NEAR (value (p, "halo"), 0.5f, 1e-6f);
              EXPECT_NEAR (value (p, "echo"), 0.4f, 1e-6f);
              EXPECT_NEAR (value (p, "time"), 500.0f, 1e-3f);
              EXPECT_NEAR (value (p, "space"), 1.0f, 1e-6f) << "out of range clamps";
          } },
        { "OTHER with gaps and garbage",
          [] (auto& x) {
              auto* other = x.getChildByName ("COMPARE")->createNewChildElement ("OTHER");
              other->createNewChildElement ("P")->setAttribute ("id", "mix");
              other->getChildElement (0)->setAttribute ("v", "2.5");
              other->createNewChildElement ("P")->setAttribute ("id", "halo");
              other->getChildElement (1)->setAttribute ("v", "nan");
              other->createNewChildElement ("P")->setAttribute ("id", "nonsense");
          },
          [] (auto& p) {
              // OTHER's 2.5 clamps to 1.0 in normalised form, its NaN gives 0.5, and the unknown
              // id is ignored. Parameters that OTHER never names are still filled, so all ten
              // values exist. A missing preset attribute leaves the tag empty.
              const auto other = p.getSession().getOtherSlot();
              ASSERT_EQ (other.values.size(), 10u);
              EXPECT_EQ (other.values[6], 1.0f);
              EXPECT_EQ (other.values[1], 0.5f);
              EXPECT_EQ (other.values[0], 0.7f);
              EXPECT_EQ (other.tag, "");
          } },
    };
    for (const auto& row : rows)
    {
        // A fresh copy for each row, so every change starts from the undamaged document.
        auto changed = std::make_unique<juce::XmlElement> (*xml);
        row.change (*changed);
        NIMBProcessor p;
        // Starting away from program 0 shows that the bad-program rows reset to 0 rather than
        // keeping the earlier program.
        p.setCurrentProgram (5);
        restore (p, blobOf (*changed));
        SCOPED_TRACE (row.what);
        row.check (p);
        for (auto* prm : p.getParameters())
            EXPECT_TRUE (std::isfinite (prm->getValue()));
    }
}

// Blocks that are not this processor's document must leave the saved state and the undo count
// exactly as they were: another root tag, wrapped text that is not XML, plain unwrapped XML, a
// block cut in half, and a null pointer.
TEST (SessionState, ForeignOrBrokenBlobsChangeNothing)
{
    NIMBProcessor p;
    p.setCurrentProgram (3);
    edit (p, "mix", 0.8f);
    p.getSession().selectCompareSlot (Slot::B);
    const auto before = saveState (p);
    const auto undoBefore = p.getSession().getHistory().numUndoEntries();

    juce::XmlElement other ("OtherReverb");
    other.setAttribute ("program", 2);
    const auto foreign = blobOf (other);
    const std::string junk = "<NimbusVocals program=\"2\"/>"; // plain XML, not the framework's wrapping
    const auto notXml = wrapText ("NimbusVocals program=2");
    auto truncated = before;
    // Halving the block cuts it inside the text, so it ends before the length its header gives.
    truncated.setSize (before.getSize() / 2);

    for (const juce::MemoryBlock* blob : { &foreign, &notXml, static_cast<const juce::MemoryBlock*> (&truncated) })
        restore (p, *blob);
    p.setStateInformation (junk.data(), (int) junk.size());
    // A null pointer with size zero, a call with no state at all.
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (p), before);
    EXPECT_EQ (p.getSession().getHistory().numUndoEntries(), undoBefore);
}

// Each of 1500 rounds damages a saved session in one of three ways and restores it into one
// processor that keeps playing. After each restore every parameter must lie in 0..1, the program
// must be below 12 and every other-slot value in 0..1. A 256-sample block of noise must also
// render within ±1.
TEST (SessionState, MutatedBlobsNeverHurtTheSession)
{
    // Seeded and reproducible: flips, truncations, insertions and XML-level
    // damage to a real blob. The processor must stay valid and keep rendering.
    constexpr unsigned seed = 20261213u;
    // Reports the seed with any failure, so a failing run can be repeated exactly.
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);

    NIMBProcessor source;
    source.setCurrentProgram (9);
    source.getSession().selectCompareSlot (Slot::B);
    edit (source, "halo", 0.9f);
    const auto original = saveState (source);
    const auto xmlText = stateXml (source)->toString();

    NIMBProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto input = nimbtest::noise (256, 0.5f, seed);

    int readable = 0;
    for (int round = 0; round < 1500; ++round)
    {
        juce::MemoryBlock blob;
        // Kinds 2 and 3 both take the XML branch, so about half the rounds damage the text.
        const int kind = (int) (random() % 4);
        if (kind == 0) // binary damage anywhere in the wrapped blob
        {
            blob = original;
            for (int flips = 1 + (int) (random() % 8); flips > 0; --flips)
                static_cast<char*> (blob.getData())[random() % blob.getSize()] = (char) random();
        }
        else if (kind == 1) // truncated
        {
            blob = original;
            // random() % size gives 0 to size-1 bytes, so the blob always ends before the original
            // does.
            blob.setSize (random() % original.getSize());
        }
        else // damaged XML text, wrapped properly
        {
            auto text = xmlText;
            for (int edits = 1 + (int) (random() % 6); edits > 0; --edits)
            {
                const int at = (int) (random() % (unsigned) text.length());
                const char* insertions[] = { "nan", "-inf", "1e999", "\"", "<", ">", "=", "B", "-7", "<P/>", "" };
                // Each edit inserts one fragment at a random point and deletes the 0 to 3
                // characters after it; the empty fragment makes an edit a pure deletion.
                text = text.substring (0, at) + insertions[random() % 11] + text.substring (at + (int) (random() % 4));
            }
            // The damaged text is wrapped properly, so the framework's reader gets past the header
            // and the damage reaches the restore code.
            blob = wrapText (text);
        }

        // Counts the rounds whose blob still parses with the right root tag, the ones the restore
        // can accept; the total is checked at the end.
        if (auto parsed = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
            readable += parsed->hasTagName ("NimbusVocals") ? 1 : 0;
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        for (auto* prm : p.getParameters())
            ASSERT_TRUE (std::isfinite (prm->getValue()) && prm->getValue() >= 0.0f && prm->getValue() <= 1.0f)
                << "round " << round;
        ASSERT_TRUE (juce::isPositiveAndBelow (p.getCurrentProgram(), 12));
        for (const float v : p.getSession().getOtherSlot().values)
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << "round " << round;

        // The same input every round, so any output outside ±1 comes from the restored state.
        nimbtest::fill (buffer, input, input);
        p.processBlock (buffer, midi);
        ASSERT_TRUE (nimbtest::allWithin (buffer, 1.0f)) << "round " << round;
    }
    EXPECT_GT (readable, 200) << "enough damaged documents must reach the restore itself";
}
} // namespace
