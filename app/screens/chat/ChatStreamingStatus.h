#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The status of a running reply as the chat screen shows it: which indicator
// (the one-line thinking indicator or the full-width phase list) and its texts.
namespace ChatStreamingStatus
{

// A raw "Connecting to X..." status as the localised connecting text; any other status unchanged.
QString localizedStatus(const QString &status);
// The label of one canonical phase of the phase log.
QString phaseLabel(const QString &phase);
// The phases the full-width list shows: the log, or "Processing prompt" while it is empty.
QStringList hostPhases(const QStringList &log);

enum class Indicator { none, thinking, phases };
struct Inputs {
    bool fullWidthAssistant = true;
    std::optional<QString> streamingStatus{};
    bool sending = false;
    bool replyMessageExists = false; // a "temp_" message is in the list
    bool autoGeneratingImage = false;
    std::optional<double> imageProgress{};
};
struct Decision {
    Indicator indicator = Indicator::none;
    QString text{};               // the thinking indicator's text
    bool imageGeneration = false; // the line is that of an automatic picture
};
Decision decide(const Inputs &in);

} // namespace ChatStreamingStatus
