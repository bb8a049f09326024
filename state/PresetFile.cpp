/*
 * Saves and loads user presets as XML files. save asks the session for its settings document,
 * stamps it with the product identity and the file's name, and writes it. load first runs check,
 * which rejects a file on extension, existence, size, parse, an unfinished ending, product and
 * content, in that order, and then hands the already parsed document to the session. Each failure
 * returns an Outcome with one sentence for the user that names the file in quotes. withExtension
 * and suggestedFileName shape the name a save chooser offers and the file that is really written.
 */
#include "state/PresetFile.h"


namespace NIMBPresetFile
{
namespace
{
// The root tag and product attribute of every saved preset; check requires this tag and accepts a
// product attribute only when it matches or is empty.
const juce::String productId ("NimbusVocals");
const juce::String productName ("Aerolume Nimbus Vocal Effect");
// Offered by suggestedFileName when the preset's title leaves no legal file name.
const juce::String fallbackName ("My preset");

Outcome success (const juce::File& file) { return { true, {}, file }; }
Outcome failure (const juce::File& file, const juce::String& message) { return { false, message, file }; }

juce::String quoted (const juce::File& file) { return "\"" + file.getFileName() + "\""; }

// An extension save may replace: a dot and 1 to 15 ASCII letters or digits.
bool isReplaceableExtension (const juce::String& ext)
{
    // The length counts the dot, so 2 to 16 characters means 1 to 15 after it, and an empty
    // extension is never replaced. For example, ".take" (length 5) qualifies, but ".v2 final"
    // fails on the space.
    if (ext.length() < 2 || ext.length() > 16)
        return false;
    for (auto c : ext.substring (1))
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// A file cut off in the middle may still parse with a lenient parser; a
// complete document ends with its root's closing tag (or "/>" when empty).
bool endsLikeACompleteDocument (const juce::String& text, const juce::XmlElement& root)
{
    // Whitespace or newlines after the closing tag are allowed.
    const auto end = text.trimEnd();
    if (end.endsWith ("</" + root.getTagName() + ">"))
        return true;
    return root.getFirstChildElement() == nullptr && end.endsWith ("/>");
}

bool isNumericText (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Only the characters are tested, not their order; the value itself is read later, when the
    // session loads the file.
    return trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.-+eE");
}

bool hasAnyNumericSetting (const juce::XmlElement& root)
{
    // One PARAM with an id and a numeric value is enough. The document need not cover every
    // parameter, because the missing ones take their defaults when the session loads it.
    for (auto* param : root.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id").isNotEmpty() && param->hasAttribute ("value")
            && isNumericText (param->getStringAttribute ("value")))
            return true;
    return false;
}
} // namespace

juce::File defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Orvane")
        .getChildFile ("NimbusVocals")
        .getChildFile ("Presets");
}

juce::File ensureDefaultFolder()
{
    auto folder = defaultFolder();
    if (! folder.isDirectory())
        folder.createDirectory(); // a failure shows up later, when a save reports it
    return folder;
}

bool hasPresetExtension (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (extension);
}

juce::File withExtension (const juce::File& file)
{
    // An empty File means nothing was chosen; it stays empty so that save can report it.
    if (file == juce::File())
        return {};
    // The extension is matched ignoring case, so "Take.NIMBUSVOCALSPRESET" is written as it is.
    if (hasPresetExtension (file))
        return file;

    // For example, "Lead.take" becomes "Lead.nimbusvocalspreset", while "Lead.v2 final" keeps its
    // whole name and becomes "Lead.v2 final.nimbusvocalspreset".
    auto base = file.getFileName();
    // A name that is nothing but an extension (".take") keeps it, so the
    // preset never becomes a nameless hidden file.
    if (isReplaceableExtension (file.getFileExtension()) && file.getFileNameWithoutExtension().isNotEmpty())
        base = file.getFileNameWithoutExtension();
    return file.getSiblingFile (base + extension);
}

juce::String suggestedFileName (const juce::String& presetName)
{
    // A factory name loses its category: "Space / Eight Second Hall" -> "Eight Second Hall".
    const auto title = presetName.fromLastOccurrenceOf (" / ", false, false).trim();
    // createLegalFileName removes characters a file name can't hold; a title made only of those
    // leaves an empty string, which falls back to the fixed name.
    const auto legal = juce::File::createLegalFileName (title);
    return legal.isEmpty() ? fallbackName : legal;
}

Outcome save (nimb::SessionState& session, const juce::File& file)
{
    // The name is normalised first, so the checks, the stored presetName and the outcome all refer
    // to the file really written.
    const auto target = withExtension (file);
    if (target == juce::File())
        return failure (target, "No file was chosen.");

    // Null when the session's state can't be turned into XML; nothing is written then.
    auto xml = session.userPresetXml();
    if (xml == nullptr)
        return failure (target, "The settings could not be read.");

    // check tests these on load: product identifies the file, and productName names the other
    // product in the message when another product's file is opened.
    xml->setAttribute ("product", productId);
    xml->setAttribute ("productName", productName);
    xml->setAttribute ("presetFormat", 1);
    // presetName follows the file name, not the session's current preset name, so saving under a
    // new name records that name.
    xml->setAttribute ("presetName", target.getFileNameWithoutExtension());

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return failure (target, "The folder " + folder.getFullPathName() + " could not be created.");

    // Written to a temporary file beside the target, which then replaces it:
    // a failed write leaves an existing preset intact.
    if (! xml->writeTo (target))
        return failure (target, "The preset could not be written to " + target.getFullPathName()
                                    + ". Check that the folder is not read-only.");

    // The session takes the file's name as its preset name only after the write succeeds, so a
    // failed save leaves the shown name as it was.
    session.userPresetSaved (target.getFileNameWithoutExtension());
    return success (target);
}

Outcome check (const juce::File& file, std::unique_ptr<juce::XmlElement>* parsed)
{
    const auto name = quoted (file);
    // The cheap checks come first: extension, existence and size are tested before any byte is
    // read.
    if (! hasPresetExtension (file))
        return failure (file, name + " is not a " + productName + " preset. " + productName
                                  + " presets end in .nimbusvocalspreset.");
    if (! file.existsAsFile())
        return failure (file, name + " could not be found.");

    const auto size = file.getSize();
    // An empty file is refused even though it exists; the size limit keeps a large file from being
    // read into memory whole.
    if (size <= 0)
        return failure (file, name + " is empty, so it was not loaded.");
    if (size > largestFileBytes)
        return failure (file, name + " is too large to be a preset, so it was not loaded.");

    const auto damaged = name + " is damaged or incomplete, so it was not loaded.";
    // The file is read once as text, so the same string can be parsed and then tested for a
    // complete ending.
    const auto text = file.loadFileAsString();
    auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return failure (file, damaged);
    if (! endsLikeACompleteDocument (text, *xml))
        return failure (file, damaged);

    const auto product = xml->getStringAttribute ("product");
    // A wrong root tag, or the right tag with another product attribute, marks a foreign preset; a
    // missing product attribute is allowed.
    if (! xml->hasTagName (productId) || (product.isNotEmpty() && product != productId))
    {
        // The message names the other product from productName, else from product; with neither it
        // says only that this is not one of these presets.
        const auto other = xml->hasAttribute ("productName") ? xml->getStringAttribute ("productName")
                                                             : product;
        if (other.isNotEmpty())
            return failure (file, name + " is a preset for " + other + ", so it was not loaded.");
        return failure (file, name + " is not a " + productName + " preset, so it was not loaded.");
    }

    // A document of the right product with no usable PARAM entries is refused rather than loaded
    // as all defaults.
    if (! hasAnyNumericSetting (*xml))
        return failure (file, name + " has no " + productName + " settings in it, so it was not loaded.");

    // Ownership passes to the caller only on full success; on any failure *parsed is left
    // untouched.
    if (parsed != nullptr)
        *parsed = std::move (xml);
    return success (file);
}

Outcome load (nimb::SessionState& session, const juce::File& file)
{
    std::unique_ptr<juce::XmlElement> xml;
    // The document is parsed only once: check hands over the one it has already read.
    auto outcome = check (file, &xml);
    if (! outcome.ok)
        return outcome;

    // The session can still refuse, when the root tag does not match its own state type; the file
    // then counts as not this product's preset.
    if (! session.loadUserPreset (*xml, file.getFileNameWithoutExtension()))
        return failure (file, quoted (file) + " is not a " + productName + " preset, so it was not loaded.");
    return outcome;
}
} // namespace NIMBPresetFile
