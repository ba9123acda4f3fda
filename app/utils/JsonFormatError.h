#pragma once

#include <QString>
#include <stdexcept>

// FIXME: stand-in until the shared records land; replaced by their version on merge.
// Thrown by the JSON readers of the records; carries the path of the key that failed.
class JsonFormatError : public std::runtime_error {
public:
    JsonFormatError(const QString &path, const QString &message)
        : std::runtime_error(QString(path + QStringLiteral(": ") + message).toStdString()), m_path(path)
    {
    }
    const QString &path() const { return m_path; }

private:
    QString m_path;
};
