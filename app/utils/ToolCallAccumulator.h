#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

// Joins the fragments of streamed OpenAI tool calls ("tool_calls" deltas keyed
// by "index") into whole calls, in order of first appearance.
class ToolCallAccumulator
{
public:
    struct Call {
        int index = 0;
        QString id;
        QString type;
        QString name;
        QString arguments;
    };

    // Folds one delta's "tool_calls" list in.
    void add(const nlohmann::ordered_json &toolCalls);
    bool isEmpty() const { return m_calls.isEmpty(); }
    // Returns the calls and starts over, so no call is reported twice.
    QList<Call> take();

private:
    QList<Call> m_calls;
};
