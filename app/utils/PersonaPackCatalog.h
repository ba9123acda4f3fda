#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One of the ready-made avatar pictures shipped with the application.
struct PersonaPackEntry {
    QString id;
    QString assetPath; // "assets/images/persona_pack/<id>.webp"
    QString name;
    QString gender; // "male" or "female"
    QStringList keywords;
    // The emoji the shipped picture is drawn from.
    QString emoji;
};

// The fixed catalogue of 40 pack avatars; its order decides ties and the fallback.
class PersonaPackCatalog
{
public:
    static const QList<PersonaPackEntry> &entries();
    // Exact id match; none for an absent, empty or unknown id.
    static std::optional<PersonaPackEntry> byId(const std::optional<QString> &id);
    // Scores each entry against the lower-cased text (name 5, each keyword 2,
    // the gender 1, plain substring tests); the first best wins, the first
    // entry when nothing scores.
    static PersonaPackEntry matchFromText(const QString &text, const std::optional<QString> &gender = {});
};
