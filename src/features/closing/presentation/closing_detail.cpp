#include "closing/presentation/closing_detail.h"

#include "closing/presentation/closing_view.h"
#include "screen/screen_part.h"

namespace velquarin {

void ClosingDetail::setScreen(ClosingScreenState *screen)
{
    if (!attachScreenPart(m_screen, screen, this, &ClosingDetail::changed))
        return;
    if (screen)
        connect(screen, &ClosingScreenState::detailChanged, this, &ClosingDetail::changed);
    emit screenChanged();
    emit changed();
}

QString ClosingDetail::status() const { return closingValueStatus(m_screen ? m_screen->detailValue() : nullptr); }
QString ClosingDetail::error() const { return closingValueError(m_screen ? m_screen->detailValue() : nullptr); }

QVariantList ClosingDetail::sections() const
{
    return status() == QLatin1String("data")
               ? closing_view::figureSections(*m_screen->detailValue()->value(), m_screen->date())
               : QVariantList();
}

}  // namespace velquarin
