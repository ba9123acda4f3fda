#include "services/http/HttpResponse.h"

#include <QStringDecoder>

QString HttpResponse::text() const
{
    const QByteArray lower = contentType.toLower();
    const qsizetype at = lower.indexOf("charset=");
    if (at >= 0) {
        QByteArray charset = lower.mid(at + 8);
        const qsizetype end = charset.indexOf(';');
        if (end >= 0) {
            charset.truncate(end);
        }
        charset = charset.trimmed();
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2) {
            charset = charset.mid(1, charset.size() - 2);
        }
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            return decoder.decode(body);
        }
    }
    return QString::fromUtf8(body);
}
