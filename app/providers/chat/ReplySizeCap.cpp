/*
 * Words the stop message with the cap grouped as the default locale does, such as 2,000,000.
 */
#include "providers/chat/ReplySizeCap.h"

#include <QLocale>

QString ReplySizeCap::stopMessage()
{
    return QStringLiteral("The reply was stopped at %1 characters, the most a reply can hold. What arrived up to "
                          "there is kept.")
        .arg(QLocale().toString(qlonglong(kMaxReplyChars)));
}
