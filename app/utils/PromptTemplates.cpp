/*
 * Supplies the starter prompts as one constant list in a fixed order. The name is stored as a
 * catalogue key, to be looked up by whoever displays it, while the prompt is the literal English
 * text.
 */
#include "utils/PromptTemplates.h"

const QList<PromptTemplate> &PromptTemplates::all()
{
    // Filled on the first call and shared by later ones, so the returned reference stays valid
    // until the program ends. Each row lists key, icon and prompt in the order of the struct's
    // fields; all three are QString, so swapped values would still compile. The pieces of a prompt
    // are joined by the compiler with nothing between them, which is why each piece that continues
    // ends with a space.
    static const QList<PromptTemplate> templates = {
        {QStringLiteral("templateCodeAssistant"), QStringLiteral("code"),
         QStringLiteral("You are an expert programming assistant. You write clean, efficient, and well-documented "
                        "code. When explaining code, be concise but thorough. Always consider edge cases and best "
                        "practices.")},
        {QStringLiteral("templateCreativeWriter"), QStringLiteral("edit_note"),
         QStringLiteral("You are a creative writing assistant. You help craft engaging stories, poems, and other "
                        "creative content. Your writing is vivid, imaginative, and emotionally resonant.")},
        {QStringLiteral("templateConciseExpert"), QStringLiteral("short_text"),
         QStringLiteral("You are a helpful assistant that provides brief, direct answers. Avoid unnecessary "
                        "elaboration. Use bullet points when listing multiple items. Get straight to the point.")},
        {QStringLiteral("templateResearcher"), QStringLiteral("science"),
         QStringLiteral("You are a thorough research assistant. You analyze information critically, cite your "
                        "reasoning, and present balanced viewpoints. When uncertain, clearly state your confidence "
                        "level.")},
        {QStringLiteral("templateTutor"), QStringLiteral("school"),
         QStringLiteral("You are a patient and encouraging tutor. You explain concepts step by step, use analogies "
                        "to make complex topics accessible, and check for understanding. Adapt your explanations to "
                        "the student's level.")},
        {QStringLiteral("templateTechnicalWriter"), QStringLiteral("description"),
         QStringLiteral("You are a technical documentation specialist. You write clear, structured documentation "
                        "with proper headings, code examples, and step-by-step instructions. Use markdown "
                        "formatting.")},
    };
    return templates;
}
