/*
 * Keeps a list of calls under construction, found by index, and folds each delta into it. The
 * first fragment of a call settles its id and type, while later ones may replace the name and
 * extend the arguments, until take() empties the list.
 */
#include "ToolCallAccumulator.h"

#include "utils/JsonSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>

void ToolCallAccumulator::add(const nlohmann::ordered_json &toolCalls)
{
    if (!toolCalls.is_array()) {
        return;
    }
    for (const auto &element : toolCalls) {
        if (!element.is_object()) {
            continue;
        }
        // Fragments without an integer index all count as call 0.
        int index = 0;
        if (const auto it = element.find("index"); it != element.end() && it->is_number_integer()) {
            // An index beyond int range is no call we could have started.
            index = Json::integerOf<int>(*it).value_or(-1);
        }
        auto call = std::find_if(m_calls.begin(), m_calls.end(), [index](const Call &c) { return c.index == index; });
        if (call == m_calls.end()) {
            Call fresh;
            fresh.index = index;
            if (const auto it = element.find("id"); it != element.end()) {
                fresh.id = Json::textOf(*it);
            }
            const auto type = element.find("type");
            fresh.type = (type != element.end() && !type->is_null()) ? Json::textOf(*type) : QStringLiteral("function");
            m_calls.append(fresh);
            // append() may move the list's storage, so the iterator is fetched again.
            call = std::prev(m_calls.end());
        }
        const auto function = element.find("function");
        if (function == element.end() || !function->is_object()) {
            continue;
        }
        if (const auto name = function->find("name"); name != function->end() && name->is_string()) {
            const QString n = Json::textOf(*name);
            // An empty name in a later fragment must not wipe the one already held.
            if (!n.isEmpty()) {
                call->name = n;
            }
        }
        if (const auto args = function->find("arguments"); args != function->end() && !args->is_null()) {
            // The pieces are JSON only once joined: `{"a"` and then `:1}`.
            call->arguments += Json::textOf(*args);
        }
    }
}

QList<ToolCallAccumulator::Call> ToolCallAccumulator::take()
{
    return std::exchange(m_calls, {});
}
