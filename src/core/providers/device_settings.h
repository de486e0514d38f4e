#pragma once
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

namespace velquarin {

class Preferences;

inline const QString kDeviceShowAllCategories = QStringLiteral("device_show_all_categories");
inline const QString kDeviceLockAfterCheckout = QStringLiteral("device_lock_after_checkout");

// One on/off switch of the device kept in the preferences store: read once
// when the holder is created, written back on every change. The new value is
// visible to watchers before it is stored.
class DeviceSwitchNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
public:
    DeviceSwitchNotifier(Preferences &prefs, QString key, QObject *parent = nullptr);

    // A state still loading counts as false for readers.
    bool value() const { return !m_loading && m_value; }
    bool isLoading() const { return m_loading; }
    QString key() const { return m_key; }

signals:
    void changed();

protected:
    QCoro::Task<void> store(bool value);

private:
    Preferences &m_prefs;
    QString m_key;
    bool m_loading = true;
    bool m_value = false;
};

// Order taking shows the meta-category tabs only.
class DeviceShowAllCategoriesNotifier : public DeviceSwitchNotifier {
    Q_OBJECT
public:
    explicit DeviceShowAllCategoriesNotifier(Preferences &prefs, QObject *parent = nullptr)
        : DeviceSwitchNotifier(prefs, kDeviceShowAllCategories, parent)
    {
    }
    QCoro::Task<void> setShowAllCategories(bool value) { return store(value); }
};

// After a checkout or a sent order the staff member is signed off the till.
class DeviceLockAfterCheckoutNotifier : public DeviceSwitchNotifier {
    Q_OBJECT
public:
    explicit DeviceLockAfterCheckoutNotifier(Preferences &prefs, QObject *parent = nullptr)
        : DeviceSwitchNotifier(prefs, kDeviceLockAfterCheckout, parent)
    {
    }
    QCoro::Task<void> setLockAfterCheckout(bool value) { return store(value); }
};

}  // namespace velquarin
