import QtQuick
import QtQuick.Controls
import Parvel.App

// The hub's servers section: the on-device engine, the recent servers, "More
// servers" and "Add Server"; a tap switches, the pencil edits, and each row
// carries the last "Test servers" result.
Column {
    id: section
    property ServersModel servers: null
    property SettingsProvider settingsProvider: null
    signal moreServersRequested()
    signal addServerRequested()
    signal editRequested(string target, string profileId)
    signal engineRequested()

    Repeater {
        model: section.servers ? section.servers.sectionRows : []
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            objectName: "serverRow_" + modelData.type
            width: section.width
            height: 64
            Rectangle {
                visible: row.index > 0
                x: 16
                width: parent.width - 16
                height: 1
                color: ThemeProvider.theme.outlineVariant
                opacity: 0.5
            }
            Rectangle {
                anchors.fill: parent
                color: ThemeProvider.theme.onSurface
                opacity: rowTap.pressed ? 0.08 : rowHover.hovered ? 0.04 : 0
            }
            Item {
                x: 16
                width: 28; height: 28
                anchors.verticalCenter: parent.verticalCenter
                AppIcon {
                    anchors.centerIn: parent
                    name: modelData.icon
                    size: 24
                    color: modelData.active || modelData.type === "more" ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
                }
                Rectangle {
                    visible: modelData.probe >= 0
                    x: parent.width - 10; y: parent.height - 10
                    width: 12; height: 12; radius: 6
                    color: ThemeProvider.theme.surface
                    AppIcon {
                        anchors.centerIn: parent
                        name: modelData.probe === 1 ? "check" : "close"
                        size: 10
                        color: modelData.probe === 1 ? AppPalette.success : AppPalette.dangerBright
                    }
                }
            }
            Column {
                x: 60
                width: parent.width - x - trailing.width - 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    elide: Text.ElideRight
                    text: modelData.title
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                    font.weight: modelData.active ? Font.Bold : (modelData.type === "more" ? Font.DemiBold : Font.Medium)
                }
                Text {
                    visible: text.length > 0
                    width: parent.width
                    elide: Text.ElideRight
                    text: modelData.subtitle
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
            }
            HoverHandler { id: rowHover; cursorShape: Qt.PointingHandCursor }
            TapHandler {
                id: rowTap
                onTapped: function(eventPoint) {
                    // The pencil and the bin act on their own: a tap on them
                    // never switches to the row's server as well.
                    if ((modelData.editable === true || modelData.deletable === true) &&
                            eventPoint.position.x >= trailing.x - 4) return
                    if (modelData.type === "more") section.moreServersRequested()
                    else if (modelData.type === "add") section.addServerRequested()
                    else if (!modelData.active) section.servers.activate(modelData.id)
                }
            }
            KeyTap {
                onActivated: {
                    if (modelData.type === "more") section.moreServersRequested()
                    else if (modelData.type === "add") section.addServerRequested()
                    else if (!modelData.active) section.servers.activate(modelData.id)
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                AppIcon { visible: modelData.active; name: "check_circle"; size: 22; color: ThemeProvider.theme.primary }
                AppIcon {
                    objectName: "serverRowEdit"
                    visible: modelData.editable === true
                    name: "edit"
                    size: 22
                    color: ThemeProvider.theme.onSurfaceVariant
                    ToolTip.visible: editHover.hovered
                    ToolTip.text: AppLocalizations.current.text("serversEdit")
                    HoverHandler { id: editHover; cursorShape: Qt.PointingHandCursor }
                    TapHandler {
                        onTapped: {
                            if (modelData.type === "onDevice") {
                                section.engineRequested()
                                return
                            }
                            const target = section.servers.editTarget(modelData.id)
                            if (target.target) section.editRequested(target.target, target.id)
                        }
                    }
                    KeyTap {
                        onActivated: {
                            if (modelData.type === "onDevice") {
                                section.engineRequested()
                                return
                            }
                            const target = section.servers.editTarget(modelData.id)
                            if (target.target) section.editRequested(target.target, target.id)
                        }
                    }
                }
                AppIcon {
                    objectName: "serverRowDelete"
                    visible: modelData.deletable === true
                    name: "delete"
                    size: 22
                    color: ThemeProvider.theme.error
                    ToolTip.visible: deleteHover.hovered
                    ToolTip.text: AppLocalizations.current.text("delete")
                    HoverHandler { id: deleteHover; cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: section.askDelete(modelData.id) }
                    KeyTap { onActivated: section.askDelete(modelData.id) }
                }
                AppIcon { visible: modelData.type === "more"; name: "chevron_right"; size: 22; color: ThemeProvider.theme.onSurfaceVariant }
            }
        }
    }
    // Only the cable's row has a bin here; it asks before the profile goes.
    function askDelete(id) {
        deleteDialog.profileId = id
        deleteDialog.message = section.servers.usbDeleteConfirmationText(id)
        deleteDialog.open()
    }
    ServerDeleteDialog {
        id: deleteDialog
        property string profileId: ""
        onConfirmed: section.servers.deleteServer(profileId)
    }

    SecretStoreNotice {
        x: 16
        width: section.width - 32
        topPadding: 8
        bottomPadding: 8
        textKey: "secretStoreMissingServersNotice"
    }
}
