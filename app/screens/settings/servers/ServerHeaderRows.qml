import QtQuick
import QtQuick.Controls
import Parvel.App

// "Send custom headers" and, while on, one name/value row per header.
Column {
    id: rows
    property ServerConnectModel model: null
    spacing: 8
    Item {
        width: rows.width
        height: Math.max(texts.implicitHeight, toggle.implicitHeight)
        Column {
            id: texts
            width: parent.width - toggle.width - 8
            anchors.verticalCenter: parent.verticalCenter
            Text { text: AppLocalizations.current.text("serverConnectSendHeaders"); color: ThemeProvider.theme.onSurface; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium }
            Text { width: parent.width; wrapMode: Text.Wrap; text: AppLocalizations.current.text("serverConnectSendHeadersHint"); color: ThemeProvider.theme.onSurfaceVariant; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodySmall }
        }
        Switch {
            id: toggle
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: rows.model ? rows.model.headersEnabled : false
            onToggled: rows.model.headersEnabled = checked
        }
    }
    Repeater {
        model: rows.model && rows.model.headersEnabled ? rows.model.headerRows : []
        delegate: Row {
            required property var modelData
            required property int index
            width: rows.width
            spacing: 8
            TextField {
                width: (parent.width - 44) * 2 / 5
                placeholderText: "X-Custom"
                text: modelData.name
                onTextEdited: rows.model.setHeaderName(index, text)
            }
            TextField {
                width: (parent.width - 44) * 3 / 5
                placeholderText: AppLocalizations.current.text("serverConnectHeaderValue")
                text: modelData.value
                onTextEdited: rows.model.setHeaderValue(index, text)
            }
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "remove_circle_outline"
                size: 20
                color: ThemeProvider.theme.error
                TapHandler { onTapped: rows.model.removeHeader(index) }
                KeyTap { onActivated: rows.model.removeHeader(index) }
            }
        }
    }
    ChatButton {
        visible: rows.model ? rows.model.headersEnabled : false
        kind: "text"
        icon: "add"
        text: AppLocalizations.current.text("serverConnectAddHeader")
        onClicked: rows.model.addHeader()
    }
}
