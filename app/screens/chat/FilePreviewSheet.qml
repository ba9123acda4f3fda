import QtQuick
import QtQuick.Controls
import Parvel.App

// The preview of one attached document as a bottom sheet: its name, type and
// size, a button that opens it in the desktop's application, and the text the
// composer took out of it (or a note when there is none). Drag the handle to
// resize it between 0.4 and 0.95 of the window's height.
Popup {
    id: sheet
    property FileAttachmentPreview preview: null
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property real parentHeight: parent ? parent.height : 600
    property real fraction: 0.7

    onAboutToShow: fraction = 0.7
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(720, parent ? parent.width : 720)
    height: parentHeight * fraction
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: parentHeight - height
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: BottomSheetSurface {
        radius: 16
        color: ThemeProvider.theme.surface
    }

    contentItem: Item {
        Rectangle {
            id: header
            width: parent.width
            height: 72
            radius: 16
            color: ThemeProvider.theme.surfaceContainerHighest
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 16; color: parent.color }
            Rectangle { y: 6; width: 40; height: 4; radius: 2; anchors.horizontalCenter: parent.horizontalCenter; color: Qt.rgba(0.5, 0.5, 0.5, 0.5) }
            // The handle's drag sets the sheet's height.
            DragHandler {
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                property real startFraction: 0.7
                onActiveChanged: if (active) startFraction = sheet.fraction
                onTranslationChanged: {
                    if (sheet.parentHeight <= 0) return
                    sheet.fraction = Math.max(0.4, Math.min(0.95, startFraction - translation.y / sheet.parentHeight))
                }
            }
            AppIcon {
                id: kindIcon
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                name: sheet.preview ? sheet.preview.icon : "description"
                size: 24
                color: ThemeProvider.theme.primary
            }
            Column {
                anchors.left: kindIcon.right
                anchors.leftMargin: 12
                anchors.right: actions.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: sheet.preview ? sheet.preview.fileName : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    font.weight: Font.Bold
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    width: parent.width
                    text: sheet.preview ? sheet.preview.detail : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.outline
                }
            }
            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                BubbleAction {
                    objectName: "openExternal"
                    icon: "open_in_new"
                    label: "Open with external app"
                    onActivated: if (sheet.preview) sheet.preview.openShown()
                }
                BubbleAction { icon: "close"; label: AppLocalizations.texts.dismiss ?? ""; onActivated: sheet.close() }
            }
        }
        Rectangle { id: divider; anchors.top: header.bottom; width: parent.width; height: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.18) }

        Flickable {
            id: body
            visible: sheet.preview !== null && sheet.preview.canPreviewText
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            contentWidth: width
            contentHeight: bodyText.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: bodyText
                x: 20; y: 16
                width: body.width - 40
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: body.visible ? sheet.preview.text : ""
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.family: sheet.preview && sheet.preview.monospace ? "monospace" : ThemeProvider.theme.fontFamily
                color: ThemeProvider.theme.onSurface
                selectionColor: ThemeProvider.theme.primaryContainer
                selectedTextColor: ThemeProvider.theme.onPrimaryContainer
            }
        }

        Column {
            visible: sheet.preview !== null && !sheet.preview.canPreviewText
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            topPadding: Math.max(24, (height - implicitHeight) / 2)
            spacing: 8
            readonly property bool pdf: sheet.preview !== null && sheet.preview.isPdf
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: parent.pdf ? "picture_as_pdf" : "visibility_off"
                size: 48
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: parent.pdf ? "PDF preview not available in chat" : "Preview not available"
                font.pixelSize: ThemeProvider.theme.bodyLarge
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurface
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: parent.pdf ? "Open this PDF in another app to view it." : "Click \"Open with external app\" to view this file"
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Rectangle {
                visible: parent.pdf
                objectName: "openPdf"
                anchors.horizontalCenter: parent.horizontalCenter
                width: openPdfLabel.implicitWidth + 40
                height: 40
                radius: 20
                color: ThemeProvider.theme.primary
                Text { id: openPdfLabel; anchors.centerIn: parent; text: "Open PDF"; font.pixelSize: ThemeProvider.theme.bodyMedium; font.weight: Font.DemiBold; color: ThemeProvider.theme.onPrimary }
                TapHandler {
                    onTapped: {
                        sheet.close()
                        if (sheet.preview) sheet.preview.openShown()
                    }
                }
                KeyTap {
                    onActivated: {
                        sheet.close()
                        if (sheet.preview) sheet.preview.openShown()
                    }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }
}
