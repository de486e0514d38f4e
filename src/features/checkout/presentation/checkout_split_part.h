#pragma once
// Split payment: the cashier pays one checkout with several methods. The
// parts live in the screen's fields; this list model is the editor's view of
// them (one row per part) and the only place that changes them (a method
// chip leaves them as they are). CheckoutScreen.qml declares it over the
// screen's core and hands it to SplitPaymentSection alone.
#include "checkout/presentation/checkout_core.h"

#include "screen/screen_part.h"

#include <QAbstractListModel>
#include <QVariantList>

namespace velquarin {

class CheckoutSplitPart : public QAbstractListModel, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::CheckoutCore *core READ core WRITE setCore NOTIFY coreChanged)
    // The "Split-Zahlung" switch.
    Q_PROPERTY(bool on READ isOn WRITE setSplitMode NOTIFY changed)
    Q_PROPERTY(int partCount READ partCount NOTIFY changed)
    // The methods a part can take, {id, name}: all but SumUp.
    Q_PROPERTY(QVariantList methodChoices READ methodChoices NOTIFY changed)
    // "Rest": what the parts still leave of the amount due, or by how much
    // they go over it ("-€6,40").
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(bool remainingZero READ remainingZero NOTIFY changed)
    // The parts meet the amount due to the cent (the rest in its blue).
    Q_PROPERTY(bool partsMeet READ partsMeet NOTIFY changed)
    // The parts go over the amount due: by how much and what to change;
    // empty when they do not.
    Q_PROPERTY(QString overText READ overText NOTIFY changed)
    Q_PROPERTY(bool valid READ isValid NOTIFY changed)
    // "Gesamt": the amount due the parts must meet.
    Q_PROPERTY(QString amountDueText READ amountDueText NOTIFY changed)
public:
    // "cardNote": beside a card part, that the cashier takes it at the
    // terminal by hand (split mode starts no terminal); empty otherwise.
    // "amountError": why the typed amount was refused (the typed-amount
    // reader's reason); empty when it was taken.
    enum Role { MethodIdRole = Qt::UserRole + 1, MethodNameRole, AmountTextRole, AmountRole, CardNoteRole, AmountErrorRole };

    // The screen's view exists before the screen's fields do: without a core
    // the model is empty and every change does nothing.
    explicit CheckoutSplitPart(CheckoutCore *core = nullptr, QObject *parent = nullptr);
    CheckoutCore *core() const { return host<CheckoutCore>(); }
    void setCore(CheckoutCore *core);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The "Split-Zahlung" switch: on gives one part with the first method
    // and the whole amount due; off drops the parts. No method stays chosen.
    void setSplitMode(bool on);
    bool isOn() const { return core() && core()->state.isSplitPayment; }
    int partCount() const { return rowCount(); }
    QVariantList methodChoices() const;
    QString remainingText() const;
    bool remainingZero() const { return remainingCents() == 0; }
    bool partsMeet() const { return remainingCents() == 0 && overCents() == 0; }
    QString overText() const;
    QString amountDueText() const;

    Q_INVOKABLE void addPart();
    Q_INVOKABLE void removePart(int row);  // never the last part
    Q_INVOKABLE void setMethod(int row, const QString &methodId);
    // Keeps the typed text in its field: only the figures follow. Read as
    // every typed amount is; a text the reader refuses counts 0.
    Q_INVOKABLE void setAmountText(int row, const QString &text);
    Q_INVOKABLE void setHalf(int row);  // "50%"

    double total() const { return core() ? splitTotal(core()->state.paymentSplits) : 0; }
    double remaining() const { return core() ? splitRemaining(core()->state.paymentSplits, core()->amountDue()) : 0; }
    qint64 remainingCents() const
    {
        return core() ? splitRemainingCents(core()->state.paymentSplits, core()->amountDue()) : 0;
    }
    qint64 overCents() const { return core() ? splitOverCents(core()->state.paymentSplits, core()->amountDue()) : 0; }
    bool isValid() const
    {
        return core() &&
               areSplitPaymentsValid(core()->state.isSplitPayment, core()->state.paymentSplits, core()->amountDue());
    }

    static QString amountText(double amount);
    static QString cardNote(const std::optional<PaymentMethod> &method);

protected:
    // The rows go with the core.
    void refresh() override;

signals:
    void coreChanged();
    void changed();
    void partsChanged();

private:
    bool validRow(int row) const
    {
        return core() && row >= 0 && static_cast<size_t>(row) < core()->state.paymentSplits.size();
    }
};

}  // namespace velquarin
