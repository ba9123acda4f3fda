/*
 * Turns a node editor's saved workflow, with its nodes, links and nested subgraph definitions,
 * into a flat graph keyed by node id, where an entry holds a class type and its inputs. An object
 * without the workflow's marks passes through as a graph that is already in that form. Conversion
 * first expands subgraph instances pass by pass, renaming inner nodes, renumbering inner links and
 * rewiring those that cross the boundary. It then fills inputs from linked sockets first and
 * widget values second. Several maps point into the JSON they index, so that JSON must stay in
 * place while they are in use.
 */
#include "ComfyUiGraphConversion.h"

#include "JsonInput.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using nlohmann::ordered_json;

namespace ComfyUiJson
{

// Reads ids and slots, which may be stored as numbers or as text: 12, 12.0 and " 12 " all give 12.
// Text such as "1.5", booleans, null, lists and objects give no value.
std::optional<std::int64_t> asInt(const ordered_json &value)
{
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The limits sit just inside the 64-bit range (about 9.22e18), because casting a double
        // beyond that range is undefined. Fractions are then cut towards zero, so -2.9 gives -2.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
        return std::int64_t(std::trunc(d));
    }
    if (!value.is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    bool ok = false;
    const qlonglong parsed = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return std::int64_t(parsed);
}

// Gives ids one form to compare by: the number 5 and the text "5" both become "5". Null becomes
// empty text, which callers treat as a missing name or type.
std::string asStdText(const ordered_json &value)
{
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

QString asText(const ordered_json &value)
{
    return QString::fromStdString(asStdText(value));
}

ordered_json deepCopy(const ordered_json &value)
{
    // ordered_json's copy already rebuilds maps and lists element by element.
    return value;
}

} // namespace ComfyUiJson

namespace
{

using ComfyUiJson::asInt;
using ComfyUiJson::asStdText;

// Names a class's widgets in the order of its widgets_values list, so a name's position here is
// its index there. An entry put in the wrong place shifts the values of all names after it.
const std::vector<std::pair<std::string, std::vector<std::string>>> &comfyWidgetNameTable()
{
    static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"UNETLoader", {"unet_name", "weight_dtype"}},
        {"CLIPLoader", {"clip_name", "type", "device"}},
        {"VAELoader", {"vae_name"}},
        {"CLIPTextEncode", {"text"}},
        {"EmptyLatentImage", {"width", "height", "batch_size"}},
        {"EmptySD3LatentImage", {"width", "height", "batch_size"}},
        {"ModelSamplingAuraFlow", {"shift"}},
        {"KSampler", {"seed", "control_after_generate", "steps", "cfg", "sampler_name", "scheduler", "denoise"}},
        {"SaveImage", {"filename_prefix"}},
        {"CheckpointLoaderSimple", {"ckpt_name"}},
        {"LoraLoader", {"lora_name", "strength_model", "strength_clip"}},
    };
    return table;
}

// The pointer leads into the static table and stays valid. Null means the class is not listed, and
// its widget values then stay out of the converted graph.
const std::vector<std::string> *comfyWidgetNamesOf(const std::string &classType)
{
    for (const auto &[name, widgets] : comfyWidgetNameTable()) {
        if (name == classType) return &widgets;
    }
    return nullptr;
}

bool isComfyNoteClass(const std::string &classType)
{
    return classType == "MarkdownNote" || classType == "Note" || classType == "Note+";
}

// A node id below zero (a subgraph's own input or output), as a number or as text.
bool isNegativeComfyId(const ordered_json &id)
{
    if (id.is_number()) return id.get<double>() < 0;
    if (id.is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(id.get<std::string>()).trimmed().toDouble(&ok);
        return ok && d < 0;
    }
    return false;
}

// A value that is not an object gives null as well, so callers can look up fields without checking
// the type first. The pointer holds only while the map is not changed.
const ordered_json *comfyField(const ordered_json &map, const char *key)
{
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Room for `count` entries in a map before it is filled: a map's entries sit in
// one vector whose keys are const, so growing it copies every value already in
// it (whole node lists) instead of moving them.
void reserveComfyObject(ordered_json &object, std::size_t count)
{
    // The value must already be an object, since get_ref throws on any other type.
    object.get_ref<ordered_json::object_t &>().reserve(count);
}

// The field, or null; a reference, so reading a large list costs no copy.
const ordered_json &comfyFieldOrNull(const ordered_json &map, const char *key)
{
    // Static, so the reference handed out for a missing field is still valid after the call
    // returns.
    static const ordered_json null;
    const ordered_json *v = comfyField(map, key);
    return v ? *v : null;
}

// Brings both link forms, list and object, to [id, origin node, origin slot, target node, target
// slot, type], where a list link without a type keeps five elements. Links lacking an id, slot or
// end are dropped. The id and slots are integers afterwards, which is why the flattening code
// reads them without checking.
ordered_json _normalizeComfyLinks(const ordered_json &links)
{
    ordered_json out = ordered_json::array();
    if (!links.is_array()) return out;
    for (const auto &link : links) {
        if (link.is_array() && link.size() > 4) {
            const auto id = asInt(link[0]);
            const auto originSlot = asInt(link[2]);
            const auto targetSlot = asInt(link[4]);
            if (!id || !originSlot || !targetSlot || link[1].is_null() || link[3].is_null()) continue;
            ordered_json n = ordered_json::array({*id, link[1], *originSlot, link[3], *targetSlot});
            if (link.size() > 5) n.push_back(link[5]);
            out.push_back(std::move(n));
        } else if (link.is_object()) {
            const auto id = asInt(comfyFieldOrNull(link, "id"));
            const auto originSlot = asInt(comfyFieldOrNull(link, "origin_slot"));
            const auto targetSlot = asInt(comfyFieldOrNull(link, "target_slot"));
            const ordered_json &origin = comfyFieldOrNull(link, "origin_id");
            const ordered_json &target = comfyFieldOrNull(link, "target_id");
            if (!id || !originSlot || !targetSlot || origin.is_null() || target.is_null()) continue;
            out.push_back(
                ordered_json::array({*id, origin, *originSlot, target, *targetSlot, comfyFieldOrNull(link, "type")}));
        }
    }
    return out;
}

// Points into the definitions, which outlive the index.
std::map<std::string, const ordered_json *> _comfySubgraphIndex(const ordered_json &definitions)
{
    // Definitions in a list are keyed by their "id", those in an object by their key. An instance
    // node names its definition by that same text in its "type". If an id repeats, the last
    // definition wins.
    std::map<std::string, const ordered_json *> index;
    const ordered_json *subgraphs = comfyField(definitions, "subgraphs");
    if (!subgraphs) return index;
    if (subgraphs->is_array()) {
        for (const auto &def : *subgraphs) {
            const ordered_json *id = comfyField(def, "id");
            if (id && !id->is_null()) index[asStdText(*id)] = &def;
        }
    } else if (subgraphs->is_object()) {
        for (auto it = subgraphs->begin(); it != subgraphs->end(); ++it) {
            if (it.value().is_object()) index[it.key()] = &it.value();
        }
    }
    return index;
}

// Finds which input of a node the link feeds. A socket without a name counts as no match, since a
// widget value could not be assigned to it.
std::optional<std::string> _comfyInputNameForLink(const ordered_json &node, std::int64_t linkId)
{
    const ordered_json *inputs = comfyField(node, "inputs");
    if (!inputs || !inputs->is_array()) return std::nullopt;
    for (const auto &socket : *inputs) {
        if (!socket.is_object()) continue;
        const auto link = asInt(comfyFieldOrNull(socket, "link"));
        if (link && *link == linkId) {
            const std::string name = asStdText(comfyFieldOrNull(socket, "name"));
            if (name.empty()) return std::nullopt;
            return name;
        }
    }
    return std::nullopt;
}

void _retargetComfyInputLinks(ordered_json &node, const std::map<std::int64_t, std::int64_t> &renumbered,
                              const QSet<std::int64_t> &dangling, const std::map<std::int64_t, std::int64_t> &outer)
{
    if (!node.is_object()) return;
    auto inputs = node.find("inputs");
    if (inputs == node.end() || !inputs->is_array()) return;
    for (auto &socket : *inputs) {
        if (!socket.is_object()) continue;
        const auto k = asInt(comfyFieldOrNull(socket, "link"));
        if (!k) continue;
        // An inner link fed from outside takes the outer link's id, one fed by nothing becomes
        // null, and one wholly inside takes its new number. A number found in none of the three
        // groups stays as it is.
        if (const auto o = outer.find(*k); o != outer.end()) {
            socket["link"] = o->second;
        } else if (dangling.contains(*k)) {
            // With a null link the conversion passes over the socket, so a widget value of the
            // same name can fill the input.
            socket["link"] = nullptr;
        } else if (const auto r = renumbered.find(*k); r != renumbered.end()) {
            socket["link"] = r->second;
        }
    }
}

// Overrides come by name but the node stores values by position, so the table translates: for
// KSampler, "steps" is written to widgets_values[2]. Classes outside the table are left alone.
void _applyWidgetOverrides(ordered_json &node, const std::string &classType, const ordered_json &overrides)
{
    const auto *names = comfyWidgetNamesOf(classType);
    if (!names || !node.is_object()) return;
    auto values = node.find("widgets_values");
    if (values == node.end() || !values->is_array()) return;
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value().is_null()) continue;
        for (std::size_t i = 0; i < names->size(); ++i) {
            if ((*names)[i] != it.key()) continue;
            // A position past the end is skipped, so the list keeps its length.
            if (i < values->size()) (*values)[i] = it.value();
            break;
        }
    }
}

// One expansion pass, which takes the nodes and definitions out of the
// workflow; none (the workflow untouched) when nothing was expanded.
std::optional<ordered_json> _flattenComfySubgraphsOnce(ordered_json &workflow)
{
    const auto index = _comfySubgraphIndex(comfyFieldOrNull(workflow, "definitions"));
    // The check for "nodes" comes first because operator[] would add a missing key, and that can
    // move the definitions the index points into.
    ordered_json *nodes = workflow.is_object() && workflow.contains("nodes") ? &workflow["nodes"] : nullptr;
    if (index.empty() || !nodes || !nodes->is_array()) return std::nullopt;
    // Collected before any node is moved out; the last link loop uses these ids to recognise links
    // that leave an instance.
    QSet<QString> instanceIds;
    for (const auto &node : *nodes) {
        if (!node.is_object()) continue;
        if (index.count(asStdText(comfyFieldOrNull(node, "type")))) {
            instanceIds.insert(QString::fromStdString(asStdText(comfyFieldOrNull(node, "id"))));
        }
    }
    if (instanceIds.isEmpty()) return std::nullopt;

    ordered_json working = _normalizeComfyLinks(comfyFieldOrNull(workflow, "links"));
    // Where each link id first appears in `working` (which only grows below).
    std::map<std::int64_t, std::size_t> workingAt;
    for (std::size_t i = 0; i < working.size(); ++i)
        workingAt.emplace(working[i][0].get<std::int64_t>(), i);
    // New link numbers start above the largest outer id, so they cannot clash with links already
    // there: ids 3 and 9 give 10, no links give 1.
    std::int64_t nextId = 1;
    {
        bool any = false;
        std::int64_t largest = 0;
        for (const auto &link : working) {
            const std::int64_t id = link[0].get<std::int64_t>();
            if (!any || id > largest) largest = id;
            any = true;
        }
        if (any) nextId = largest + 1;
    }
    // Maps an instance's output to the inner node behind it. For instance 7, an inner link from
    // node 3 slot 0 to output slot 1 stores "7:1" with ["7_3", 0].
    std::map<std::string, ordered_json> outputRemap;
    ordered_json newNodes = ordered_json::array();

    for (auto &node : *nodes) {
        if (!node.is_object()) continue;
        const auto def = index.find(asStdText(comfyFieldOrNull(node, "type")));
        if (def == index.end()) {
            // Ordinary nodes are moved over, not copied, so from here on the workflow's own node
            // list is no longer complete.
            newNodes.push_back(std::move(node));
            continue;
        }
        const ordered_json &definition = *def->second;
        const std::string instanceId = asStdText(comfyFieldOrNull(node, "id"));
        // The prefix keeps copies of one definition apart: inner node 3 becomes "7_3" in instance
        // 7 and "8_3" in instance 8. A nested instance "7_3" turns its own node 5 into "7_3_5" in
        // the next pass.
        const std::string prefix = instanceId + "_";
        std::map<std::string, const ordered_json *> innerById;
        const ordered_json *innerNodes = comfyField(definition, "nodes");
        if (innerNodes && innerNodes->is_array()) {
            for (const auto &inner : *innerNodes) {
                if (inner.is_object()) innerById[asStdText(comfyFieldOrNull(inner, "id"))] = &inner;
            }
        }
        const ordered_json &defInputs = comfyFieldOrNull(definition, "inputs");
        std::map<std::string, const ordered_json *> instanceSockets;
        if (const ordered_json *sockets = comfyField(node, "inputs"); sockets && sockets->is_array()) {
            for (const auto &socket : *sockets) {
                if (!socket.is_object()) continue;
                const std::string name = asStdText(comfyFieldOrNull(socket, "name"));
                if (!instanceSockets.count(name)) instanceSockets[name] = &socket;
            }
        }
        const ordered_json innerLinks = _normalizeComfyLinks(comfyFieldOrNull(definition, "links"));
        // The next two loops sort the inner links into these groups by their old id: fed by an
        // outer link, fed by nothing, or wholly inside the subgraph.
        std::map<std::int64_t, std::int64_t> outerFor;
        QSet<std::int64_t> dangling;
        std::map<std::int64_t, std::int64_t> renumbered;
        std::map<std::string, ordered_json> overrides;
        const ordered_json &instanceWidgets = comfyFieldOrNull(node, "widgets_values");

        for (const auto &link : innerLinks) {
            const std::int64_t id = link[0].get<std::int64_t>();
            const ordered_json &origin = link[1];
            const ordered_json &target = link[3];
            const std::int64_t originSlot = link[2].get<std::int64_t>();
            const std::int64_t targetSlot = link[4].get<std::int64_t>();
            // A negative target is the subgraph's own output. The link itself is not kept; only
            // the place it came from is noted, for the links outside that read this output.
            if (isNegativeComfyId(target)) {
                outputRemap[instanceId + ":" + std::to_string(targetSlot)] =
                    ordered_json::array({prefix + asStdText(origin), originSlot});
                continue;
            }
            if (!isNegativeComfyId(origin)) continue;
            const std::int64_t s = originSlot;
            std::string inputName;
            // The slot picks the definition's input, and that input's name then picks the
            // instance's socket, so the two lists need not be in the same order.
            if (defInputs.is_array() && s >= 0 && std::size_t(s) < defInputs.size()) {
                inputName = asStdText(comfyFieldOrNull(defInputs[std::size_t(s)], "name"));
            }
            std::optional<std::int64_t> outer;
            if (const auto sock = instanceSockets.find(inputName); sock != instanceSockets.end()) {
                outer = asInt(comfyFieldOrNull(*sock->second, "link"));
            }
            if (outer) {
                if (const auto at = workingAt.find(*outer); at != workingAt.end()) {
                    ordered_json &w = working[at->second];
                    // The outer link now ends at the inner node. If one input feeds several inner
                    // nodes, the last one stays as target, but all their sockets carry this link's
                    // id, and the conversion reads only a link's id and origin.
                    w[3] = prefix + asStdText(target);
                    w[4] = targetSlot;
                }
                outerFor[id] = *outer;
                continue;
            }
            // Nothing is connected to this input, so the value set on the instance, if there is
            // one, has to reach the inner node as a widget override.
            dangling.insert(id);
            const auto innerTarget = innerById.find(asStdText(target));
            if (innerTarget == innerById.end()) continue;
            const auto socketName = _comfyInputNameForLink(*innerTarget->second, id);
            if (!socketName) continue;
            // The instance's value is read at the input's slot number. A missing or null value
            // leaves the inner node with its own.
            if (instanceWidgets.is_array() && s >= 0 && std::size_t(s) < instanceWidgets.size() &&
                !instanceWidgets[std::size_t(s)].is_null()) {
                // Keyed by the inner id without the prefix, because the copying loop below looks
                // it up that way.
                ordered_json &o = overrides[asStdText(target)];
                if (!o.is_object()) o = ordered_json::object();
                o[*socketName] = instanceWidgets[std::size_t(s)];
            }
        }
        for (const auto &link : innerLinks) {
            // Links that touch the boundary were dealt with above; only those between two inner
            // nodes are copied.
            if (isNegativeComfyId(link[1]) || isNegativeComfyId(link[3])) continue;
            const std::int64_t id = link[0].get<std::int64_t>();
            // Each instance needs its own numbers, since all copies of a definition repeat the
            // same link ids: with 10 as the next number, link 1 becomes 10 in the first instance
            // and 11 in the second.
            working.push_back(
                ordered_json::array({nextId, prefix + asStdText(link[1]), link[2], prefix + asStdText(link[3]), link[4],
                                     link.size() > 5 ? link[5] : ordered_json()}));
            workingAt.emplace(nextId, working.size() - 1);
            renumbered[id] = nextId;
            ++nextId;
        }
        // Copying has to wait for both link loops, as they fill the groups and overrides that the
        // copies are rewritten from. The definition itself stays unchanged, for other instances
        // and later passes.
        if (innerNodes && innerNodes->is_array()) {
            for (const auto &inner : *innerNodes) {
                if (!inner.is_object()) continue;
                // Only what the next pass and the conversion read: layout, outputs and
                // properties of the many copies would be copied and dropped again.
                ordered_json copy = ordered_json::object();
                reserveComfyObject(copy, 4);
                for (const char *key : {"id", "type", "inputs", "widgets_values"}) {
                    if (const auto field = inner.find(key); field != inner.end()) copy[key] = *field;
                }
                const std::string innerId = asStdText(comfyFieldOrNull(inner, "id"));
                copy["id"] = prefix + innerId;
                _retargetComfyInputLinks(copy, renumbered, dangling, outerFor);
                if (const auto o = overrides.find(innerId); o != overrides.end()) {
                    _applyWidgetOverrides(copy, asStdText(comfyFieldOrNull(copy, "type")), o->second);
                }
                newNodes.push_back(std::move(copy));
            }
        }
    }

    // Runs once all instances are expanded, because a link may start at an instance that stands
    // later in the list. In a chain from instance 7 to instance 8 the target was rewritten above
    // and the origin is rewritten here.
    for (auto &link : working) {
        const std::string origin = asStdText(link[1]);
        if (!instanceIds.contains(QString::fromStdString(origin))) continue;
        const auto remap = outputRemap.find(origin + ":" + std::to_string(link[2].get<std::int64_t>()));
        // An output with no inner link behind it has no entry, and the link keeps its old origin.
        if (remap == outputRemap.end()) continue;
        link[1] = remap->second[0];
        link[2] = remap->second[1];
    }

    // Only what later steps read is carried on; the definitions go along because the copied nodes
    // may be instances themselves.
    ordered_json result = ordered_json::object();
    reserveComfyObject(result, 3);
    result["nodes"] = std::move(newNodes);
    result["links"] = std::move(working);
    if (const auto definitions = workflow.find("definitions"); definitions != workflow.end())
        result["definitions"] = std::move(*definitions);
    return result;
}

ordered_json _flattenComfySubgraphs(ordered_json workflow)
{
    // Each pass opens one level of nesting, so two levels take two passes and the third finds
    // nothing and stops. The limit of four also ends the expansion of a definition that contains
    // itself.
    for (int pass = 0; pass < 4; ++pass) {
        std::optional<ordered_json> next = _flattenComfySubgraphsOnce(workflow);
        if (!next) break;
        workflow = std::move(*next);
    }
    return workflow;
}

std::optional<ordered_json> _convertComfyWorkflow(ordered_json workflow);

} // namespace

bool looksLikeComfyUiWorkflow(const ordered_json &value)
{
    if (!value.is_object()) return false;
    const auto nodes = value.find("nodes");
    // "links" only has to be present, whatever its type; without a usable list the graph is built
    // from widget values alone.
    return nodes != value.end() && nodes->is_array() && value.contains("links");
}

std::optional<ordered_json> convertComfyUiWorkflowToApi(const ordered_json &workflow)
{
    if (!looksLikeComfyUiWorkflow(workflow)) return std::nullopt;
    // Passes a copy, because flattening moves nodes and definitions out of the workflow it is
    // given.
    return _convertComfyWorkflow(workflow);
}

namespace
{
std::optional<ordered_json> _convertComfyWorkflow(ordered_json workflow)
{
    // Must live as long as the link index and node pointers below, which lead into it.
    const ordered_json flat = _flattenComfySubgraphs(std::move(workflow));
    const ordered_json *nodes = comfyField(flat, "nodes");
    if (!nodes || !nodes->is_array()) return std::nullopt;
    std::map<std::int64_t, const ordered_json *> linkIndex;
    if (const ordered_json *links = comfyField(flat, "links"); links && links->is_array()) {
        for (const auto &link : *links) {
            // Without an expansion the links have not been normalized and are still as saved, so
            // their shape is checked again here.
            if (!link.is_array() || link.size() < 5) continue;
            if (const auto id = asInt(link[0])) linkIndex[*id] = &link;
        }
    }
    ordered_json graph = ordered_json::object();
    // The graph's entries by key: a keyed write into the ordered map searches
    // it from the start, which made large graphs quadratic.
    auto &entries = graph.get_ref<ordered_json::object_t &>();
    std::unordered_map<std::string, std::size_t> entryAt;
    // Skipped and repeated nodes add no entry, so the node count is an upper limit and the vector
    // does not have to grow.
    entries.reserve(nodes->size());
    for (const auto &node : *nodes) {
        if (!node.is_object()) continue;
        const ordered_json *id = comfyField(node, "id");
        if (!id || id->is_null()) continue;
        const std::string classType = asStdText(comfyFieldOrNull(node, "type"));
        if (classType.empty() || isComfyNoteClass(classType)) continue;
        ordered_json inputs = ordered_json::object();
        const ordered_json *widgets = comfyField(node, "widgets_values");
        const auto *names = comfyWidgetNamesOf(classType);
        if (const ordered_json *sockets = comfyField(node, "inputs"); sockets && sockets->is_array()) {
            reserveComfyObject(inputs, sockets->size() + (names ? names->size() : 0));
            for (const auto &socket : *sockets) {
                if (!socket.is_object()) continue;
                const std::string name = asStdText(comfyFieldOrNull(socket, "name"));
                if (name.empty()) continue;
                const auto linkId = asInt(comfyFieldOrNull(socket, "link"));
                // Sockets without a usable link are left out instead of written as null; otherwise
                // the widget step would take the name as already set.
                if (!linkId) continue;
                const auto found = linkIndex.find(*linkId);
                if (found == linkIndex.end()) continue;
                const ordered_json &link = *found->second;
                if (isNegativeComfyId(link[1])) continue;
                // For a socket "model" with link 9, the link [9, 4, 0, 3, 1] gives "model": ["4",
                // 0], the origin's id as text and its output slot. The text form matches the
                // graph's keys.
                inputs[name] = ordered_json::array({asStdText(link[1]), asInt(link[2]).value_or(0)});
            }
        }
        if (widgets && widgets->is_array() && names) {
            for (std::size_t i = 0; i < names->size() && i < widgets->size(); ++i) {
                const std::string &name = (*names)[i];
                // A linked input wins over the widget value. The skipped control entry still takes
                // up its position: KSampler values [42, "fixed", 20] give seed 42 and steps 20.
                if (name == "control_after_generate" || inputs.contains(name)) continue;
                inputs[name] = (*widgets)[i];
            }
        }
        std::string key = asStdText(*id);
        ordered_json entry{{"class_type", classType}, {"inputs", std::move(inputs)}};
        // A repeated id takes the first one's place, as a keyed write does.
        if (const auto found = entryAt.find(key); found != entryAt.end()) {
            (entries.begin() + std::ptrdiff_t(found->second))->second = std::move(entry);
        } else {
            // The position is stored before the next line moves the key away.
            entryAt.emplace(key, entries.size());
            entries.emplace_back(std::move(key), std::move(entry));
        }
    }
    // A workflow of nothing but notes or nodes without a type ends here with no result.
    if (graph.empty()) return std::nullopt;
    return graph;
}
} // namespace

std::optional<ordered_json> comfyGraphFromWorkflowText(const QString &text)
{
    ordered_json decoded = JsonInput::parse(text.toStdString(), false);
    if (!decoded.is_object()) return std::nullopt;
    // Only the saved workflow form is converted; any other object is returned as parsed, with no
    // check of its nodes.
    if (looksLikeComfyUiWorkflow(decoded)) return _convertComfyWorkflow(std::move(decoded));
    return decoded;
}

// Converts the text only to test it and returns the trimmed text, not the graph. One entry with a
// text "class_type" is enough; entries that are not objects are passed over.
std::optional<QString> comfyUsableWorkflowText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const auto graph = comfyGraphFromWorkflowText(trimmed);
    if (!graph || graph->empty()) return std::nullopt;
    for (const auto &node : *graph) {
        const ordered_json *classType = comfyField(node, "class_type");
        if (classType && classType->is_string()) return trimmed;
    }
    return std::nullopt;
}
