/*
 * Builds the navigation groups and their entries in a fixed order, and maps an id back to its
 * group or to the key of a hub section. Titles are looked up while the tree is being built, so a
 * change of language needs a new tree. The ids are plain strings spelled out both in the tree and
 * in the lookup table of hubSectionIdForNav, so renaming one means changing both. Section texts
 * are recased for titles here but upper-cased when they serve as section keys.
 */
#include "screens/settings/SettingsNavTree.h"

#include "l10n/AppLocalizations.h"

#include <QStringList>

namespace
{
QString navText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

QString navStripped(const char *key)
{
    return stripSettingsSectionCase(navText(key));
}
} // namespace

QString stripSettingsSectionCase(const QString &text)
{
    // Text that differs from its upper-case form is kept, as is a single character. Otherwise each
    // word is recased, so "DATA TOOLS" becomes "Data Tools". Two spaces in a row give an empty
    // part, which is skipped and restored by the join.
    if (text != text.toUpper() || text.size() < 2) return text;
    QStringList parts = text.split(u' ');
    for (QString &part : parts) {
        if (part.isEmpty()) continue;
        part = part.left(1).toUpper() + part.mid(1).toLower();
    }
    return parts.join(u' ');
}

QList<SettingsNavGroup> buildSettingsNavTree(bool advanced)
{
    using K = SettingsNavKind;
    // The lists are filled step by step so that the advanced entries land in the middle:
    // selection, parameters, personas with the switch on, and selection, personas with it off.
    QList<SettingsNavLeaf> models{{u"models.selection"_qs, navText("modelSelection"), K::screen, {}}};
    if (advanced) models.append({u"models.parameters"_qs, navText("modelParameters"), K::screen, {}});
    models.append({u"models.personas"_qs, navText("systemPromptsTitle"), K::screen, {}});
    QList<SettingsNavLeaf> data{{u"data.cloudBackup"_qs, navText("cloudBackup"), K::screen, {}}};
    if (advanced) data.append({u"data.analytics"_qs, navText("analytics"), K::screen, {}});
    data.append({u"data.memory"_qs, navText("memory"), K::screen, {}});
    data.append({u"data.appLock"_qs, navText("appLock"), K::screen, {}});
    // Several groups, such as "voice" and "language", share their id with their single entry, so
    // an id alone does not tell the header from the entry.
    return {
        {u"server"_qs, navStripped("serverSection"), {{u"server.add"_qs, u"Add Server"_qs, K::action, {}}}},
        {u"desktopHost"_qs, u"Desktop Host"_qs, {{u"desktopHost"_qs, u"Connect with phone"_qs, K::screen, {}}}},
        {u"models"_qs, navStripped("modelsSection"), models},
        {u"appearance"_qs,
         navStripped("appearanceSection"),
         {{u"appearance"_qs, navText("appearance"), K::screen, {}}}},
        {u"imageGeneration"_qs,
         navText("imageGeneration"),
         {{u"imageGeneration"_qs, navText("imageGeneration"), K::screen, {}}}},
        {u"voice"_qs, navStripped("voiceTab"), {{u"voice"_qs, navText("voiceSettings"), K::screen, {}}}},
        {u"transcription"_qs,
         navText("transcription"),
         {{u"transcription"_qs, navText("transcription"), K::screen, {}}}},
        {u"language"_qs,
         navStripped("languageSection"),
         {{u"language"_qs, navText("language"), K::hub, u"language"_qs}}},
        {u"account"_qs, navStripped("accountSection"), {{u"account"_qs, navStripped("accountSection"), K::screen, {}}}},
        {u"data"_qs, navStripped("dataSection"), data},
        {u"advanced"_qs,
         navStripped("advancedSection"),
         {{u"advanced.tools"_qs, navText("toolCalling"), K::screen, {}}}},
        {u"legal"_qs,
         navStripped("legalSection"),
         {{u"legal.privacy"_qs, navText("privacyPolicy"), K::screen, {}},
          {u"legal.terms"_qs, navText("termsOfService"), K::screen, {}},
          {u"legal.changelog"_qs, navText("changelogTitle"), K::screen, {}}}},
        {u"support"_qs,
         navStripped("supportSection"),
         {{u"support.featureRequests"_qs, navText("featureRequests"), K::screen, {}}}},
    };
}

std::optional<QString> groupIdForNavId(const QString &id, const QList<SettingsNavGroup> &tree)
{
    // A group's own id is tested before its entries: "server" and "server.add" both give "server".
    // An id found in neither place gives no value.
    for (const SettingsNavGroup &group : tree) {
        if (group.id == id) return group.id;
        for (const SettingsNavLeaf &leaf : group.leaves) {
            if (leaf.id == id) return group.id;
        }
    }
    return std::nullopt;
}

std::optional<QString> hubSectionIdForNav(const QString &id)
{
    struct Fixed {
        const char *id;
        const char *key;     // catalogue key, upper-cased
        const char *literal; // or a fixed key
    };
    static const Fixed table[] = {
        {"server", "serverSection", nullptr},
        {"desktopHost", nullptr, "DESKTOP HOST"},
        {"remoteAccess", "remoteAccess", nullptr},
        {"models", "modelsSection", nullptr},
        {"appearance", "appearanceSection", nullptr},
        {"voice", nullptr, "voice"},
        {"transcription", nullptr, "transcription"},
        {"widgets", "widgetSettings", nullptr},
        {"siri", nullptr, "SIRI & SHORTCUTS"},
        {"appleWatch", nullptr, "APPLE WATCH"},
        {"imageGeneration", "imageGeneration", nullptr},
        {"language", nullptr, "language"},
        {"support", "supportSection", nullptr},
        {"data", "dataSection", nullptr},
        {"advanced", "advancedSection", nullptr},
        {"legal", "legalSection", nullptr},
        {"account", "accountSection", nullptr},
    };
    // The id must match exactly, so an entry id such as "models.personas" finds nothing here. A
    // literal is returned in its own case, as with "voice", while a key taken from the catalogue
    // is upper-cased and therefore changes with the language.
    for (const Fixed &entry : table) {
        if (id != QLatin1String(entry.id)) continue;
        if (entry.literal) return QString::fromUtf8(entry.literal);
        return navText(entry.key).toUpper();
    }
    return std::nullopt;
}
