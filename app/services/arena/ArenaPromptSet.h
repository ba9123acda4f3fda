#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A fixed benchmark prompt set; exactly two exist, "quick" and "standard".
struct ArenaPromptSet {
    QString id;
    int version = 1;
    QString title;
    QString description;
    QStringList prompts;

    static const ArenaPromptSet &quick();
    static const ArenaPromptSet &standard();
    static std::optional<ArenaPromptSet> byId(const QString &id);
};
