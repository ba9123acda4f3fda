/*
 * Reads ComfyUI's JSON answers into small plain values. History entries become prompt graphs,
 * newest queue number first, which can then be searched for the model they loaded; socket messages
 * become a progress fraction or an end signal; node descriptions and folder listings become lists
 * of names. Each reader checks the shape of a value before using it, because the same information
 * arrives in several layouts. The functions keep no state, so they can be called in any order.
 */
#include "ComfyUiResponseParsing.h"

#include "ComfyUiGraphConversion.h"
#include "JsonInput.h"

#include <QSet>

#include <algorithm>
#include <cmath>

using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// One node with a text class_type is enough; values that are not nodes are passed over. This tells
// a graph from other objects that may sit in the same place.
bool _looksLikePromptGraph(const ordered_json &map)
{
    if (!map.is_object()) return false;
    for (const auto &value : map) {
        if (!value.is_object()) continue;
        const auto cls = value.find("class_type");
        if (cls != value.end() && cls->is_string()) return true;
    }
    return false;
}

// ordered_json keys are text already; a copy is all that is left to do.
ordered_json _stringKeyMap(const ordered_json &map)
{
    return map;
}

// Accepts numbers and numeric text such as " 12 ". Text like "inf" or "nan" can convert
// successfully, hence the finite check, which keeps such values out of the divisions and clamps of
// the progress code.
std::optional<double> _comfyProgressNumber(const ordered_json &value)
{
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

// Handles three layouts of a choice list: [["a", "b"], ...], ["COMBO", {"options": ["a", "b"]}]
// and {"options": [...]} or {"choices": [...]}. Other shapes, such as ["INT", {...}], give an
// empty list. choices points into inputShape and copies nothing.
QStringList _comboNames(const ordered_json &inputShape)
{
    const ordered_json *choices = nullptr;
    if (inputShape.is_array() && !inputShape.empty() && inputShape[0].is_array()) {
        choices = &inputShape[0];
    } else if (inputShape.is_array() && inputShape.size() > 1 && inputShape[0].is_string() &&
               inputShape[0].get<std::string>() == "COMBO" && inputShape[1].is_object()) {
        const auto options = inputShape[1].find("options");
        if (options != inputShape[1].end() && options->is_array()) choices = &*options;
    } else if (inputShape.is_object()) {
        auto it = inputShape.find("options");
        // "choices" is consulted when "options" is absent, not when it is present with a wrong
        // type.
        if (it == inputShape.end()) it = inputShape.find("choices");
        if (it != inputShape.end() && it->is_array()) choices = &*it;
    }
    QStringList names;
    if (!choices) return names;
    for (const auto &choice : *choices) {
        const QString text = ComfyUiJson::asText(choice);
        if (!text.isEmpty()) names.append(text);
    }
    return names;
}

// A value that is not text is searched in its dumped form, so a match in a key or deep inside a
// nested value counts too.
bool comfyTextHasInterrupt(const ordered_json &value)
{
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    return QString::fromStdString(text).toLower().contains(u"interrupt");
}

} // namespace

QString ComfyHistoryGraph::json() const
{
    return QString::fromStdString(graph.dump());
}

// A unet_name anywhere in the graph wins over a ckpt_name, even one on an earlier node, because
// the whole graph is searched for the first before the second is tried.
std::optional<QString> ComfyHistoryGraph::loaderLabel() const
{
    auto label = firstInputValue(graph, u"unet_name"_s);
    if (!label || label->isEmpty()) label = firstInputValue(graph, u"ckpt_name"_s);
    return label;
}

// Tries the layouts in turn: a queue list with the graph at index 2, an object that wraps the
// graph in its own "prompt", an object that is the graph itself, and last the "workflow" key. The
// last two need a node with a class_type, since such an object could hold something else.
std::optional<ordered_json> extractComfyPromptGraph(const ordered_json &entry)
{
    if (!entry.is_object()) return std::nullopt;
    const auto prompt = entry.find("prompt");
    if (prompt != entry.end()) {
        if (prompt->is_array() && prompt->size() > 2 && (*prompt)[2].is_object()) return _stringKeyMap((*prompt)[2]);
        if (prompt->is_object()) {
            const auto inner = prompt->find("prompt");
            if (inner != prompt->end() && inner->is_object()) return _stringKeyMap(*inner);
            if (_looksLikePromptGraph(*prompt)) return _stringKeyMap(*prompt);
        }
    }
    const auto workflow = entry.find("workflow");
    if (workflow != entry.end() && _looksLikePromptGraph(*workflow)) return _stringKeyMap(*workflow);
    return std::nullopt;
}

// Entries without a usable graph are dropped. The rest are sorted by the number at the start of
// their prompt list, highest first.
std::vector<ComfyHistoryGraph> parseComfyHistory(const ordered_json &history)
{
    std::vector<std::pair<std::int64_t, ComfyHistoryGraph>> found;
    if (!history.is_object()) return {};
    for (const auto &entry : history) {
        if (!entry.is_object()) continue;
        auto graph = extractComfyPromptGraph(entry);
        if (!graph || graph->empty()) continue;
        // Entries without a number count as 0, so they follow those with positive numbers.
        std::int64_t order = 0;
        const auto prompt = entry.find("prompt");
        if (prompt != entry.end() && prompt->is_array() && !prompt->empty() && (*prompt)[0].is_number()) {
            order = ComfyUiJson::asInt((*prompt)[0]).value_or(0);
        }
        found.emplace_back(order, ComfyHistoryGraph{std::move(*graph)});
    }
    // The sort is stable, so equal numbers keep the order of the history map. Numbers 3, 7 and
    // none come out as 7, 3, none.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<ComfyHistoryGraph> graphs;
    graphs.reserve(found.size());
    for (auto &pair : found)
        graphs.push_back(std::move(pair.second));
    return graphs;
}

// Looks for the word "interrupt" in the entry's own status text, then in the nested status text,
// then in each status message. A message such as ["execution_interrupted", {...}] is enough.
bool comfyHistoryWasInterrupted(const ordered_json &entry)
{
    if (!entry.is_object()) return false;
    if (const auto own = entry.find("status_str"); own != entry.end() && comfyTextHasInterrupt(*own)) return true;
    const auto status = entry.find("status");
    if (status == entry.end() || !status->is_object()) return false;
    if (const auto s = status->find("status_str"); s != status->end() && comfyTextHasInterrupt(*s)) return true;
    const auto messages = status->find("messages");
    if (messages == status->end() || !messages->is_array()) return false;
    for (const auto &message : *messages) {
        if (comfyTextHasInterrupt(message)) return true;
        if (message.is_array() && !message.empty() && comfyTextHasInterrupt(message[0])) return true;
    }
    return false;
}

// Returns the first non-blank text in graph order, trimmed. An input that is linked to another
// node holds a list such as ["4", 0] instead of text and is passed over, so a later node can still
// supply the value.
std::optional<QString> firstInputValue(const ordered_json &graph, const QString &inputName)
{
    if (!graph.is_object()) return std::nullopt;
    const std::string name = inputName.toStdString();
    for (const auto &node : graph) {
        if (!node.is_object()) continue;
        const auto inputs = node.find("inputs");
        if (inputs == node.end() || !inputs->is_object()) continue;
        const auto value = inputs->find(name);
        if (value == inputs->end() || !value->is_string()) continue;
        const QString text = QString::fromStdString(value->get<std::string>()).trimmed();
        if (!text.isEmpty()) return text;
    }
    return std::nullopt;
}

// An empty result means the message carries nothing to show, not that it is an error. A result
// holds either a fraction or the finished flag.
std::optional<ComfyProgressEvent> parseComfyProgressEvent(const QString &message, const QString &expectedPromptId)
{
    const ordered_json decoded = JsonInput::parse(message.toStdString(), false);
    if (!decoded.is_object()) return std::nullopt;
    // Indexing a const JSON object requires the key to exist, so contains() has to be asked first,
    // here and for the other keys read this way.
    const QString type = decoded.contains("type") ? ComfyUiJson::asText(decoded["type"]) : QString();
    const ordered_json data = decoded.contains("data") ? decoded["data"] : ordered_json();
    if (!expectedPromptId.isEmpty() && data.is_object()) {
        const auto id = data.find("prompt_id");
        const QString promptId = id == data.end() ? QString() : ComfyUiJson::asText(*id);
        // Messages of another prompt are dropped. One without a prompt_id is let through, as is
        // everything when the caller expects no particular id.
        if (!promptId.isEmpty() && promptId != expectedPromptId) return std::nullopt;
    }
    if (!data.is_object()) return std::nullopt;
    if (type == u"progress") {
        const auto value = data.contains("value") ? _comfyProgressNumber(data["value"]) : std::nullopt;
        const auto max = data.contains("max") ? _comfyProgressNumber(data["max"]) : std::nullopt;
        // A maximum of 1 or less gives no useful steps and is ignored, which also rules out a
        // division by zero. Value 5 of 20 gives 0.25.
        if (!value || !max || *max <= 1) return std::nullopt;
        return ComfyProgressEvent{.fraction = std::clamp(*value / *max, 0.0, 1.0)};
    }
    if (type == u"progress_state") {
        const auto nodes = data.find("nodes");
        if (nodes == data.end() || !nodes->is_object()) return std::nullopt;
        const ordered_json *picked = nullptr;
        // Starting at 1 leaves out nodes with a single step. The node with the largest maximum is
        // taken, and on a tie the first one stays: of 1/1 and 5/20 the second is picked, giving
        // 0.25.
        double pickedMax = 1;
        for (const auto &state : *nodes) {
            if (!state.is_object()) continue;
            const double max = state.contains("max") ? _comfyProgressNumber(state["max"]).value_or(0) : 0;
            if (max > pickedMax) {
                pickedMax = max;
                picked = &state;
            }
        }
        if (!picked) return std::nullopt;
        const double value = picked->contains("value") ? _comfyProgressNumber((*picked)["value"]).value_or(0) : 0;
        return ComfyProgressEvent{.fraction = std::clamp(value / pickedMax, 0.0, 1.0)};
    }
    if (type == u"executing") {
        const auto node = data.find("node");
        // A missing, null or empty node marks the end of the prompt; a named node means work is
        // still going on and yields no event.
        if (node == data.end() || ComfyUiJson::asText(*node).isEmpty()) return ComfyProgressEvent{.finished = true};
        return std::nullopt;
    }
    return std::nullopt;
}

// Maps the sampler's 0 to 1 onto 0.06 to 0.9, leaving room at both ends of the bar for work
// outside sampling. A fraction of 0.5 shows as 0.06 + 0.42 = 0.48.
double comfyDisplayProgressFromSampler(double fraction)
{
    // Must precede the clamp, which would hand NaN through unchanged.
    if (std::isnan(fraction)) fraction = 0;
    const double f = std::clamp(fraction, 0.0, 1.0);
    return std::clamp(0.06 + 0.84 * f, 0.0, 0.9);
}

// "required" is searched first. If the input is there but offers no names, "optional" still gets
// its turn.
QStringList extractComfyInputEnum(const ordered_json &nodeInfo, const QString &inputName)
{
    if (!nodeInfo.is_object()) return {};
    const auto input = nodeInfo.find("input");
    if (input == nodeInfo.end() || !input->is_object()) return {};
    const std::string name = inputName.toStdString();
    for (const char *section : {"required", "optional"}) {
        const auto s = input->find(section);
        if (s == input->end() || !s->is_object()) continue;
        const auto inputShape = s->find(name);
        if (inputShape == s->end()) continue;
        QStringList names = _comboNames(*inputShape);
        if (!names.isEmpty()) return names;
    }
    return {};
}

// Collects the choices of an input over all node types. The set drops names that several nodes
// offer, while the list keeps the order in which they were first seen.
QStringList scanComfyObjectInfoForInput(const ordered_json &objectInfo, const QString &inputName)
{
    QStringList merged;
    if (!objectInfo.is_object()) return merged;
    QSet<QString> seen;
    for (const auto &nodeInfo : objectInfo) {
        for (const QString &name : extractComfyInputEnum(nodeInfo, inputName)) {
            if (seen.contains(name)) continue;
            seen.insert(name);
            merged.append(name);
        }
    }
    return merged;
}

// Accepts a list of names, a list of objects, an object wrapping such a list, or an object whose
// values are the names. {"models": [{"name": " a.ckpt "}]} recurses into the list and gives
// "a.ckpt". Duplicates are kept.
QStringList parseComfyModelFolderResponse(const ordered_json &answer)
{
    QStringList names;
    if (answer.is_array()) {
        for (const auto &element : answer) {
            const ordered_json *text = nullptr;
            if (element.is_string()) {
                text = &element;
            } else if (element.is_object()) {
                for (const char *key : {"name", "filename", "path"}) {
                    const auto it = element.find(key);
                    if (it != element.end() && !it->is_null()) {
                        text = &*it;
                        // The first key with a non-null value decides. If that value is not text,
                        // the element is skipped without trying the remaining keys.
                        break;
                    }
                }
            }
            if (!text || !text->is_string()) continue;
            const QString trimmed = QString::fromStdString(text->get<std::string>()).trimmed();
            if (!trimmed.isEmpty()) names.append(trimmed);
        }
        return names;
    }
    if (!answer.is_object()) return names;
    for (const char *key : {"models", "files", "items", "names"}) {
        const auto it = answer.find(key);
        // Returns whatever the nested value yields, even an empty list; the plain values further
        // down are then not considered.
        if (it != answer.end() && !it->is_null()) return parseComfyModelFolderResponse(*it);
    }
    for (const auto &value : answer) {
        if (!value.is_string()) continue;
        const QString trimmed = QString::fromStdString(value.get<std::string>()).trimmed();
        if (!trimmed.isEmpty()) names.append(trimmed);
    }
    return names;
}

// Judges by the extension of the last path segment, with either kind of slash and in any letter
// case: "SD\Model.CKPT" is reduced to "model.ckpt" and accepted, "model.safetensors.txt" is
// refused. Unknown extensions are refused as well.
bool isComfyWeightFilename(const QString &name)
{
    QString last = name.trimmed();
    last = last.mid(last.lastIndexOf(u'/') + 1);
    last = last.mid(last.lastIndexOf(u'\\') + 1).toLower();
    if (last.isEmpty() || !last.contains(u'.')) return false;
    for (const auto &ext : {u".yaml"_s, u".yml"_s, u".json"_s, u".txt"_s, u".md"_s, u".csv"_s}) {
        if (last.endsWith(ext)) return false;
    }
    for (const auto &ext :
         {u".safetensors"_s, u".ckpt"_s, u".pt"_s, u".pth"_s, u".bin"_s, u".gguf"_s, u".sft"_s, u".onnx"_s}) {
        if (last.endsWith(ext)) return true;
    }
    return false;
}
