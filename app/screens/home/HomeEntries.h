#pragma once

#include "screens/AppScreen.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// The home header's entries to screens of their own: the arena, on the home
// screen alone (not inside the desktop shell), and the welcome wizard, which
// only admin accounts replay.
class HomeEntries : public QObject
{
public:
    // What the screen lends the entries and what they ask of it.
    struct Screen {
        // Inside the desktop shell.
        const bool &embedded;
        std::function<void(AppScreen::Screen screen, const QString &argument)> screen;
        std::function<void()> onboarding;
        // The signed-in account (or its source) changed.
        std::function<void()> accountChanged;
    };

    explicit HomeEntries(Screen screen) : m_screen(std::move(screen)) {}

    bool canOpenArena() const { return !m_screen.embedded; }
    void openArena();
    bool canRunOnboarding() const;
    void runOnboarding();
    // The signed-in account's id, none when nobody is signed in.
    void setAccountIdSource(std::function<std::optional<QString>()> source);
    // The signed-in account of the cloud back-end as the source, once it is
    // known; a source set before stays.
    void useCloudAccountId();

private:
    Screen m_screen;
    std::function<std::optional<QString>()> m_accountId;
};
