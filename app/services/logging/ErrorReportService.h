#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Decides which failures deserve a support ticket, remembers the last one,
// fingerprints error texts and writes the error report file.
class ErrorReportService
{
public:
    static ErrorReportService &instance();

    // A classifier of a failure family the app already explains to the user.
    using Classifier = std::function<bool(const QString &error)>;
    // Families are asked in registration order; the font classifier is built in.
    static void registerIgnorable(const QString &name, Classifier classifier);
    static bool isIgnorable(const QString &error);

    void capture(const QString &error, const QString &stack);
    void captureToolkitError(const QString &exception, const std::optional<QString> &stack, bool silent = false);
    std::optional<QString> lastError() const { return m_lastError; }
    std::optional<QString> lastStack() const { return m_lastStack; }

    static QString errorFingerprint(const QString &text);
    static QString suggestedTitle(const QString &text);
    static bool titlesLookLikeSameError(const QString &a, const QString &b);
    static bool looksLikeSameOpenBug(const QString &fingerprint, const QString &title,
                                     const std::optional<QString> &storedFingerprint, const QString &storedTitle);
    static QString buildLogBody(const QString &appVersion, const std::optional<QString> &detail, const QString &error,
                                const QString &platformKey, const QStringList &recentLogs,
                                const std::optional<QString> &stack, const QString &timeUtc);

    // The per-user report folder: created owner-only, refused when it is a symlink.
    static QString reportDirectory();
    // Writes a report and prunes old ones; returns the file path or throws std::runtime_error.
    QString writeLogFile(const std::optional<QString> &detail, const QString &error,
                         const std::optional<QString> &stack);
    static constexpr int kMaxReports = 20;
    static constexpr int kMaxReportAgeDays = 30;

    void resetForTests();

private:
    ErrorReportService() = default;
    std::optional<QString> m_lastError;
    std::optional<QString> m_lastStack;
};
