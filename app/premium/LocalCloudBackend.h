#pragma once

#include "premium/CloudBackend.h"

// The cloud back-end kept on this machine: an anonymous sign-in creates a local
// account id stored (owner-only) in the app data folder.
class LocalCloudBackend : public CloudBackend
{
    Q_OBJECT
public:
    explicit LocalCloudBackend(QString folder = QString(), QObject *parent = nullptr);

    bool hasApp() const override { return m_initialised; }
    void initializeApp() override;
    std::optional<QString> currentUserId() const override { return m_userId; }
    QString signInAnonymously() override;
    void signOut();

    QString folder() const { return m_folder; }

private:
    QString accountFile() const;

    QString m_folder;
    bool m_initialised = false;
    std::optional<QString> m_userId;
};
