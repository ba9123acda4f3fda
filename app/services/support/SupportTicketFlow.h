#pragma once

#include <QString>

#include <optional>

// Opens a support ticket about an error the user met. The ticket form is not
// built yet: the flow writes the error report the form would attach.
class SupportTicketFlow
{
public:
    struct Outcome {
        // False for errors the app already explains and for ignorable ones;
        // true once the report exists.
        bool opened = false;
        // Help the caller shows as an information notice instead of a ticket
        // (a localhost connection's).
        std::optional<QString> notice;
        // The notice's icon: "info" for help, "check_circle" once the report is
        // written, "error" when it could not be.
        QString noticeIcon = QStringLiteral("info");
    };

    static Outcome openFromError(const QString &error, const std::optional<QString> &detail = std::nullopt);
};
