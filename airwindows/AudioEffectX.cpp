/*
 * Implements the base constructors and the operations that CommonEffect shares across the effects.
 * These are parameter storage kept in 0..1, text queries, chunks stored as raw float arrays and a
 * lookup among three capability strings. Every text answer goes through copyText, which bounds the
 * length and always terminates. Each destination buffer therefore needs room for its limit plus
 * one character. Parameter values written by setChunk pass through the same clamping as
 * setParameter.
 */
#include "airwindows/AudioEffectX.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane::airwindows
{
// The host callback is dropped; only the program and parameter counts are kept.
AudioEffect::AudioEffect (audioMasterCallback, int programs, int params) noexcept
    : numPrograms (programs), numParams (params)
{
}

// Both the name and the table are kept as pointers and read again later, so they must outlive the
// effect. The loop writes into eight fixed slots, which the public template constructor guarantees
// by asserting numParameters <= maxParameters.
CommonEffect::CommonEffect (audioMasterCallback audioMaster, const char* name, const ParameterSpec* table,
                            int numParameters) noexcept
    : AudioEffectX (audioMaster, 0, numParameters), effectName (name), specs (table)
{
    // Defaults are stored exactly as the table gives them, without clamping.
    for (int i = 0; i < numParameters; ++i)
        values[i] = specs[i].defaultValue;

    copyText (programName, "Default", kVstMaxProgNameLen);
    capabilities[0] = "plugAsChannelInsert";
    capabilities[1] = "plugAsSend";
    capabilities[2] = "x2in2out";
}

void CommonEffect::setParameter (int index, float value)
{
    if (isParameter (index))
        values[index] = clampUnit (value);
}

float CommonEffect::getParameter (int index) { return isParameter (index) ? values[index] : 0.0f; }

void CommonEffect::getParameterName (int index, char* text)
{
    // A table name longer than kVstMaxParamStrLen is cut to 8 characters.
    copyText (text, isParameter (index) ? specs[index].name : "", kVstMaxParamStrLen);
}

void CommonEffect::getParameterDisplay (int index, char* text)
{
    // The stored float is printed as a double, for example 0.5 as "0.50".
    if (isParameter (index))
        printValue (getParameter (index), text);
    else
        copyText (text, "", kVstMaxParamStrLen);
}

void CommonEffect::getParameterLabel (int, char* text) { copyText (text, "", kVstMaxParamStrLen); }

bool CommonEffect::getEffectName (char* name)
{
    copyText (name, effectName, kVstMaxEffectNameLen);
    return true;
}

bool CommonEffect::getProductString (char* text)
{
    char product[kVstMaxProductStrLen + 1] {};
    // The 65-byte buffer takes the whole product limit plus its terminator, so for instance
    // "airwindows Air3" fits, and a longer name is truncated by snprintf.
    std::snprintf (product, sizeof (product), "airwindows %s", effectName);
    copyText (text, product, kVstMaxProductStrLen);
    return true;
}

bool CommonEffect::getVendorString (char* text)
{
    copyText (text, "airwindows", kVstMaxVendorStrLen);
    return true;
}

void CommonEffect::getProgramName (char* name) { copyText (name, programName, kVstMaxProgNameLen); }

void CommonEffect::setProgramName (char* name) { copyText (programName, name, kVstMaxProgNameLen); }

int CommonEffect::getChunk (void** data, bool)
{
    if (data == nullptr)
        return 0;

    // At least one float is allocated, so an effect with no parameters still gets a non-null
    // block. *data is set before the check, so a failed allocation leaves it null and returns 0.
    auto* chunk = static_cast<float*> (std::calloc ((size_t) std::max (numParams, 1), sizeof (float)));
    *data = chunk;

    if (chunk == nullptr)
        return 0;

    for (int i = 0; i < numParams; ++i)
        chunk[i] = getParameter (i);

    // The size is in bytes, for example 8 for two parameters.
    return numParams * static_cast<int> (sizeof (float));
}

int CommonEffect::setChunk (void* data, int byteSize, bool)
{
    if (data == nullptr || byteSize <= 0)
        return 0;

    // A trailing partial float is ignored. With two parameters, 7 bytes restore only the first,
    // and the second keeps its value; bytes beyond numParams floats are never read.
    const auto available = std::min (numParams, byteSize / static_cast<int> (sizeof (float)));

    for (int i = 0; i < available; ++i)
    {
        float value;
        // memcpy reads each float from a byte offset, which need not be aligned for float.
        std::memcpy (&value, static_cast<const char*> (data) + (size_t) i * sizeof (float), sizeof (float));
        setParameter (i, clampUnit (value));
    }

    // The result is 0 whether or not any value was read.
    return 0;
}

// Matching is exact and case-sensitive: 1 for one of the three capabilities, -1 for anything else,
// null included.
int CommonEffect::canDo (char* text)
{
    if (text == nullptr)
        return -1;

    for (const auto* capability : capabilities)
        if (std::strcmp (text, capability) == 0)
            return 1;

    return -1;
}

float CommonEffect::clampUnit (float value) noexcept
{
    // The comparison is false for zero, negatives and NaN alike, so all three give 0.
    if (! (value > 0.0f)) // also catches NaN
        return 0.0f;

    // Large values, infinity included, become 1.
    return std::min (value, 1.0f);
}

void CommonEffect::printValue (double value, char* text) noexcept
{
    char buffer[32] {};
    // The 32-byte buffer holds the full formatting first, so copyText can cut it cleanly:
    // 123456789.0 formats as "123456789.00" and is shown as "12345678".
    std::snprintf (buffer, sizeof (buffer), "%.2f", value);
    copyText (text, buffer, kVstMaxParamStrLen);
}

void CommonEffect::copyText (char* destination, const char* source, int maxLength) noexcept
{
    if (destination == nullptr)
        return;

    if (source == nullptr)
        source = "";

    // Never read past maxLength: the source need not be terminated within it.
    int length = 0;
    // Stops at the terminator or at maxLength, whichever comes first.
    while (length < maxLength && source[length] != '\0')
        ++length;

    std::memcpy (destination, source, (size_t) length);
    // The terminator goes at index length, which can be maxLength itself.
    destination[length] = '\0';
}
} // namespace orvane::airwindows
