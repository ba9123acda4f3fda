#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

struct AppSettings;
class MemoryService;
class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The body of the settings hub: its titled sections, each row showing the
// current state of one setting and opening a screen, a picker, a link or
// flipping a switch. The first section is the servers section (ServersModel).
class SettingsListModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    // {key, title, servers (bool), hasError (bool), rows: [{id, icon, title, subtitle, kind (a RowKind),
    // checked, available, accent (bool, optional), dot (bool, optional)}]}
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    // [{code, name, flag, selected}] for the language picker.
    Q_PROPERTY(QVariantList languages READ languages NOTIFY changed)
    // [{label, minutes}] for the idle TTL picker (-1 = LM Studio default).
    Q_PROPERTY(QVariantList idleTtlOptions READ idleTtlOptions CONSTANT)
    Q_PROPERTY(QStringList embeddingOptions READ embeddingOptions NOTIFY changed)
public:
    // What a row does: Open a screen by navigation id, flip a Switch, pick from
    // a Menu (idle TTL or embedding), pick the Language, open a Link, show a
    // Note, Rate the app, or run an Action (run by ChatDataTransferModel).
    enum class RowKind { Open, Switch, Menu, Language, Link, Note, Rate, Action };
    Q_ENUM(RowKind)

    explicit SettingsListModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);

    QVariantList sections() const;
    QVariantList languages() const;
    QVariantList idleTtlOptions() const;
    QStringList embeddingOptions() const;

    Q_INVOKABLE void setSwitch(const QString &rowId, bool value);
    Q_INVOKABLE void chooseLanguage(const QString &code);
    Q_INVOKABLE void chooseIdleTtl(int minutes);
    Q_INVOKABLE void chooseEmbeddingModel(const QString &modelId);
    // Opens the store page; false when it could not be opened.
    Q_INVOKABLE bool rateApp();

    static QString languageDisplayName(const std::optional<QString> &code);
    static QString idleTtlLabel(const std::optional<qint64> &minutes);
    static QString appLockTimeoutLabel(int seconds);
    // The on-device model row: the engine and the chosen model, downloaded or not.
    static QString onDeviceModelSubtitle(const AppSettings &settings);
    // The Image Generation row's subtitle: off, through the paired host, or the server's address.
    static QString imageGenerationSubtitle(const AppSettings &settings);

Q_SIGNALS:
    void changed();

private:
    void followMemory();

    QPointer<SettingsProvider> m_settings;
    QPointer<MemoryService> m_memory;
};
