#pragma once

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Reading the notices file as a reader would: sections set off by rules of
// "=" characters, each with a heading line; numbered ones are components.
namespace notices_test
{
inline std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

inline bool isRule (const std::string& line)
{
    return line.size() >= 10 && line.find_first_not_of ('=') == std::string::npos;
}

struct Section
{
    int number = 0; // 0 for an unnumbered section
    std::string heading;
    std::string body;
};

// Everything before the first rule is the preamble (title and introduction).
struct Document
{
    std::vector<std::string> preamble;
    std::vector<Section> sections;
};

inline Document parseNotices (const std::string& text)
{
    Document doc;
    const auto lines = splitLines (text);
    size_t i = 0;

    for (; i < lines.size() && ! isRule (lines[i]); ++i)
        doc.preamble.push_back (lines[i]);

    static const std::regex numbered (R"(^(\d+)\. \S.*$)");

    while (i + 2 < lines.size() && isRule (lines[i]) && isRule (lines[i + 2]))
    {
        Section section;
        section.heading = lines[i + 1];
        std::smatch match;
        if (std::regex_match (section.heading, match, numbered))
            section.number = std::stoi (match[1].str());

        for (i += 3; i < lines.size() && ! isRule (lines[i]); ++i)
            section.body += lines[i] + "\n";

        doc.sections.push_back (std::move (section));
    }

    return doc;
}

// Lower-case letters and digits only, so "DM Sans" matches "DMSans-Bold".
inline std::string normalised (const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        const auto u = static_cast<unsigned char> (c);
        if (std::isalnum (u))
            out += static_cast<char> (std::tolower (u));
    }
    return out;
}
} // namespace notices_test
