#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace orvane::update::core_detail
{
/** Deepest nesting of objects and arrays accepted in update list JSON. Real lists nest five levels;
    the limit keeps the framework's recursive JSON parser far from the end of a worker thread's stack. */
constexpr int maxJsonDepth = 64;

/** Checks that text is well-formed JSON within the limits the framework's parser handles safely, then
    parses it with juce::JSON. Refused, and returned as a void var: anything that is not strict
    RFC 8259 JSON (trailing text, single quotes, raw control characters in strings, lone surrogate
    escapes), empty member names (the framework cannot hold them), nesting deeper than maxJsonDepth,
    numbers with more than 18 integer digits (which would overflow the parser's 64-bit accumulator)
    or more than 4 exponent digits. */
juce::var parseJson (const juce::String& text);

/** Decodes canonical standard Base64 (RFC 4648 alphabet with "+" and "/", length a multiple of four,
    "=" padding only at the end, unused trailing bits zero), so that every accepted text stands for
    exactly one byte string. Empty optional for empty text or any other text. */
std::optional<juce::MemoryBlock> decodeBase64 (const juce::String& text);

} // namespace orvane::update::core_detail
