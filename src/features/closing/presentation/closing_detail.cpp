/*
 * Reads the hosted screen's detail value afresh on every call for status, error text and figure
 * sections; no copy is kept here, so `changed` is what makes bindings read again.
 */
#include "closing/presentation/closing_detail.h"

#include "closing/presentation/closing_view.h"

namespace velquarin {

void ClosingDetail::setScreen(ClosingScreenState *screen)
{
    if (!setHost(screen))
        return;
    if (screen)
        connect(screen, &ClosingScreenState::detailChanged, this, &ClosingDetail::changed);
    emit screenChanged();
    emit changed();
}

ClosingDetail::Status ClosingDetail::status() const
{
    return closingValueStatus<Status>(screen() ? screen()->detailValue() : nullptr);
}

QString ClosingDetail::error() const { return closingValueError(screen() ? screen()->detailValue() : nullptr); }

QVariantList ClosingDetail::sections() const
{
    // The Data check guards both dereferences, so it must stay ahead of them.
    return status() == Status::Data
               ? closing_view::figureSections(*screen()->detailValue()->value(), screen()->date())
               : QVariantList();
}

}  // namespace velquarin
