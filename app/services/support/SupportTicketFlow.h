#pragma once

#include <QString>

#include <optional>

// Opens a support ticket about an error the user met. The ticket form is not
// built yet: the flow writes the error report the form would attach.
class SupportTicketFlow
{
public:
    // False for errors the app already explains (a localhost connection gets
    // its help as a notice) and for ignorable ones; true once the report exists.
    static bool openFromError(const QString &error, const std::optional<QString> &detail = std::nullopt);
};
