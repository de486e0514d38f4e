/*
 * Feeds a list model with display-ready cards made from the host screen's history, and adds an
 * Empty status to the plain loading states. Everything hangs on `changed`: a new host, the
 * screen's historyChanged and refresh() emit it, and rebuild() answers it. User actions are passed
 * to the screen, which owns the history.
 */
#include "closing/presentation/closing_history_part.h"

#include "closing/presentation/closing_view.h"

namespace velquarin {

ClosingHistoryPart::ClosingHistoryPart(QObject *parent)
    : QObject(parent), ScreenPart(this),
      m_cards([](const Card &c) { return c.turnoverId; },
              {{"turnoverId", [](const Card &c) { return QVariant(c.turnoverId); }},
               {"dateRange", [](const Card &c) { return QVariant(c.dateRange); }},
               {"finalized", [](const Card &c) { return QVariant(c.finalized); }},
               {"revenue", [](const Card &c) { return QVariant(c.revenue); }},
               {"orders", [](const Card &c) { return QVariant(c.orders); }},
               {"canceled", [](const Card &c) { return QVariant(c.canceled); }},
               {"staffName", [](const Card &c) { return QVariant(c.staffName); }},
               {"automated", [](const Card &c) { return QVariant(c.automated); }}})
{
    // This first connection keeps rows and status in step: listeners added later are called after
    // rebuild() has run.
    connect(this, &ClosingHistoryPart::changed, this, &ClosingHistoryPart::rebuild);
}

void ClosingHistoryPart::setScreen(ClosingScreenState *screen)
{
    if (!setHost(screen))
        return;
    if (screen)
        connect(screen, &ClosingScreenState::historyChanged, this, &ClosingHistoryPart::changed);
    emit screenChanged();
    emit changed();
}

void ClosingHistoryPart::rebuild()
{
    std::vector<Card> cards;
    const auto *value = screen() ? screen()->historyValue() : nullptr;
    // Two null checks: the screen may not be watching a history yet, and a watched one may hold no
    // list.
    if (value && value->value()) {
        for (const TurnoverHistoryEntry &e : *value->value())
            cards.push_back({e.id, formatTurnoverDateRange(e), e.isFinalized(), closing_view::amount(e.totalRevenue),
                             e.totalOrders, e.totalCanceledOrders, e.staffName, e.isAutomated});
    }
    m_cards.apply(cards);
}

ClosingHistoryPart::Status ClosingHistoryPart::status() const
{
    const auto *value = screen() ? screen()->historyValue() : nullptr;
    const Status status = closingValueStatus<Status>(value);
    // Only the dereference behind Data is valid; a list without entries turns Data into Empty,
    // while Loading and Error pass through.
    return status == Status::Data && value->value()->empty() ? Status::Empty : status;
}

QString ClosingHistoryPart::error() const { return closingValueError(screen() ? screen()->historyValue() : nullptr); }

void ClosingHistoryPart::retry()
{
    if (screen())
        screen()->retryHistory();
}

void ClosingHistoryPart::open(const QString &turnoverId)
{
    // An id missing from the screen's loaded history, or one whose date does not parse, leaves the
    // screen as it is.
    if (screen())
        screen()->openHistoryEntry(turnoverId);
}

}  // namespace velquarin
