// The character-card import of the persona list: files are read and parsed on
// the thread pool, the personas added on the UI thread.
#include "screens/personas/PersonaListModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "services/personas/CharacterCardImportService.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

// Writes one line for the imports, one per failed file and one for skipped lore. Two imports, one
// failure and 3 skipped entries give three lines. With nothing to report the text is empty, and
// importCardsAwaited then emits no notice.
QString PersonaListModel::importSummary(const QStringList &importedNames,
                                        const QList<std::pair<QString, QString>> &failures, int skippedLore)
{
    const AppLocalizations &l10n = AppLocalizations::instance();
    QStringList lines;
    if (importedNames.size() == 1)
        lines.append(
            l10n.format(QStringLiteral("characterCardImportedOne"), {{QStringLiteral("name"), importedNames.first()}}));
    else if (importedNames.size() > 1)
        lines.append(l10n.format(QStringLiteral("characterCardImportedMany"),
                                 {{QStringLiteral("count"), importedNames.size()}}));
    for (const auto &[file, reason] : failures)
        lines.append(l10n.format(QStringLiteral("characterCardImportFailed"),
                                 {{QStringLiteral("file"), file}, {QStringLiteral("error"), reason}}));
    if (skippedLore > 0)
        lines.append(l10n.plural(QStringLiteral("characterCardLoreSkipped"), skippedLore,
                                 {{QStringLiteral("count"), skippedLore}}));
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<QStringList> PersonaListModel::importCardsAwaited(QList<QUrl> files)
{
    QStringList added;
    if (files.isEmpty() || !m_settings) co_return added;
    QPointer<PersonaListModel> self(this);
    // Trimmed before the test, so a name of nothing but spaces also falls back to "User".
    QString userName = m_settings->settings().preferredUserName.value_or(QString()).trimmed();
    if (userName.isEmpty()) userName = QStringLiteral("User");
    QList<PickedFile> picked;
    for (const QUrl &url : files) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        picked.append(PickedFile{.name = QFileInfo(path).fileName(), .path = path});
    }
    setBusy(true);
    // A named future: a lambda temporary inside co_await is not safe here.
    QFuture<CharacterCardImportResult> work =
        QtConcurrent::run([picked, userName] { return CharacterCardImportService::importCards(picked, userName); });
    // The event loop keeps running while the pool works, so the user may close the screen
    // meanwhile. That is why self and m_settings are tested again before personas are added.
    const CharacterCardImportResult result = co_await work;
    if (!self || !m_settings) co_return added;
    setBusy(false);
    QStringList names;
    // Ids and names are collected in the order of adding, which is the order the caller gets back.
    for (const SystemPrompt &persona : result.personas) {
        m_settings->addSystemPrompt(persona);
        added.append(persona.id);
        names.append(persona.name);
    }
    const QString summary = importSummary(names, result.failures, result.skippedLoreEntries);
    if (!summary.isEmpty()) Q_EMIT notice(summary);
    // Goes by the personas added, not the files picked: three files of which two failed still open
    // the one new profile, after the notice.
    if (added.size() == 1) Q_EMIT profileRequested(added.first());
    co_return added;
}

void PersonaListModel::importCards(const QList<QUrl> &files)
{
    // Nobody waits for this task; it runs on by itself. The list is passed by value, so the
    // caller's reference need not outlive this call.
    importCardsAwaited(files);
}
