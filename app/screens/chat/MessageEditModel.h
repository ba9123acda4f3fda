#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The edit dialog's rules: what "Save" and "Save & Regenerate" hand on, and the
// completion of group-chat participants after an "@" typed before the caret.
class MessageEditModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // The message's stored text, as the dialog opened it.
    Q_PROPERTY(QString originalText READ originalText WRITE setOriginalText NOTIFY changed)
    Q_PROPERTY(bool isUser MEMBER m_isUser NOTIFY changed)
    // Group-chat participants as [{name, color}] (colour a 32-bit ARGB number or
    // absent); empty outside group chats, where "@" completes nothing.
    Q_PROPERTY(QVariantList participants READ participants WRITE setParticipants NOTIFY changed)
    // The word typed after "@" at the caret while a completion is offered.
    Q_PROPERTY(bool mentionActive READ mentionActive NOTIFY mentionChanged)
    Q_PROPERTY(QString mentionQuery READ mentionQuery NOTIFY mentionChanged)
    // Matching participants as [{name, initial, color, initialColor}].
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY mentionChanged)

public:
    explicit MessageEditModel(QObject *parent = nullptr);

    QString originalText() const { return m_originalText; }
    void setOriginalText(const QString &text);
    QVariantList participants() const { return m_participants; }
    void setParticipants(const QVariantList &participants);
    bool mentionActive() const { return m_query.has_value(); }
    QString mentionQuery() const { return m_query.value_or(QString()); }
    QVariantList suggestions() const;

    // Follows the text and the caret (a negative caret: no selection).
    Q_INVOKABLE void textEdited(const QString &text, int caret);
    // Replaces the "@word" before the caret by "@name "; returns {text, caret}.
    Q_INVOKABLE QVariantMap completeMention(const QString &text, int caret, const QString &name);
    // The text a button hands on, or empty when it saves nothing: a blank text
    // never, and "Save" not when the text is unchanged ("Save & Regenerate"
    // sends the turn again even then).
    Q_INVOKABLE QString textToSave(const QString &text, bool andRegenerate) const;

    // Black or white, whichever reads on the participant's colour.
    static bool initialIsDark(quint32 argb);

Q_SIGNALS:
    void changed();
    void mentionChanged();

private:
    void setQuery(std::optional<QString> query);

    QString m_originalText;
    bool m_isUser = true;
    QVariantList m_participants;
    std::optional<QString> m_query;
};
