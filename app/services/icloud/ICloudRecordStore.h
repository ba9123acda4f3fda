#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

// The user's private iCloud record store: named records of one text each.
class ICloudRecordStore
{
public:
    using Records = QList<std::pair<QString, QString>>; // in the store's order

    virtual ~ICloudRecordStore() = default;
    // Whether this machine offers the store at all (the service's gate).
    virtual bool isSupported() const = 0;
    // "available", or why not ("noAccount", "restricted", "notSupported", ...).
    virtual QCoro::Task<QString> accountStatus() = 0;
    // False when nothing was saved; throws with the store's error text.
    virtual QCoro::Task<bool> save(QString name, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString name) = 0;
    // Nothing when the store gave nothing.
    virtual QCoro::Task<std::optional<Records>> fetchAll() = 0;
};

// This desktop build: no iCloud. The status answers "notSupported", saving and
// deleting do nothing and answer false, fetching answers nothing.
class UnsupportedICloudRecordStore : public ICloudRecordStore
{
public:
    bool isSupported() const override { return false; }
    QCoro::Task<QString> accountStatus() override { co_return QStringLiteral("notSupported"); }
    QCoro::Task<bool> save(QString, QString) override { co_return false; }
    QCoro::Task<bool> remove(QString) override { co_return false; }
    QCoro::Task<std::optional<Records>> fetchAll() override { co_return std::nullopt; }
};
