/*
 * Turns the stored information text of a generated picture into what the details sheet shows.
 * Setting the text parses it once and rebuilds the chips, the prompt and the raw text together,
 * and one signal then announces them all. Text that isn't a JSON object gives no chips or prompt
 * and is kept as it is for display and copying.
 */
#include "ComfyUiDetailsModel.h"

#include "services/imagegen/GeneratedImageInfo.h"
#include "utils/JsonInput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace
{

using OrderedJson = nlohmann::ordered_json;

// The value's text when it is present, not null and not empty.
std::optional<QString> usableDetail(const OrderedJson &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    std::optional<QString> text = generatedInfoValueText(*it);
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

} // namespace

ComfyUiDetailsModel::ComfyUiDetailsModel(QObject *parent) : QObject(parent) {}

void ComfyUiDetailsModel::setInfo(const QString &info)
{
    if (info == m_info && !m_rawText.isEmpty()) return;
    m_info = info;
    m_isComfy = isComfyGeneratedImageInfo(info);
    OrderedJson map = JsonInput::parse(info.toStdString(), false);
    // With an empty object the lookups below simply find nothing, and the raw text falls back to
    // the original.
    if (!map.is_object()) map = OrderedJson::object();
    m_rawText = map.empty() ? info : QString::fromStdString(map.dump(2));

    m_chips.clear();
    // Missing values are skipped, so the order of the calls is the order of the chips.
    const auto add = [this](const QString &label, const std::optional<QString> &value) {
        if (value) m_chips.append(QVariantMap{{u"label"_s, label}, {u"value"_s, *value}});
    };
    add(u"prompt_id"_s, usableDetail(map, "prompt_id"));
    add(u"seed"_s, usableDetail(map, "seed"));
    add(u"workflow"_s, usableDetail(map, "workflow_path"));
    add(u"checkpoint"_s, usableDetail(map, "checkpoint"));
    // A weight without a name gives no chip, while a name "ink" without a weight reads "ink @
    // 1.0".
    if (const auto lora = usableDetail(map, "lora_name"))
        add(u"lora"_s, QString(*lora + u" @ "_s + usableDetail(map, "lora_weight").value_or(u"1.0"_s)));
    add(u"steps"_s, usableDetail(map, "steps"));
    const auto width = usableDetail(map, "width");
    const auto height = usableDetail(map, "height");
    // Needs both sides: 512 and 768 give "512×768", and one alone gives no chip.
    if (width && height) add(u"size"_s, QString(*width + u"×"_s + *height));
    m_prompt = usableDetail(map, "prompt").value_or(QString());
    // Emitted after the last field is set, because every property shares this signal and is read
    // again on it.
    Q_EMIT changed();
}

void ComfyUiDetailsModel::copyJson() const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(m_rawText);
}
