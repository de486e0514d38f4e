/*
 * Fetches the payment methods and brings both accepted JSON shapes, a bare list or an object, into
 * one vector. Status, syntax and top-level shape are checked in that order, and a body that fails
 * the last two ends in a JsonFormatError for the awaiting caller.
 */
#include "services/payment_service.h"

#include "utils/json_reader.h"
#include "utils/logging.h"

#include <QJsonArray>
#include <QJsonDocument>

VQ_LOGGER(lcPayment, "PaymentService")

namespace velquarin {

QCoro::Task<std::vector<PaymentMethod>> PaymentService::getPaymentMethods()
{
    qCInfo(lcPayment).noquote() << "Loading payment methods";
    const HttpResponse resp = co_await m_api.getUndecoded(QStringLiteral("/api/pos/payments"));
    // Comes before the parse, so the body of a refused request is not reported as broken JSON.
    ApiClient::requireOk(resp);

    // Either the list itself or an object carrying it under "payments".
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(resp.body, &err);
    if (err.error != QJsonParseError::NoError)
        throw JsonFormatError(QStringLiteral("payment methods: invalid JSON (%1)").arg(err.errorString()));
    // A bare list is wrapped so one reader serves both shapes: [a, b] becomes {"payments": [a,
    // b]}.
    QJsonObject holder;
    if (doc.isArray())
        holder.insert(QStringLiteral("payments"), doc.array());
    else if (doc.isObject())
        holder = doc.object();
    else
        throw JsonFormatError(QStringLiteral("payment methods: the answer is neither a list nor an object"));
    auto methods = JsonReader(holder, QStringLiteral("payment methods"))
                       .listOr<PaymentMethod>(QStringLiteral("payments"), &PaymentMethod::fromJson);
    qCInfo(lcPayment).noquote() << QStringLiteral("Loaded %1 payment methods").arg(methods.size());
    co_return methods;
}

}  // namespace velquarin
