#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>

#include <mutex>
#include <unistd.h>

// logind's manager as the host uses it, served on a private test bus. Each
// inhibitor is a pipe: the test keeps the read end, which reports a hang-up
// once every copy of the write end the host holds is closed.
class FakeLogindManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogindManager() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }

    std::mutex lock;
    QStringList calls;
    QList<int> readEnds;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        int ends[2];
        if (::pipe(ends) != 0) return {};
        const QDBusUnixFileDescriptor writeEnd(ends[1]); // keeps a copy of its own
        ::close(ends[1]);
        const std::lock_guard guard(lock);
        calls << QStringList{what, who, why, mode}.join(QLatin1Char('|'));
        readEnds << ends[0];
        return writeEnd;
    }
};
