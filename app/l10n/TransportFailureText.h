#pragma once

#include <QString>

// A failure on the wire as the user reads it. Qt's and our clients' texts
// ("Connection refused", "Host x not found", …) are English whatever the
// language; a known kind gets a sentence of the catalogue, and the technical
// text stays beside it for whoever needs the details.
namespace TransportFailureText
{
enum class Kind { unknown, refused, hostNotFound, timedOut, unreachable, closed, secureChannel };

Kind kindOf(const QString &technical);

// The catalogue's sentence for the kind in the current language; empty for `unknown`.
QString sentence(Kind kind);

// The sentence of the text's kind followed by the technical text; a text of no
// known kind comes back unchanged.
QString shown(const QString &technical);
} // namespace TransportFailureText
