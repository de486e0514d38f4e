/*
 * Loads the payment methods for orders from the payments endpoint and keeps them in one
 * AsyncValue, created at first use and owned by the context as its QObject child. A malformed
 * answer throws, which ends the load with an error instead of a shortened list.
 */
#include "models/order.h"
#include "network/api_client.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "utils/json_reader.h"

#include <QJsonArray>

namespace velquarin {

namespace {

QCoro::Task<std::vector<OrderPaymentMethod>> fetchOrderPaymentMethods(ApiClient &api)
{
    const HttpResponse resp = co_await api.get(QStringLiteral("/api/pos/payments"));
    const QJsonValue list = resp.object().value(QStringLiteral("payments"));
    if (!list.isArray())
        throw JsonFormatError(QStringLiteral("payments: a list of payment methods is missing"));
    std::vector<OrderPaymentMethod> methods;
    for (const auto &v : list.toArray()) {
        // One bad entry rejects the whole list, while an empty array gives an empty list.
        if (!v.isObject())
            throw JsonFormatError(QStringLiteral("payments: an entry is no object"));
        methods.push_back(OrderPaymentMethod::fromJson(v.toObject()));
    }
    co_return methods;
}

}  // namespace

AsyncValue<std::vector<OrderPaymentMethod>> &AppContext::orderPaymentMethodsProvider()
{
    using Value = AsyncValue<std::vector<OrderPaymentMethod>>;
    if (!m_orderPaymentMethods) {
        ApiClient &api = apiClient();
        m_orderPaymentMethods = new Value([&api] { return fetchOrderPaymentMethods(api); }, this);
    }
    // The cast holds because the object stored above is a Value.
    return *static_cast<Value *>(m_orderPaymentMethods);
}

}  // namespace velquarin
