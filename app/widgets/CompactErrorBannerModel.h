/*
 * Offers the inputs of the error banner to QML as writable properties and the computed view as
 * read-only ones. Writes pass through the setters into m_input or a flag member, rebuild() derives
 * m_view from these, and the view's getters read that stored result without computing the banner
 * again. All properties share one change signal, so changing a single input makes QML re-evaluate
 * the bindings on the others too.
 */
#pragma once

#include "widgets/CompactErrorBanner.h"

#include <QObject>
#include <QVariantList>
#include <QtQmlIntegration>

// What CompactErrorBanner.qml shows for one error; recomputed when an input changes.
class CompactErrorBannerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY inputChanged)
    Q_PROPERTY(QString detail READ detail WRITE setDetail NOTIFY inputChanged)
    Q_PROPERTY(bool hasExtraActions MEMBER m_hasExtraActions WRITE setHasExtraActions NOTIFY inputChanged)
    Q_PROPERTY(bool hasAdjustMaxTokens MEMBER m_hasAdjustMaxTokens WRITE setHasAdjustMaxTokens NOTIFY inputChanged)
    Q_PROPERTY(bool hasImageSettings MEMBER m_hasImageSettings WRITE setHasImageSettings NOTIFY inputChanged)
    Q_PROPERTY(
        bool hasCompressAndResend MEMBER m_hasCompressAndResend WRITE setHasCompressAndResend NOTIFY inputChanged)
    // Bytes of the newest large user images; 0 for none.
    Q_PROPERTY(double largeImageBytes READ largeImageBytes WRITE setLargeImageBytes NOTIFY inputChanged)

    Q_PROPERTY(QString fullText READ fullText NOTIFY inputChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY inputChanged)
    Q_PROPERTY(int maxLines READ maxLines NOTIFY inputChanged)
    Q_PROPERTY(bool offersDetails READ offersDetails NOTIFY inputChanged)
    Q_PROPERTY(bool showsActionRow READ showsActionRow NOTIFY inputChanged)
    // Each: {id, label, icon, enabled}, after the caller's own actions.
    Q_PROPERTY(QVariantList actions READ actions NOTIFY inputChanged)
public:
    explicit CompactErrorBannerModel(QObject *parent = nullptr);

    QString message() const { return m_input.message; }
    void setMessage(const QString &message);
    // No detail reads as an empty string, the same value that setDetail() turns back into none.
    QString detail() const { return m_input.detail.value_or(QString()); }
    void setDetail(const QString &detail);
    void setHasExtraActions(bool value);
    void setHasAdjustMaxTokens(bool value);
    void setHasImageSettings(bool value);
    void setHasCompressAndResend(bool value);
    // The count crosses to QML as a double, which holds whole numbers exactly up to 2^53. None
    // reads as 0, and writing 0 gives none again.
    double largeImageBytes() const { return double(m_input.largeImageBytes.value_or(0)); }
    void setLargeImageBytes(double bytes);

    // Refers to the member that rebuild() assigns over, so the contents change with the next input
    // change; a caller that needs the earlier view has to copy it.
    const CompactErrorBanner::View &view() const { return m_view; }
    QString fullText() const { return m_view.fullText; }
    QString summary() const { return m_view.summary; }
    int maxLines() const { return m_view.maxLines; }
    bool offersDetails() const { return m_view.offersDetails; }
    bool showsActionRow() const { return m_view.showsActionRow; }
    QVariantList actions() const;

    Q_INVOKABLE static QString formatForDialog(const QString &text)
    {
        return CompactErrorBanner::formatForDialog(text);
    }
    Q_INVOKABLE static bool dialogAllowsReport(const QString &text)
    {
        return CompactErrorBanner::dialogAllowsReport(text);
    }
    // "Send to support" of the banner (the message and its detail) or of the dialog (the whole text).
    Q_INVOKABLE bool reportToSupport();
    // Static, so it works on the given text alone; no message or detail of a banner is added.
    Q_INVOKABLE static bool reportText(const QString &text);
    Q_INVOKABLE static void copyText(const QString &text);

Q_SIGNALS:
    void inputChanged();

private:
    // Has to follow every write to m_input or to a flag member, or m_view goes on describing the
    // earlier inputs.
    void rebuild();
    // Takes the flag member by reference and changes it in place, rebuilding only when the value
    // differs.
    void setFlag(bool &field, bool value);

    CompactErrorBanner::Input m_input;
    CompactErrorBanner::View m_view;
    // The properties name these members through MEMBER and have no READ getter, so QML reads the
    // flags here and not from m_input.
    bool m_hasExtraActions = false;
    bool m_hasAdjustMaxTokens = false;
    bool m_hasImageSettings = false;
    bool m_hasCompressAndResend = false;
};
