#!/usr/bin/env python3
"""Fails on a kind or state of app/'s QML compared as text.

A view model hands QML its kinds and states as Q_ENUM values
(`hub.page === SettingsHubModel.VoiceSettings`,
`chatModel.bodyState === ChatScreenModel.Chat`), so a misspelt value is an
undefined name instead of a comparison that is silently false. A literal of
WORDS beside ==, !=, === or !== in a QML or JavaScript file of app/, or a
`case` label of a switch there, is such a comparison and is reported.

Not counted: comments; literals that are no kind or state (an empty text, a
key's label); comparisons whose other side is an id, a menu entry's value, a
list entry, a text or a key name (NOT_KINDS), where the same word names a
thing rather than a kind. scripts/qml-string-kind-leftovers.txt lists the
comparisons still to be moved (file, word, count): none may be added, and an
entry that shrinks must shrink in the list too.

Usage: scripts/check-qml-string-kinds.py [ROOT] [--list] [--prune]
  --list prints every hit; --prune lowers the leftovers to what remains.
"""
import re
import sys

from app_sources import TOKEN, leftover_check, table_failures

LEFTOVERS = "scripts/qml-string-kind-leftovers.txt"

# Words that name a kind or a state where QML compares them.
WORDS = frozenset(
    """
    AppLockSettingsScreen AccountScreen ServerModelManagementScreen ModelParametersScreen
    SystemPromptsScreen AnalyticsScreen MemoryScreen CloudBackupScreen ToolSettingsScreen
    ImageGenerationSettingsScreen AppearanceSettingsScreen DesktopHostScreen
    TranscriptionSettingsScreen VoiceSettingsScreen RemoteAccessScreen PrivacyPolicyScreen
    TermsOfServiceScreen FeatureRequestsScreen ChangelogScreen
    waiting unavailable noModel chat
    idle listening review thinking responding speaking
    error ready success loading failed streaming downloading pending done running completed
    complete cancelled notDownloaded queued generating preparing notRunning testing result
    reachable question empty list checking partial online offline needsWifi sent muted warning
    faint ok problem none
    signIn models providers pin newPin
    user assistant admin moderator tool mcp
    fit blur roll cutMiddle off connecting
    more add images onDevice transcribe generatePersona chatFiles translate audioChat
    sendPrompt pickFile pickImage takePhoto
    filled tonal outlined flat pill tail
    primary primaryMuted secondary tertiary red orange blue loaded
    kokoro kokoro_remote grok elevenlabs whisper systemVoice speaker tts stt sttLanguage
    spokenLanguage elevenLabsVoice grokVoice elevenLabsModel allPacks
    language image pdf csv srt open menu rate compact help networkIssue connectionFailed
    waitingForMac onDeviceDownload getStarted persona capability color provider action link
    note switch cloud
    delete edit bulkDelete
    global private lore orphaned scope
    female
    download progress regenerate check
    saved server runs tight blocked phases
    vision reasoning analytics runtime relay services
    model wallpaper terms light dark system Email
    """.split()
)

# What the other side of a comparison may be for its word to name a thing, not
# a kind: an id, a menu entry's value, a list entry, a text, a key's name.
NOT_KINDS = frozenset(
    "id rowId value modelData text key name action act snackAction submit submitAction callback".split()
)

COMPARED_BEFORE = re.compile(r"([\w$]+)?\s*[\])]*\s*(===|!==|==|!=)\s*$")
COMPARED_AFTER = re.compile(r"^\s*(===|!==|==|!=)\s*[(!]*\s*(?:[\w$]+\s*\.\s*)*([\w$]+)?")
CASE_BEFORE = re.compile(r"\bcase\s+$")
SWITCH = re.compile(r"\bswitch\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)")
LAST_NAME = re.compile(r"([\w$]+)\s*\)*\s*$")


def switch_operand(source, start):
    """The last name of the expression of the switch a `case` at `start` is in."""
    found = None
    for match in SWITCH.finditer(source, 0, start):
        found = match
    if not found:
        return None
    name = LAST_NAME.search(found.group(1))
    return name.group(1) if name else None


def hits_in(path, source):
    """(line, word) of each kind or state literal of `source` compared as text."""
    if not path.endswith((".qml", ".js")):
        return []
    found = []
    for token in TOKEN.finditer(source):
        if token.lastgroup not in ("string", "squote"):
            continue
        word = token.group(0)[1:-1]
        if word not in WORDS:
            continue
        start = token.start()
        line_start = source.rfind("\n", 0, start) + 1
        before = source[line_start:start]
        line_end = source.find("\n", token.end())
        after = source[token.end() : line_end if line_end >= 0 else len(source)]
        compared_before = COMPARED_BEFORE.search(before)
        compared_after = COMPARED_AFTER.search(after)
        if compared_before:
            operand = compared_before.group(1)
        elif compared_after:
            operand = compared_after.group(2)
        elif CASE_BEFORE.search(before) and after.lstrip().startswith(":"):
            operand = switch_operand(source, start)
        else:
            continue
        if operand in NOT_KINDS:
            continue
        found.append((source.count("\n", 0, start) + 1, word))
    return found


def self_test():
    """The rule on a table of lines: (file, source, words it must report)."""
    cases = [
        ("a.qml", 'active: hub.page === "VoiceSettingsScreen"', ["VoiceSettingsScreen"]),
        ("a.qml", 'visible: chatModel.bodyState !== "chat"', ["chat"]),
        ("a.qml", "visible: loop.state == 'idle' || loop.state != 'review'", ["idle", "review"]),
        ("a.qml", 'color: "error" === tone ? red : blue', ["error"]),
        ("a.qml", 'visible: (model.status) === "ready"', ["ready"]),
        ("a.js", 'if (row.kind === "pdf") return 1', ["pdf"]),
        ("a.qml", 'switch (root.tone) {\ncase "success": return 1\ncase "error":\n}', ["success", "error"]),
        # Not a kind: ids, menu values, list entries, texts, key names, empty texts.
        ("a.qml", 'onTriggered: if (value === "delete") remove()', []),
        ("a.qml", 'visible: modelData === "pin"', []),
        ("a.qml", 'if (id === "settings") open()', []),
        ("a.qml", 'if (action === "stop") stop()', []),
        ("a.qml", 'switch (modelData) {\ncase "speed": return 1\n}', []),
        ("a.qml", 'visible: field.text === ""', []),
        ("a.qml", 'visible: field.text === "hello"', []),
        # Given, stored or shown, not compared.
        ("a.qml", 'state: "loading"', []),
        ("a.qml", 'text: qsTr("error")', []),
        ("a.qml", 'onClicked: model.select("ready")', []),
        ("a.qml", 'tone: ok ? "success" : "error"', []),
        ("a.qml", '// if (tone === "error")\nx: 1', []),
        ("a.cpp", 'if (state == u"ready") return;', []),
        ("a.qml", 'visible: kind === "Ready"', []),
    ]
    return table_failures(cases, hits_in)


def main(argv):
    return leftover_check(argv, "check-qml-string-kinds", LEFTOVERS, self_test, hits_in,
                          "Compare kinds and states in QML with the view model's enum values (Q_ENUM), not as text:")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
