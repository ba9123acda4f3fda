/*
 * Edits and reads ComfyUI prompt graphs, JSON objects that map a node id to its "class_type" and
 * "inputs", where an input is either a plain value or an array linking to another node's output.
 * Prompts are placed by following links upstream from a start node, while generation controls are
 * placed by scanning each node and judging its class name and input names. The same judgement
 * serves reading and writing, so values shown to the user come from the kinds of node that later
 * receive them. Unexpected shapes are skipped, and apart from one prompt fallback nothing adds an
 * input that a node lacks.
 */
#include "ComfyUiWorkflowPatching.h"

#include "ComfyUiGraphConversion.h"

#include <QSet>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// Inputs that may carry prompt text. The two lists differ in one key only, so the positive text is
// not written to "negative_prompt" nor the negative text to "positive_prompt". Each key present is
// filled, so the order has no effect.
const std::vector<std::string> kComfyPositiveKeys = {"text",  "text_g", "text_l", "prompt", "positive_prompt",
                                                     "value", "string"};
const std::vector<std::string> kComfyNegativeKeys = {"text",  "text_g", "text_l", "prompt", "negative_prompt",
                                                     "value", "string"};

// Inputs left out of the editable field list because the prompt writer, the control writer or the
// editor itself deals with them. The match is exact and case-sensitive.
bool isComfyNeverOfferedInput(const std::string &name)
{
    static const QSet<QString> names = {// prompts and the editor's own widgets
                                        u"text"_s, u"text_g"_s, u"text_l"_s, u"prompt"_s, u"positive_prompt"_s,
                                        u"negative_prompt"_s, u"filename_prefix"_s, u"control_after_generate"_s,
                                        // the generation controls
                                        u"steps"_s, u"cfg"_s, u"sampler_name"_s, u"sampler"_s, u"scheduler"_s,
                                        u"seed"_s, u"noise_seed"_s, u"width"_s, u"height"_s, u"batch_size"_s,
                                        u"ckpt_name"_s, u"unet_name"_s};
    return names.contains(QString::fromStdString(name));
}

using ComfyPromptVisitor = std::function<void(const std::string &nodeId, ordered_json &inputs, const QString &cls)>;

// Decides where an upstream walk stops. A class with "textencode" in its name counts whatever its
// inputs are; other text-like classes count only when they own one of the prompt keys. A
// string-joining node without such a key is therefore walked through to the nodes that feed it.
bool _comfyNodeHoldsPrompt(const QString &classType, const ordered_json &inputs)
{
    const QString lower = classType.toLower();
    if (lower.contains(u"textencode")) return true;
    if (!lower.contains(u"string") && !lower.contains(u"primitive") && !lower.contains(u"prompt") &&
        !lower.contains(u"text")) {
        return false;
    }
    for (const auto &key : kComfyPositiveKeys) {
        if (inputs.contains(key)) return true;
    }
    return false;
}

// Depth-first walk against the direction of data flow that calls the visitor on the first prompt
// holder of each path. Unknown ids, and nodes without an "inputs" object, end their path silently.
void _walkComfyPromptBranch(ordered_json &graph, const std::string &nodeId, const ComfyPromptVisitor &visitor,
                            QSet<QString> &visited)
{
    const QString key = QString::fromStdString(nodeId);
    // Two paths may meet in one node and a malformed graph may contain a loop; the visited set
    // makes each node count once and guarantees that the recursion ends.
    if (visited.contains(key)) return;
    visited.insert(key);
    const auto node = graph.find(nodeId);
    if (node == graph.end() || !node->is_object()) return;
    const auto inputs = node->find("inputs");
    if (inputs == node->end() || !inputs->is_object()) return;
    const auto cls = node->find("class_type");
    const QString classType = cls == node->end() ? QString() : ComfyUiJson::asText(*cls);
    if (_comfyNodeHoldsPrompt(classType, *inputs)) {
        visitor(nodeId, *inputs, classType);
        // Nothing above a holder is visited, because the text written into the holder replaces any
        // link that fed its prompt keys.
        return;
    }
    // Collect first: a visitor below may rewrite these inputs' holders, not these inputs.
    std::vector<std::string> upstream;
    // A link is an array whose first element is the source node id: ["6", 0] leads to node "6".
    // Plain values such as 20 or "euler" are no arrays and lead nowhere.
    for (const auto &value : *inputs) {
        if (!value.is_array() || value.empty()) continue;
        const ordered_json &first = value[0];
        if (first.is_string() && !first.get<std::string>().empty()) {
            upstream.push_back(first.get<std::string>());
        } else if (first.is_number_integer() || first.is_number_unsigned()) {
            // Graph keys are strings, so a numeric id 6 is turned into "6" before the lookup.
            upstream.push_back(first.dump());
        }
    }
    for (const auto &id : upstream)
        _walkComfyPromptBranch(graph, id, visitor, visited);
}

// Puts the text into each listed key that now holds a string or a link; overwriting a link
// detaches the node that supplied the text. Numbers, booleans and null stay, so a "value" input
// holding 5 is not turned into text.
void _writeComfyPrompt(ordered_json &inputs, const QString &text, const std::vector<std::string> &keys,
                       const QString &classType)
{
    bool wrote = false;
    const std::string value = text.toStdString();
    for (const auto &key : keys) {
        const auto it = inputs.find(key);
        if (it == inputs.end()) continue;
        if (it->is_string() || it->is_array()) {
            *it = value;
            wrote = true;
        }
    }
    // A text encoder with no writable key still has to receive the prompt, so "text" is created
    // for it. Other classes are left as they are.
    if (!wrote && classType.toLower().contains(u"textencode")) inputs["text"] = value;
}

// Changes an input only if the node already has it, so callers can offer every control to every
// matching node. With replaceLinks a linked input becomes a fixed value; without it the link
// survives and the upstream node keeps deciding.
void _writeComfyControl(ordered_json &inputs, const char *name, const ordered_json &value, bool replaceLinks = true)
{
    const auto it = inputs.find(name);
    if (it == inputs.end()) return;
    if (it->is_number() || it->is_string() || it->is_boolean() || (replaceLinks && it->is_array())) *it = value;
}

// Returns the first name, in the given order, whose value is text that is not blank, trimmed. A
// linked or numeric input is passed over in favour of the next name.
std::optional<QString> _comfyStringInput(const ordered_json &inputs, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const auto it = inputs.find(name);
        if (it == inputs.end() || !it->is_string()) continue;
        const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
        if (!text.isEmpty()) return text;
    }
    return std::nullopt;
}

// An integer as it is, another number rounded half away from zero.
std::optional<std::int64_t> comfyRoundedInt(const ordered_json &value)
{
    if (value.is_number_integer() || value.is_number_unsigned()) return ComfyUiJson::asInt(value);
    if (value.is_number_float()) {
        const double d = std::round(value.get<double>());
        // Casting a double outside the 64-bit range is undefined behaviour. The limit lies just
        // under 2^63 (about 9.223e18), and the finite test also rejects NaN, which would slip
        // through the comparison.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return std::int64_t(d);
    }
    return std::nullopt;
}

// The first usable value wins: a filled slot is never replaced, while a missing, linked or textual
// input leaves it empty for a later node to fill.
void comfyTakeInt(std::optional<std::int64_t> &slot, const ordered_json &inputs, const char *name)
{
    if (slot) return;
    const auto it = inputs.find(name);
    if (it != inputs.end()) slot = comfyRoundedInt(*it);
}

} // namespace

// Produces the map shape that applyComfyWorkflowFields reads back. The class name travels along
// for information; applying a field looks only at node id, name and value.
ordered_json ComfyWorkflowField::toJson() const
{
    return ordered_json{{"nodeId", nodeId.toStdString()},
                        {"classType", classType.toStdString()},
                        {"name", name.toStdString()},
                        {"value", value}};
}

// The two plain sampler classes match by name alone. Others need a telling input as well: a
// scheduler class with "steps" matches, and a guider class without "cfg" does not. The last test
// ignores the name, so a custom node with "steps" and "sampler_name" is recognised too.
bool comfyNodeTakesGenerationControls(const QString &classType, const ordered_json &inputs)
{
    const QString lower = classType.toLower();
    const auto has = [&inputs](const char *name) { return inputs.is_object() && inputs.contains(name); };
    if (lower == u"ksampler" || lower == u"ksampleradvanced") return true;
    if (lower.contains(u"scheduler") && (has("steps") || has("scheduler"))) return true;
    if (lower.contains(u"sampler") && (has("steps") || has("sampler_name") || has("sampler") || has("cfg"))) {
        return true;
    }
    if (lower.contains(u"guider") && has("cfg")) return true;
    return has("steps") && (has("sampler_name") || has("sampler"));
}

void applyComfyConditioningPrompts(ordered_json &graph, const std::optional<QString> &negativeStartId,
                                   const QString &negativePrompt, const std::optional<QString> &positiveStartId,
                                   const QString &positivePrompt)
{
    if (!graph.is_object()) return;
    QSet<QString> positiveHolders;
    if (positiveStartId && !positiveStartId->isEmpty()) {
        const std::string start = positiveStartId->toStdString();
        QSet<QString> visited;
        // This first pass only records the ids of the positive holders, so that the negative pass
        // can leave them alone.
        _walkComfyPromptBranch(
            graph, start,
            [&positiveHolders](const std::string &id, ordered_json &, const QString &) {
                positiveHolders.insert(QString::fromStdString(id));
            },
            visited);
        // The write pass needs a visited set of its own; with the one filled above, the walk would
        // return at the start node.
        QSet<QString> visitedWrite;
        _walkComfyPromptBranch(
            graph, start,
            [&positivePrompt](const std::string &, ordered_json &inputs, const QString &cls) {
                _writeComfyPrompt(inputs, positivePrompt, kComfyPositiveKeys, cls);
            },
            visitedWrite);
    }
    // Without a negative start node the positive text is already in place and nothing more is
    // written.
    if (!negativeStartId || negativeStartId->isEmpty()) return;
    QSet<QString> visited;
    _walkComfyPromptBranch(
        graph, negativeStartId->toStdString(),
        [&](const std::string &id, ordered_json &inputs, const QString &cls) {
            if (positiveHolders.contains(QString::fromStdString(id))) return;
            _writeComfyPrompt(inputs, negativePrompt, kComfyNegativeKeys, cls);
        },
        visited);
}

void applyComfyGenerationControls(ordered_json &graph, std::int64_t batchSize, std::optional<double> cfg,
                                  std::int64_t height, const std::optional<QString> &sampler,
                                  const std::optional<QString> &scheduler, std::int64_t seed, std::int64_t steps,
                                  std::int64_t width)
{
    if (!graph.is_object()) return;
    // A missing or blank name ends up empty, which below means that the graph keeps its own
    // sampler or scheduler.
    const QString samplerName = sampler.value_or(QString()).trimmed();
    const QString schedulerName = scheduler.value_or(QString()).trimmed();
    for (auto &node : graph) {
        if (!node.is_object()) continue;
        const auto inputsIt = node.find("inputs");
        if (inputsIt == node.end() || !inputsIt->is_object()) continue;
        ordered_json &inputs = *inputsIt;
        const auto cls = node.find("class_type");
        const QString classType = cls == node.end() ? QString() : ComfyUiJson::asText(*cls);
        const bool controls = comfyNodeTakesGenerationControls(classType, inputs);
        // Latent source nodes such as "EmptyLatentImage" carry the image size but no sampling
        // inputs, so they get the size only. The prefix test is case-sensitive.
        const bool size = controls || classType.startsWith(u"Empty");
        if (controls) {
            _writeComfyControl(inputs, "steps", steps);
            if (cfg) _writeComfyControl(inputs, "cfg", *cfg);
            if (!samplerName.isEmpty()) {
                _writeComfyControl(inputs, "sampler_name", samplerName.toStdString());
                _writeComfyControl(inputs, "sampler", samplerName.toStdString());
            }
            if (!schedulerName.isEmpty()) _writeComfyControl(inputs, "scheduler", schedulerName.toStdString());
            // Node classes name the seed either "seed" or "noise_seed"; both are tried, and the
            // one that is absent is ignored.
            _writeComfyControl(inputs, "seed", seed);
            _writeComfyControl(inputs, "noise_seed", seed);
        }
        if (size) {
            // Sizes pass false for replaceLinks: a width computed by another node stays linked,
            // and only literal sizes are overwritten.
            _writeComfyControl(inputs, "width", width, false);
            _writeComfyControl(inputs, "height", height, false);
            _writeComfyControl(inputs, "batch_size", batchSize, false);
        }
    }
}

// Applies the user's edits one by one; an entry that is incomplete or no longer fits the graph is
// skipped without affecting the rest. When two entries name the same input, the later one stands.
void applyComfyWorkflowFields(ordered_json &graph, const ordered_json &fields)
{
    if (!graph.is_object() || !fields.is_array()) return;
    for (const auto &field : fields) {
        if (!field.is_object()) continue;
        const auto nodeIdIt = field.find("nodeId");
        const auto nameIt = field.find("name");
        const auto valueIt = field.find("value");
        if (nodeIdIt == field.end() || nameIt == field.end() || valueIt == field.end()) continue;
        const std::string nodeId = ComfyUiJson::asStdText(*nodeIdIt);
        const std::string name = ComfyUiJson::asStdText(*nameIt);
        // Only a number, text or boolean may be written; an array here would be read as a link to
        // another node.
        if (nodeId.empty() || name.empty() || valueIt->is_array() || valueIt->is_object() || valueIt->is_null()) {
            continue;
        }
        const auto node = graph.find(nodeId);
        if (node == graph.end() || !node->is_object()) continue;
        const auto inputs = node->find("inputs");
        if (inputs == node->end() || !inputs->is_object()) continue;
        const auto current = inputs->find(name);
        // The input must already exist and be a plain value, so an edit can neither add an input
        // nor cut a link.
        if (current == inputs->end() || current->is_array() || current->is_object()) continue;
        *current = *valueIt;
    }
}

// Nodes are read in the order in which the graph stores them, and each control keeps the first
// usable value found. With two samplers of 20 and 8 steps, the one stored first gives the result,
// whereas applyComfyGenerationControls writes to both.
ComfyWorkflowControls extractComfyWorkflowControls(const ordered_json &graph)
{
    ComfyWorkflowControls controls;
    if (!graph.is_object()) return controls;
    for (auto entry = graph.begin(); entry != graph.end(); ++entry) {
        const ordered_json &node = entry.value();
        if (!node.is_object()) continue;
        const auto inputsIt = node.find("inputs");
        if (inputsIt == node.end() || !inputsIt->is_object()) continue;
        const ordered_json &inputs = *inputsIt;
        const auto cls = node.find("class_type");
        const QString classType = cls == node.end() ? QString() : ComfyUiJson::asText(*cls);
        if (classType.isEmpty()) continue;
        if (comfyNodeTakesGenerationControls(classType, inputs)) {
            comfyTakeInt(controls.steps, inputs, "steps");
            if (!controls.cfg) {
                const auto it = inputs.find("cfg");
                if (it != inputs.end() && it->is_number()) controls.cfg = it->get<double>();
            }
            if (!controls.sampler) controls.sampler = _comfyStringInput(inputs, {"sampler_name", "sampler"});
            if (!controls.scheduler) controls.scheduler = _comfyStringInput(inputs, {"scheduler"});
            if (!controls.seed) {
                for (const char *name : {"seed", "noise_seed"}) {
                    const auto it = inputs.find(name);
                    // A linked "seed" is not a number, so the search moves on to "noise_seed".
                    if (it != inputs.end() && it->is_number()) {
                        controls.seed = comfyRoundedInt(*it);
                        break;
                    }
                }
            }
            comfyTakeInt(controls.width, inputs, "width");
            comfyTakeInt(controls.height, inputs, "height");
            comfyTakeInt(controls.batchSize, inputs, "batch_size");
        }
        if (classType.startsWith(u"Empty")) {
            comfyTakeInt(controls.width, inputs, "width");
            comfyTakeInt(controls.height, inputs, "height");
            comfyTakeInt(controls.batchSize, inputs, "batch_size");
        }
        // The model is looked for on each node with a class name, since loaders are not
        // generation-control nodes. Within one node "unet_name" comes before "ckpt_name".
        if (!controls.model) controls.model = _comfyStringInput(inputs, {"unet_name", "ckpt_name"});
        for (auto input = inputs.begin(); input != inputs.end(); ++input) {
            if (isComfyNeverOfferedInput(input.key())) continue;
            const ordered_json &value = input.value();
            if (!value.is_number() && !value.is_string() && !value.is_boolean()) continue;
            // Text of more than 180 UTF-16 units is not offered as a field; exactly 180 still is.
            if (value.is_string() && QString::fromStdString(value.get<std::string>()).size() > 180) continue;
            controls.fields.append(ComfyWorkflowField{.nodeId = QString::fromStdString(entry.key()),
                                                      .classType = classType,
                                                      .name = QString::fromStdString(input.key()),
                                                      .value = value});
        }
    }
    return controls;
}
