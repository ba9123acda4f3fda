#pragma once

#include <QList>
#include <QString>

#include <optional>

// The one banner in which the chat and home screens show the chat engine's
// last error: a short sentence for the known failure families, the fixes that
// fit, and the whole text in a dialog when the short form leaves much out.
class CompactErrorBanner
{
public:
    struct Input {
        QString message;
        std::optional<QString> detail{};
        bool hasExtraActions = false;
        bool hasAdjustMaxTokens = false;
        bool hasImageSettings = false;
        bool hasCompressAndResend = false;
        std::optional<qint64> largeImageBytes{};
    };
    // One button of the action row after the caller's own.
    struct Action {
        QString id; // "openImageSettings", "compressAndResendImages", "adjustMaxTokens", "reportToSupport"
        QString icon;
        bool enabled = true;
    };
    struct View {
        QString fullText;
        QString summary;
        int maxLines = 3;
        bool offersDetails = false;
        bool quiet = false;
        bool showsActionRow = false;
        QList<Action> actions;
    };

    // The chat's error when a picture could not be made small enough to resend,
    // in the current language (the chat sets the same catalogue text).
    static QString imageShrinkSentence();

    static View build(const Input &input);
    // The text with a JSON body after its sentence pretty-printed.
    static QString formatForDialog(const QString &text);
    // Whether the details dialog offers "Send to support" for the text.
    static bool dialogAllowsReport(const QString &text);

    static QString _fullText(const QString &message, const std::optional<QString> &detail);
    static QString _summary(const QString &fullText, const QString &message);
    static bool _needsDetails(const QString &fullText, const QString &message);
};
