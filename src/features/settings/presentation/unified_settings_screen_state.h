#pragma once
#include "device_settings_state.h"
#include "payment_settings_state.h"
#include "printer_settings_state.h"
#include "models/message_kind.h"
#include "screen/screen_state.h"

#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace velquarin {

// "/settings": the device's settings in three tabs, each with a state object
// of its own ("Drucker", "Zahlungen", "Gerät"). This shell opens and closes
// them and carries the messages they show.
class UnifiedSettingsScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::PrinterSettingsState *printer READ printer CONSTANT)
    Q_PROPERTY(velquarin::PaymentSettingsState *payment READ payment CONSTANT)
    Q_PROPERTY(velquarin::DeviceSettingsState *device READ device CONSTANT)
public:
    explicit UnifiedSettingsScreenState(QObject *parent = nullptr);
    ~UnifiedSettingsScreenState() override;

    PrinterSettingsState *printer() const { return m_printer; }
    PaymentSettingsState *payment() const { return m_payment; }
    DeviceSettingsState *device() const { return m_device; }

    // The app bar's back button.
    Q_INVOKABLE void back();

    // What each tab uses of the app.
    PrinterSettingsState::Uses printerUses() const;
    PaymentSettingsState::Uses paymentUses() const;
    DeviceSettingsState::Uses deviceUses() const;
    AppScope &appScope() const { return scope(); }
    // A message while the screen is shown; nothing once it has closed.
    void showMessage(const QString &text, MessageKind kind, std::chrono::milliseconds duration = std::chrono::seconds(4));
    // The shared error toast.
    void showError(const QString &text) { showMessage(text, MessageKind::Error); }
    // Pushes a route over this screen.
    void push(const QString &location);

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    PrinterSettingsState *m_printer;
    PaymentSettingsState *m_payment;
    DeviceSettingsState *m_device;
};

}  // namespace velquarin
