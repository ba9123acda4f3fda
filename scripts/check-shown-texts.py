#!/usr/bin/env python3
"""Fails on a text of app/ that a user sees and that bypasses the catalogue.

A string literal in a QML or C++ file of app/ whose text is word for word an
English value of app/resources/l10n/en.json is shown in English whatever the
language: it must be looked up by its key instead (`AppLocalizations.texts.key`
or `AppLocalizations.current.text("key")` in QML, `l10nText("key")` or
`AppLocalizations::instance().text(...)` in C++).

Not counted: comments, includes and imports, log lines, a literal compared with
(==, !=) or looked up as a key (`value("…")`, `obj["…"]`), the English fallback
given right after a catalogue key (`text("save", "Save")`), and a text that
every catalogue gives alike (a brand or format name such as "LM Studio").
ALLOWED lists the few other texts that are no message (a wire word of a peer's
protocol). scripts/shown-text-leftovers.txt lists literals still to be moved to
their key: none may be added, and an entry that is gone must leave the list.

Usage: scripts/check-shown-texts.py [ROOT] [--list] [--prune]
  --list prints every hit; --prune removes the leftovers that are done from the list.
"""
import json
import os
import re
import sys

from app_sources import TOKEN, app_sources, leftover_rows, table_failures

LANGUAGES = ("de", "en", "es", "fr", "ru", "zh")
LEFTOVERS = "scripts/shown-text-leftovers.txt"

# (file, text): a literal that is no text for the user, or one shown in English
# by design, although the catalogue holds the same words. A file of "*" allows
# the text everywhere, "folder/*" in a folder; a text of "*" every text there.
ALLOWED = {
    # Areas whose texts are English by design: the arena, the folder dialog
    # with its colour picker and the folder row's menu.
    ("app/services/arena/*", "*"),
    ("app/screens/arena/*", "*"),
    ("app/screens/home/FolderDialog.qml", "*"),
    ("app/screens/home/FolderColorPicker.qml", "*"),
    ("app/screens/home/HomeFolderRow.qml", "*"),
    # The parameter form's texts that read the same in every language: the
    # verbosity levels and the "Auto" of the optional numbers.
    ("app/screens/models/ModelParametersForm.qml", "Low"),
    ("app/screens/models/ModelParametersForm.qml", "Medium"),
    ("app/screens/models/ModelParametersForm.qml", "High"),
    ("app/screens/models/ModelParametersLoadSection.qml", "Auto"),
    ("app/screens/models/ParamNumberRow.qml", "Auto"),
    # The system voices' descriptions are English, as their quality labels are.
    ("app/services/speech/TtsVoiceDisplay.cpp", "On-device"),
    ("app/services/speech/TtsVoiceDisplay.cpp", "Voice"),
    # The themes pages and the theme editor write their texts in English, but
    # for the few keys they name (Save, the colour dialog).
    ("app/screens/themes/*", "*"),
    # The Connect with phone screen and the host's status lines it shows are
    # English throughout.
    ("app/desktop/homehost/ui/*", "*"),
    ("app/desktop/homehost/DesktopHostService.cpp", "*"),
    ("app/desktop/homehost/DesktopHostProbe.cpp", "*"),
    ("app/desktop/homehost/DesktopHostTransports.cpp", "*"),
    # The diagnostics tab for power users: its rows are English throughout.
    ("app/desktop/NerdsShellModel.cpp", "*"),
    ("app/desktop/NerdsShellContent.qml", "*"),
    # The D-Bus method the keyring's lock state is read with.
    ("app/services/storage/KeychainSecureStore.cpp", "Get"),
    # usbmuxd's plist protocol: the request and answer types it speaks.
    ("app/desktop/homehost/usb/UsbmuxdClient.cpp", "Connect"),
    ("app/desktop/homehost/usb/UsbmuxdClient.cpp", "Result"),
    # HTTP reason phrases and JSON member names of the home host's protocol.
    ("app/services/httpserver/Http1Connection.cpp", "*"),
    ("app/desktop/homehost/lan/DesktopLanIdentity.cpp", "fingerprint"),
    ("app/desktop/homehost/lan/DesktopLanIdentityStore.cpp", "fingerprint"),
    # The record's name in a format error of stored JSON, for the log.
    ("app/models/ChatConversation.cpp", "Conversation"),
    ("app/models/ChatMessage.cpp", "Message"),
    ("app/models/ModelInfo.cpp", "Model info"),
    ("app/models/SystemPrompt.cpp", "System prompt"),
    # Words of the text sent to a model, not to the screen.
    ("app/services/memory/MemoryContext.cpp", "*"),
    ("app/services/lmstudio/LMStudioServiceV1Stream.cpp", "Assistant"),
    ("app/providers/chat/ChatMemoryExtraction.cpp", "Assistant"),
    # Ids a text is matched against: model list groups, a tool's reply, the
    # streaming phases (their shown words are looked up from these).
    ("app/services/ondevice/models/LocalModelCatalog.cpp", "Older models"),
    ("app/services/ondevice/models/LocalModelCatalog.cpp", "Imported"),
    ("app/utils/LmsMcpError.cpp", "Code Sandbox"),
    ("app/providers/chat/StreamingPhase.cpp", "*"),
    ("app/screens/chat/ChatStreamingStatus.cpp", "Processing prompt"),
    # A Whisper model's name.
    ("app/services/speech/WhisperModelManager.cpp", "Medium"),
    # The name a shared voice-catalogue entry without one reads as: record data.
    ("app/services/speech/VoiceCatalog.cpp", "Voice"),
    # The conversation row's day names and the model picks' labels are English by design.
    ("app/models/HomeConversationFilter.cpp", "Yesterday"),
    ("app/services/ondevice/models/OnboardingModelPicks.cpp", "Balanced"),
    # The rail's labels and the sidebar's server action are fixed English by design.
    ("app/desktop/DesktopNavRail.qml", "Chats"),
    ("app/desktop/DesktopNavRail.qml", "Settings"),
    ("app/desktop/DesktopNavRail.qml", "Account"),
    ("app/desktop/DesktopNavRail.qml", "Support"),
    ("app/screens/settings/SettingsNavTree.cpp", "Add Server"),
    # A Markdown table column's alignment, and the speaker name in the text a
    # group chat sends to a model: neither is shown as a message.
    ("app/widgets/content/MarkdownBlockParser.cpp", "left"),
    ("app/providers/chat/group/GroupChatTurns.cpp", "Assistant"),
    # The id of a group of the on-device model list (its title is looked up).
    ("app/screens/models/LocalModelsScreenModel.cpp", "Older models"),
    # The privacy policy is written in English only, its headings too.
    ("app/screens/legal/LegalDocumentModel.cpp", "Overview"),
    # The export's speaker names, written as the export format has them (its
    # import reads them back).
    ("app/services/export/ExportText.cpp", "You"),
    ("app/services/export/ExportText.cpp", "System"),
    ("app/services/export/ExportText.cpp", "Assistant"),
    # Names of things, not messages: a Grok voice ("Support"), a voice quality
    # tier (the catalogue's "Compact" is the compact-chat action), a ComfyUI
    # scheduler alias matched against the wanted one, the "Parvel Connect"
    # transport.
    ("app/services/speech/GrokTtsService.cpp", "Support"),
    ("app/services/speech/TtsService.cpp", "Compact"),
    ("app/services/imagegen/ComfyUIService.cpp", "Automatic"),
    ("app/remote/RemoteHostBackends.cpp", "Connect"),
    # The last words of a longer English sentence split over two lines.
    ("app/remote/RemoteRelayHttp.cpp", "Connected."),
    # Stored defaults: a new chat's title, the built-in persona's name and the
    # built-in themes' descriptions stay stored in English (peers and stored
    # files match them) and are shown through their keys.
    ("app/models/ChatTitle.cpp", "New Chat"),
    ("app/providers/ThemeProvider.cpp", "Clean deep purple Material 3 theme"),
    ("app/providers/ThemeProvider.cpp", "Soft pink gradient inspired by modern messengers"),
    ("app/providers/chat/ChatProviderConversations.cpp", "New Chat"),
    ("app/services/personas/BuiltinPersonaService.cpp", "Default"),
    # A theme's stored author, shown only by the themes pages (English by
    # design), and a backup record's stored device fallback, shown through its key.
    ("app/models/AppTheme.cpp", "Unknown"),
    ("app/models/AppTheme.h", "Unknown"),
    ("app/services/backup/BackupMetadata.cpp", "Unknown"),
    # Ids the account screen compares; it shows them through their keys.
    ("app/services/backup/CloudBackupService.cpp", "Anonymous"),
    ("app/services/backup/CloudBackupService.cpp", "Email"),
    ("app/services/backup/CloudBackupService.cpp", "Unknown"),
    # Never shown here: the on-device image back-end's name (it never reaches
    # the unreachable-server text), a live activity's title (none on this
    # desktop), the chip label only the arena reads.
    ("app/services/imagegen/ImageGenerationFacade.cpp", "On-device"),
    ("app/services/widgets/LiveActivityService.h", "Chat"),
    ("app/services/device/DeviceCapability.h", "Unknown"),
    # The Transcription settings page writes its texts in English (its job
    # cards use their keys).
    ("app/screens/transcription/TranscriptionSettingsModel.cpp", "*"),
    ("app/screens/transcription/TranscriptionTexts.cpp", "*"),
    ("app/screens/transcription/WhisperModelRow.qml", "*"),
}

LOG_LINE = re.compile(r"\b(DebugLog|qDebug|qInfo|qWarning|qCritical|qCDebug|qCInfo|qCWarning|qCCritical|console\.)")
SKIP_LINE = re.compile(r"^\s*(#\s*include|import\s|objectName\s*:)")
# What may stand between the literal and its neighbour: a wrapper's name and
# parentheses, a string suffix.
WRAPPER_BEFORE = re.compile(r"(QStringLiteral|QLatin1String|QLatin1StringView|QStringView|QString::fromUtf8|QString|u8|u|L)?\s*\(?\s*$")
COMPARED_BEFORE = re.compile(r"(===|!==|==|!=)\s*(QStringLiteral|QLatin1String|QLatin1StringView|QStringView|QString)?\s*\(?\s*u?$")
COMPARED_AFTER = re.compile(r"^(_s|_qs|_L1|_ba)?\s*\)?\s*(===|!==|==|!=)")
KEY_BEFORE = re.compile(
    r"(\.(value|contains|remove|take|find|constFind|at|count)\()\s*"
    r"(QStringLiteral|QLatin1String|QLatin1StringView|QString)?\s*\(?\s*u?$"
)
KEY_AFTER = re.compile(r"^(_s|_qs|_L1)?\s*\)?\s*\]")
# `AppLocalizations.texts.key ?? "…"`: the English fallback of a lookup in QML.
NULLISH_FALLBACK_BEFORE = re.compile(r"""(\b(texts|t)\.\w+|\btext\(\s*["']\w+["']\s*\))\s*\)?\s*\?\?\s*$""")
# `{"Thinking", "streamingPhaseThinking"}`: a table from an English text to its key.
KEY_AFTER_PAIR = re.compile(r"""^(_s|_qs)?\s*\)?\s*,\s*(QStringLiteral|QLatin1String|QString)?\s*\(?\s*u?["']([A-Za-z][A-Za-z0-9_]*)["']""")
FALLBACK_BEFORE = re.compile(r"""["']([A-Za-z][A-Za-z0-9_]*)["']\s*\)?\s*,\s*(QStringLiteral|QLatin1String|QString)?\s*\(?\s*u?$""")


def allowed(path, text):
    """True when ALLOWED names the text (or "*") for this file or its folder ("folder/*")."""
    for file, words in ALLOWED:
        place = file == "*" or file == path or (file.endswith("/*") and path.startswith(file[:-1]))
        if place and words in ("*", text):
            return True
    return False


def catalogue_texts(root):
    """English value -> True when the text depends on the language."""
    catalogues = {}
    for language in LANGUAGES:
        with open(os.path.join(root, "app/resources/l10n", language + ".json"), encoding="utf-8") as f:
            catalogues[language] = json.load(f)
    english = catalogues["en"]
    texts = {}
    for key, value in english.items():
        if not isinstance(value, str) or not value.strip():
            continue
        varies = any(catalogues[language].get(key) != value for language in LANGUAGES)
        texts[value] = texts.get(value, False) or varies
    return texts, set(english)


def unescape(literal):
    body = literal[1:-1]
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), body)


def hits_in(path, source, texts, keys):
    """(line, text) of each literal of `source` that shows a catalogue text."""
    found = []
    lines = source.split("\n")
    for token in TOKEN.finditer(source):
        kind = token.lastgroup
        if kind not in ("string", "squote"):
            continue
        if kind == "squote" and not path.endswith((".qml", ".js")):
            continue
        text = unescape(token.group(0))
        if not texts.get(text):
            continue
        start = token.start()
        line_no = source.count("\n", 0, start) + 1
        line = lines[line_no - 1]
        line_start = source.rfind("\n", 0, start) + 1
        before = source[line_start:start]
        if before.rstrip().endswith(("u", "u8", "L")) and not before.rstrip()[-2:-1].isalnum():
            before = before.rstrip()[:-1]
        after = source[token.end() : source.find("\n", token.end()) if "\n" in source[token.end() :] else len(source)]
        if SKIP_LINE.search(line) or LOG_LINE.search(line):
            continue
        if before.strip() in ("", "??") and line_no > 1:
            # A literal that opens its line continues the previous one.
            before = (lines[line_no - 2].rstrip() + " " + before.strip()).rstrip()
        if COMPARED_BEFORE.search(before) or COMPARED_AFTER.search(after):
            continue
        if KEY_BEFORE.search(before) or (before.rstrip().endswith("[") and KEY_AFTER.search(after)):
            continue
        pair = KEY_AFTER_PAIR.search(after)
        if pair and pair.group(3) in keys:
            continue
        if NULLISH_FALLBACK_BEFORE.search(before):
            continue
        fallback = FALLBACK_BEFORE.search(before)
        if fallback and fallback.group(1) in keys:
            continue
        if allowed(path, text):
            continue
        found.append((line_no, text))
    return found


def scan(root, texts, keys):
    hits = []
    for rel, source in app_sources(root, skip=(os.path.join("app", "resources"),)):
        for line, text in hits_in(rel, source, texts, keys):
            hits.append((rel, line, text))
    return hits


def read_leftovers(root):
    return {(row[0], "\t".join(row[1:])) for row in leftover_rows(root, LEFTOVERS)}


def self_test():
    """The rule on a table of lines: (file, source, texts it must report)."""
    texts = {"Cancel": True, "Delete": True, "LM Studio": False, "Save": True}
    keys = {"cancel", "save"}
    cases = [
        ("a.qml", 'Button { text: "Cancel" }', ["Cancel"]),
        ("a.qml", "Button { text: 'Delete' }", ["Delete"]),
        ("a.qml", 'Label { text: busy ? "Save" : t.cancel }', ["Save"]),
        ("a.qml", 'text: AppLocalizations.current.text("cancel")', []),
        ("a.qml", 'Label { text: "LM Studio" }', []),
        ("a.qml", '// text: "Cancel"\nLabel {}', []),
        ("a.qml", 'visible: model.kind === "Delete"', []),
        ("a.qml", 'import "Cancel"', []),
        ("a.qml", 'text: AppLocalizations.texts.cancel ?? "Cancel"', []),
        ("a.qml", 'text: model.name ?? "Cancel"', ["Cancel"]),
        ("a.qml", 'text: dialogs.t.cancel ?? "Cancel"', []),
        ("a.cpp", '{QStringLiteral("Save"), QStringLiteral("save")},', []),
        ("a.cpp", '{QStringLiteral("Save"), QStringLiteral("other")},', ["Save"]),
        ("a.qml", 'console.log("Cancel")', []),
        ("a.cpp", 'return QStringLiteral("Cancel");', ["Cancel"]),
        ("a.cpp", 'row.title = u"Save"_s;', ["Save"]),
        ("a.cpp", "/* \"Save\" */ int x;", []),
        ("a.cpp", 'if (title == QLatin1String("Save")) return;', []),
        ("a.cpp", 'if (u"Save"_s != title) return;', []),
        ("a.cpp", 'const auto v = map.value(QStringLiteral("Save"));', []),
        ("a.cpp", 'auto v = obj["Delete"];', []),
        ("a.qml", 'property var rows: [["Save", 1], ["Delete", 2]]', ["Save", "Delete"]),
        ("a.cpp", 'return text("save", "Save");', []),
        ("a.cpp", 'return text("notAKey", "Save");', ["Save"]),
        ("a.cpp", "char c = 'x'; auto s = QStringLiteral(\"Delete\");", ["Delete"]),
        ("a.cpp", 'DebugLog::write(QStringLiteral("Cancel"));', []),
        ("a.cpp", '#include "Cancel"', []),
        ("a.cpp", 'return text("save",\n            "Save");', []),
        ("a.qml", 'text: AppLocalizations.texts.cancel\n      ?? "Cancel"', []),
        ("a.cpp", 'return pick(x,\n            "Save");', ["Save"]),
    ]
    return table_failures(cases, lambda file, source: hits_in(file, source, texts, keys))


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    failures = self_test()
    if failures:
        print("check-shown-texts: the rule itself is wrong:\n  " + "\n  ".join(failures))
        return 1
    texts, keys = catalogue_texts(root)
    hits = scan(root, texts, keys)
    if "--list" in argv:
        for file, line, text in hits:
            print(f"{file}:{line}: {text}")
        print(f"{len(hits)} literals")
        return 0
    leftovers = read_leftovers(root)
    new = [(f, l, t) for f, l, t in hits if (f, t) not in leftovers]
    present = {(f, t) for f, _, t in hits}
    gone = sorted(leftovers - present)
    known = len(hits) - len(new)
    if new:
        print("These texts are in the catalogue; show them through their key (AppLocalizations):")
        for file, line, text in new:
            print(f"  {file}:{line}: \"{text}\"")
    if gone and "--prune" in argv:
        # Only removes entries: the list never grows.
        path = os.path.join(root, LEFTOVERS)
        with open(path, encoding="utf-8") as f:
            kept = [line for line in f if tuple(line.rstrip("\n").split("\t", 1)) not in set(gone)]
        with open(path, "w", encoding="utf-8") as f:
            f.writelines(kept)
        print(f"check-shown-texts: {len(gone)} done entries removed from {LEFTOVERS}")
        gone = []
    if gone:
        print(f"These entries of {LEFTOVERS} are done; remove them from the list:")
        for file, text in gone:
            print(f"  {file}\t{text}")
    if new or gone:
        return 1
    print(f"check-shown-texts: no new literal ({known} known leftovers in {LEFTOVERS})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
