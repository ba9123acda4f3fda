// What the data screens say is so: the backup passphrase dialog promises a
// kept copy only where a keyring answers, and "Export all chats" without a
// chat says there is nothing to export.
#include "l10n/AppLocalizations.h"
#include "screens/backup/CloudBackupScreenModel.h"
#include "screens/export/ChatDataTransferModel.h"
#include "screens/export/FileDialogBridge.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace
{

TEST(BackupPassphraseText, WithoutAKeyringTheDialogPromisesNoCopy)
{
    const AppLocalizations &l10n = AppLocalizations::instance();
    struct Case {
        const char *name;
        bool keyringAnswers;
        const char *key;
    };
    for (const Case c : {Case{"a keyring answers", true, "choosePassphraseDetail"},
                         Case{"no keyring answers", false, "choosePassphraseDetailNoKeyring"}}) {
        SCOPED_TRACE(c.name);
        auto keyring = std::make_unique<InMemorySecureStore>();
        keyring->setAvailable(c.keyringAnswers);
        SecretStore::instance().setBackend(std::move(keyring));
        TestUtil::await(SecretStore::instance().probeAvailability());
        CloudBackupScreenModel model;
        EXPECT_EQ(model.newPassphraseDetail(), l10n.text(QString::fromLatin1(c.key)));
    }
    SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
}

} // namespace

namespace
{

// With no chat at all, "Export all chats" says there is nothing to export.
TEST(ExportAllChats, WithoutChatsThereIsNothingToExport)
{
    // A store of its own, with no chat in it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DatabaseService::closeForTesting();
    AppPaths::setRootForTesting(dir.path());
    ChatDataTransferModel transfer;
    QSignalSpy finished(&transfer, &ChatDataTransferModel::finished);
    QSignalSpy asked(transfer.dialogs(), &FileDialogBridge::saveRequested);
    transfer.exportAllChats();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1 || asked.count() > 0; }, 5000));
    EXPECT_EQ(asked.count(), 0) << "a place to save nothing was asked for";
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().at(0).toString(),
              AppLocalizations::instance().text(QStringLiteral("noConversationsToExport")));
    EXPECT_FALSE(finished.first().at(1).toBool());
    DatabaseService::closeForTesting();
    AppPaths::setRootForTesting(QString());
}

} // namespace
