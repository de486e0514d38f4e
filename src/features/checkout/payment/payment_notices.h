#pragma once
#include "services/payment/checkout_receipt.h"
#include "toast/toasts.h"

namespace velquarin {

// A payment's message as the app's toast: the kind by the snack bar's swatch.
inline SnackBar snackBarOf(const PaymentNotice &n)
{
    SnackBar s;
    s.content = n.message;
    s.duration = n.duration;
    switch (n.kind) {
    case NoticeKind::Success: s.background = SnackColor::green(); break;
    case NoticeKind::Error: s.background = SnackColor::red(); break;
    case NoticeKind::Warning: s.background = SnackColor::orange(); break;
    case NoticeKind::Info: break;
    }
    return s;
}

}  // namespace velquarin
