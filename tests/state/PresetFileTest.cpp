/*
 * Tests the preset-file layer: the rules for the preset extension and for suggested file names,
 * the default folder, saving a session, checking a file and loading it into a session. Each
 * fixture test gets a fresh folder that SetUp makes and TearDown removes. savedText saves a
 * processor at known settings and returns the document, which later tests cut, edit, pad or
 * mutate. Untouched records settings and undo count before a refusal so the test can show nothing
 * moved. check and load must give the same message for the same bad file, and a load must never
 * touch bypass, MIDI mappings or compare slots.
 */
#include "StateTestHelpers.h"
#include "processor/Parameters.h"
#include "state/PresetFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace
{
using namespace nimbtest;
namespace PF = NIMBPresetFile;

// The expected productName attribute and several refusal sentences embed this exact string.
const juce::String product ("Aerolume Nimbus Vocal Effect");

// Every test works in a folder of its own under the system's temporary folder.
class PresetFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // getNonexistentChildFile picks an unused name, so a leftover folder from an earlier run
        // is never reused.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("nimbus-preset-files", "", false);
        // An ASSERT in SetUp stops the test before it runs against a folder that does not exist.
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }
    // Recursive, so folders that save makes (such as a/b) go too.
    void TearDown() override { folder.deleteRecursively(); }

    // Writes the text with no byte-order header and with \n line endings, so check sees exactly
    // the given characters; any earlier file of that name is replaced.
    juce::File write (const juce::String& name, const juce::String& text) const
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText (text, false, false, "\n");
        return file;
    }

    // A complete preset document saved from a processor at some non-default settings.
    juce::String savedText (const char* name = "Base")
    {
        // A fresh processor, so the file holds program 4 with space 0.9, time 650 ms and mix 0.6;
        // later tests check these numbers after loading.
        NIMBProcessor source;
        source.setCurrentProgram (4);
        edit (source, "space", 0.9f);
        edit (source, "time", 650.0f);
        edit (source, "mix", 0.6f);
        // save adds the extension, so the text is read back from outcome.file rather than from the
        // name passed in.
        const auto outcome = PF::save (source.getSession(), folder.getChildFile (name));
        EXPECT_TRUE (outcome.ok) << outcome.message;
        return outcome.file.loadFileAsString();
    }

    juce::File folder;
};

// What a failed check or load must leave alone.
struct Untouched
{
    // Captures at construction; build it after the state under test is set up and before any
    // refused call.
    explicit Untouched (NIMBProcessor& p)
        : processor (p),
          settings (p.getSession().capture()),
          undo (p.getSession().getHistory().numUndoEntries())
    {
    }
    void expectUnchanged() const
    {
        // capture covers the values and the preset name; the undo count is compared separately.
        EXPECT_EQ (processor.getSession().capture(), settings) << "values and preset name";
        EXPECT_EQ (processor.getSession().getHistory().numUndoEntries(), undo);
    }
    NIMBProcessor& processor;
    nimb::Snapshot settings;
    int undo;
};

// Each row is a chosen name and the name written: a short last extension of letters or digits is
// replaced, and anything else after the dot stays part of the name.
TEST (PresetFileNames, ExtensionRules)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("names");
    const std::pair<const char*, const char*> rows[] = {
        { "Warm.xml", "Warm.nimbusvocalspreset" },
        { "Take.2", "Take.nimbusvocalspreset" },
        { "Lead.final cut", "Lead.final cut.nimbusvocalspreset" },
        { "Airy", "Airy.nimbusvocalspreset" },
        { "Airy.NimbusVocalsPreset", "Airy.NimbusVocalsPreset" },
        { "Loud.NIMBUSVOCALSPRESET", "Loud.NIMBUSVOCALSPRESET" },
        { "Mix.abcdefghijklmno", "Mix.nimbusvocalspreset" },                  // 15 letters: an extension
        { "Mix.abcdefghijklmnop", "Mix.abcdefghijklmnop.nimbusvocalspreset" }, // 16 letters: part of the name
        { "Vox.tar-gz", "Vox.tar-gz.nimbusvocalspreset" },
        { "Vox.", "Vox..nimbusvocalspreset" },
        { "v1.2.3", "v1.2.nimbusvocalspreset" },
        { ".take", ".take.nimbusvocalspreset" }, // never a nameless hidden file
    };
    for (const auto& [chosen, written] : rows)
    {
        // withExtension changes only the file name; the parent folder must stay the same.
        const auto result = PF::withExtension (dir.getChildFile (chosen));
        EXPECT_EQ (result.getFileName(), juce::String (written)) << chosen;
        EXPECT_EQ (result.getParentDirectory(), dir) << chosen;
        EXPECT_TRUE (PF::hasPresetExtension (result)) << chosen;
    }
    // A default-constructed file stays empty instead of gaining an extension.
    EXPECT_EQ (PF::withExtension (juce::File()), juce::File());
    // Only the final extension is tested, and a name with no dot has no extension even if it
    // spells the word.
    EXPECT_FALSE (PF::hasPresetExtension (dir.getChildFile ("Warm.nimbusvocalspreset.bak")));
    EXPECT_FALSE (PF::hasPresetExtension (dir.getChildFile ("nimbusvocalspreset")));
}

// The part after the last " / " is kept, characters such as ':', '"' and '?' are dropped, spaces
// are trimmed, and an empty result falls back to "My preset".
TEST (PresetFileNames, SuggestedNames)
{
    const std::pair<const char*, const char*> rows[] = {
        { "Space / Eight Second Hall", "Eight Second Hall" },
        { "Init", "Init" },
        { "A / B / C", "C" },
        { "  Warm Lead  ", "Warm Lead" },
        { "Lead: \"take\" 2?", "Lead take 2" },
        { "     ", "My preset" },
        { "", "My preset" },
        { "Space / ", "My preset" },
        { "Space/Hall", "SpaceHall" },
    };
    for (const auto& [name, suggested] : rows)
        EXPECT_EQ (PF::suggestedFileName (name), juce::String (suggested)) << '"' << name << '"';
}

TEST_F (PresetFiles, DefaultFolderLivesInTheDocumentsFolder)
{
    // Point the home folder at our temporary folder so nothing touches the
    // real documents folder.
    const juce::String home (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "");
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    // The documents folder is derived from HOME here, so it now points inside the test folder.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto expected = documents.getChildFile ("Orvane/NimbusVocals/Presets");
    // When the documents folder did not follow HOME, ensureDefaultFolder is never called, so
    // nothing is made in the real documents folder.
    const bool insideTemp = documents.isAChildOf (folder);

    const auto plain = PF::defaultFolder();
    // Read before ensureDefaultFolder runs, to prove that defaultFolder only computes the path.
    const bool createdByDefaultFolder = plain.exists();
    const auto ensured = insideTemp ? PF::ensureDefaultFolder() : juce::File();
    const bool created = ensured.isDirectory();
    const auto again = insideTemp ? PF::ensureDefaultFolder() : juce::File(); // already there: fine

    // HOME is restored before any ASSERT, because a failed ASSERT returns early and would leave it
    // changed.
    if (home.isNotEmpty())
        ::setenv ("HOME", home.toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");

    ASSERT_TRUE (insideTemp) << "the documents folder did not follow HOME; nothing was created";
    EXPECT_EQ (plain, expected);
    EXPECT_FALSE (createdByDefaultFolder) << "defaultFolder creates nothing";
    EXPECT_EQ (ensured, expected);
    EXPECT_TRUE (created);
    EXPECT_EQ (again, expected);
}

TEST_F (PresetFiles, SaveWritesTheDocumentWithoutMappings)
{
    // Program 7 and bypass on; save must write bypass but leave the program and all values as they
    // are.
    NIMBProcessor p;
    p.setCurrentProgram (7);
    edit (p, "halo", 0.25f);
    edit (p, "bypass", 1.0f);
    // Learning a mapping takes four calls in this order: start learning, feed a controller message
    // (channel 3, controller 21), let the timer pick it up, then bind it to "mix".
    p.getMidiLearn().startLearn();
    const auto cc = juce::MidiBuffer (juce::MidiMessage::controllerEvent (3, 21, 5));
    p.getMidiLearn().processMidi (cc);
    p.getMidiLearn().timerCallback();
    p.getMidiLearn().completeLearn ("mix");
    ASSERT_EQ (p.getMidiLearn().getMappings().size(), 1u);
    const auto before = p.getSession().capture();
    const auto undoBefore = p.getSession().getHistory().numUndoEntries();

    const auto outcome = PF::save (p.getSession(), folder.getChildFile ("Airy"));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_TRUE (outcome.message.isEmpty());
    EXPECT_EQ (outcome.file, folder.getChildFile ("Airy.nimbusvocalspreset"));
    EXPECT_EQ (p.getSession().getUserPresetName(), "Airy") << "the preset field shows the saved name";
    EXPECT_EQ (p.getCurrentProgram(), 7);
    // Saving adds no undo entry even though the preset name changes.
    EXPECT_EQ (p.getSession().getHistory().numUndoEntries(), undoBefore);
    auto after = p.getSession().capture();
    // The tag changes because the session now carries the saved name "Airy"; only the values are
    // compared.
    after.tag = before.tag;
    EXPECT_EQ (after, before) << "saving moves no parameter";
    EXPECT_EQ (p.getMidiLearn().getMappings().size(), 1u) << "saving a preset keeps the mappings";

    const auto text = outcome.file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    // Neither mappings nor compare data belong in a preset file.
    EXPECT_FALSE (text.contains ("MIDI_MAPPINGS"));
    EXPECT_FALSE (text.contains ("COMPARE"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "NimbusVocals");
    // The root attributes must appear in exactly this order.
    const char* order[] = { "program", "product", "productName", "presetFormat", "presetName" };
    ASSERT_EQ (xml->getNumAttributes(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (xml->getAttributeName (i), juce::String (order[i]));
    EXPECT_EQ (xml->getIntAttribute ("program"), 7);
    EXPECT_EQ (xml->getStringAttribute ("product"), "NimbusVocals");
    EXPECT_EQ (xml->getStringAttribute ("productName"), product);
    EXPECT_EQ (xml->getStringAttribute ("presetFormat"), "1");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Airy");
    // One PARAM per parameter id, bypass included, with the value the processor holds now.
    EXPECT_EQ (xml->getNumChildElements(), 10);
    for (const char* id : NIMBParams::ids)
    {
        auto* entry = xml->getChildByAttribute ("id", id);
        ASSERT_NE (entry, nullptr) << id;
        EXPECT_EQ (entry->getTagName(), "PARAM");
        EXPECT_NEAR (entry->getDoubleAttribute ("value"), value (p, id), 1e-4) << id;
    }
}

TEST_F (PresetFiles, SaveNamesAndFolders)
{
    NIMBProcessor p;
    // A ".xml" suffix is replaced, so no Airy.xml is created beside the preset.
    auto outcome = PF::save (p.getSession(), folder.getChildFile ("Airy.xml"));
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.file.getFileName(), "Airy.nimbusvocalspreset");
    EXPECT_TRUE (outcome.file.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Airy.xml").exists());

    outcome = PF::save (p.getSession(), folder.getChildFile ("Loud.NIMBUSVOCALSPRESET"));
    EXPECT_TRUE (outcome.ok);
    // An extension that matches in another case is kept as typed, and the preset name still drops
    // it.
    EXPECT_EQ (outcome.file.getFileName(), "Loud.NIMBUSVOCALSPRESET");
    EXPECT_EQ (p.getSession().getUserPresetName(), "Loud");

    // Missing folders are made, parents included.
    const auto nested = folder.getChildFile ("a").getChildFile ("b").getChildFile ("Deep");
    outcome = PF::save (p.getSession(), nested);
    EXPECT_TRUE (outcome.ok) << outcome.message;
    EXPECT_TRUE (nested.getSiblingFile ("Deep.nimbusvocalspreset").existsAsFile());

    // Overwriting replaces the whole file: no tail of a longer old file survives.
    const auto target = folder.getChildFile ("Over.nimbusvocalspreset");
    // 50000 bytes of filler; a saved document is well under 5000 bytes, so any surviving tail
    // would show in the size.
    target.replaceWithText (juce::String::repeatedString ("x", 50000));
    ASSERT_TRUE (PF::save (p.getSession(), target).ok);
    EXPECT_TRUE (target.loadFileAsString().trimEnd().endsWith ("</NimbusVocals>"));
    EXPECT_LT (target.getSize(), 5000);

    // A default file means no file was chosen, and save returns that sentence.
    outcome = PF::save (p.getSession(), juce::File());
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "No file was chosen.");
}

TEST_F (PresetFiles, FailedSavesSayWhyAndChangeNothing)
{
    NIMBProcessor p;
    // The "user:" tag gives the session the preset name "Before"; a failed save must leave it.
    p.getSession().applyPresetTag ("user:Before");

    // The folder cannot be made: a plain file stands where it should be.
    const auto blocker = write ("blocker", "not a folder");
    // A path inside a plain file cannot be created as a folder.
    auto outcome = PF::save (p.getSession(), blocker.getChildFile ("Warm"));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "The folder " + blocker.getFullPathName() + " could not be created.");
    // Even on failure, outcome.file reports the target with its extension added.
    EXPECT_EQ (outcome.file, blocker.getChildFile ("Warm.nimbusvocalspreset"));

    // The write cannot complete: a folder occupies the target's name. It stays
    // as it was and no temporary file is left beside it.
    const auto occupied = folder.getChildFile ("Taken.nimbusvocalspreset");
    ASSERT_TRUE (occupied.createDirectory().wasOk());
    occupied.getChildFile ("inside.txt").replaceWithText ("kept");
    outcome = PF::save (p.getSession(), occupied);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "The preset could not be written to " + occupied.getFullPathName()
                                    + ". Check that the folder is not read-only.");
    EXPECT_TRUE (occupied.isDirectory());
    EXPECT_EQ (occupied.getChildFile ("inside.txt").loadFileAsString(), "kept");
    // Only the blocker file and the occupied folder remain, so a failed write leaves no temporary
    // file behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "blocker and folder";

    EXPECT_EQ (p.getSession().getUserPresetName(), "Before");
}

TEST_F (PresetFiles, LoadAppliesTheFileAsOneUndoStep)
{
    const auto text = savedText();
    // The name comes from the file, not from "presetName"; bypass in a file is ignored.
    auto xml = juce::parseXML (text);
    xml->setAttribute ("presetName", "Somebody else's name");
    xml->getChildByAttribute ("id", "bypass")->setAttribute ("value", "1");
    xml->removeChildElement (xml->getChildByAttribute ("id", "halo"), true);
    const auto file = folder.getChildFile ("Warm Lead.nimbusvocalspreset");
    ASSERT_TRUE (xml->writeTo (file));

    NIMBProcessor p;
    // A starting state that differs from the file in program, halo and input, so each of them
    // visibly changes.
    p.setCurrentProgram (2);
    edit (p, "halo", 0.9f);
    edit (p, "input", -3.0f);
    const auto before = p.getSession().capture();
    const auto undoBefore = p.getSession().getHistory().numUndoEntries();

    const auto outcome = PF::load (p.getSession(), file);
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_TRUE (outcome.message.isEmpty());
    EXPECT_EQ (outcome.file, file);
    EXPECT_NEAR (value (p, "space"), 0.9f, 1e-6f);
    EXPECT_NEAR (value (p, "time"), 650.0f, 1e-3f);
    EXPECT_NEAR (value (p, "mix"), 0.6f, 1e-6f);
    // The parameter default, not program 4's halo of 0.9: the program attribute sets only the
    // program number.
    EXPECT_NEAR (value (p, "halo"), 0.5f, 1e-6f) << "missing from the file: default";
    // The -3 dB edit is replaced by the value saved in the file, which was left at 0.
    EXPECT_NEAR (value (p, "input"), 0.0f, 1e-6f);
    EXPECT_EQ (value (p, "bypass"), 0.0f) << "a preset file never changes bypass";
    EXPECT_EQ (p.getCurrentProgram(), 4);
    EXPECT_EQ (p.getSession().getUserPresetName(), "Warm Lead");
    EXPECT_EQ (p.getSession().getHistory().numUndoEntries(), undoBefore + 1) << "one step for the whole load";

    p.getSession().undo();
    // The one undo step also restores the old preset name and the program number.
    EXPECT_EQ (p.getSession().capture(), before) << "one undo brings values and preset name back";
    EXPECT_EQ (p.getCurrentProgram(), 2);
    p.getSession().redo();
    EXPECT_EQ (p.getSession().getUserPresetName(), "Warm Lead");
    EXPECT_NEAR (value (p, "space"), 0.9f, 1e-6f);

    // Without "time" in the file TIME goes to 500 ms, and a preset without
    // "program" starts from program 0.
    xml->removeChildElement (xml->getChildByAttribute ("id", "time"), true);
    xml->removeAttribute ("program");
    ASSERT_TRUE (xml->writeTo (file));
    ASSERT_TRUE (PF::load (p.getSession(), file).ok);
    EXPECT_NEAR (value (p, "time"), 500.0f, 1e-3f);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST_F (PresetFiles, LoadLeavesMappingsAndCompareAlone)
{
    const auto text = savedText ("Shared");
    NIMBProcessor p;
    // Learns one mapping (channel 1, controller 7, bound to "echo") and moves to compare slot B
    // before loading.
    p.getMidiLearn().startLearn();
    const auto cc = juce::MidiBuffer (juce::MidiMessage::controllerEvent (1, 7, 5));
    p.getMidiLearn().processMidi (cc);
    p.getMidiLearn().timerCallback();
    p.getMidiLearn().completeLearn ("echo");
    p.getSession().selectCompareSlot (nimb::SessionState::Slot::B);
    const auto other = p.getSession().getOtherSlot();
    // Kept so the test can show the mappings child is the same tree after the load, not replaced.
    const auto mappingsTree = p.getValueTree().state.getChildWithName ("MIDI_MAPPINGS");

    // A file that does carry mappings (someone wrote them in) still cannot change ours.
    auto xml = juce::parseXML (text);
    // A mapping written into the file by hand; the load must ignore it.
    auto* foreign = xml->createNewChildElement ("MIDI_MAPPINGS")->createNewChildElement ("MAP");
    foreign->setAttribute ("cc", 1);
    foreign->setAttribute ("ch", 1);
    foreign->setAttribute ("param", "space");
    const auto file = folder.getChildFile ("Mapped.nimbusvocalspreset");
    ASSERT_TRUE (xml->writeTo (file));

    ASSERT_TRUE (PF::load (p.getSession(), file).ok);
    EXPECT_EQ (p.getSession().getActiveSlot(), nimb::SessionState::Slot::B);
    EXPECT_EQ (p.getSession().getOtherSlot(), other);
    ASSERT_EQ (p.getMidiLearn().getMappings().size(), 1u);
    EXPECT_EQ (p.getMidiLearn().getMappings()[0].param, "echo");
    // Same tree, so the load did not touch the mappings subtree.
    EXPECT_EQ (p.getValueTree().state.getChildWithName ("MIDI_MAPPINGS"), mappingsTree);
}

TEST_F (PresetFiles, EveryCheckRefusesWithItsSentence)
{
    const auto good = savedText();
    // The document without its closing root tag.
    const auto cut = good.upToLastOccurrenceOf ("</NimbusVocals>", false, false);
    // Refusal messages begin with the file name in double quotes.
    const auto q = [] (const char* name) { return "\"" + juce::String (name) + "\""; };

    struct Row
    {
        const char* name;
        juce::String content; // nothing is written for a null name row
        juce::String message; // after the quoted name
    };
    const Row rows[] = {
        { "Warm.xml", good,
          " is not a " + product + " preset. " + product + " presets end in .nimbusvocalspreset." },
        { "Empty.nimbusvocalspreset", "", " is empty, so it was not loaded." },
        { "Words.nimbusvocalspreset", "just some words", " is damaged or incomplete, so it was not loaded." },
        { "Cut.nimbusvocalspreset", cut, " is damaged or incomplete, so it was not loaded." },
        { "Half.nimbusvocalspreset", good.substring (0, good.length() / 2),
          " is damaged or incomplete, so it was not loaded." },
        // The parser accepts these three; the end of the text gives them away.
        { "CutInTheEnd.nimbusvocalspreset", good.trimEnd().dropLastCharacters (1),
          " is damaged or incomplete, so it was not loaded." },
        { "CutInTheStart.nimbusvocalspreset",
          good.upToFirstOccurrenceOf ("<PARAM", false, false).trimEnd().dropLastCharacters (1),
          " is damaged or incomplete, so it was not loaded." },
        { "Tail.nimbusvocalspreset", good.trimEnd() + "x",
          " is damaged or incomplete, so it was not loaded." },
        { "Other.nimbusvocalspreset",
          "<NimbusVocals product=\"OtherVerb\" productName=\"Other Reverb\">"
          "<PARAM id=\"mix\" value=\"0.5\"/></NimbusVocals>",
          " is a preset for Other Reverb, so it was not loaded." },
        { "OtherId.nimbusvocalspreset",
          "<NimbusVocals product=\"OtherVerb\"><PARAM id=\"mix\" value=\"0.5\"/></NimbusVocals>",
          " is a preset for OtherVerb, so it was not loaded." },
        { "Root.nimbusvocalspreset", "<OtherReverb><PARAM id=\"mix\" value=\"0.5\"/></OtherReverb>",
          " is not a " + product + " preset, so it was not loaded." },
        { "Loud.nimbusvocalspreset",
          "<NimbusVocals><PARAM id=\"mix\" value=\"loud\"/><PARAM id=\"halo\" value=\"  \"/>"
          "<PARAM id=\"\" value=\"0.5\"/><PARAM id=\"echo\"/><VALUE id=\"space\" value=\"0.5\"/>"
          "</NimbusVocals>",
          " has no " + product + " settings in it, so it was not loaded." },
        { "Bare.nimbusvocalspreset", "<NimbusVocals/>",
          " has no " + product + " settings in it, so it was not loaded." },
        { "Nan.nimbusvocalspreset",
          "<NimbusVocals><PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"space\" value=\"-inf\"/>"
          "</NimbusVocals>",
          " has no " + product + " settings in it, so it was not loaded." },
    };

    NIMBProcessor p;
    edit (p, "echo", 0.75f);
    // A changed value and a user preset name, so a refused load that moved anything would be seen.
    p.getSession().applyPresetTag ("user:Current");
    const Untouched untouched (p);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto file = write (row.name, row.content);
        std::unique_ptr<juce::XmlElement> parsed;
        // check returns the parsed document through the out-pointer only on success, so it must
        // stay null here.
        const auto checked = PF::check (file, &parsed);
        EXPECT_FALSE (checked.ok);
        EXPECT_EQ (checked.message, q (row.name) + row.message);
        EXPECT_EQ (checked.file, file);
        EXPECT_EQ (parsed, nullptr);
        // load makes the same checks and must refuse with the same sentence.
        const auto loaded = PF::load (p.getSession(), file);
        EXPECT_FALSE (loaded.ok);
        EXPECT_EQ (loaded.message, checked.message);
    }
    const auto missing = folder.getChildFile ("Gone.nimbusvocalspreset");
    // A file that does not exist has its own sentence.
    EXPECT_EQ (PF::load (p.getSession(), missing).message, "\"Gone.nimbusvocalspreset\" could not be found.");
    untouched.expectUnchanged();
}

TEST_F (PresetFiles, WhatTheChecksLetThrough)
{
    struct Row { const char* name; juce::String content; };
    const Row rows[] = {
        { "OneNumber.nimbusvocalspreset",
          "<NimbusVocals><PARAM id=\"mix\" value=\"loud\"/><PARAM id=\"space\" value=\" 0.25 \"/>"
          "</NimbusVocals>" },
        { "EmptyProduct.nimbusvocalspreset",
          "<NimbusVocals product=\"\" productName=\"Other Reverb\">"
          "<PARAM id=\"mix\" value=\"1\"/></NimbusVocals>" },
        { "Caps.NimbusVocalsPreset",
          "<NimbusVocals product=\"NimbusVocals\"><PARAM id=\"mix\" value=\"1\"/></NimbusVocals>" },
        { "Trailing.nimbusvocalspreset",
          "<NimbusVocals><PARAM id=\"mix\" value=\"1\"/></NimbusVocals>\n\n \t" },
    };
    for (const auto& row : rows)
    {
        const auto file = write (row.name, row.content);
        std::unique_ptr<juce::XmlElement> parsed;
        const auto outcome = PF::check (file, &parsed);
        EXPECT_TRUE (outcome.ok) << row.name << ": " << outcome.message;
        EXPECT_TRUE (outcome.message.isEmpty());
        ASSERT_NE (parsed, nullptr) << row.name;
        EXPECT_TRUE (parsed->hasTagName ("NimbusVocals"));
        // The out-pointer is optional; passing nullptr gives the same verdict.
        EXPECT_TRUE (PF::check (file, nullptr).ok);
    }
}

TEST_F (PresetFiles, SizeLimitIsOneMebibyte)
{
    const auto good = savedText();
    // Copies the good document and pads it with spaces to the exact byte count; setSize
    // zero-fills, and memset then overwrites the added bytes with spaces.
    const auto padded = [&] (int total)
    {
        juce::MemoryBlock bytes (good.toRawUTF8(), good.getNumBytesAsUTF8());
        bytes.setSize ((size_t) total, true);
        std::memset (static_cast<char*> (bytes.getData()) + good.getNumBytesAsUTF8(), ' ',
                     (size_t) total - good.getNumBytesAsUTF8());
        return bytes;
    };
    const auto exact = folder.getChildFile ("Exact.nimbusvocalspreset");
    const auto over = folder.getChildFile ("Over.nimbusvocalspreset");
    // 1048576 bytes is exactly 1024 × 1024; the second file is one byte over.
    ASSERT_TRUE (exact.replaceWithData (padded (1048576).getData(), 1048576));
    ASSERT_TRUE (over.replaceWithData (padded (1048577).getData(), 1048577));
    ASSERT_EQ (exact.getSize(), 1048576);

    NIMBProcessor p;
    const auto loaded = PF::load (p.getSession(), exact);
    EXPECT_TRUE (loaded.ok) << loaded.message;
    // The padding is trailing whitespace, so the file at the limit loads fully and mix is 0.6 as
    // saved.
    EXPECT_NEAR (value (p, "mix"), 0.6f, 1e-6f);
    EXPECT_EQ (PF::check (over, nullptr).message,
               "\"Over.nimbusvocalspreset\" is too large to be a preset, so it was not loaded.");
}

TEST_F (PresetFiles, HostileValuesAreClampedNeverNaN)
{
    struct Row { const char* id; const char* stored; float expected; };
    // Each row gives an id, the text stored and the value expected after loading: values out of
    // range clamp to the range ends (1e999 becomes infinite, so TIME gives 800), "nan" gives the
    // default, 1e-999 reads as 0, and "+.5e0" reads as 0.5.
    const Row rows[] = {
        { "time", "1e999", 800.0f },   { "input", "-1e999", -24.0f }, { "output", "1e38", 24.0f },
        { "space", "-7", 0.0f },       { "halo", "nan", 0.5f },       { "echo", "-inf", 0.0f },
        { "mix", "1e-999", 0.0f },     { "shimmer", "+.5e0", 0.5f },
        { "sync", "99999999999999999999", 5.0f },
    };
    juce::String text ("<NimbusVocals>");
    for (const auto& row : rows)
        text << "<PARAM id=\"" << row.id << "\" value=\"" << row.stored << "\"/>";
    text << "</NimbusVocals>";
    const auto file = write ("Hostile.nimbusvocalspreset", text);

    NIMBProcessor p;
    // Halo is moved away from its 0.5 default first, so the expectation shows that nan means the
    // default, not the value already there.
    edit (p, "halo", 0.9f); // a value that is not a number gives the default, not what was there
    const auto outcome = PF::load (p.getSession(), file);
    ASSERT_TRUE (outcome.ok) << outcome.message;
    for (const auto& row : rows)
        EXPECT_NEAR (value (p, row.id), row.expected, 1e-5f) << row.id << " = " << row.stored;
    // Checks that the values the processor reads are finite, as well as the parameter values.
    const auto s = p.readSettings();
    for (const float v : { s.space, s.halo, s.echo, s.shimmer, s.timeMs, s.mix, s.inputDb, s.outputDb })
        EXPECT_TRUE (std::isfinite (v));
}

TEST_F (PresetFiles, MutatedFilesAreRefusedOrLoadInRange)
{
    // A fixed seed, printed and traced, so a failing round can be reproduced.
    constexpr unsigned seed = 8675309u;
    std::printf ("preset file mutation seed: %u\n", seed);
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    // Takes a value in [0, n) by modulo.
    const auto pick = [&] (int n) { return (int) (random() % (unsigned) n); };

    const auto good = savedText();
    const char* tokens[] = {
        "nan", "-inf", "inf", "1e999", "-1e308", "1e38", "1e-999", "99999999999999999999", "-0", "+", "e",
        "--1", "1.2.3", "0x10", "loud", "", " ", "\"", "<", ">", "/>", "=", "</NimbusVocals>",
        "<PARAM id=\"mix\" value=\"1e999\"/>", "NimbusVocals", "PARAM",
    };
    // Counted from the array, so tokens can be added without changing any other line.
    const int numTokens = (int) (sizeof (tokens) / sizeof (tokens[0]));
    const char* ids[] = {
        "space", "halo", "echo", "shimmer", "sync", "time", "mix", "input", "output", "bypass", "x",
    };

    NIMBProcessor p;
    const auto file = folder.getChildFile ("Fuzz.nimbusvocalspreset");
    int loads = 0, refusals = 0;
    // The same processor is used in every round, so each load starts from the last round's state.
    // That state is the "before" that a refusal must keep.
    for (int round = 0; round < 1500; ++round)
    {
        juce::MemoryBlock bytes;
        // Kinds 0 to 2 damage the raw text or bytes; 3 and 4 edit a well-formed document, and only
        // 4 may also grow the file past the size limit.
        const int kind = pick (5);
        if (kind == 0) // cut anywhere
        {
            // Truncates at any length from 0 to the full size, so empty files are included.
            bytes.append (good.toRawUTF8(), (size_t) pick ((int) good.getNumBytesAsUTF8() + 1));
        }
        else if (kind == 1) // random bytes overwritten
        {
            bytes.append (good.toRawUTF8(), good.getNumBytesAsUTF8());
            for (int n = 1 + pick (6); n > 0; --n)
                static_cast<char*> (bytes.getData())[pick ((int) bytes.getSize())] = (char) random();
        }
        else if (kind == 2) // text edits at random places
        {
            auto text = good;
            for (int n = 1 + pick (4); n > 0; --n)
            {
                const int at = pick (text.length());
                // Inserts a token and drops up to three characters after it.
                text = text.substring (0, at) + tokens[pick (numTokens)] + text.substring (at + pick (4));
            }
            bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        else // structured: hostile values, ids and products in a well-formed document
        {
            auto xml = juce::parseXML (good);
            for (auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
            {
                if (pick (3) == 0)
                    entry->setAttribute ("value", tokens[pick (numTokens)]);
                if (pick (6) == 0) // absurd magnitudes, from 1e-300 to 1e300 and beyond
                    entry->setAttribute ("value", juce::String (std::ldexp ((double) random() - 2147483648.0,
                                                                            pick (2000) - 1000)));
                if (pick (8) == 0)
                    entry->setAttribute ("id", ids[pick (11)]);
                if (pick (12) == 0)
                    entry->removeAttribute ("value");
            }
            if (pick (10) == 0)
                xml->setAttribute ("product", tokens[pick (numTokens)]);
            if (pick (10) == 0)
                xml->setAttribute ("program", tokens[pick (numTokens)]);
            if (pick (20) == 0)
                xml->setTagName (pick (2) == 0 ? "NimbusVocal" : "nimbusvocals");
            const auto text = xml->toString();
            bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
            if (kind == 4 && pick (10) == 0) // now and then, grow it past the limit
                bytes.setSize (1048577 + (size_t) pick (1000), true);
        }
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto settingsBefore = p.getSession().capture();
        const float bypassBefore = param (p, "bypass").getValue();
        const auto outcome = PF::load (p.getSession(), file);
        if (! outcome.ok)
        {
            ++refusals;
            // Every refusal must be a full sentence that starts with the quoted file name.
            ASSERT_TRUE (outcome.message.startsWith ("\"Fuzz.nimbusvocalspreset\" ")) << "round " << round;
            ASSERT_TRUE (outcome.message.endsWith (".")) << "round " << round;
            ASSERT_EQ (p.getSession().capture(), settingsBefore) << "round " << round;
            continue;
        }
        ++loads;
        ASSERT_EQ (p.getSession().getUserPresetName(), "Fuzz");
        ASSERT_EQ (param (p, "bypass").getValue(), bypassBefore) << "round " << round;
        // Whatever the program attribute holds, the loaded program must be one of the 12.
        ASSERT_TRUE (juce::isPositiveAndBelow (p.getCurrentProgram(), 12)) << "round " << round;
        for (auto* prm : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (prm);
            const float v = ranged->getValue();
            // Normalised values must be finite and within [0, 1], and the raw values within each
            // parameter's range.
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f)
                << ranged->getParameterID() << " round " << round;
            const float raw = p.getValueTree().getRawParameterValue (ranged->getParameterID())->load();
            const auto& range = ranged->getNormalisableRange();
            ASSERT_TRUE (raw >= range.start && raw <= range.end)
                << ranged->getParameterID() << " round " << round;
        }
    }
    std::printf ("preset file mutations: %d loaded, %d refused\n", loads, refusals);
    // Both counts must pass 200, so the mutations reach the refusals and the loader itself.
    EXPECT_GT (loads, 200) << "enough damaged files must reach the loader itself";
    EXPECT_GT (refusals, 200);
}
} // namespace
