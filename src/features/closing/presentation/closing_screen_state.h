#pragma once
#include "models/closing.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "screen/screen_state.h"
#include "services/payment/pending_bookings.h"

#include <QDate>
#include <QMetaObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace velquarin {

// Loading, Error or Data of a loaded value the closing screens show (in the
// Status enum of the class that shows it), and its error text.
template <typename Status, typename T>
Status closingValueStatus(const AsyncValue<T> *value)
{
    if (!value || value->isLoading())
        return Status::Loading;
    if (value->hasError())
        return Status::Error;
    return value->value() ? Status::Data : Status::Loading;
}
template <typename T>
QString closingValueError(const AsyncValue<T> *value)
{
    return value && !value->isLoading() && value->hasError() ? errorText(value->error()) : QString();
}

// What a closing's dialog says of the voucher uses this till still keeps
// (sent first, the server did not take them yet, or refused them and the
// invoice's correction did not reach it yet); empty for none.
QString unsentVoucherUsesText(const KeptVoucherUses &kept);
// A closing's create body naming the invoices whose correction the till
// still has to send (key "awaitingCorrection"): the server leaves them
// out of the closing.
QJsonObject withUncorrectedInvoices(QJsonObject body, const KeptVoucherUses &kept);

// The day closing of one branch ("/closing/<branchId>"), its shell. Main
// mode: the figures no closing covers yet up to the screen's date and the
// create button; detail mode: one stored closing. Creation and printing
// live here too. The page declares the parts that show the rest over it:
//   ClosingHistoryPart  the branch's earlier closings (opens detail mode)
//   ClosingDetailPart   every figure of the closing detail mode shows
//
// Figures and history are app-wide providers; opening the screen loads both
// anew (the screen is opened hours apart), and an entry that failed loads
// again whenever the screen watches it.
class ClosingScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchChanged)
    Q_PROPERTY(bool detailMode READ detailMode NOTIFY modeChanged)
    Q_PROPERTY(QString title READ title NOTIFY modeChanged)
    Q_PROPERTY(QString selectedTurnoverId READ selectedTurnoverId NOTIFY modeChanged)
    Q_PROPERTY(QString formattedDate READ formattedDate NOTIFY modeChanged)
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY modeChanged)
    Q_PROPERTY(QString createQuestion READ createQuestion NOTIFY modeChanged)
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY creatingChanged)
    Q_PROPERTY(Status openStatus READ openStatus NOTIFY openChanged)
    Q_PROPERTY(QVariantMap openPanel READ openPanel NOTIFY openChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY openChanged)
    // A day closing of the branch the server has not confirmed is kept: the
    // create button settles it ("Offenen Tagesabschluss klären").
    Q_PROPERTY(bool keptUnconfirmed READ keptUnconfirmed NOTIFY openChanged)
    Q_PROPERTY(QString createButtonText READ createButtonText NOTIFY openChanged)
    Q_PROPERTY(QString unsentVoucherUses READ unsentVoucherUses NOTIFY unsentVoucherUsesChanged)
    Q_PROPERTY(QStringList owedReports READ owedReports NOTIFY owedReportsChanged)
    // The same, one map each: "key", "text", "printable" (a confirmed
    // closing's report) and "cut" (its bytes went out as a run ended).
    Q_PROPERTY(QVariantList owedReportEntries READ owedReportEntries NOTIFY owedReportsChanged)

public:
    // What the open figures show.
    enum class Status { Loading, Error, Data };
    Q_ENUM(Status)

    explicit ClosingScreenState(QObject *parent = nullptr);
    ~ClosingScreenState() override;

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &id);
    bool detailMode() const { return m_selectedTurnoverId.has_value(); }
    QString title() const;
    QString selectedTurnoverId() const { return m_selectedTurnoverId.value_or(QString()); }
    QDate date() const { return m_date; }
    QString formattedDate() const { return m_date.toString(QStringLiteral("yyyy-MM-dd")); }
    QString dateLabel() const { return m_date.toString(QStringLiteral("dd.MM.yyyy")); }
    QString createQuestion() const;
    bool isCreating() const { return m_isCreating; }
    Status openStatus() const;
    QVariantMap openPanel() const;
    // Enabled with new paid invoices, or with a kept closing to settle,
    // whether or not anything new is there to close.
    bool canCreate() const;
    QString createButtonText() const;
    bool keptUnconfirmed() const;
    // The voucher uses a confirmed create found still kept after sending
    // them: named in the create dialog, which is asked again.
    QString unsentVoucherUses() const { return unsentVoucherUsesText(m_namedUnsent); }
    // The branch's day closing reports that did not print yet, named.
    QStringList owedReports() const;
    QVariantList owedReportEntries() const;
    // Every named report whose bytes never went out is printed now.
    Q_INVOKABLE void printOwedReports();
    // A named report's own actions: "Bericht drucken" prints it alone (a
    // print of it under way is joined), "Angekommen" takes it off.
    Q_INVOKABLE void printOwedReport(const QString &key);
    Q_INVOKABLE void owedReportArrived(const QString &key);
    // What the parts show: the history and the closing of detail mode.
    const AsyncValue<std::vector<TurnoverHistoryEntry>> *historyValue() const { return m_historyValue.data(); }
    const AsyncValue<ClosingData> *detailValue() const { return m_detail.data(); }

    // The app bar's back button.
    Q_INVOKABLE void back();
    // The refresh action: every open-figures and history key, and the shown closing.
    Q_INVOKABLE void refresh();
    // "Erneut versuchen" under a failed history.
    void retryHistory();
    // A tap on a history card: its date becomes the screen's, detail mode opens.
    void openHistoryEntry(const QString &turnoverId);
    // The creation dialog's choice ("Abschließen & Bondrucken" prints).
    Q_INVOKABLE void confirmCreate(bool print);
    // "Offenen Tagesabschluss klären" and the named closing's "Jetzt
    // klären": the kept closing is asked for again on its own, the waiter
    // told what became of it; nothing new is made.
    Q_INVOKABLE void settleKept();
    QCoro::Task<void> settleKeptClosing();
    // The print buttons of a history card and of the detail heading.
    Q_INVOKABLE void printTurnover(const QString &turnoverId);

    // Creates the closing of the screen's date; the new closing's id, or none.
    QCoro::Task<std::optional<QString>> createTurnover(bool printWanted);
    QCoro::Task<void> printTurnoverReceipt(QString turnoverId);
    // The toast text of a failed creation.
    static QString formatTurnoverCreateError(std::exception_ptr error);

signals:
    void branchChanged();
    void modeChanged();
    void creatingChanged();
    void openChanged();
    void historyChanged();
    void detailChanged();
    void unsentVoucherUsesChanged();
    void owedReportsChanged();
    // A create stopped to name voucher uses still on their way: the dialog
    // asks again.
    void createAskedAgain();

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    void watchOpenFigures(bool reload);
    void watchHistory(bool reload);
    void watchDetail();
    void setCreating(bool creating);

    BranchId m_branchId;
    QDate m_date = QDate::currentDate();
    bool m_isCreating = false;
    std::optional<QString> m_selectedTurnoverId;
    KeptVoucherUses m_namedUnsent;
    QPointer<AsyncValue<ClosingData>> m_open;
    QPointer<AsyncValue<std::vector<TurnoverHistoryEntry>>> m_historyValue;
    QPointer<AsyncValue<ClosingData>> m_detail;
    QMetaObject::Connection m_openConnection, m_historyConnection, m_detailConnection, m_owedConnection;
};

}  // namespace velquarin
