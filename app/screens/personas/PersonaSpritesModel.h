#pragma once

#include "models/SystemPrompt.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

class SettingsProvider;

// One persona's expression sprites: the 28 cells (those with a sprite first),
// importing images and zips, replacing and removing one or all. Every change
// reads the latest record first, so edits made meanwhile elsewhere survive,
// and the files a change leaves unused are deleted after the persona is saved.
class PersonaSpritesModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(QString personaId READ personaId WRITE setPersonaId NOTIFY changed)
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString personaName READ personaName NOTIFY changed)
    Q_PROPERTY(bool hasSprites READ hasSprites NOTIFY changed)
    Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)

public:
    explicit PersonaSpritesModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    QString personaId() const { return m_personaId; }
    void setPersonaId(const QString &id);
    std::optional<SystemPrompt> persona() const;
    bool exists() const { return persona().has_value(); }
    QString personaName() const;
    bool hasSprites() const;
    QVariantList cells() const;
    bool importing() const { return m_importing; }

    // The labels in the order the grid shows them: those with an entry first.
    static QStringList orderedLabels(const std::optional<SystemPrompt::SpriteMap> &sprites);
    // The persona with this map; an empty map clears the field.
    static SystemPrompt withSprites(const SystemPrompt &persona, const SystemPrompt::SpriteMap &sprites);
    // The import notice: what was added, and up to five names that matched nothing.
    static QString importNotice(int addedCount, const QStringList &unmatched);

    Q_INVOKABLE void replace(const QString &label, const QUrl &file);
    Q_INVOKABLE void remove(const QString &label);
    Q_INVOKABLE void removeAll();
    Q_INVOKABLE void importFiles(const QList<QUrl> &files);
    // The confirmation text of "Remove all".
    Q_INVOKABLE QString removeAllQuestion() const;
    // For tests: the import, awaited.
    QCoro::Task<> importAwaited(QList<QUrl> files);

Q_SIGNALS:
    void settingsProviderChanged();
    void changed();
    void importingChanged();
    void notice(const QString &text);
    void failed(const QString &text);

private:
    void save(const SystemPrompt &persona, const SystemPrompt::SpriteMap &sprites);
    void setImporting(bool importing);

    QPointer<SettingsProvider> m_settings;
    QString m_personaId;
    bool m_importing = false;
};
