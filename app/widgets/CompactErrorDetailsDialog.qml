import QtQuick
import QtQuick.Controls
import Parvel.App

// The whole error text of a compact error banner, JSON indented, selectable,
// with copy and (for errors worth reporting) "Send to support".
ChatDialogFrame {
    id: dialog
    property string text: ""
    readonly property var t: AppLocalizations.texts
    readonly property CompactErrorBannerModel helper: CompactErrorBannerModel {}
    readonly property string formatted: helper.formatForDialog(dialog.text)
    readonly property bool reportAllowed: helper.dialogAllowsReport(dialog.text)
    maxWidth: 640
    title: t.showDetails ?? ""
    icon: "bug_report"

    function show(fullText) { text = fullText; open() }

    ScrollView {
        width: parent.width
        height: Math.min(details.implicitHeight + 8, (dialog.parent ? dialog.parent.height : 600) * 0.55)
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        TextEdit {
            id: details
            width: dialog.availableWidth - 16
            text: dialog.formatted
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurface
        }
    }
    actions: [
        ChatButton {
            text: dialog.t.copy ?? ""
            icon: "content_copy"
            onClicked: {
                dialog.helper.copyText(dialog.text)
                GlassToast.show("check", dialog.t.copied ?? "", ThemeProvider.theme.primary)
            }
        },
        ChatButton {
            visible: dialog.reportAllowed
            text: dialog.t.reportToSupport ?? ""
            icon: "support_agent"
            onClicked: { dialog.close(); dialog.helper.reportText(dialog.text) }
        },
        ChatButton { kind: "filled"; text: dialog.t.dismiss ?? ""; onClicked: dialog.close() }
    ]
}
