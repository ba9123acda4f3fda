#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// Asks for a provider and a model from code without a screen of its own (the
// chat engine before a send). The app's window places one of these with the
// dialog; while none is there (tests, start-up) the question is answered "no"
// at once. One question at a time: a second one while the dialog is open is
// answered "no".
class ProviderModelSetupPrompt : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ProviderModelSetupPrompt(QObject *parent = nullptr);
    ~ProviderModelSetupPrompt() override;

    // True while a window can show the dialog.
    static bool available();
    // Shows the dialog over `settings`; true only when the user chose "Continue".
    static QCoro::Task<bool> show(QPointer<SettingsProvider> settings);

    bool pending() const { return m_pending; }
    // The dialog's answer.
    Q_INVOKABLE void answer(bool confirmed);

Q_SIGNALS:
    void requested(SettingsProvider *settings);
    void answered(bool confirmed);

private:
    bool m_pending = false;
    bool m_lastAnswer = false;
};
