#pragma once

#include <QString>
#include <QVariantMap>

// The text of a catalogue key in the current language, with its named
// placeholders filled: for services whose failures reach the user as sentences.
QString l10nText(const char *key, const QVariantMap &args = {});
