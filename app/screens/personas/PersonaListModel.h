#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class SettingsProvider;
struct SystemPrompt;

// The persona list: the default prompt, the personas and the plain prompts,
// and the steps of selecting, duplicating and deleting. Deleting a persona
// with memories is owned here, not by the dialog: the memories are moved or
// deleted first and the persona goes only when that worked.
class PersonaListModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(QString defaultPromptText READ defaultPromptText NOTIFY listChanged)
    Q_PROPERTY(bool defaultActive READ defaultActive NOTIFY listChanged)
    Q_PROPERTY(QVariantList personas READ personas NOTIFY listChanged)
    Q_PROPERTY(QVariantList plainPrompts READ plainPrompts NOTIFY listChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit PersonaListModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    QString defaultPromptText() const;
    bool defaultActive() const;
    QVariantList personas() const;
    QVariantList plainPrompts() const;
    bool busy() const { return m_busy; }

    // Columns of the portrait grid for an available width.
    Q_INVOKABLE static int columnsForWidth(double width);
    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void selectDefault();
    Q_INVOKABLE void duplicate(const QString &id);
    Q_INVOKABLE void saveDefaultPrompt(const QString &text);
    // Counts the entry's memories, then asks through deleteConfirmRequested.
    Q_INVOKABLE void requestDelete(const QString &id);
    // The other personas memories can move to, after the global choice.
    Q_INVOKABLE QVariantList reassignTargets(const QString &id) const;
    // "Delete" / "Delete persona + memories".
    Q_INVOKABLE void deleteEntry(const QString &id, bool withMemories);
    // Move the memories ("__global__" makes them global), then delete.
    Q_INVOKABLE void moveMemoriesAndDelete(const QString &id, const QString &target);

    // Imports the picked character cards (png, json, charx) as new personas.
    Q_INVOKABLE void importCards(const QList<QUrl> &files);
    // The summary of an import: what came in, what failed and why, and the
    // lorebook entries left out. Empty when there is nothing to say.
    static QString importSummary(const QStringList &importedNames, const QList<std::pair<QString, QString>> &failures,
                                 int skippedLore);

    // For tests: the steps, awaited. True when the entry was deleted.
    QCoro::Task<std::optional<int>> countMemories(QString id);
    QCoro::Task<bool> deleteAwaited(QString id, bool withMemories, std::optional<QString> moveTo);
    // The ids of the personas added, in order.
    QCoro::Task<QStringList> importCardsAwaited(QList<QUrl> files);

    static QVariantMap entryMap(const SystemPrompt &p, bool active);

    // The persona's own voice as its row's pill reads it; empty without one.

    static QString voiceLabelOf(const SystemPrompt &p);

Q_SIGNALS:
    void settingsProviderChanged();
    void listChanged();
    void busyChanged();
    void deleteConfirmRequested(const QString &id, const QString &name, int memoryCount);
    void message(const QString &text);
    // A longer note for the user (the import summary), shown as information.
    void notice(const QString &text);
    // A single imported card: its profile opens.
    void profileRequested(const QString &id);

private:
    QList<SystemPrompt> saved() const;
    void setBusy(bool busy);

    QPointer<SettingsProvider> m_settings;
    bool m_busy = false;
};
