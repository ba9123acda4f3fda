#pragma once

#include <QByteArrayView>
#include <QStringView>

// The syntax an HTTP/1.1 request line and header field must have to be sent
// as they are: what a server reads strictly and what an upstream request may
// be built from. Outside input that fails it never reaches a request line,
// where a line break or a space would start another request or header.
namespace HttpSyntax
{

// The most header fields one request may have.
inline constexpr int kMaxHeaderFields = 100;

// A token (a method, a header name): one or more of the visible ASCII
// characters other than the separators.
bool isTokenChar(char16_t c);
bool isToken(QByteArrayView text);
bool isToken(QStringView text);

// A request target in origin form: "/" first, then no space, no control
// character, no DEL and no "#" (a fragment is the client's own).
bool isOriginTarget(QByteArrayView text);
bool isOriginTarget(QStringView text);

// A header field value: no control character but the tab, and no DEL.
bool isFieldValue(QByteArrayView text);
bool isFieldValue(QStringView text);

} // namespace HttpSyntax
