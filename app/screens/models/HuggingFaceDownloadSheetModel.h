#pragma once

#include "screens/models/HuggingFaceDownloadSelection.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>

class HfQuantPickerModel;
class SettingsProvider;

// The model hub download sheet: a debounced hub search with the "LM Studio
// compatible" and "Chat models" filters, the paste tab, the model information
// sheet, and the quantisation picker page for one repository. A chosen file
// becomes one HuggingFaceDownloadSelection handed to the selection handler:
// by default the on-device store downloads it (target onDevice) or LM Studio
// does (target lmStudio); C++ callers may install their own.
//
// QML opens it as HuggingFaceDownloadSheet { lmStudio: ...; settingsProvider: ... }
// and calls open(); the sheet stays open after a hand-over so several models
// can be queued.
class HuggingFaceDownloadSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool lmStudio READ lmStudio WRITE setLmStudio NOTIFY targetChanged)
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY targetChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchChanged)
    Q_PROPERTY(bool lmStudioFilter READ lmStudioFilter WRITE setLmStudioFilter NOTIFY searchChanged)
    Q_PROPERTY(bool chatModelsFilter READ chatModelsFilter WRITE setChatModelsFilter NOTIFY searchChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY searchChanged)
    Q_PROPERTY(QString error READ error NOTIFY searchChanged)
    // [{id, shortName, owner, chips}] of the shown models.
    Q_PROPERTY(QVariantList results READ results NOTIFY searchChanged)
    Q_PROPERTY(QString quantRepo READ quantRepo NOTIFY pageChanged)
    Q_PROPERTY(HfQuantPickerModel *picker READ picker NOTIFY pageChanged)
    Q_PROPERTY(QString pasteInstructions READ pasteInstructions NOTIFY targetChanged)
    Q_PROPERTY(QString pasteHint READ pasteHint CONSTANT)
    // The model information sheet: loading, the details as a map, or the failure.
    Q_PROPERTY(bool infoLoading READ infoLoading NOTIFY infoChanged)
    Q_PROPERTY(QVariantMap info READ info NOTIFY infoChanged)
    Q_PROPERTY(QString infoError READ infoError NOTIFY infoChanged)
    Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
    Q_MOC_INCLUDE("screens/models/HfQuantPickerModel.h")

public:
    static constexpr int kSearchDebounceMs = 350;
    using SelectionHandler = std::function<QCoro::Task<void>(HuggingFaceDownloadSelection)>;

    explicit HuggingFaceDownloadSheetModel(QObject *parent = nullptr);
    ~HuggingFaceDownloadSheetModel() override;

    HuggingFaceDownloadTarget target() const { return m_target; }
    bool lmStudio() const { return m_target == HuggingFaceDownloadTarget::lmStudio; }
    void setLmStudio(bool on);
    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    // Replaces the default hand-over (none: the default again).
    void setSelectionHandler(SelectionHandler handler) { m_handler = std::move(handler); }

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool lmStudioFilter() const { return m_lmStudioFilter; }
    void setLmStudioFilter(bool on);
    bool chatModelsFilter() const { return m_chatModelsFilter; }
    void setChatModelsFilter(bool on);
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QVariantList results() const;
    const QList<HfModelSummary> &shownModels() const { return m_shown; }
    QString quantRepo() const { return m_quantRepo; }
    HfQuantPickerModel *picker() const { return m_picker; }
    QString pasteInstructions() const;
    QString pasteHint() const;
    bool infoLoading() const { return m_infoLoading; }
    QVariantMap info() const { return m_info; }
    QString infoError() const { return m_infoError; }

    QList<HfModelSummary> _applyFilters(const QList<HfModelSummary> &list) const;
    static bool _looksLikeHf(const QString &text);
    // The repository a pasted text names (a hub address or "owner/name"), or none.
    static std::optional<QString> repoOfPaste(const QString &text);
    // The name LM Studio's download shows: the repository's last segment, then " · " and the quantisation.
    static QString lmStudioLabel(const QString &repo, const QString &quantization);

    // The sheet opened: the hub's default listing loads.
    Q_INVOKABLE void open();
    // The sheet closed: a pending search and late answers are dropped.
    Q_INVOKABLE void close();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openQuantPicker(const QString &repo);
    Q_INVOKABLE void backToBrowse();
    // Handles the paste tab's text; false (with the message shown) when it names no repository.
    Q_INVOKABLE bool submitPaste(const QString &text);
    Q_INVOKABLE void showModelInfo(const QString &repo);

    QCoro::Task<void> _loadModels(QString query);
    QCoro::Task<void> _startDownload(HuggingFaceDownloadSelection selection);

Q_SIGNALS:
    void targetChanged();
    void searchChanged();
    void pageChanged();
    void infoChanged();
    // A short message: its text, "success" or "error", details behind "Show details" (may be empty), and how long it
    // shows (0: until dismissed).
    void notice(const QString &text, const QString &tone, const QString &details, int durationMs);

private:
    QCoro::Task<void> defaultHandOver(HuggingFaceDownloadSelection selection);
    QCoro::Task<void> loadInfo(QString repo);

    HuggingFaceDownloadTarget m_target = HuggingFaceDownloadTarget::onDevice;
    QPointer<QObject> m_settings; // a SettingsProvider; QObject keeps its header out of this one
    SelectionHandler m_handler;
    QTimer m_searchDebounce;
    QString m_searchText;
    bool m_open = false;
    bool m_loading = true;
    QString m_error;
    bool m_lmStudioFilter = false;
    bool m_chatModelsFilter = true;
    QString m_lastQuery;
    QList<HfModelSummary> m_all;
    QList<HfModelSummary> m_shown;
    QString m_quantRepo;
    HfQuantPickerModel *m_picker = nullptr;
    bool m_infoLoading = false;
    QVariantMap m_info;
    QString m_infoError;
    int m_infoGeneration = 0;
    // What a successful hand-over reports instead of "Download started" (LM Studio had the model).
    QString m_handOverNote;
};
