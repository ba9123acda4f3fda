/*
 * Checks text against the HTTP/1.1 rules for tokens, origin-form targets and field values, one
 * character at a time. The byte and UTF-16 overloads share one template per rule, and httpUnit
 * turns either character type into the char16_t that the predicates test, so both follow the same
 * rule. Text is never changed or escaped here.
 */
#include "utils/HttpSyntax.h"

namespace
{

// Bytes are read as unsigned: from 0x80 up they are parts of UTF-8 sent as
// it is, which a target and a value may hold.
char16_t httpUnit(char c)
{
    // Where char is signed, a direct conversion would sign-extend: the byte 0xC3 would become
    // 0xFFC3 instead of 0x00C3.
    return char16_t(static_cast<unsigned char>(c));
}

char16_t httpUnit(QChar c)
{
    return c.unicode();
}

bool httpTargetUnit(char16_t c)
{
    return c > 0x20 && c != 0x7f && c != u'#';
}

bool httpValueUnit(char16_t c)
{
    return (c >= 0x20 || c == u'\t') && c != 0x7f;
}

template <typename Text> bool httpIsToken(Text text)
{
    // The loop alone would accept an empty text, so it is refused up front.
    if (text.isEmpty()) return false;
    for (const auto c : text)
        if (!HttpSyntax::isTokenChar(httpUnit(c))) return false;
    return true;
}

template <typename Text> bool httpIsOriginTarget(Text text)
{
    if (text.isEmpty() || httpUnit(text.front()) != u'/') return false;
    for (const auto c : text)
        if (!httpTargetUnit(httpUnit(c))) return false;
    return true;
}

template <typename Text> bool httpIsFieldValue(Text text)
{
    // An empty value passes, since the loop finds nothing to refuse.
    for (const auto c : text)
        if (!httpValueUnit(httpUnit(c))) return false;
    return true;
}

} // namespace

namespace HttpSyntax
{

bool isTokenChar(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
    switch (c) {
    case u'!':
    case u'#':
    case u'$':
    case u'%':
    case u'&':
    case u'\'':
    case u'*':
    case u'+':
    case u'-':
    case u'.':
    case u'^':
    case u'_':
    case u'`':
    case u'|':
    case u'~':
        return true;
    default:
        return false;
    }
}

bool isToken(QByteArrayView text)
{
    return httpIsToken(text);
}

bool isToken(QStringView text)
{
    return httpIsToken(text);
}

bool isOriginTarget(QByteArrayView text)
{
    return httpIsOriginTarget(text);
}

bool isOriginTarget(QStringView text)
{
    return httpIsOriginTarget(text);
}

bool isFieldValue(QByteArrayView text)
{
    return httpIsFieldValue(text);
}

bool isFieldValue(QStringView text)
{
    return httpIsFieldValue(text);
}

} // namespace HttpSyntax
