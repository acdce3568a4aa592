#include "XmlScreen.h"

#include <cstring>

namespace kav
{
namespace
{
// A sound is two levels deep. The framework's XML reader recurses once per level, so a deeply
// nested file would overflow the stack (host threads can have small ones) before it could be refused.
constexpr int maxXmlDepth = 16;

// The framework's reader appends each reference to an attribute one at a time, in time that grows
// with the square of their number. A file the instrument writes has none.
constexpr int maxReferences = 10000;

// Screens text before it reaches the framework's XML reader, which recurses without limit, keeps
// going after errors, expands document-type entities (into elements, too), never returns from a
// processing instruction followed by text inside an element, and on invalid UTF-8 skips bytes it
// has not read. Only valid UTF-8 in a plain subset of XML passes, one that reader and this scan
// read token for token alike: a declaration, comments and processing instructions before the root;
// inside it elements with quoted attributes, text, comments, CDATA and character references.
// No document type. Whatever follows the root element is not read.
class XmlScreen
{
public:
    explicit XmlScreen (juce::String::CharPointerType text) : p (text) {}

    bool passes()
    {
        int depth = 0;
        for (;;)
        {
            const auto c = *p;
            if (c == '<')
            {
                if (startsWith ("<!--"))
                {
                    if (!skipPast ("<!--", "-->"))
                        return false;
                }
                else if (depth == 0 && startsWith ("<?"))
                {
                    if (!skipPast ("<?", "?>"))
                        return false;
                }
                else if (depth > 0 && startsWith ("<![CDATA["))
                {
                    if (!skipPast ("<![CDATA[", "]]>"))
                        return false;
                }
                else if (p[1] == '/')
                {
                    if (depth == 0 || !closeTag())
                        return false;
                    if (--depth == 0)
                        return true;
                }
                else
                {
                    bool selfClosing = false;
                    if (!openTag (selfClosing))
                        return false;
                    if (selfClosing && depth == 0)
                        return true;
                    if (!selfClosing && ++depth > maxXmlDepth)
                        return false;
                }
            }
            else if (c == 0 || (depth == 0 && !isSpace (c)))
            {
                return false;
            }
            else if (c == '&')
            {
                if (!reference())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

private:
    juce::String::CharPointerType p;
    int references = 0;

    static bool isSpace (juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameChar (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
               c == '.' || c == '-';
    }

    void skipSpace()
    {
        while (isSpace (*p))
            ++p;
    }

    bool startsWith (const char* s) const
    {
        auto q = p;
        for (; *s != 0; ++s, ++q)
            if (*q != (juce::juce_wchar) (unsigned char)*s)
                return false;
        return true;
    }

    bool skipPast (const char* open, const char* close)
    {
        p += (int)std::strlen (open);
        const auto at = p.indexOf (juce::CharPointer_ASCII (close));
        if (at < 0)
            return false;
        p += at + (int)std::strlen (close);
        return true;
    }

    bool name()
    {
        if (!isNameChar (*p))
            return false;
        while (isNameChar (*p))
            ++p;
        return true;
    }

    // "&name;", "&#digits;" or "&#xhex;" naming a character 1..0x10FFFF.
    bool reference()
    {
        if (++references > maxReferences)
            return false;
        ++p;
        if (*p != '#')
            return name() && *p++ == ';';
        ++p;
        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;
        juce::int64 code = 0;
        int digits = 0;
        for (;; ++p, ++digits)
        {
            const auto c = *p;
            const int d =
                hex ? juce::CharacterFunctions::getHexDigitValue (c) : (c >= '0' && c <= '9' ? (int)c - '0' : -1);
            if (d < 0)
                break;
            if (digits == (hex ? 8 : 12))
                return false;
            code = code * (hex ? 16 : 10) + d;
        }
        return digits > 0 && *p++ == ';' && code >= 1 && code <= 0x10FFFF;
    }

    bool quoted()
    {
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        ++p;
        for (;;)
        {
            const auto c = *p;
            if (c == quote)
            {
                ++p;
                return true;
            }
            if (c == 0 || c == '<')
                return false;
            if (c == '&')
            {
                if (!reference())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    bool openTag (bool& selfClosing)
    {
        ++p;
        if (!name())
            return false;
        for (;;)
        {
            skipSpace();
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                selfClosing = true;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                selfClosing = false;
                return true;
            }
            if (!name())
                return false;
            skipSpace();
            if (*p++ != '=')
                return false;
            skipSpace();
            if (!quoted())
                return false;
        }
    }

    bool closeTag()
    {
        p += 2;
        if (!name())
            return false;
        skipSpace();
        return *p++ == '>';
    }
};
} // namespace

std::unique_ptr<juce::XmlElement> parseScreenedXml (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    if (!juce::CharPointer_UTF8::isValidString (bytes, (int)std::strlen (bytes)) ||
        !XmlScreen (text.getCharPointer()).passes())
        return {};
    return juce::XmlDocument::parse (text);
}

juce::String xmlTextOf (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                      juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (bytes, (int)size);
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }
    return juce::String::fromUTF8 (bytes, (int)size);
}
} // namespace kav
