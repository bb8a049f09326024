// The notices against what the build really links and embeds. CMake writes
// the list (cmake/NimbusNotices.cmake); every entry that needs a notice must
// have a section whose heading names it and carries its version, and every
// section must name something the build uses. Adding a library without its
// notice, or upgrading one without updating it, fails here.

#include "NoticesTestSupport.h"

#include "airwindows/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace notices_test;

namespace
{
struct Entry
{
    std::string kind;
    std::string name;
    std::string version;
    bool needsNotice = true;
};

struct ComponentList
{
    bool formatsKnown = false;
    bool portable = false; // third-party libraries linked statically into the shipped binaries
    std::vector<Entry> entries;
};

ComponentList readComponentList()
{
    ComponentList list;
    for (const auto& line :
         splitLines (readFile (std::string (NIMBUS_BINARY_DIR) + "/generated/third-party-components.txt")))
    {
        if (line.empty() || line[0] == '#')
            continue;

        std::vector<std::string> fields;
        std::istringstream in (line);
        for (std::string field; std::getline (in, field, '\t');)
            fields.push_back (field);

        if (fields.size() == 2 && fields[0] == "formats-known")
            list.formatsKnown = fields[1] == "1";
        else if (fields.size() == 2 && fields[0] == "portable")
            list.portable = fields[1] == "1";
        else if (fields.size() >= 4)
            list.entries.push_back ({ fields[0], fields[1], fields[2], fields[3] == "1" });
        else
            ADD_FAILURE() << "malformed line: " << line;
    }
    return list;
}

// The name a section heading must contain: a font file is named by its family
// (the part of the file name before the style), anything else by itself.
std::string noticeKey (const Entry& entry)
{
    if (entry.kind == "font")
        return normalised (entry.name.substr (0, entry.name.find_first_of ("-_.")));
    return normalised (entry.name);
}

const Section* sectionFor (const Document& doc, const Entry& entry)
{
    const auto key = noticeKey (entry);
    for (const auto& section : doc.sections)
        if (section.number > 0 && ! key.empty() && normalised (section.heading).find (key) != std::string::npos)
            return &section;
    return nullptr;
}

Document notices()
{
    return parseNotices (readFile (std::string (NIMBUS_SOURCE_DIR) + "/resources/notices/THIRD-PARTY-NOTICES.txt"));
}

const Entry* findEntry (const ComponentList& list, const std::string& kind, const std::string& name)
{
    const auto found = std::find_if (list.entries.begin(), list.entries.end(),
                                     [&] (const Entry& e) { return e.kind == kind && e.name == name; });
    return found != list.entries.end() ? &*found : nullptr;
}

bool hasEntry (const ComponentList& list, const std::string& kind, const std::string& name)
{
    return findEntry (list, kind, name) != nullptr;
}
} // namespace

TEST (ThirdPartyList, SeesTheLibrariesTheProductLinks)
{
    // Guards the walk itself: an empty or partial list would pass every check below.
    const auto list = readComponentList();
    EXPECT_TRUE (hasEntry (list, "framework", "JUCE"));
    EXPECT_TRUE (hasEntry (list, "pkg-config", "rubberband"));
    EXPECT_TRUE (hasEntry (list, "pkg-config", "libsodium"));
    EXPECT_TRUE (hasEntry (list, "pkg-config", "libcurl"));
    EXPECT_TRUE (hasEntry (list, "ported", "Airwindows"));

    if (list.formatsKnown)
    {
        EXPECT_TRUE (hasEntry (list, "format", "VST3"));
        EXPECT_TRUE (hasEntry (list, "format", "LV2"));
    }
}

TEST (ThirdPartyList, PortableBuildListsEveryLibraryItLinksStatically)
{
    // Guards the record of the static archives: without it the release
    // binaries' static libraries would go unchecked.
    const auto list = readComponentList();
    const char* const linkedStatically[] = { "Rubber Band Library", "libsodium", "FreeType",  "zlib",  "libpng",
                                             "libjpeg-turbo",       "Brotli",    "libstdc++", "libgcc" };

    if (! list.portable)
    {
        // Shared system libraries, as the operating system provides them.
        const auto isStatic = [] (const Entry& e) { return e.kind == "static"; };
        EXPECT_FALSE (std::any_of (list.entries.begin(), list.entries.end(), isStatic));
        return;
    }

    for (const auto* name : linkedStatically)
    {
        SCOPED_TRACE (name);
        const auto* entry = findEntry (list, "static", name);
        if (entry == nullptr)
        {
            ADD_FAILURE() << "the portable build links it, but the list does not name it";
            continue;
        }
        EXPECT_TRUE (entry->needsNotice);
        EXPECT_FALSE (entry->version.empty());
    }

    // libcurl is loaded at run time, not linked in.
    EXPECT_FALSE (hasEntry (list, "static", "libcurl"));
}

TEST (ThirdPartyList, EveryEntryHasASectionCarryingItsVersion)
{
    const auto doc = notices();
    const auto list = readComponentList();

    for (const auto& entry : list.entries)
    {
        if (! entry.needsNotice)
            continue;

        SCOPED_TRACE (entry.kind + " " + entry.name + " " + entry.version);
        const auto* section = sectionFor (doc, entry);
        if (section == nullptr)
        {
            ADD_FAILURE() << "no notice names it: add a section to THIRD-PARTY-NOTICES.txt";
            continue;
        }

        if (! entry.version.empty())
        {
            EXPECT_NE (section->heading.find (entry.version), std::string::npos)
                << "the notice is for another version: " << section->heading;
        }
    }
}

TEST (ThirdPartyList, EverySectionNamesSomethingTheBuildUses)
{
    const auto list = readComponentList();
    if (! list.formatsKnown)
        GTEST_SKIP() << "this configuration builds no plug-in wrappers, so their SDKs are not listed; "
                        "the plug-in build checks every section";

    const auto doc = notices();
    std::vector<int> used;
    for (const auto& entry : list.entries)
        if (const auto* section = sectionFor (doc, entry); section != nullptr && entry.needsNotice)
            used.push_back (section->number);

    for (const auto& section : doc.sections)
    {
        if (section.number > 0)
        {
            EXPECT_NE (std::find (used.begin(), used.end(), section.number), used.end())
                << section.heading << ": the build no longer uses it";
        }
    }
}

TEST (ThirdPartyList, AirwindowsSectionNamesEveryHostedEffect)
{
    const auto doc = notices();
    const Section* airwindows = nullptr;
    for (const auto& section : doc.sections)
        if (section.heading.find ("Airwindows") != std::string::npos)
            airwindows = &section;

    ASSERT_NE (airwindows, nullptr);
    const auto names = orvane::airwindows::available();
    ASSERT_FALSE (names.empty());

    for (const auto& name : names)
        EXPECT_NE (airwindows->heading.find (name), std::string::npos)
            << name << " is missing from: " << airwindows->heading;
}
