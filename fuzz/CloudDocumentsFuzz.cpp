// Outside JSON through the quick reader and the host's document lists read in
// pieces: the quick reader gives exactly the general parser's value (kind of
// every number and order of every key included) or the same refusal, and a
// list read in pieces gives the documents the list read whole gives. The
// first byte chooses how many pieces.

#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudWire.h"
#include "services/cloud/RemoteLiveChannel.h"
#include "support/FuzzSupport.h"
#include "utils/JsonInput.h"
#include "utils/JsonQuickRead.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace
{

using json = nlohmann::ordered_json;

bool sameValue(const json &a, const json &b)
{
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !sameValue(*x, *y)) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i])) return false;
        }
        return true;
    }
    return a.is_discarded() || a.dump() == b.dump();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    if (size == 0) return 0;
    const int pieces = 1 + data[0] % 8;
    const std::string_view text = Fuzz::view(data + 1, size - 1);

    const json general = JsonInput::parse<json>(text, false);
    if (!sameValue(JsonQuickRead::parse(text), general)) std::abort();

    // Named members read out of an object are those of the object read whole.
    if (general.is_object()) {
        std::vector<std::string> names{"absent"};
        for (auto it = general.begin(); it != general.end() && names.size() < 3; ++it)
            names.push_back(it.key());
        std::vector<std::optional<json>> values;
        if (JsonQuickRead::readMembers(text, names, values)) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                const auto it = general.find(names[i]);
                if (values[i].has_value() != (it != general.end())) std::abort();
                if (values[i] && !sameValue(*values[i], *it)) std::abort();
            }
        }
    }

    // Each listed document is read as a text of its own, so a list may nest
    // one level deeper in pieces than whole; otherwise both read alike.
    bool whole = false;
    QList<CloudDocument> expected;
    try {
        if (!general.is_discarded()) {
            expected = CloudWire::documentsFromJson(json(general));
            whole = true;
        }
    } catch (const CloudError &) {
    }
    try {
        const QList<CloudDocument> read = CloudWire::documentsFromText(text, pieces);
        if (!whole && !JsonInput::nestsTooDeep(text)) std::abort();
        if (whole) {
            if (read.size() != expected.size()) std::abort();
            for (qsizetype i = 0; i < read.size(); ++i) {
                if (read[i].id != expected[i].id || !sameValue(read[i].data, expected[i].data)) std::abort();
            }
        }
    } catch (const CloudError &) {
        if (whole) std::abort();
    }

    // The same text as a live message of the host: read or dropped, never a crash.
    RemoteLiveChannel::readMessage(QByteArray(text.data(), qsizetype(text.size())));
    return 0;
}
