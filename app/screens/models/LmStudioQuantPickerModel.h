#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

class SettingsProvider;

// Downloads onto LM Studio from the model hub: a repository ("owner/name" or
// its hub page) opens the list of quantisations LM Studio offers for it; any
// other text goes to LM Studio as it stands.
class LmStudioQuantPickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(QString repository READ repository NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // [{quantization, recommended}]; one entry with an empty quantisation when
    // LM Studio names none (it then picks the file itself).
    Q_PROPERTY(QVariantList quantizations READ quantizations NOTIFY changed)
    Q_MOC_INCLUDE("providers/SettingsProvider.h")

public:
    explicit LmStudioQuantPickerModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const { return m_settings; }
    void setSettingsProvider(SettingsProvider *provider);
    QString repository() const { return m_repository; }
    bool loading() const { return m_loading; }
    bool picking() const { return m_picking; }
    QString error() const { return m_error; }
    QVariantList quantizations() const;
    QStringList quantizationNames() const { return m_quants; }

    // "owner/name" of a hub repository reference (a bare id or its page
    // address), or none for any other text.
    static std::optional<QString> repositoryOf(const QString &input);
    // The label of a download: the repository's last segment, then " · " and the quantisation.
    static QString labelFor(const QString &repository, const QString &quantization);

    // What the user typed: a repository lists its quantisations (true); any
    // other text is downloaded as it stands (false).
    Q_INVOKABLE bool start(const QString &input);
    // A quantisation of the listed repository ("" lets LM Studio choose);
    // further picks are ignored until it completes.
    Q_INVOKABLE void pick(const QString &quantization);
    Q_INVOKABLE void reset();

    QCoro::Task<void> listTask(QString repository);
    QCoro::Task<bool> downloadTask(QString modelRef, QString label, std::optional<QString> quantization);

Q_SIGNALS:
    void changed();
    // The download was handed to LM Studio (its progress shows in the download button).
    void downloadStarted();
    // A short notice: text and whether it reports success.
    void notice(const QString &text, bool success);

private:
    QPointer<SettingsProvider> m_settings;
    QString m_repository;
    QStringList m_quants;
    QString m_error;
    bool m_loading = false;
    bool m_picking = false;
    int m_generation = 0;
};
