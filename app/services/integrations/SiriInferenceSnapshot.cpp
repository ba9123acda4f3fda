#include "services/integrations/SiriInferenceSnapshot.h"

#include "models/CloudApiType.h"
#include "premium/CloudApiService.h"

#include <QStringList>

SiriInferenceSnapshot SiriInferenceSnapshot::from(const std::optional<CloudApiProvider> &provider,
                                                  const AppSettings &settings)
{
    SiriInferenceSnapshot out;
    out.model = settings.selectedModel.value_or(QString()).trimmed();
    if (!provider) return out;
    if (const QString chosen = provider->selectedModel.value_or(QString()).trimmed(); !chosen.isEmpty()) {
        out.model = chosen;
    }
    QString base = provider->effectiveBaseUrl().trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty()) return out;
    out.url = base + CloudApiTypes::chatPath(provider->requestApiType());

    out.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    out.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    // The provider's own set: type headers, its key, custom headers, the relay's token.
    const HttpHeaders own = CloudApiService::instance()._requestHeaders(*provider);
    for (const auto &[name, value] : own.entries()) {
        out.headers.set(name, value);
    }
    static const QStringList hopByHop{QStringLiteral("host"), QStringLiteral("content-length"),
                                      QStringLiteral("connection"), QStringLiteral("expect"),
                                      QStringLiteral("transfer-encoding")};
    HttpHeaders kept;
    for (const auto &[name, value] : out.headers.entries()) {
        if (!hopByHop.contains(name.trimmed().toLower())) kept.set(name, value);
    }
    out.headers = kept;
    return out;
}
