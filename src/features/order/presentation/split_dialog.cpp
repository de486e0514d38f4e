/*
 * Splits a bill by storing only the chosen units and deriving cards and amounts from the screen's
 * lines whenever they are read. A tap changes the selection and emits changed(), which tells bound
 * views to read again; pay() and move() hand the selection to the callbacks given to open().
 */
#include "order/presentation/split_dialog.h"

#include "utils/money.h"

namespace velquarin {

void SplitDialog::open(Lines lines, Action onPay, Action onMove)
{
    // A callable rather than a copy, so later reads see the screen's current lines; whatever it
    // refers to must outlive its use here.
    m_lines = std::move(lines);
    m_onPay = std::move(onPay);
    m_onMove = std::move(onMove);
    m_selection = SplitSelection();
    emit changed();
    emit opened();
}

SplitFigures SplitDialog::figures() const
{
    static const std::vector<LocalCartItem> none;
    return splitFigures(m_lines ? m_lines() : none, m_selection);
}

QString SplitDialog::remainingAmountText() const { return formatCurrency(figures().remainingAmount); }
QString SplitDialog::splitAmountText() const { return formatCurrency(figures().splitAmount); }

const LocalCartItem *SplitDialog::lineAt(int index) const
{
    if (!m_lines || index < 0 || size_t(index) >= m_lines().size())
        return nullptr;
    return &m_lines()[size_t(index)];
}

QVariantList SplitDialog::cards(bool remainingSide) const
{
    QVariantList out;
    if (!m_lines)
        return out;
    const auto &lines = m_lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const LocalCartItem &line = lines[i];
        const qint64 chosen = m_selection.chosen(line);
        // Of 3 units with 1 chosen, the table's side shows 2 and the split side 1.
        const qint64 count = remainingSide ? line.quantity - chosen : chosen;
        // Skipped lines leave gaps, so each card carries its position in the full line list, which
        // is what lineAt() expects on a tap.
        if (count <= 0)
            continue;
        QStringList sides;
        for (const Side &s : line.sides)
            sides << s.name;
        const double unit = splitUnitPrice(line);
        out.append(QVariantMap{
            {QStringLiteral("index"), int(i)},
            {QStringLiteral("name"), line.name},
            {QStringLiteral("sides"), sides.isEmpty() ? QString() : QStringLiteral("+ ") + sides.join(QStringLiteral(", "))},
            {QStringLiteral("count"), count},
            {QStringLiteral("unitText"), QStringLiteral("%1x á %2").arg(count).arg(formatCurrency(unit))},
            {QStringLiteral("amountText"), formatCurrency(unit * double(count))},
        });
    }
    return out;
}

void SplitDialog::tapRemaining(int index)
{
    if (const LocalCartItem *line = lineAt(index)) {
        m_selection.add(*line);
        emit changed();
    }
}

void SplitDialog::tapSplit(int index)
{
    if (const LocalCartItem *line = lineAt(index)) {
        m_selection.remove(*line);
        emit changed();
    }
}

void SplitDialog::pay()
{
    if (canPay() && m_onPay)
        m_onPay(m_selection);
}

void SplitDialog::move()
{
    if (canMove() && m_onMove)
        m_onMove(m_selection);
}

}  // namespace velquarin
