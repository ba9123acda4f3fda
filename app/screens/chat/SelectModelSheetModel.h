#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class SettingsProvider;

Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The "Select model" sheet's rows and its pick: the server's chat models
// (embedding models left out), each with its short title, "Loaded" or its id.
// The sheet is opened by the chat screen and by the home screen before a new
// chat, so it needs only the settings owner.
class SelectModelSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)

public:
    explicit SelectModelSheetModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);

    // {id, title, loaded, subtitle} for each chat model, in the server's order.
    Q_INVOKABLE QVariantList rows() const;
    // Loads the server's list when it is empty (a list already there is shown
    // as it is); emits rowsReady either way.
    Q_INVOKABLE void load();
    Q_INVOKABLE void pick(const QString &modelId);

Q_SIGNALS:
    void settingsProviderChanged();
    void rowsReady();

private:
    QCoro::Task<> loadAsync();

    QPointer<SettingsProvider> m_settings;
};
