#pragma once

#include "utils/Timestamp.h"

#include <functional>
#include <memory>
#include <utility>

// The chat engine's clock of "now" (tests use a fake one) and the token that
// expires with the engine: work a part of the engine starts without being
// awaited checks the token after every wait, so it never touches a destroyed engine.
class ChatClock
{
public:
    ChatClock(std::function<Timestamp()> now, std::weak_ptr<int> lifeToken)
        : m_now(std::move(now)), m_lifeToken(std::move(lifeToken))
    {
    }

    Timestamp now() const { return m_now(); }
    std::weak_ptr<int> lifeToken() const { return m_lifeToken; }

private:
    std::function<Timestamp()> m_now;
    std::weak_ptr<int> m_lifeToken;
};
