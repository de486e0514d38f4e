#pragma once
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class ApiClient;

// What the server knows of a customer card.
struct CardLookupAnswer {
    bool found = false;  // only true means a known card
    std::optional<QString> voucherId;
    std::optional<QString> code;  // the card's voucher code
    double remainingValue = 0;    // null gives 0
    QString guestType = QStringLiteral("standard");
    std::optional<QString> customerName;
    bool isVoided = false;

    // Throws JsonFormatError when a field has another kind.
    static CardLookupAnswer fromJson(const QJsonObject &json);
};

// A top-up paid at the till. The idempotency key makes a repeat of the same
// top-up (after an answer that never arrived) credit the card once.
struct CardTopUpRequest {
    QString cardNumber;
    double paidAmount = 0;
    QString guestType;
    QString paymentId;
    QString branchId;
    QString staffId;
    QString staffName;
    std::optional<QString> customerName;  // sent only when not empty
    QString idempotencyKey;

    QJsonObject toJson() const;
};

struct CardTopUpAnswer {
    double creditedAmount = 0;  // with any bonus
    double newRemainingValue = 0;
    std::optional<QString> voucherId;
    std::optional<QString> code;

    // Throws JsonFormatError without the two numbers.
    static CardTopUpAnswer fromJson(const QJsonObject &json);
};

// Card lookup and top-up on the back office. Failures are thrown (ApiError,
// JsonFormatError). Card numbers and codes reach the log masked only.
class CustomerCardService {
public:
    explicit CustomerCardService(ApiClient &api) : m_api(api) {}

    // POST /api/pos/voucher/card/lookup
    QCoro::Task<CardLookupAnswer> lookup(QString cardNumber);
    // POST /api/pos/voucher/card/topup
    QCoro::Task<CardTopUpAnswer> topUp(CardTopUpRequest request);
    // GET /api/pos/voucher/card/topup?idempotencyKey=: the top-up made under
    // that key, or none when the key credited nothing.
    QCoro::Task<std::optional<CardTopUpAnswer>> findTopUp(QString idempotencyKey);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
