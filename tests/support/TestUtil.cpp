#include "support/TestUtil.h"

#include <QFile>

namespace TestUtil
{

QByteArray fixture(const QString &relativePath)
{
    QFile file(QStringLiteral(PARVEL_FIXTURES_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(relativePath));
    }
    return file.readAll();
}

} // namespace TestUtil
