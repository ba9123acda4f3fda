/*
 * Turns a constant table of server kinds into the rows of the add-server chooser, leaving out the
 * local ones while the local network is hidden. Nothing is cached: rows and subtitle are worked
 * out afresh at each read, so one changed() after the flag flips refreshes both.
 */
#include "screens/settings/servers/AddServerSheetModel.h"

#include "l10n/AppLocalizations.h"
#include "models/CloudApiType.h"

#include <QVariantMap>

namespace
{

// `local` decides both the group heading and whether hiding the local network drops the tile.
// `target` is handed out unchanged in the row and is also the name from which the title is looked
// up, so it has to be spelled as CloudApiTypes::fromName expects.
struct AddServerTile {
    bool local;
    const char *target;
    const char *icon;
    const char *subtitleKey;
};

// OpenAI is no longer offered; an existing OpenAI server keeps working.
const AddServerTile kAddServerTiles[] = {
    {true, "lmStudio", "desktop_windows", "addServerLmStudioSubtitle"},
    {true, "ollama", "pets", "addServerOllamaSubtitle"},
    {true, "omlx", "memory", "addServerOmlxSubtitle"},
    {true, "jan", "bolt", "addServerJanSubtitle"},
    {true, "unsloth", "science", "addServerUnslothSubtitle"},
    {false, "openRouter", "fork_right", "addServerOpenRouterSubtitle"},
    {false, "vercelAiGateway", "hub", "addServerVercelSubtitle"},
    {false, "gemini", "diamond", "addServerGeminiSubtitle"},
    {false, "zAi", "psychology", "addServerZaiSubtitle"},
    {false, "mistral", "air", "addServerNeedsKeySubtitle"},
    {false, "deepSeek", "search", "addServerNeedsKeySubtitle"},
    {false, "openaiCompatible", "hub", "addServerCompatibleSubtitle"},
};

} // namespace

void AddServerSheetModel::setHideLocalNetwork(bool hide)
{
    // Writing the same value again returns early, so a binding does not cause the rows to be
    // rebuilt for nothing.
    if (m_hideLocalNetwork == hide) return;
    m_hideLocalNetwork = hide;
    Q_EMIT changed();
}

QString AddServerSheetModel::subtitle() const
{
    return AppLocalizations::instance().text(m_hideLocalNetwork ? QStringLiteral("addServerSubtitleRemote")
                                                                : QStringLiteral("addServerSubtitle"));
}

QVariantList AddServerSheetModel::rows() const
{
    const AppLocalizations &l10n = AppLocalizations::instance();
    QVariantList rows;
    for (const AddServerTile &tile : kAddServerTiles) {
        if (tile.local && m_hideLocalNetwork) continue;
        const QString target = QString::fromLatin1(tile.target);
        // A target that is not a cloud type name falls back to the fixed title, which is how the
        // "lmStudio" tile gets its name.
        const auto type = CloudApiTypes::fromName(target);
        rows.append(QVariantMap{
            {QStringLiteral("group"),
             l10n.text(tile.local ? QStringLiteral("addServerGroupLocal") : QStringLiteral("addServerGroupCloud"))},
            {QStringLiteral("target"), target},
            {QStringLiteral("icon"), QString::fromLatin1(tile.icon)},
            {QStringLiteral("title"), type ? CloudApiTypes::displayName(*type) : QStringLiteral("LM Studio")},
            {QStringLiteral("subtitle"), l10n.text(QString::fromLatin1(tile.subtitleKey))},
        });
    }
    return rows;
}
