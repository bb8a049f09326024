/*
 * Guards the framework's JSON parser and Base64 input for update lists. parseJson first runs
 * JsonChecker, a strict byte-level recursive-descent validator that enforces the RFC 8259 grammar
 * plus limits on nesting, number length and member names. Only text it accepts is handed to
 * juce::JSON::parse. decodeBase64 relies on libsodium's strict original-variant decoder, so each
 * accepted text maps to exactly one byte string.
 */
#include "update/ManifestSyntax.h"

#include <sodium.h>

namespace orvane::update::core_detail
{
namespace
{
constexpr int maxIntegerDigits = 18; // 10^18 - 1 still fits the parser's int64 accumulator
// Exponents may have at most four digits: 1e9999 passes, 1e10000 fails.
constexpr int maxExponentDigits = 4;

/** A recursive-descent checker over the UTF-8 bytes; recursion is bounded by maxJsonDepth. */
class JsonChecker
{
public:
    JsonChecker (const char* text, size_t numBytes) : p (text), end (text + numBytes) {}

    // Accepts exactly one value with optional whitespace around it; anything left over, such as
    // the second value in "1 2", leaves p short of end and fails.
    bool document()
    {
        skipWhitespace();

        if (! value())
            return false;

        skipWhitespace();
        return p == end;
    }

private:
    const char* p;
    const char* const end;
    int depth = 0;

    bool atEnd() const { return p >= end; }
    // peek returns a null character at the end, which no rule accepts, so running out of input
    // turns into a refusal rather than a read past end.
    char peek() const { return atEnd() ? '\0' : *p; }

    // Consumes c only when it is next; callers that have already seen the byte ignore the result.
    bool take (char c)
    {
        if (atEnd() || *p != c)
            return false;

        ++p;
        return true;
    }

    static bool isDigit (char c) { return c >= '0' && c <= '9'; }

    void skipWhitespace()
    {
        while (! atEnd() && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool value()
    {
        // Dispatches on the first byte. Anything unmatched, including end of input, goes to
        // number, which fails when no digit follows.
        switch (peek())
        {
            case '{': return container ('{', '}');
            case '[': return container ('[', ']');
            case '"': return string();
            case 't': return literal ("true");
            case 'f': return literal ("false");
            case 'n': return literal ("null");
            default: return number();
        }
    }

    bool literal (const char* word)
    {
        // Matches the word byte by byte; "tru" fails at the missing byte, and bytes after a full
        // match are left for the caller to refuse.
        for (; *word != '\0'; ++word)
            if (! take (*word))
                return false;

        return true;
    }

    bool container (char open, char close)
    {
        // The caller has already seen open, so this take cannot fail.
        take (open);

        // depth counts the open containers, so a 65th nested level fails before any of its members
        // are read; depth is not restored on failure because the whole check is abandoned.
        if (++depth > maxJsonDepth)
            return false;

        skipWhitespace();

        // An immediate close accepts an empty container such as {} or [ ].
        if (! take (close))
        {
            for (;;)
            {
                if (open == '{')
                {
                    // Member names become identifiers, which cannot be empty.
                    const auto* name = p;

                    // The name must be a quoted string; a span of exactly 2 bytes means nothing
                    // but its two quotes, as in "".
                    if (peek() != '"' || ! string() || p - name == 2)
                        return false;

                    skipWhitespace();

                    if (! take (':'))
                        return false;

                    skipWhitespace();
                }

                if (! value())
                    return false;

                skipWhitespace();

                if (take (close))
                    break;

                // After a member only a comma or the close may follow; a trailing comma, as in
                // [1,], fails when value meets the close.
                if (! take (','))
                    return false;

                skipWhitespace();
            }
        }

        --depth;
        return true;
    }

    int digitRun()
    {
        int count = 0;

        while (isDigit (peek()))
        {
            ++p;
            ++count;
        }

        return count;
    }

    bool number()
    {
        take ('-');

        // A leading 0 must stand alone: 0, 0.5 and -0 pass, 01 fails.
        if (take ('0'))
        {
            if (isDigit (peek()))
                return false; // no leading zeros
        }
        else
        {
            // The integer part is limited to 18 digits: 999999999999999999 passes,
            // 1000000000000000000 (19 digits) fails.
            const auto digits = digitRun();

            if (digits == 0 || digits > maxIntegerDigits)
                return false;
        }

        // A point needs at least one digit after it, so "1." fails; the length of the fraction is
        // not limited.
        if (take ('.') && digitRun() == 0)
            return false;

        if (take ('e') || take ('E'))
        {
            // At most one sign is taken, so e5, e+5 and e-5 pass while e+-5 fails on the missing
            // digit.
            if (! take ('+'))
                take ('-');

            const auto digits = digitRun();

            if (digits == 0 || digits > maxExponentDigits)
                return false;
        }

        return true;
    }

    int hexDigit()
    {
        // The value is looked up before the end check but is used only after it, so nothing is
        // consumed at the end of input.
        const auto value = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) peek());

        if (atEnd() || value < 0)
            return -1;

        ++p;
        return value;
    }

    /** Reads the four hex digits after "\u"; -1 when malformed. */
    int unicodeEscape()
    {
        int code = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto digit = hexDigit();

            if (digit < 0)
                return -1;

            code = code * 16 + digit;
        }

        return code;
    }

    /** After "\\u": one escaped character; a high surrogate must be followed at once by an escaped
        low surrogate, and a low surrogate never stands alone. */
    bool unicodeCharacter()
    {
        const auto code = unicodeEscape();

        // A low surrogate (0xdc00 to 0xdfff) met first is refused, because it may only follow a
        // high one.
        if (code < 0 || (code >= 0xdc00 && code <= 0xdfff))
            return false;

        // Anything outside the high-surrogate range 0xd800 to 0xdbff is a whole character by
        // itself.
        if (code < 0xd800 || code > 0xdbff)
            return true;

        if (! take ('\\') || ! take ('u'))
            return false;

        const auto low = unicodeEscape();
        return low >= 0xdc00 && low <= 0xdfff;
    }

    bool string()
    {
        take ('"');

        while (! atEnd())
        {
            // Bytes of 0x80 and above are accepted as they stand; only control bytes below 0x20
            // are refused inside a string.
            const auto c = (unsigned char) *p++;

            if (c == '"')
                return true;

            if (c < 0x20)
                return false;

            if (c != '\\')
                continue;

            const auto escaped = peek();

            // A backslash as the very last byte has nothing to escape, so it fails.
            if (atEnd())
                return false;

            ++p;

            switch (escaped)
            {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    break;

                case 'u':
                    if (! unicodeCharacter())
                        return false;
                    break;

                default:
                    return false;
            }
        }

        // Running out of input before the closing quote fails.
        return false;
    }
};
} // namespace

juce::var parseJson (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    JsonChecker checker (bytes, text.getNumBytesAsUTF8());

    // Both checks must pass; either failure gives the same void var, so callers cannot tell which
    // step refused.
    if (! checker.document())
        return {};

    juce::var result;

    if (juce::JSON::parse (text, result).failed())
        return {};

    return result;
}

std::optional<juce::MemoryBlock> decodeBase64 (const juce::String& text)
{
    const auto* s = text.toRawUTF8();
    const auto n = text.getNumBytesAsUTF8();

    // Empty text is refused up front rather than decoded to an empty block.
    if (n == 0)
        return std::nullopt;

    // libsodium's padded original variant refuses missing or extra padding, characters outside the
    // alphabet and set bits below the last whole byte; a null end pointer makes it refuse anything
    // left over after the padding.
    juce::MemoryBlock decoded (n / 4 * 3 + 3);
    size_t length = 0;

    // The buffer of n / 4 * 3 + 3 bytes has room for every decoded byte: 8 characters decode to at
    // most 6 bytes and 9 are available. length receives the real count.
    if (sodium_base642bin (static_cast<unsigned char*> (decoded.getData()), decoded.getSize(), s, n, nullptr, &length,
                           nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;

    // Shrinks the block from its allocated room to the bytes actually decoded.
    decoded.setSize (length);
    return decoded;
}

} // namespace orvane::update::core_detail
