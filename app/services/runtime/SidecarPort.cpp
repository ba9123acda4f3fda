/*
 * Reads process ids and a program name out of text it is given, without touching any process
 * itself.
 */
#include "services/runtime/SidecarPort.h"

#include <QRegularExpression>

QSet<qint64> SidecarPort::parseLsofPids(const QString &text)
{
    QSet<qint64> pids;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString &word : text.split(space, Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 pid = word.toLongLong(&ok, 10);
        // Words that are not whole decimal numbers are dropped, as are 0, 1 and negatives; the set
        // merges repeats.
        if (ok && pid > 1) pids.insert(pid);
    }
    return pids;
}

bool SidecarPort::commandIsLlamaServer(const std::optional<QString> &command)
{
    if (!command || command->trimmed().isEmpty()) return false;
    QString text = command->trimmed();
    if (text.startsWith(QLatin1Char('"'))) {
        // Between quotes a path may hold spaces, and arguments after the closing quote are cut off
        // here.
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        text = close > 1 ? text.mid(1, close - 1) : text.mid(1);
    }
    text = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    // "C:\bin\Llama-Server.exe" becomes llama-server.exe here and llama-server once the suffix is
    // gone.
    text = text.mid(cut + 1).toLower();
    if (text.endsWith(QLatin1String(".exe"))) text.chop(4);
    return text == QLatin1String("llama-server");
}
