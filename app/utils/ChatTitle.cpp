#include "utils/ChatTitle.h"

#if __has_include("utils/ResponseParser.h")
#include "utils/ResponseParser.h"
#define PARVEL_HAS_RESPONSE_PARSER 1
#endif

QString ChatTitle::displayLabel(const QString &text)
{
#ifdef PARVEL_HAS_RESPONSE_PARSER
    return ResponseParser::stripHiddenModelTags(text).simplified();
#else
    // FIXME: hidden tags are removed once the response parser is in the tree.
    return text.simplified();
#endif
}
