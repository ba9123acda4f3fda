/*
 * Answers questions about a chat template by searching its text, without parsing or rendering it.
 */
#include "utils/ChatTemplateThinking.h"

#include <QRegularExpression>

bool ChatTemplateThinking::canDisableThinking(const QString &chatTemplate)
{
    return chatTemplate.contains(QLatin1String("enable_thinking"));
}

QString ChatTemplateThinking::withThinkingOff(const QString &chatTemplate)
{
    return QStringLiteral("{%- set enable_thinking = false -%}\n") + chatTemplate;
}

bool ChatTemplateThinking::prefillsThink(const QString &chatTemplate)
{
    const qsizetype at = chatTemplate.lastIndexOf(QLatin1String("add_generation_prompt"));
    if (at < 0) return false;
    static const QRegularExpression opening(QStringLiteral(R"(<think>\\n['"])"));
    // Matching starts at the last mention, so think tags earlier in the template do not count.
    return opening.match(chatTemplate, at).hasMatch();
}
