#pragma once

#include <QString>

#include <stdexcept>

// The plain failure of a server client: one sentence that callers show as it is.
class HttpError : public std::runtime_error
{
public:
    explicit HttpError(const QString &message, bool timedOut = false)
        : std::runtime_error(message.toStdString()), m_message(message), m_timedOut(timedOut)
    {
    }
    const QString &message() const { return m_message; }
    bool timedOut() const { return m_timedOut; }

private:
    QString m_message;
    bool m_timedOut = false;
};
