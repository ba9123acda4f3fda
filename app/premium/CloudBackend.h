#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The product's cloud as one interface. The implementation in use is local
// (LocalCloudBackend): accounts and documents live in the app data folder and
// nothing leaves the machine.
class CloudBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CloudBackend() override = default;

    // The process-wide back-end; a local one unless a test set another.
    static CloudBackend &instance();
    static void setInstanceForTests(CloudBackend *backend);

    // True once initialised (or found initialised); never reset.
    static bool ready();
    static void markReady();

    virtual bool hasApp() const = 0;
    // Throws std::runtime_error on failure ("duplicate-app" when already set up).
    virtual void initializeApp() = 0;
    virtual std::optional<QString> currentUserId() const = 0;
    // Throws std::runtime_error on failure.
    virtual QString signInAnonymously() = 0;

Q_SIGNALS:
    // One event per account change: the user id, empty when signed out.
    void authStateChanged(const QString &userId);
};
