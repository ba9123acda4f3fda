#pragma once

#include <QString>

// Recognises font-loading failures so the error hooks log them as noise.
namespace GoogleFontLoadError
{
bool matches(const QString &error);
}
