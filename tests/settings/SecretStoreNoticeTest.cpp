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

// The wrapping text the notice shows (its icon is a glyph text that never wraps).
QString noticeText(QObject *notice)
{
    for (QQuickItem *child : notice->findChildren<QQuickItem *>()) {
        const QVariant wrap = child->property("wrapMode");
        if (wrap.isValid() && wrap.toInt() != 0) return child->property("text").toString();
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
        QObject *root = qml.create(QString::fromLatin1(screen.type)); // the harness owns it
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
    // The store's own log line about the missing keyring is expected; nothing else is.
    QStringList others = qml.warnings();
    others.removeIf(
        [](const QString &line) { return line.contains(QStringLiteral("The secure store does not answer")); });
    EXPECT_TRUE(others.isEmpty()) << others.join(u'\n').toStdString();
}

} // namespace
