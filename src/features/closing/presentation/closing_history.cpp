/*
 * Mirrors the screen's closing history into a keyed list model and a status word. Attaching a
 * screen or its historyChanged emits `changed`, which runs rebuild() to refill the rows from the
 * history value. Retry and open go back to the screen, and their results return along the same
 * signal path.
 */
#include "closing/presentation/closing_history.h"

#include "closing/presentation/closing_view.h"
#include "screen/screen_part.h"

namespace velquarin {

ClosingHistory::ClosingHistory(QObject *parent)
    : QObject(parent),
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
    // Connected in the constructor, ahead of outside listeners: Qt calls slots in connection
    // order, so the rows are already rebuilt when those hear `changed`.
    connect(this, &ClosingHistory::changed, this, &ClosingHistory::rebuild);
}

void ClosingHistory::setScreen(ClosingScreenState *screen)
{
    if (!attachScreenPart(m_screen, screen, this, &ClosingHistory::changed))
        return;
    if (screen)
        connect(screen, &ClosingScreenState::historyChanged, this, &ClosingHistory::changed);
    emit screenChanged();
    emit changed();
}

void ClosingHistory::rebuild()
{
    std::vector<Card> cards;
    const auto *value = m_screen ? m_screen->historyValue() : nullptr;
    // Without a screen or a loaded list, cards stays empty and the apply below removes the old
    // rows.
    if (value && value->value()) {
        for (const TurnoverHistoryEntry &e : *value->value())
            cards.push_back({e.id, formatTurnoverDateRange(e), e.isFinalized(), closing_view::amount(e.totalRevenue),
                             e.totalOrders, e.totalCanceledOrders, e.staffName, e.isAutomated});
    }
    m_cards.apply(cards);
}

QString ClosingHistory::status() const
{
    const auto *value = m_screen ? m_screen->historyValue() : nullptr;
    const QString status = closingValueStatus(value);
    // "data" must be tested first, as it permits the dereference; a loaded list of zero entries
    // then reads "empty", one entry stays "data".
    return status == QLatin1String("data") && value->value()->empty() ? QStringLiteral("empty") : status;
}

QString ClosingHistory::error() const { return closingValueError(m_screen ? m_screen->historyValue() : nullptr); }

void ClosingHistory::retry()
{
    if (m_screen)
        m_screen->retryHistory();
}

void ClosingHistory::open(const QString &turnoverId)
{
    if (m_screen)
        m_screen->openHistoryEntry(turnoverId);
}

}  // namespace velquarin
