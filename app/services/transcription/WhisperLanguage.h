#pragma once

#include <QList>
#include <QString>

#include <optional>

// A language offered for transcription: Whisper's code and its English name.
struct WhisperLanguage {
    QString code;
    QString name;

    // The 101 rows, "auto" first.
    static const QList<WhisperLanguage> &all();
    static std::optional<WhisperLanguage> findByCode(const QString &code);
    // "" for "auto" (the recogniser detects the language), else the code.
    static QString sherpaLanguageCode(const QString &code);
    // The English name, or the code upper-cased when it is not in the table.
    static QString displayName(const QString &code);
    // Rows whose name or code contains the query in any case (untrimmed); all for an empty query.
    static QList<WhisperLanguage> search(const QString &query);
    bool operator==(const WhisperLanguage &) const = default;
};
