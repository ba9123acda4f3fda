/*
 * Holds the two built-in prompt templates and the rules for naming workflows. Identifiers are
 * either fixed ids for built-in, last-run and pasted workflows or server paths, and the predicates
 * tell them apart so that the naming functions can treat them differently. Saving goes through
 * comfyWorkflowFileStem(), which cleans a typed name or throws, and comfyNamedWorkflowPath(),
 * which reuses a known path of the same name. Apart from constant texts and a pattern built on
 * first use, there is no shared state.
 */
#include "ComfyUiWorkflowNames.h"

#include "JsonInput.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace
{

// Kept byte for byte: the server sees exactly this text after substitution.
const char kComfySdTemplate[] = R"PARVELTPL(
{
  "3": {
    "class_type": "KSampler",
    "inputs": {
      "cfg": %CFG%,
      "denoise": 1,
      "latent_image": ["5", 0],
      "model": ["4", 0],
      "negative": ["7", 0],
      "positive": ["6", 0],
      "sampler_name": "%SAMPLER%",
      "scheduler": "%SCHEDULER%",
      "seed": %SEED%,
      "steps": %STEPS%
    }
  },
  "4": {
    "class_type": "CheckpointLoaderSimple",
    "inputs": {"ckpt_name": "%CHECKPOINT%"}
  },
  "5": {
    "class_type": "EmptyLatentImage",
    "inputs": {"batch_size": %BATCH%, "height": %HEIGHT%, "width": %WIDTH%}
  },
  "6": {
    "class_type": "CLIPTextEncode",
    "inputs": {"clip": ["4", 1], "text": "%PROMPT%"}
  },
  "7": {
    "class_type": "CLIPTextEncode",
    "inputs": {"clip": ["4", 1], "text": "%NEGATIVE%"}
  },
  "8": {
    "class_type": "VAEDecode",
    "inputs": {"samples": ["3", 0], "vae": ["4", 2]}
  },
  "9": {
    "class_type": "SaveImage",
    "inputs": {"filename_prefix": "parvel", "images": ["8", 0]}
  }
}
)PARVELTPL";

// Here %CHECKPOINT% fills unet_name, while the text encoder and VAE files are fixed. Steps, cfg,
// sampler and scheduler are fixed too, so those settings have no placeholder to land in. Numeric
// placeholders stand without quotes, so the text becomes valid JSON after substitution, not
// before.
const char kComfyZImageTemplate[] = R"PARVELTPL(
{
  "62": {
    "class_type": "CLIPLoader",
    "inputs": {
      "clip_name": "qwen_3_4b.safetensors",
      "type": "lumina2",
      "device": "default"
    }
  },
  "63": {
    "class_type": "VAELoader",
    "inputs": {"vae_name": "ae.safetensors"}
  },
  "66": {
    "class_type": "UNETLoader",
    "inputs": {
      "unet_name": "%CHECKPOINT%",
      "weight_dtype": "default"
    }
  },
  "67": {
    "class_type": "CLIPTextEncode",
    "inputs": {"clip": ["62", 0], "text": "%PROMPT%"}
  },
  "71": {
    "class_type": "CLIPTextEncode",
    "inputs": {"clip": ["62", 0], "text": "%NEGATIVE%"}
  },
  "68": {
    "class_type": "EmptySD3LatentImage",
    "inputs": {"batch_size": %BATCH%, "height": %HEIGHT%, "width": %WIDTH%}
  },
  "69": {
    "class_type": "ModelSamplingAuraFlow",
    "inputs": {"model": ["66", 0], "shift": 3}
  },
  "70": {
    "class_type": "KSampler",
    "inputs": {
      "cfg": 1,
      "denoise": 1,
      "latent_image": ["68", 0],
      "model": ["69", 0],
      "negative": ["71", 0],
      "positive": ["67", 0],
      "sampler_name": "res_multistep",
      "scheduler": "simple",
      "seed": %SEED%,
      "steps": 8
    }
  },
  "65": {
    "class_type": "VAEDecode",
    "inputs": {"samples": ["70", 0], "vae": ["63", 0]}
  },
  "9": {
    "class_type": "SaveImage",
    "inputs": {"filename_prefix": "parvel", "images": ["65", 0]}
  }
}
)PARVELTPL";

// Makes a missing id and a blank one the same, so the predicates below need no separate check for
// an unset value.
QString comfyTrimmedId(const std::optional<QString> &id)
{
    return id.value_or(QString()).trimmed();
}

bool comfyEndsWithJson(const QString &text)
{
    return text.endsWith(u".json"_s, Qt::CaseInsensitive);
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text. A path that ends in a
// slash gives an empty segment.
QString comfyLastSegment(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

const QString &comfySdCheckpointTemplate()
{
    // The raw literal opens with the line break after its delimiter.
    static const QString text = QString::fromUtf8(kComfySdTemplate + 1);
    return text;
}

const QString &comfyZImageTurboTemplate()
{
    static const QString text = QString::fromUtf8(kComfyZImageTemplate + 1);
    return text;
}

// A path wins over pasted JSON. Pasted JSON is represented by one fixed id rather than by its
// content, so all pasted workflows share a key. With neither, the key is empty.
QString comfyWorkflowSettingsKey(const std::optional<QString> &workflowPath, const std::optional<QString> &customJson)
{
    const QString path = comfyTrimmedId(workflowPath);
    if (!path.isEmpty()) return path;
    if (!comfyTrimmedId(customJson).isEmpty()) return QString::fromUtf16(ComfyWorkflowIds::customJson);
    return {};
}

// The older default id is accepted as well, so settings stored under it still lead to the
// checkpoint template.
bool isComfySdCheckpointWorkflowPath(const std::optional<QString> &id)
{
    const QString t = comfyTrimmedId(id);
    return t == QStringView(ComfyWorkflowIds::sdCheckpoint) || t == QStringView(ComfyWorkflowIds::legacyDefault);
}

bool isComfyZImageTurboWorkflowPath(const std::optional<QString> &id)
{
    return comfyTrimmedId(id) == QStringView(ComfyWorkflowIds::zImageTurbo);
}

bool isComfyBuiltinWorkflowPath(const std::optional<QString> &id)
{
    return isComfySdCheckpointWorkflowPath(id) || isComfyZImageTurboWorkflowPath(id);
}

// The last run has one exact id, whereas history entries are recognised by their prefix, whatever
// follows it.
bool isComfyLastRunWorkflowPath(const std::optional<QString> &id)
{
    const QString t = comfyTrimmedId(id);
    return t == QStringView(ComfyWorkflowIds::lastRun) || t.startsWith(QStringView(ComfyWorkflowIds::historyPrefix));
}

QString comfyWorkflowDisplayName(const QString &name)
{
    QString t = name.trimmed();
    // Five characters is the length of ".json", in any letter case.
    if (comfyEndsWithJson(t)) t.chop(5);
    return t;
}

// Throws ComfyWorkflowNameError when nothing usable is left, so callers must be ready for it. "
// My: flow .json" loses the ending, the colon becomes a space, and the run of spaces shrinks to
// give "My flow".
QString comfyWorkflowFileStem(const QString &name)
{
    QString t = name.trimmed();
    if (comfyEndsWithJson(t)) {
        t.chop(5);
        t = t.trimmed();
    }
    QString replaced;
    replaced.reserve(t.size());
    for (const QChar c : std::as_const(t)) {
        // Reserved and control characters become spaces instead of vanishing, so "a/b" turns into
        // "a b" and the words stay apart. It also means a stem has no slash and cannot name
        // another folder.
        const bool reserved = QStringView(u"\\/:*?\"<>|").contains(c) || c.unicode() < 0x20;
        replaced.append(reserved ? QChar(u' ') : c);
    }
    static const QRegularExpression spaces(u"\\s+"_s);
    replaced.replace(spaces, u" "_s);
    replaced = replaced.trimmed();
    if (replaced.isEmpty() || replaced == u"."_s || replaced == u".."_s) {
        throw ComfyWorkflowNameError{u"Enter a workflow name"_s};
    }
    return replaced;
}

// Compares stems without regard to case and returns the known path as it is spelled: "portrait"
// finds "workflows/Portrait.json" and does not create a second file beside it. An unusable name
// throws out of this function.
QString comfyNamedWorkflowPath(const QString &name, const QStringList &knownPaths)
{
    const QString stem = comfyWorkflowFileStem(name);
    const QString lower = stem.toLower();
    for (const QString &path : knownPaths) {
        // Built-in, last-run and history ids are not files to save over, so they can never be the
        // match.
        if (isComfyBuiltinWorkflowPath(path) || isComfyLastRunWorkflowPath(path)) continue;
        try {
            if (comfyWorkflowFileStem(comfyLastSegment(path)).toLower() == lower) return path;
        } catch (const ComfyWorkflowNameError &) {
            continue;
        }
    }
    return u"workflows/"_s + stem + u".json"_s;
}

// Tells an answer that merely names a workflow from one that contains it. The name may come bare
// or as a JSON string with quotes; JSON of another type, such as 42, gives none.
std::optional<QString> comfyWorkflowNameOnly(const std::optional<QString> &answer)
{
    const QString trimmed = answer.value_or(QString()).trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'{') || trimmed.startsWith(u'[')) return std::nullopt;
    QString candidate = trimmed;
    const auto decoded = JsonInput::parse(trimmed.toStdString(), false);
    if (!decoded.is_discarded()) {
        if (!decoded.is_string()) return std::nullopt;
        candidate = QString::fromStdString(decoded.get<std::string>());
    }
    const QString name = candidate.trimmed();
    if (name.isEmpty() || name.size() > 300 || name.contains(u'\n') || name.contains(u'\r')) return std::nullopt;
    // Checked again after decoding, because a quoted JSON string can itself contain a whole graph.
    if (name.startsWith(u'{') || name.startsWith(u'[')) return std::nullopt;
    // Without a .json ending or a slash, the text could be any ordinary reply, so it is not taken
    // for a name.
    if (!comfyEndsWithJson(name) && !name.contains(u'/')) return std::nullopt;
    return name;
}

// Matches a template with its placeholders still in place, ignoring outer whitespace. Once values
// are filled in or anything is edited, the text no longer counts as a default.
bool isComfyDefaultWorkflowJson(const QString &text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && (t == comfySdCheckpointTemplate().trimmed() || t == comfyZImageTurboTemplate().trimmed());
}

// The id checks come first, since those ids are no file paths. For paths in the workflow folders
// the file name is shown and the given name ignored; elsewhere the given name is preferred, with
// the last path segment as a substitute when it is empty.
QString comfySavedWorkflowDisplayName(const QString &name, const QString &path)
{
    if (isComfyZImageTurboWorkflowPath(path)) return u"Parvel built-in (Z-Image Turbo)"_s;
    if (isComfySdCheckpointWorkflowPath(path)) return u"Parvel built-in (SD 1.5 / SDXL checkpoint)"_s;
    if (isComfyLastRunWorkflowPath(path)) return name;
    if (path.startsWith(u"workflows/"_s) || path.startsWith(u"user/default/workflows/"_s)) {
        return comfyWorkflowDisplayName(comfyLastSegment(path));
    }
    const QString shown = name.isEmpty() ? comfyLastSegment(path) : name;
    return comfyEndsWithJson(shown) ? comfyWorkflowDisplayName(shown) : shown;
}

// Percent-encoding turns a whole server path into one flat file name: "workflows/a b.json" becomes
// "workflows%2Fa%20b.json", so paths in different folders do not collide. Dots are not encoded,
// which is why "." and ".." must be refused explicitly.
std::optional<QString> comfyLocalWorkflowFileName(const QString &path)
{
    if (path.isEmpty() || path == u"."_s || path == u".."_s) return std::nullopt;
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(path));
    if (encoded == u"."_s || encoded == u".."_s) return std::nullopt;
    return encoded;
}
