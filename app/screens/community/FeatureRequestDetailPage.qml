import QtQuick
import Parvel.App

// Holds the detail page of one request over its opener while it is open.
Item {
    id: holder
    visible: loader.active
    property var request: ({})
    property string accountId: ""
    property bool isAdmin: false
    function show(row, account, admin) {
        request = row
        accountId = account
        isAdmin = admin
        loader.active = false
        loader.active = true
    }
    // By file: the page and all it uses load when a request is first opened.
    FileLoader {
        id: loader
        anchors.fill: parent
        active: false
        file: "screens/community/FeatureRequestDetailScreen.qml"
        initial: () => ({ request: holder.request, accountId: holder.accountId, isAdmin: holder.isAdmin })
        Connections {
            target: loader.item
            ignoreUnknownSignals: true
            function onBack() { loader.active = false }
        }
    }
}
