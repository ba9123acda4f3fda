// Where keys are typed and in the servers section, a desktop without a secret
// store says that typed keys last for this run only, and what to install.
#include "l10n/AppLocalizations.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/QmlTestHarness.h"
#include "support/TestUtil.h"

#include <QQuickItem>
#include <gtest/gtest.h>

#include <memory>

namespace
{

// The text the notice shows, or nothing when it has no text child.
QString noticeText(QObject *notice)
{
    for (QQuickItem *child : notice->findChildren<QQuickItem *>()) {
        if (child->metaObject()->indexOfProperty("wrapMode") >= 0) return child->property("text").toString();
    }
    return {};
}

void useKeyring(bool available)
{
    auto backend = std::make_unique<InMemorySecureStore>();
    backend->setAvailable(available);
    SecretStore::instance().setBackend(std::move(backend));
    TestUtil::await(SecretStore::instance().probeAvailability());
}

TEST(SecretStoreNotice, ShownWhereKeysAreTypedAndInTheServersSectionOnlyWithoutAKeyring)
{
    AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
    struct Restore {
        ~Restore() { SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>()); }
    } restore;
    QmlTestHarness qml;
    struct Screen {
        const char *type;
        const char *key;
    };
    for (const Screen screen : {Screen{"ServerConnectSheet", "secretStoreMissingKeyNotice"},
                                Screen{"ProviderConnectSheet", "secretStoreMissingKeyNotice"},
                                Screen{"ServersSection", "secretStoreMissingServersNotice"}}) {
        SCOPED_TRACE(screen.type);
        useKeyring(true);
        std::unique_ptr<QObject> root(qml.create(QString::fromLatin1(screen.type)));
        ASSERT_TRUE(root) << qml.warnings().join(u'\n').toStdString();
        QObject *notice = root->findChild<QObject *>(QStringLiteral("secretStoreNotice"));
        ASSERT_TRUE(notice);
        EXPECT_FALSE(notice->property("shown").toBool());

        useKeyring(false);
        qml.settle();
        EXPECT_TRUE(notice->property("shown").toBool());
        const QString text = noticeText(notice);
        EXPECT_EQ(text, AppLocalizations::instance().text(QString::fromLatin1(screen.key)));
        EXPECT_TRUE(text.contains(QStringLiteral("Secret Service")));

        useKeyring(true);
        qml.settle();
        EXPECT_FALSE(notice->property("shown").toBool()) << "a keyring that answers again hides it";
    }
    EXPECT_TRUE(qml.warnings().isEmpty()) << qml.warnings().join(u'\n').toStdString();
}

} // namespace
