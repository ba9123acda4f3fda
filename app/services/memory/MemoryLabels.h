#pragma once

#include "models/MemoryScope.h"

#include <QColor>
#include <QString>

class AppLocalizations;
namespace MaterialColor
{
struct ColorScheme;
}

// How memory categories and scopes are shown, everywhere they appear (the
// Memories page, the persona editor, the profile). Keys compare exactly.

// The catalogue key of a category's label: "personal" -> "categoryPersonal";
// an unknown key has none (empty).
QString memoryCategoryLabelKey(const QString &category);
// The label: the catalogue's text, else the English one; an unknown key is shown
// with its first letter upper-cased, an empty one as "General".
QString memoryCategoryLabel(const QString &category, const AppLocalizations &texts);
// The icon role name ("person_outline", ...); "all" has none (empty).
QString memoryCategoryIcon(const QString &category);
// The category's colour in the given scheme; "all" takes the primary colour.
QColor memoryCategoryColor(const QString &category, const MaterialColor::ColorScheme &scheme);

// "Everyone", "Private to persona", "Character notes" (the catalogue's text when it has one).
QString memoryScopeLabel(MemoryScope scope, const AppLocalizations &texts);
QString memoryScopeLabelKey(MemoryScope scope);
