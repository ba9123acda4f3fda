#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class DesktopHostService;
class DesktopRuntimeManager;

// The diagnostics tab's state: the selected category, and the rows of the
// runtime, relay and services panes read from their services. Row tones name
// colours the page resolves: "success", "warning", "muted", "error" or "".
class NerdsShellModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    Q_PROPERTY(QString selectedCategory READ selectedCategory NOTIFY selectedCategoryChanged)
    Q_PROPERTY(QVariantList runtimeRows READ runtimeRows NOTIFY runtimeChanged)
    Q_PROPERTY(bool runtimeRunning READ runtimeRunning NOTIFY runtimeChanged)
    Q_PROPERTY(QVariantList relayRows READ relayRows NOTIFY hostChanged)
    Q_PROPERTY(QVariantList serviceRows READ serviceRows NOTIFY hostChanged)
public:
    explicit NerdsShellModel(QObject *parent = nullptr);
    ~NerdsShellModel() override;

    // id, label and icon of each category, in the order shown.
    static QVariantList _visibleCategories();
    QVariantList categories() const { return _visibleCategories(); }
    QString selectedCategory() const { return m_selected; }
    Q_INVOKABLE void selectCategory(const QString &id);

    // Each row: label, value, tone.
    QVariantList runtimeRows() const;
    bool runtimeRunning() const;
    QVariantList relayRows() const;
    // Each row: label (the service's name), value (its state), tone.
    QVariantList serviceRows() const;

    Q_INVOKABLE void startRuntime();
    Q_INVOKABLE void stopRuntime();
    Q_INVOKABLE void refreshServices();

    void setRuntimeForTesting(DesktopRuntimeManager *runtime);
    void setHostForTesting(DesktopHostService *host);

Q_SIGNALS:
    void selectedCategoryChanged();
    void runtimeChanged();
    void hostChanged();

private:
    DesktopRuntimeManager &runtime() const;
    DesktopHostService &host() const;

    QString m_selected = QStringLiteral("runtime");
    QPointer<DesktopRuntimeManager> m_runtime;
    QMetaObject::Connection m_runtimeConnection;
    QPointer<DesktopHostService> m_host;
    QMetaObject::Connection m_hostConnection;
};
