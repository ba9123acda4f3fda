#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class PersonaEditorModel;

// The persona editor's preferred-model chooser: first where the persona chats
// (LM Studio, this machine, each configured local server, then the cloud
// providers), then a model of that place with the current choice marked. A
// pick goes into the editor's working copy; the sheet then closes.
class PersonaModelPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PersonaEditorModel *editor READ editor WRITE setEditor NOTIFY changed)
    Q_PROPERTY(Step step READ step NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // Step 1: {key, title, subtitle, icon, cloud}; the cloud ones after the others.
    Q_PROPERTY(QVariantList providerRows READ providerRows NOTIFY changed)
    // The line under "Cloud providers" when there is none.
    Q_PROPERTY(QString noCloudLine READ noCloudLine CONSTANT)
    // Step 2: {title, subtitle, selected}.
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // A failed listing ("Failed to load models: …") or the line for an empty list.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)

public:
    // Step 1 lists the providers, step 2 the chosen provider's models.
    enum class Step { Providers, Models };
    Q_ENUM(Step)

    explicit PersonaModelPicker(QObject *parent = nullptr);

    PersonaEditorModel *editor() const;
    void setEditor(PersonaEditorModel *editor);

    Step step() const { return m_source.isEmpty() ? Step::Providers : Step::Models; }
    QString title() const;
    QString subtitle() const;
    QVariantList providerRows() const;
    static QString noCloudLine();
    QVariantList modelRows() const;
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }
    QString emptyText() const;

    // Step 1 afresh.
    Q_INVOKABLE void start();
    // A row of step 1 by its key: "lm-studio", "this-computer" or a provider's id.
    Q_INVOKABLE void choose(const QString &key);
    Q_INVOKABLE void back() { start(); }
    // The model of step 2's row becomes the persona's; true when the sheet closes.
    Q_INVOKABLE bool pick(int row);

Q_SIGNALS:
    void changed();

private:
    struct Row {
        QString title;
        QString subtitle;
        QString providerKind;
        QString cloudProviderId;
        QString modelId;
    };
    bool isChosen(const Row &row) const;
    void onProviderModels(const QString &providerId, const QStringList &ids, const QString &error);

    QPointer<PersonaEditorModel> m_editor;
    QMetaObject::Connection m_listing;
    QString m_source; // "", "lm-studio", "this-computer" or a provider's id
    QString m_sourceName;
    QString m_sourceKind;
    QList<Row> m_rows;
    bool m_loading = false;
    QString m_error;
};
