#pragma once

#include <QList>
#include <QString>
#include <optional>

// What selecting an entry of the settings navigation does.
enum class SettingsNavKind { screen, action, hub };

struct SettingsNavLeaf {
    QString id;
    QString title;
    SettingsNavKind kind = SettingsNavKind::screen;
    std::optional<QString> sectionId;
};

struct SettingsNavGroup {
    QString id;
    QString title;
    QList<SettingsNavLeaf> leaves;
};

// The settings hub's side list: groups and entries in a fixed order, built from
// the localised texts and whether advanced settings are on.
QList<SettingsNavGroup> buildSettingsNavTree(bool advanced);
std::optional<QString> groupIdForNavId(const QString &id, const QList<SettingsNavGroup> &tree);
// The key of the hub list section that belongs to an id (none: use the id).
std::optional<QString> hubSectionIdForNav(const QString &id);
// "ADVANCED FEATURES" -> "Advanced Features"; anything not all capitals is kept.
QString stripSettingsSectionCase(const QString &text);
