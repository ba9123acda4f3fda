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
    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: FeatureRequestDetailScreen {
            request: holder.request
            accountId: holder.accountId
            isAdmin: holder.isAdmin
            onBack: loader.active = false
        }
    }
}
