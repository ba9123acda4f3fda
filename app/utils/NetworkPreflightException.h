#pragma once

#include <QString>

#include <stdexcept>

// Thrown by the chat engine's network preflight: the user text, and a detail
// beginning "Network check:".
class NetworkPreflightException : public std::runtime_error
{
public:
    NetworkPreflightException(const QString &message, const QString &detail)
        : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail)
    {
    }
    const QString &message() const { return m_message; }
    const QString &detail() const { return m_detail; }

private:
    QString m_message;
    QString m_detail;
};
