/*
 * Shows the screen's detail value as status, error text and figure sections, read from the host on
 * demand; a new host or its detailChanged leads to `changed`.
 */
#include "closing/presentation/closing_detail_part.h"

#include "closing/presentation/closing_view.h"

namespace velquarin {

void ClosingDetailPart::setScreen(ClosingScreenState *screen)
{
    if (!setHost(screen))
        return;
    // Null is accepted: nothing to connect, yet both signals below still go out so bindings drop
    // the former screen's figures.
    if (screen)
        connect(screen, &ClosingScreenState::detailChanged, this, &ClosingDetailPart::changed);
    emit screenChanged();
    emit changed();
}

ClosingDetailPart::Status ClosingDetailPart::status() const
{
    return closingValueStatus<Status>(screen() ? screen()->detailValue() : nullptr);
}

QString ClosingDetailPart::error() const { return closingValueError(screen() ? screen()->detailValue() : nullptr); }

QVariantList ClosingDetailPart::sections() const
{
    return status() == Status::Data
               ? closing_view::figureSections(*screen()->detailValue()->value(), screen()->date())
               : QVariantList();
}

}  // namespace velquarin
