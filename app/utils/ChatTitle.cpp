/*
 * Makes a one-line label; stripping tags first lets the gaps they leave collapse.
 */
#include "utils/ChatTitle.h"

#include "utils/ResponseParser.h"

QString ChatTitle::displayLabel(const QString &text)
{
    return ResponseParser::stripHiddenModelTags(text).simplified();
}
