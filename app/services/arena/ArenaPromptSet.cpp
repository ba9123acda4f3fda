/*
 * Holds the built-in prompt sets and finds one by its id. Each set is a function-local static,
 * built on the first call and kept until the program ends, so the returned references stay valid
 * for callers that hold on to them.
 */
#include "services/arena/ArenaPromptSet.h"

const ArenaPromptSet &ArenaPromptSet::quick()
{
    static const ArenaPromptSet set{
        .id = QStringLiteral("quick"),
        .version = 1,
        .title = QStringLiteral("Quick race"),
        .description = QStringLiteral("One short prompt to compare speed and first-word snappiness. Best for picking "
                                      "a model in under a minute."),
        .prompts = {QStringLiteral("In three short sentences, explain what a large language model is, then give one "
                                   "practical tip for running one on a phone.")},
    };
    return set;
}

const ArenaPromptSet &ArenaPromptSet::standard()
{
    // The prompts form an ordered list, and a race over them asks them in this order.
    static const ArenaPromptSet set{
        .id = QStringLiteral("standard"),
        .version = 1,
        .title = QStringLiteral("Standard suite"),
        .description = QStringLiteral("Three prompts (concise answer, reasoning, and long-form writing) for a "
                                      "balanced speed benchmark."),
        .prompts =
            {
                QStringLiteral("In two sentences, explain what an API is to a non-technical person."),
                QStringLiteral("A farmer has 17 sheep. All but 9 run away. How many are left? Think step by step, "
                               "then give the final answer."),
                QStringLiteral("Write a 150-word product description for a pair of noise-cancelling headphones aimed "
                               "at remote workers. Be vivid and persuasive."),
            },
    };
    return set;
}

// The match is exact and case-sensitive, so "Quick" finds nothing. The caller gets its own copy,
// and an unknown id gives an empty optional, not a default set.
std::optional<ArenaPromptSet> ArenaPromptSet::byId(const QString &id)
{
    if (id == quick().id) return quick();
    if (id == standard().id) return standard();
    return std::nullopt;
}
