#include "providers/device_settings.h"

#include "utils/preferences.h"

namespace velquarin {

DeviceSwitchNotifier::DeviceSwitchNotifier(Preferences &prefs, QString key, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_key(std::move(key))
{
    // The store is read synchronously: the holder leaves the loading state
    // before anyone can watch it.
    m_value = m_prefs.getBool(m_key).value_or(false);
    m_loading = false;
}

QCoro::Task<void> DeviceSwitchNotifier::store(bool value)
{
    m_loading = false;
    m_value = value;
    emit changed();
    m_prefs.setBool(m_key, value);
    m_prefs.sync();
    co_return;
}

}  // namespace velquarin
