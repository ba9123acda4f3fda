import QtQuick
import Parvel.App

// The privacy policy, held in the app (no network needed).
LegalDocumentPage {
    document: "privacy"
}
