/*
 * Turns key presses into a proposed PIN entry and runs the two-pass entry of a new PIN. A key
 * press only builds the next text and hands it to valueEdited(); m_value changes when the owner
 * calls setValue().
 */
#include "applock/AppLockPinEntry.h"

void AppLockPinEntry::pressDigit(const QString &digit)
{
    if (digit.size() != 1 || digit[0] < u'0' || digit[0] > u'9') return;
    if (!inputEnabled() || m_value.size() >= length()) return;
    valueEdited(m_value + digit);
}

void AppLockPinEntry::pressBackspace()
{
    if (!inputEnabled() || m_value.isEmpty()) return;
    valueEdited(m_value.chopped(1));
}

bool AppLockPinEntry::handleKey(int key, const QString &text)
{
    if (key == Qt::Key_Backspace) {
        pressBackspace();
        return true;
    }
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9') {
        pressDigit(text);
        // Reported as used even if pressDigit() drops the digit, for instance when the entry is
        // full.
        return true;
    }
    return false;
}

void AppLockPinEntry::setValue(const QString &value)
{
    m_value = value;
    Q_EMIT changed();
}

AppLockNewPinSteps::Outcome AppLockNewPinSteps::feed(const QString &value, int length)
{
    if (value.size() < length) return Outcome::partial;
    if (!confirming) {
        firstEntry = value;
        confirming = true;
        return Outcome::confirmNext;
    }
    const bool same = value == firstEntry;
    // Must follow the comparison, since it clears firstEntry.
    restart();
    return same ? Outcome::matched : Outcome::mismatched;
}
