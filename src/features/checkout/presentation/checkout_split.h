#pragma once
// Split payment: the cashier pays one checkout with several methods. The
// parts live in the screen's fields; this list model is the editor's view of
// them (one row per part) and the only place that changes them.
#include "checkout/presentation/checkout_core.h"

#include <QAbstractListModel>

namespace velquarin {

class CheckoutSplit : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { MethodIdRole = Qt::UserRole + 1, MethodNameRole, AmountTextRole, AmountRole };

    // The screen's view exists before the screen's fields do: without a core
    // the model is empty and every change does nothing.
    explicit CheckoutSplit(CheckoutCore *core = nullptr, QObject *parent = nullptr);
    void setCore(CheckoutCore *core);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The "Split-Zahlung" switch: on gives one part with the first method
    // and the whole amount due; off drops the parts. No method stays chosen.
    void setSplitMode(bool on);
    // A method chip was tapped: split mode ends, the parts go.
    void leaveSplitMode();
    void addPart();
    void removePart(int row);  // never the last part
    void setMethod(int row, const QString &methodId);
    // Keeps the typed text in its field: only the figures follow.
    void setAmountText(int row, const QString &text);
    void setHalf(int row);  // "50%"

    double total() const { return m_core ? splitTotal(m_core->state.paymentSplits) : 0; }
    double remaining() const { return m_core ? splitRemaining(m_core->state.paymentSplits, m_core->amountDue()) : 0; }
    bool isValid() const
    {
        return m_core &&
               areSplitPaymentsValid(m_core->state.isSplitPayment, m_core->state.paymentSplits, m_core->amountDue());
    }

    static QString amountText(double amount);

signals:
    void partsChanged();

private:
    bool validRow(int row) const
    {
        return m_core && row >= 0 && static_cast<size_t>(row) < m_core->state.paymentSplits.size();
    }
    CheckoutCore *m_core = nullptr;
};

}  // namespace velquarin
