import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The model hub download sheet: browse (search with two filters) or paste a
// repository, then pick a quantisation. `lmStudio` chooses the receiver
// (false: this machine's model store). Open it with open(); it stays open
// after a download starts so several can be queued. State and rules live in
// HuggingFaceDownloadSheetModel (`viewModel`).
Popup {
    id: sheet
    property bool lmStudio: false
    property QtObject settingsProvider: null
    readonly property alias viewModel: hub
    readonly property var t: AppLocalizations.texts
    readonly property var theme: ThemeProvider.theme
    readonly property bool wide: AdaptiveLayout.isTabletClassLayout(parent ? parent.width : 0)
    readonly property real hostWidth: parent ? parent.width : 800
    readonly property real hostHeight: parent ? parent.height : 600

    modal: true
    focus: true
    padding: 16
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: wide ? Math.min(680, hostWidth - 48) : hostWidth - 20
    height: wide ? Math.min(hostHeight * 0.84, hostHeight - 40) : Math.min(hostHeight * 0.92, hostHeight - 12)
    x: Math.round((hostWidth - width) / 2)
    y: Math.round((hostHeight - height) / 2)
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }
    background: Rectangle { radius: sheet.wide ? 24 : 20; color: sheet.theme.surface }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: sheet.wide ? 0.97 : 1; to: 1; duration: 300; easing.type: Easing.OutCubic }
    }
    onOpened: hub.open()
    onClosed: { hub.close(); browseTab.clear(); pasteField.text = ""; infoPopup.close() }

    HuggingFaceDownloadSheetModel {
        id: hub
        lmStudio: sheet.lmStudio
        settingsProvider: sheet.settingsProvider
        onNotice: function(text, tone, details, durationMs) { noticeBar.show(text, tone, details, durationMs) }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: hub.quantRepo === "" ? 0 : 1

        ColumnLayout {
            spacing: 10
            HfSheetHeader {
                Layout.fillWidth: true
                title: sheet.t.hfBrowseTitle ?? ""
                subtitle: sheet.t.hfBrowseSubtitle ?? ""
                onClose: sheet.close()
            }
            TabBar {
                id: tabs
                Layout.fillWidth: true
                TabButton { text: sheet.t.hfBrowseTab ?? "" }
                TabButton { text: sheet.t.hfPasteTab ?? "" }
            }
            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: tabs.currentIndex

                HfBrowseTab {
                    id: browseTab
                    hub: hub
                    onInfoRequested: function(repo) { hub.showModelInfo(repo); infoPopup.open() }
                }

                ColumnLayout {
                    spacing: 10
                    Text {
                        font: ThemeProvider.theme.font
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: hub.pasteInstructions
                        color: sheet.theme.onSurfaceVariant
                    }
                    Text {
                        text: sheet.t.hfPasteLabel ?? ""
                        font.pixelSize: sheet.theme.bodySmall
                        color: sheet.theme.onSurfaceVariant
                    }
                    TextField {
                        id: pasteField
                        Layout.fillWidth: true
                        placeholderText: hub.pasteHint
                        onAccepted: hub.submitPaste(text)
                    }
                    Item { Layout.fillHeight: true }
                    Button {
                        Layout.alignment: Qt.AlignRight
                        highlighted: true
                        text: (sheet.t.continueAction ?? "") + "  →"
                        onClicked: hub.submitPaste(pasteField.text)
                    }
                }
            }
        }

        HfQuantPickerPage {
            picker: hub.picker
            onBack: hub.backToBrowse()
            onClose: sheet.close()
        }
    }

    HfNoticeBar {
        id: noticeBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    HfModelInfoSheet {
        id: infoPopup
        hub: hub
    }
}
