#pragma once

#include "services/community/FeatureRecords.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class CloudBackend;

// What the board's screens share: the back-end they use (tests give their
// own), the relative time text and the rule for which attachment links open.
namespace CommunityScreenSupport
{
CloudBackend *backend();
void setBackendForTests(CloudBackend *backend);
// Whether the board may be used: a back-end given by a test, or the app's
// once initialised.
bool cloudReady();

// "Just now", "5m ago", "3h ago", "6d ago", then d/M/yyyy.
QString relativeTime(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());
// The text of an error as screens show it, without a leading "Exception: ".
QString errorText(const std::exception &error);

// An attachment opens or loads only from an https address of the configured
// cloud host (its scheme, host and port), or on the embedded store from a
// file inside its own folder.
bool attachmentUrlAllowed(const QString &url);
// The shared cloud host's address; the start sets it when the app uses one.
void setCloudFileHost(const QUrl &origin);

// The request row a card shows, with the viewer's marks.
QVariantMap requestRow(const FeatureRequest &request, const QString &accountId, bool viewerIsAdmin);
} // namespace CommunityScreenSupport
