#pragma once

#include "services/homesync/HomeSyncPreview.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class HomeSyncService;

// The one-time question after pairing with a home host: whether chats and
// folders should stay in sync, worded by what each side already holds.
class HomeSyncOptInModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString kind READ kindName NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
public:
    explicit HomeSyncOptInModel(QObject *parent = nullptr);
    // Tests give their own service.
    void setService(HomeSyncService *service) { m_service = service; }

    bool busy() const { return m_busy; }
    QString kindName() const { return homeSyncPromptKindName(m_preview.kind()); }
    QString body() const;
    const HomeSyncPreview &preview() const { return m_preview; }

    // Asks when the device should be asked: computes the preview, then emits
    // showDialog. A second call while one runs does nothing.
    Q_INVOKABLE void offer();
    // The user's answer; true switches home sync on and runs a pass.
    Q_INVOKABLE void answer(bool enable);

    QCoro::Task<bool> offerNow();
    QCoro::Task<void> answerNow(bool enable);
    // True while an offer runs or its dialog is shown (process-wide).
    static bool isShowing();

Q_SIGNALS:
    void changed();
    void showDialog();
    // The outcome after "Enable sync": the text and "sync" or "error".
    void toast(const QString &message, const QString &icon);

private:
    HomeSyncService &service() const;
    HomeSyncService *m_service = nullptr;
    HomeSyncPreview m_preview;
    bool m_busy = false;
};
