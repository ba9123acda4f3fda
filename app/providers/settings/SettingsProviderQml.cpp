// The QML face's way in: the generated property setters without a rule of their own.
#include "SettingsProvider.h"

void SettingsProvider::applyChanges(const AppSettings::Changes &changes)
{
    _assignSaveNotify(m_settings.copyWith(changes));
}
