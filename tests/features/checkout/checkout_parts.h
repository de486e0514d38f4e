#pragma once
// The checkout's parts as CheckoutScreen.qml declares them over a screen's
// core, each list model watched by QAbstractItemModelTester (a model that
// breaks its contract stops the test program).
#include "checkout/presentation/checkout_bill.h"
#include "checkout/presentation/checkout_customer.h"
#include "checkout/presentation/checkout_discount.h"
#include "checkout/presentation/checkout_payment_methods.h"
#include "checkout/presentation/checkout_payment_status.h"
#include "checkout/presentation/checkout_split.h"
#include "checkout/presentation/checkout_vouchers.h"

#include <QAbstractItemModelTester>

namespace velquarin::test {

struct CheckoutParts {
    explicit CheckoutParts(CheckoutCore &core)
    {
        bill.setCore(&core);
        methods.setCore(&core);
        split.setCore(&core);
        vouchers.setCore(&core);
        discount.setCore(&core);
        customer.setCore(&core);
        status.setCore(&core);
    }

    CheckoutBill bill;
    CheckoutPaymentMethods methods;
    CheckoutSplit split;
    CheckoutVouchers vouchers;
    CheckoutDiscount discount;
    CheckoutCustomer customer;
    CheckoutPaymentStatus status;

private:
    static constexpr auto kMode = QAbstractItemModelTester::FailureReportingMode::Fatal;
    QAbstractItemModelTester m_lines{qobject_cast<QAbstractItemModel *>(bill.linesModel()), kMode};
    QAbstractItemModelTester m_splits{&split, kMode};
    QAbstractItemModelTester m_customers{qobject_cast<QAbstractItemModel *>(customer.customerModel()), kMode};
};

}  // namespace velquarin::test
