#pragma once
// One scan started through the card service and watched from outside: the
// errors it reported and, once finished, what it read (or nothing).
#include "services/nfc_card_service.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

namespace velquarin::test {

struct NfcScan {
    QStringList errors;
    std::optional<std::optional<NfcScanResult>> outcome;
    QCoro::Task<void> task;

    explicit NfcScan(NfcCardService &service)
        : task([](NfcCardService &s, NfcScan *self) -> QCoro::Task<void> {
              auto result = co_await s.scanOnce([self](const QString &e) { self->errors << e; });
              self->outcome = result;
          }(service, this))
    {
    }
    bool finished() const { return outcome.has_value(); }
    std::optional<QString> number() const
    {
        return outcome && *outcome ? std::optional<QString>((*outcome)->cardNumber) : std::nullopt;
    }
};

}  // namespace velquarin::test
