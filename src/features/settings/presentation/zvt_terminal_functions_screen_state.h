#pragma once
#include "models/message_kind.h"
#include "screen/screen_state.h"
#include "services/payment/card_sale_lifecycle.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class PaymentTerminalResult;
class ZvtTerminalService;

// "/settings/zvt/<providerId>": the single commands of one ZVT card terminal
// run by hand, outside any checkout (sale, reversal of the last sale, refund,
// top-up, totals, end of day) and the reprint of the terminal's last receipt
// on the till's printer. Nothing is booked on the server; each run goes into
// a log that lives as long as the screen.
//
// Commands that move money back to a card (refund, reversal) and the end of
// day ask first. Typed amounts are taken exactly: more than two decimals, or
// more than the terminal's amount field holds, are refused in the dialog
// rather than rounded or cut. One command at a time: while one runs every
// tap is ignored.
class ZvtTerminalFunctionsScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString providerId READ providerId WRITE setProviderId NOTIFY changed)
    // "Terminal-Funktionen — " and the terminal's name (or the id without one).
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // [{title, tiles: [{key, title, subtitle, icon}]}], in the order shown.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Newest first: [{time ("HH:mm:ss"), label, ok, message, text}].
    Q_PROPERTY(QVariantList log READ logRows NOTIFY changed)
    // The dialog shown: "" (none), "amount" or "confirm".
    Q_PROPERTY(QString dialog READ dialog NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY dialogChanged)
    // The question of a confirmation.
    Q_PROPERTY(QString dialogText READ dialogText NOTIFY dialogChanged)
    // The confirming button ("Tagesabschluss starten", ...).
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY dialogChanged)
    // Why the typed amount was refused; empty while there is nothing to say.
    Q_PROPERTY(QString amountError READ amountError NOTIFY dialogChanged)
    // The till's card sales that wait for the waiter, whatever became of
    // their table: [{key, title, status, unclear, canReverse, receiptNumber,
    // chargedLines}].
    // An unclear one is booked with the terminal's receipt number, reversed
    // or marked as not charged; an approved one booked again, or reversed
    // once the server refused it.
    Q_PROPERTY(QVariantList openCardSales READ openCardSales NOTIFY changed)

public:
    // The functions, by the key their tile carries.
    enum class Function { Sale, Reversal, Refund, TopUp, Totals, EndOfDay, Print, OpenSaleReversal };

    struct LogEntry {
        QDateTime time;
        QString label;
        bool ok = false;
        QString message;
    };

    explicit ZvtTerminalFunctionsScreenState(QObject *parent = nullptr);
    ~ZvtTerminalFunctionsScreenState() override;

    QString providerId() const { return m_providerId; }
    void setProviderId(const QString &id);
    QString title() const;
    QVariantList sections() const;
    bool busy() const { return m_busy; }
    const QList<LogEntry> &log() const { return m_log; }
    QVariantList logRows() const;
    QString dialog() const { return m_dialog; }
    QString dialogTitle() const { return m_dialogTitle; }
    QString dialogText() const { return m_dialogText; }
    QString confirmLabel() const { return m_confirmLabel; }
    QString amountError() const { return m_amountError; }

    // A tile: "sale", "reversal", "refund", "topUp", "totals", "endOfDay",
    // "print". Ignored while a command runs or a dialog is open.
    Q_INVOKABLE void tap(const QString &key);
    void tap(Function function);
    // "Start" of the amount dialog: false (the dialog stays open) when the
    // text is no amount the terminal can take.
    Q_INVOKABLE bool submitAmount(const QString &text);
    // The confirming button of a confirmation.
    Q_INVOKABLE void confirm();
    // "Abbrechen", or the dialog dismissed: nothing runs.
    Q_INVOKABLE void cancelDialog();
    // The app bar's back button.
    Q_INVOKABLE void back();

    QVariantList openCardSales() const;
    // The choices of an open card sale (by its key), as the checkout offers
    // them: "Mit Terminaldaten buchen" / "Erneut buchen", "Zahlung am
    // Terminal stornieren" (asks first) and "Nicht belastet".
    // `slipAmount`: the amount typed off the terminal's slip, for a sale the
    // terminal named no amount for (the row's "amountUnread").
    Q_INVOKABLE void bookOpenSale(const QString &key, const QString &receiptNumber, const QString &slipAmount = {});
    Q_INVOKABLE void reverseOpenSale(const QString &key, const QString &receiptNumber);
    Q_INVOKABLE void markOpenSaleNotCharged(const QString &key);
    // "Belastete Positionen buchen": an approved sale whose table changed
    // after the charge books the charged lines; the rest stays on the table.
    Q_INVOKABLE void bookOpenSaleChargedLines(const QString &key);


signals:
    void changed();
    void dialogChanged();

protected:
    void onAttached() override;

private:
    using Operation = std::function<QCoro::Task<PaymentTerminalResult>(ZvtTerminalService &)>;

    ZvtTerminalService *terminal() const;
    void openDialog(const QString &kind, const QString &title, const QString &text = {}, const QString &confirm = {});
    void closeDialog();
    void afterAmount(qint64 cents);
    void startRun(const QString &label, Operation operation);
    QCoro::Task<void> run(QString label, Operation operation);
    QCoro::Task<void> printLastReceipt();
    std::optional<OpenCardSale> openSale(const QString &key) const;
    QCoro::Task<void> bookOpen(QString key, std::optional<int> receiptNumber, bool chargedLines = false,
                               std::optional<qint64> slipCents = std::nullopt);
    QCoro::Task<void> reverseOpen(QString key, int receiptNumber);
    void addLog(const QString &label, bool ok, const QString &message);
    void snack(const QString &text, MessageKind kind);
    void setBusy(bool busy);

    QString m_providerId;
    bool m_busy = false;
    QList<LogEntry> m_log;
    QString m_dialog, m_dialogTitle, m_dialogText, m_confirmLabel, m_amountError;
    // What the open dialog is for, and the amount a confirmation is about.
    std::optional<Function> m_pending;
    qint64 m_pendingCents = 0;
    std::optional<qint64> m_pendingReceipt;
    QString m_pendingSale;  // the open card sale a reversal question is about
};

}  // namespace velquarin
