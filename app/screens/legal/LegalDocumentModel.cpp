/*
 * Picks one of two built-in documents by a key string and hands its sections to QML as a list of
 * maps. setDocument is the only place that changes state; lastUpdated and sections read the key at
 * each call and choose between the static functions that hold the texts. The documentChanged
 * signal tells QML to read all three properties again. The static functions need no model object,
 * so the texts can also be read directly.
 */
#include "screens/legal/LegalDocumentModel.h"

#include <QVariantMap>

LegalDocumentModel::LegalDocumentModel(QObject *parent) : QObject(parent) {}

// Stores the key as given, without checking it. The getters compare it with "terms" only, so an
// unknown or empty key is kept in document() but shows the privacy policy.
void LegalDocumentModel::setDocument(const QString &document)
{
    // Setting the same key again emits nothing, so a binding that writes back its own value cannot
    // loop and the page does not rebuild its sections.
    if (document == m_document) return;
    // The key is stored before the signal goes out, because bindings call lastUpdated() and
    // sections() from inside the emission and must find the new key.
    m_document = document;
    Q_EMIT documentChanged();
}

QString LegalDocumentModel::lastUpdated() const
{
    // The same test as in sections(); the two must agree, or the page would show one document
    // under the date of the other.
    return m_document == u"terms" ? termsOfServiceLastUpdated() : privacyPolicyLastUpdated();
}

QVariantList LegalDocumentModel::sections() const
{
    QVariantList out;
    // Both branches return a QList by value, and the range-for keeps that temporary alive until
    // the loop ends, so the reference to each section stays valid. The map keys "heading" and
    // "body" are what a QML delegate reads by name; renaming one here breaks it without a compile
    // error.
    for (const Section &s : m_document == u"terms" ? termsOfServiceSections() : privacyPolicySections())
        out.append(QVariantMap{{QStringLiteral("heading"), s.heading}, {QStringLiteral("body"), s.body}});
    // The entries keep the order of the source list, which is therefore the order in which the
    // sections appear.
    return out;
}

// A fixed text that nothing derives from the sections, so an edit to the policy has to change it
// by hand. It is English like the rest of the copy and does not follow the locale.
QString LegalDocumentModel::privacyPolicyLastUpdated()
{
    return QStringLiteral("December 17, 2026");
}

// Kept apart from the date of the privacy policy so that either document can change alone, even
// while both return the same text.
QString LegalDocumentModel::termsOfServiceLastUpdated()
{
    return QStringLiteral("December 17, 2026");
}

// A place in the app's own menus, given as plain text and not as a link. The last section of the
// privacy policy inserts it into its sentence, so it must read well after a colon and without a
// full stop of its own.
QString LegalDocumentModel::supportContact()
{
    return QStringLiteral("Settings › Support in the app");
}

// The copy describes what this build really keeps and sends: chats in a local
// SQLite database, keys in the system keyring, the account and usage counts in
// the local account store, and only the network traffic the user sets up.
QList<LegalDocumentModel::Section> LegalDocumentModel::privacyPolicySections()
{
    // Each inner pair fills a Section in member order, heading first and then body. Adjacent
    // literals are joined with nothing between them, so a piece that breaks inside a sentence must
    // end with its own space. Lists are plain text: a "\n" ends each line and a bullet character
    // starts the next. The statements describe what the app stores and sends, so a change to
    // storage or network use elsewhere may call for a change here.
    return {
        {QStringLiteral("Overview"),
         QStringLiteral("This policy covers the Parvel desktop app for Linux. Your chats stay on your own devices by "
                        "default. We, the publisher, do not receive your chats and do not read them.")},
        {QStringLiteral("What stays on your device"),
         QStringLiteral(
             "Everything the app keeps is stored in its data folder on this computer:\n"
             "• Chat history, attachments and generated images, in a local SQLite database.\n"
             "• Settings, personas and the details of the servers you add, in a local preferences file.\n"
             "• API keys and server passwords, in your system's secure keyring (Secret Service). They are never "
             "written in clear text; when no keyring is available, the app does not store them.\n"
             "• Your guest or e-mail account and your usage statistics, in a local account store. An e-mail "
             "account's password is kept only as a salted one-way verifier.\n"
             "Uninstalling the package leaves your data folder in place; deleting that folder removes all of it.")},
        {QStringLiteral("How chat works"),
         QStringLiteral("Your messages go only to the back-end you choose: an on-device model running on this "
                        "computer, your own LM Studio, Ollama or similar server, or a cloud AI provider whose API key "
                        "you add. A cloud provider receives the messages you send to it and handles them under its "
                        "own policy. We are not in the path of any chat.")},
        {QStringLiteral("Chat sync with Parvel Zudu"),
         QStringLiteral("When a phone is paired with your home computer and chat sync is on, the two exchange chats "
                        "through a relay that only forwards data in real time and stores no conversations. On this "
                        "computer a phone pairs through Share with phone; nothing is synced until you pair one and "
                        "turn chat sync on.")},
        {QStringLiteral("Optional iCloud"),
         QStringLiteral("iCloud sync exists only on Apple devices, where it is off unless you turn it on; Apple then "
                        "stores that data in your iCloud account under Apple's policy. This Linux build has no "
                        "iCloud sync and stores nothing with Apple.")},
        {QStringLiteral("Other network use"),
         QStringLiteral(
             "The app may check our site for the current version number. Other traffic goes straight to the "
             "place you set up or pick, never through us:\n"
             "• web search to the search server you configure (for example SearXNG), and pages a model reads to "
             "their own sites;\n"
             "• image generation to the image server you configure;\n"
             "• model downloads to the model hub (Hugging Face unless you set another);\n"
             "• the search for servers on your network, which looks only at your own local subnets.")},
        {QStringLiteral("What we do not do in this build"),
         QStringLiteral("This build uses no production cloud project of ours and includes no hosted cloud "
                        "services. It runs no product analytics, advertising or tracking. Its usage statistics "
                        "(counts of messages, tokens, conversations and uses per model and tool, never the text of "
                        "a message) stay in the local account store on this computer and are not sent anywhere. "
                        "Error reports are written to a file in your temporary folder and go nowhere unless you "
                        "share them yourself. The policy of store builds is published on our site.")},
        {QStringLiteral("Contact"), QStringLiteral("Questions about this policy: ") + supportContact() + u'.'},
    };
}

// Built anew at each call, like the privacy text, so callers own the list they get and cannot
// alter the copy another caller sees.
QList<LegalDocumentModel::Section> LegalDocumentModel::termsOfServiceSections()
{
    // The privacy section here sums up the other document and refers to it by name, so a change to
    // what the privacy policy promises has to be checked against this text too.
    return {
        {QStringLiteral("Acceptance of Terms"),
         QStringLiteral("By using Parvel you accept these terms. If you do not agree with them, do not use the app.")},
        {QStringLiteral("Description of Service"),
         QStringLiteral("Parvel is an interface to LM Studio servers running on your computer or on your network, "
                        "and to the other model servers and on-device models you set up.")},
        {QStringLiteral("User Responsibilities"),
         QStringLiteral("You are responsible for:\n"
                        "• setting up and maintaining your model server;\n"
                        "• the network connection between your device and your server;\n"
                        "• the models you run and the content you create with them;\n"
                        "• keeping your API keys and server addresses safe;\n"
                        "• using the app lawfully and under the terms of the services you connect to.")},
        {QStringLiteral("Limitations of Service"),
         QStringLiteral("The app is provided as is, without warranties of any kind. It requires:\n"
                        "• a compatible LM Studio installation (or another supported server);\n"
                        "• network connectivity to that server;\n"
                        "• compatible language models.\n"
                        "We do not guarantee availability, performance or compatibility with any server or model.")},
        {QStringLiteral("Privacy and Data"),
         QStringLiteral("Your data stays on your device and on the servers you choose. We collect, store and "
                        "transmit no personal data. See the Privacy Policy for what the app keeps on your device "
                        "and where it connects.")},
        {QStringLiteral("Intellectual Property"),
         QStringLiteral("The app and its own content are protected as intellectual property. LM Studio is a "
                        "separate product with its own terms, as are the other servers and models you use.")},
        {QStringLiteral("Limitation of Liability"),
         QStringLiteral("To the extent the law permits, we are not liable for any indirect, incidental, special, "
                        "consequential or punitive damages arising from your use of the app.")},
        {QStringLiteral("Termination"),
         QStringLiteral("You may stop using the app at any time by uninstalling it. These terms stay in effect until "
                        "terminated.")},
        {QStringLiteral("Changes to Terms"),
         QStringLiteral("We may change these terms. Changes come with app updates, and continued use after an "
                        "update means you accept them.")},
        {QStringLiteral("Contact Information"),
         QStringLiteral("For questions about these terms, contact us through the application store.")},
    };
}
