#pragma once

// Keeps the machine awake while long work (an image job) runs. Until the
// platform's wake lock is wired in, it only counts the holds, so callers pair
// every acquire with a release and tests can see that they do.
class LiveActivityService
{
public:
    static LiveActivityService &instance();

    void acquire();
    void release();
    int holds() const { return m_holds; }

private:
    int m_holds = 0;
};
