/*
 * Turns a stored var into a double: numbers and bools convert directly, and text is parsed with
 * std::from_chars after dropping leading white space and at most one plus sign. storedInt narrows
 * that result to an int, using its fallback for anything that cannot be represented.
 */
#include "state/StoredNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace nimb
{
std::optional<double> storedNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return static_cast<double> (value);
    if (! value.isString())
        return std::nullopt;

    const auto text = value.toString().trimStart().toStdString();
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars takes no leading '+', so one is skipped here; "+-1" then still reads as
    // nothing.
    if (begin != end && *begin == '+')
        ++begin;
    double result = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, result);
    if (stop == begin)
        return std::nullopt;
    // On overflow or underflow the parsed text is still matched, so its own sign and exponent
    // choose the result: "1e-400" reads as 0 and "-1e400" as minus infinity.
    if (error == std::errc::result_out_of_range)
    {
        // Too large reads as an infinity, too small as zero, with its sign.
        const bool negative = *begin == '-';
        const std::string_view number (begin, (size_t) (stop - begin));
        const auto e = number.find_first_of ("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }
    return result;
}

int storedInt (const juce::var& value, int fallback)
{
    const auto number = storedNumber (value);
    // The range is checked before the cast because converting an out-of-range double to int is
    // undefined; fractions then truncate toward zero, so 3.9 gives 3 and -3.9 gives -3.
    if (! number.has_value() || ! std::isfinite (*number) || *number < std::numeric_limits<int>::min()
        || *number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int> (*number);
}
} // namespace nimb
