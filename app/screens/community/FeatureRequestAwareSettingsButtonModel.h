#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class FeatureRequestUnreadListener;

// The home header's settings button: when first shown it resolves the account
// and the admin flag once, then carries the board's unread dot (the user's own
// requests, or every open request for an admin). No dot without a cloud, an
// account, or on a failure.
class FeatureRequestAwareSettingsButtonModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasUnread READ hasUnread NOTIFY hasUnreadChanged)
public:
    explicit FeatureRequestAwareSettingsButtonModel(QObject *parent = nullptr);

    bool hasUnread() const;

    // The button became visible: resolve once (later calls do nothing).
    Q_INVOKABLE void start();
    Q_INVOKABLE void openSettings() { Q_EMIT settingsRequested(); }

    // The resolving step itself, for callers that wait for it.
    QCoro::Task<void> resolveOnce();

Q_SIGNALS:
    void hasUnreadChanged();
    void settingsRequested();

private:
    QPointer<FeatureRequestUnreadListener> m_listener;
    bool m_started = false;
};
