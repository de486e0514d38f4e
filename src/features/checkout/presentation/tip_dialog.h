#pragma once
// The tip dialog: the guest names the total they want to pay; the tip is the
// difference to the invoice total. Three whole-euro suggestions above the
// total, a typed target ("," or "."), "Kein Trinkgeld" (0) and "Abbrechen"
// (no answer: the payment is abandoned).
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace velquarin {

class TipDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double amount READ amount WRITE setAmount NOTIFY changed)
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QVariantList suggestions READ suggestionList NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(double tip READ tip NOTIFY changed)
    Q_PROPERTY(QString tipText READ tipText NOTIFY changed)
    Q_PROPERTY(bool valid READ isValid NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
public:
    explicit TipDialogState(QObject *parent = nullptr) : QObject(parent) {}

    double amount() const { return m_amount; }
    void setAmount(double amount);
    QString amountText() const { return fmt(m_amount); }
    QString text() const { return m_text; }
    // Every change of the field: the target follows (none when empty or not a number).
    void setText(const QString &text);
    // A suggestion chip: its amount goes into the field ("24,00") and becomes the target.
    Q_INVOKABLE void chooseSuggestion(double target);

    std::optional<double> target() const { return m_target; }
    QVariantList suggestionList() const;
    QString hint() const;
    QString errorText() const;
    double tip() const { return tipFor(m_amount, m_target); }
    QString tipText() const { return fmt(tip()); }
    bool isValid() const { return !m_target || m_amount <= *m_target; }
    bool canConfirm() const { return tip() > 0 && isValid(); }
    QString confirmLabel() const;

    // c, c + 1, c + 2 with c the next whole euro above the total.
    static std::array<double, 3> suggestions(double total);
    // The target less the total, to cents; 0 when not above it.
    static double tipFor(double total, std::optional<double> target);
    // "1,50 €".
    static QString fmt(double x);

signals:
    void changed();

private:
    double m_amount = 0;
    QString m_text;
    std::optional<double> m_target;
};

}  // namespace velquarin
