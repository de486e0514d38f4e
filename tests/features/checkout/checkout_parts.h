#pragma once
// The checkout's parts as CheckoutScreen.qml declares them over a screen's
// core, each list model watched by QAbstractItemModelTester (a model that
// breaks its contract stops the test program).
#include "checkout/presentation/checkout_bill_part.h"
#include "checkout/presentation/checkout_customer_part.h"
#include "checkout/presentation/checkout_discount_part.h"
#include "checkout/presentation/checkout_payment_methods_part.h"
#include "checkout/presentation/checkout_payment_status_part.h"
#include "checkout/presentation/checkout_split_part.h"
#include "checkout/presentation/checkout_vouchers_part.h"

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

    CheckoutBillPart bill;
    CheckoutPaymentMethodsPart methods;
    CheckoutSplitPart split;
    CheckoutVouchersPart vouchers;
    CheckoutDiscountPart discount;
    CheckoutCustomerPart customer;
    CheckoutPaymentStatusPart status;

private:
    static constexpr auto kMode = QAbstractItemModelTester::FailureReportingMode::Fatal;
    QAbstractItemModelTester m_lines{qobject_cast<QAbstractItemModel *>(bill.linesModel()), kMode};
    QAbstractItemModelTester m_splits{&split, kMode};
    QAbstractItemModelTester m_customers{qobject_cast<QAbstractItemModel *>(customer.customerModel()), kMode};
};

}  // namespace velquarin::test
