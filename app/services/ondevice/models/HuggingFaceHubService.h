#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

// The failure of a model hub request; its text is the message.
class ServerHttpClient;

class HuggingFaceHubException : public std::runtime_error
{
public:
    explicit HuggingFaceHubException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// One search hit.
struct HfModelSummary {
    QString id;
    qint64 downloads = 0;
    std::optional<QString> pipelineTag;
    QStringList tags;

    bool isTextGeneration() const;
    QString shortName() const;
    QString owner() const;
    bool isLmStudioTagged() const;
};

// One repository's details.
struct HfModelDetails {
    QString id;
    qint64 downloads = 0;
    qint64 likes = 0;
    std::optional<QString> pipelineTag;
    std::optional<QString> license;
    std::optional<QString> baseModel;
    QStringList tags;

    bool isLmStudioTagged() const;
};

// One GGUF model of a repository. A model split into parts
// ("name-00001-of-00003.gguf") is one entry: `path` names the first part,
// `size` is the sum and `partPaths` lists every part in order.
struct HfGgufFile {
    QString path;
    qint64 size = 0;
    QString quantization;
    QString fileName;
    QStringList partPaths;

    bool operator==(const HfGgufFile &other) const = default;
};

// The client of the model hub's read-only web API: search, details and the
// GGUF files of a repository. Anonymous requests to one configured origin.
class HuggingFaceHubService
{
public:
    static HuggingFaceHubService &instance();

    // The hub's origin ("https://huggingface.co" unless PARVEL_MODEL_HUB_ORIGIN or a test sets another).
    static QUrl hubOrigin();
    static void setHubOrigin(const QUrl &origin);
    // The origin as text without a trailing "/".
    static QString hubBaseUrl();
    // Whether an address points at the hub (its host contains the hub's domain).
    static bool isHubAddress(const QUrl &url);
    // The size the server gives for a file (a HEAD request, at most 10 s); none when unknown.
    static QCoro::Task<std::optional<qint64>> probeContentLength(ServerHttpClient *client, QUrl url);

    QCoro::Task<QList<HfModelSummary>> searchModels(QString query, bool lmStudioOnly);
    QCoro::Task<HfModelDetails> fetchModelDetails(QString reference);
    // The repository's GGUF models, sub-folders included, largest first.
    QCoro::Task<QList<HfGgufFile>> listGgufFiles(QString reference);
    QCoro::Task<QList<HfGgufFile>> ggufFilesForLmStudioQuants(QString reference, QStringList quantizations);

    static QString _normalizeRepo(const QString &reference);
    static QString downloadRef(const QString &repo, const HfGgufFile &file);
    static QString repoUrl(const QString &repo);
    static QString formatDownloads(qint64 count);
    static QString formatBytes(qint64 bytes);
    static QString _extractQuantization(const QString &fileName);

    // "-00001-of-00003" style parts: the part number and count, when the name is one.
    struct SplitPart {
        QString stem; // the path before "-00001-of-00003.gguf"
        int index = 0;
        int count = 0;
    };
    static std::optional<SplitPart> splitPartOf(const QString &path);
    // Every part's path of a split model, given any part's path; the path itself otherwise.
    static QStringList splitPartPaths(const QString &path);

    static constexpr int kRequestTimeoutMs = 20000;
    // Folders of one repository listed at most (a listing is one request per folder).
    static constexpr int kMaxListedFolders = 64;
    // Sub-folders asked for at the same time, and the time all of them may take together.
    static constexpr int kFolderRequestsAtOnce = 4;
    static constexpr int kFolderBudgetMs = 20000;
    static void setFolderBudgetForTesting(int milliseconds);

private:
    HuggingFaceHubService() = default;
};
