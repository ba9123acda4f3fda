#pragma once

#include "screens/models/HuggingFaceDownloadSelection.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class SettingsProvider;

// The quantisation picker page of the model hub download sheet: the GGUF
// files of one repository (for LM Studio, the quantisations the server
// offers), the recommended file, and one hand-over at a time.
class HfQuantPickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model hub sheet opens its pickers")
    Q_PROPERTY(QString repo READ repo CONSTANT)
    Q_PROPERTY(bool isLmStudio READ isLmStudio CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString errorHeadline READ errorHeadline NOTIFY changed)
    Q_PROPERTY(QString errorSecondLine READ errorSecondLine NOTIFY changed)
    Q_PROPERTY(bool showingDetails READ showingDetails NOTIFY changed)
    // [{key, title, subtitle, recommended, selected, enabled}]
    Q_PROPERTY(QVariantList files READ fileTiles NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString hint READ hint CONSTANT)

public:
    // Hands one chosen file over; throws when that fails.
    using SelectHandler = std::function<QCoro::Task<void>(HfGgufFile)>;

    HfQuantPickerModel(QString repo, HuggingFaceDownloadTarget target, SettingsProvider *settings,
                       SelectHandler onSelect, QObject *parent = nullptr);

    QString repo() const { return m_repo; }
    bool isLmStudio() const { return m_target == HuggingFaceDownloadTarget::lmStudio; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_error.has_value(); }
    QString errorText() const { return m_error.value_or(QString()); }
    QString errorHeadline() const;
    QString errorSecondLine() const;
    bool showingDetails() const { return m_showingDetails; }
    QVariantList fileTiles() const;
    QString countText() const;
    QString hint() const;
    const QList<HfGgufFile> &files() const { return m_files; }
    std::optional<QString> selectingKey() const { return m_selectingKey; }

    static QString _fileKey(const HfGgufFile &file);
    static bool _isRecommended(const HfGgufFile &file);
    static QString plainQuantLabel(const QString &quantization);
    // The file tile's subtitle: "Q4_K_M · 4.36 GB", or for LM Studio's own choice its size or "Default file".
    static QString tileSubtitle(const HfGgufFile &file);
    // The error panel's headline and second line for a failure text.
    static QString errorHeadlineFor(const QString &text, bool lmStudio);
    static QString errorSecondLineFor(const QString &text, bool lmStudio);
    // Whether an error text reports a host that could not be reached.
    static bool _looksLikeUnreachable(const QString &text);

    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleDetails();
    Q_INVOKABLE void select(const QString &key);

    void _onSelect(const HfGgufFile &file);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<QList<HfGgufFile>> _loadFiles();
    QCoro::Task<void> runLoad();
    QCoro::Task<void> handOver(HfGgufFile file);

    QString m_repo;
    HuggingFaceDownloadTarget m_target;
    QPointer<QObject> m_settings; // a SettingsProvider; QObject keeps its header out of this one
    SelectHandler m_onSelect;
    QList<HfGgufFile> m_files;
    std::optional<QString> m_error;
    std::optional<QString> m_selectingKey;
    bool m_loading = false;
    bool m_showingDetails = false;
    int m_generation = 0;
};
