#pragma once

#include "screens/chatsettings/ChatCustomizationState.h"
#include "screens/chatsettings/ChatCustomizationView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

class ChatProvider;
class SettingsProvider;
struct ChatSettingsPatch;

Q_MOC_INCLUDE("providers/chat/ChatProvider.h")
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The chat customisation dialog's view model: the look of one conversation
// (wallpaper and its dimming, avatars, font, bubble and text colours). Picked
// images are copied into the documents folder first; stored paths show only
// when they resolve inside it. Save writes only what the user changed, over the
// chat's newest settings, and says when that failed.
class ChatCustomizationDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ChatProvider *chatProvider MEMBER m_chat NOTIFY providersChanged)
    Q_PROPERTY(SettingsProvider *settingsProvider MEMBER m_settings NOTIFY providersChanged)
    Q_PROPERTY(ChatCustomizationView view READ view NOTIFY changed)
    // The font families offered ([{value, label}], "" is the system default).
    Q_PROPERTY(QVariantList fontChoices READ fontChoices CONSTANT)
    // The colour picker's swatches ([{argb, hex}]).
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)

public:
    explicit ChatCustomizationDialogModel(QObject *parent = nullptr);
    ~ChatCustomizationDialogModel() override;

    Q_INVOKABLE void open(const QString &conversationId = QString());
    ChatCustomizationView view() const { return m_view; }
    static QVariantList fontChoices();
    static QVariantList palette();

    // ---- Controls ----
    Q_INVOKABLE void clearWallpaper();
    Q_INVOKABLE void useGlobalWallpaper();
    // A picked image file: copied into the documents folder and used by this chat.
    Q_INVOKABLE bool pickWallpaper(const QUrl &file);
    Q_INVOKABLE void setOverlayOpacity(double percent);
    // `which`: "user" or "assistant".
    Q_INVOKABLE bool pickAvatar(const QString &which, const QUrl &file);
    Q_INVOKABLE void clearAvatar(const QString &which);
    Q_INVOKABLE void setFontFamily(const QString &family);
    // `which`: "userBubble", "userText", "assistantBubble", "assistantText".
    Q_INVOKABLE void setColor(const QString &which, double argb);
    Q_INVOKABLE void resetColor(const QString &which);
    Q_INVOKABLE void save();

    // ---- For C++ callers and tests ----
    const ChatCustomizationState &state() const { return m_state; }
    QString conversationId() const { return m_conversationId; }
    nlohmann::ordered_json resultMap() const;
    ChatSettingsPatch changes() const;
    QCoro::Task<bool> saveAsync();

Q_SIGNALS:
    void providersChanged();
    void changed();
    void finished(bool saved, const QString &message);

private:
    void publish();

    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    QString m_conversationId;
    std::shared_ptr<const nlohmann::ordered_json> m_openedMap;
    ChatCustomizationGlobals m_globals;
    ChatCustomizationState m_state;
    ChatCustomizationState m_initial;
    bool m_saving = false;
    ChatCustomizationView m_view;
};
