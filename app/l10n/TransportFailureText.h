#pragma once

#include <QString>

// A failure on the wire as the user reads it. Qt's and our clients' texts
// ("Connection refused", "Host x not found", …) are English whatever the
// language; a known kind gets a sentence of the catalogue, and the technical
// text, in the user's language as far as the catalogue has it, stays beside it
// for whoever needs the details.
namespace TransportFailureText
{
enum class Kind { unknown, refused, hostNotFound, timedOut, unreachable, closed, secureChannel };

Kind kindOf(const QString &technical);

// The catalogue's sentence for the kind in the current language; empty for `unknown`.
QString sentence(Kind kind);

// The technical text with the parts Qt and our clients write in English (the
// failure of each of Qt's network error codes, and our "Connection failed: ")
// in the current language; what follows them (a TLS library's reason) and
// any other text stay as they are.
QString detail(const QString &technical);

// The sentence of the text's kind followed by its detail; a text of no known
// kind comes back unchanged.
QString shown(const QString &technical);
} // namespace TransportFailureText
