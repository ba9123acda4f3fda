#pragma once

#include <optional>
#include <utility>

// What a view model last announced. The chat engine and the settings notify on
// every streamed chunk; a model relaying them wakes its bindings (and the rows
// a repeater makes again from each new list) only when what it shows changed.
template <typename Shown> class ChangeGate
{
public:
    // Whether `now` differs from what was announced last (or nothing was yet);
    // it becomes what was announced.
    bool changed(Shown now)
    {
        if (m_last && *m_last == now) return false;
        m_last = std::move(now);
        return true;
    }
    // The next changed() is true whatever it is given.
    void forget() { m_last.reset(); }

private:
    std::optional<Shown> m_last;
};
