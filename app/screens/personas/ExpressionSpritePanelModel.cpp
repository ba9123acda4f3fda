/*
 * Works out which expression sprite a chat shows and publishes its URL, label, persona name and
 * collapsed state to QML. Changes of the chat, of the settings or of either provider lead to
 * refresh, which derives the whole state anew and emits changed only when something differs. The
 * available height takes a separate path: it affects just the sprite's size and is announced
 * through inputsChanged.
 */
#include "screens/personas/ExpressionSpritePanelModel.h"

#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/chat/ChatHeaderFacts.h"
#include "services/composer/ImagePickerHelper.h"
#include "utils/ExpressionTags.h"

#include <QFileInfo>
#include <QUrl>

ExpressionSpritePanelModel::ExpressionSpritePanelModel(QObject *parent) : QObject(parent) {}

QObject *ExpressionSpritePanelModel::chatProvider() const
{
    return m_chat.data();
}

SettingsProvider *ExpressionSpritePanelModel::settingsProvider() const
{
    return m_settings;
}

void ExpressionSpritePanelModel::setChatProvider(QObject *provider)
{
    // An object of another type casts to null and so clears the chat, just as passing null does.
    auto *chat = qobject_cast<ChatProvider *>(provider);
    if (m_chat == chat) return;
    // Without this the former chat would go on triggering refresh after it has been replaced.
    if (m_chat) disconnect(m_chat, nullptr, this, nullptr);
    m_chat = chat;
    // The stored messages and the open chat; not the per-frame stream updates,
    // since a sprite changes only once a reply is stored with its expression.
    if (m_chat) connect(m_chat, &ChatProvider::changed, this, &ExpressionSpritePanelModel::refresh);
    Q_EMIT inputsChanged();
    refresh();
}

void ExpressionSpritePanelModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &ExpressionSpritePanelModel::refresh);
    Q_EMIT inputsChanged();
    refresh();
}

void ExpressionSpritePanelModel::setMaxHeight(double height)
{
    if (qFuzzyCompare(m_maxHeight, height)) return;
    m_maxHeight = height;
    Q_EMIT inputsChanged();
}

QSizeF ExpressionSpritePanelModel::expandedSize(double maxHeight)
{
    // A height of 600 gives 240 and a width of 180. The bounds take over at the ends: 200 would
    // give 80 and is raised to 120, 1000 would give 400 and is cut to 320.
    const double height = qBound(120.0, maxHeight * 0.4, 320.0);
    return {height * 0.75, height};
}

QString ExpressionSpritePanelModel::displayedLabel(const std::optional<SystemPrompt::SpriteMap> &sprites,
                                                   const std::optional<QString> &expression)
{
    QString label = QStringLiteral("neutral");
    // The expression must match a sprite key exactly, case included. With a sprite for "happy" the
    // label becomes "Happy"; an expression without its own sprite reads "Neutral".
    if (expression && sprites &&
        std::any_of(sprites->cbegin(), sprites->cend(), [&](const auto &entry) { return entry.first == *expression; }))
        label = *expression;
    if (label.isEmpty()) return label;
    return label.left(1).toUpper() + label.mid(1);
}

void ExpressionSpritePanelModel::toggleCollapsed()
{
    // Only the setting is written here; m_collapsed follows when refresh reads it back, which
    // keeps the setting the single source of the state.
    if (m_settings) m_settings->setSpritePanelCollapsed(!m_collapsed);
}

void ExpressionSpritePanelModel::refresh()
{
    // The values start out empty, so whichever condition below fails, the empty source makes
    // shown() false and hides the panel.
    QString source;
    QString label;
    QString name;
    bool collapsed = false;
    if (m_chat && m_settings && m_settings->settings().showsSpritePanel()) {
        const AppSettings &settings = m_settings->settings();
        collapsed = settings.spritePanelCollapsed;
        const std::optional<SystemPrompt> persona =
            ChatHeaderFacts::editablePersona(m_chat->currentConversation(), settings, m_chat->isGroupChat());
        if (persona && persona->hasExpressionSprites()) {
            std::optional<QString> expression;
            const QList<ChatMessage> &messages = m_chat->currentMessages();
            // Searches from the newest message back and stops at the first assistant one, even if
            // it carries no expression; an older reply's expression is not carried forward.
            for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
                if (it->role != QLatin1String("assistant")) continue;
                expression = it->expression;
                break;
            }
            const std::optional<QString> sprite =
                ExpressionTags::spriteForExpression(persona->expressionSprites, expression);
            const std::optional<QString> file =
                sprite ? ImagePickerHelper::resolveImagePathSync(*sprite) : std::nullopt;
            // Label and name are filled only together with the source, so no caption appears for a
            // sprite whose file is gone.
            if (file && QFileInfo(*file).isFile()) {
                source = QUrl::fromLocalFile(*file).toString();
                label = displayedLabel(persona->expressionSprites, expression);
                name = persona->name;
            }
        }
    }
    // The chat and settings signals also fire for unrelated changes; this stops them from causing
    // needless QML updates.
    if (source == m_spriteSource && label == m_label && name == m_personaName && collapsed == m_collapsed) return;
    m_spriteSource = source;
    m_label = label;
    m_personaName = name;
    m_collapsed = collapsed;
    Q_EMIT changed();
}
