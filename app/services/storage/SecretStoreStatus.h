#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class SecretStore;

// What screens show about the secure store: whether typed keys will be kept.
// The first screen that reads it has the store asked once, so a desktop
// without a keyring is known before the user types a key.
class SecretStoreStatus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
public:
    explicit SecretStoreStatus(SecretStore &store, QObject *parent = nullptr);

    static SecretStoreStatus *create(QQmlEngine *, QJSEngine *);

    bool available() const;

Q_SIGNALS:
    void availableChanged();

private:
    SecretStore &m_store;
};
