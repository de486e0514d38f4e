#pragma once
#include "models/ids.h"
#include "models/shift_closure.h"
#include "models/user.h"
#include "screen/screen_state.h"
#include "services/payment/pending_bookings.h"
#include "utils/diffing_list_model.h"

#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

// Interim closings of a branch ("/shift-closure/<branchId>"): a closing for
// staff members chosen at the till, confirmed by the POS PIN of the member
// signed in here, printed on request as "ZWISCHENABSCHLUSS"; below, the
// branch's last interim closings, each printed again on a tap.
//
// Staff ids are compared by their last path segment everywhere ("/staff/1"
// and "1" are the same member), so the member signed in here shows ticked
// and is never sent twice. A staff list or history that failed to load is
// loaded again when the screen or the dialog opens.
class ShiftClosureScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchChanged)
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY creatingChanged)
    Q_PROPERTY(Status historyStatus READ historyStatus NOTIFY historyChanged)
    Q_PROPERTY(QString historyError READ historyError NOTIFY historyChanged)
    // Rows: "closureId", "dateText", "subtitle", "revenue", "timeText".
    Q_PROPERTY(QAbstractItemModel *history READ historyModel CONSTANT)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(Status dialogStatus READ dialogStatus NOTIFY dialogChanged)
    // [{id, name, ticked}] in the staff list's order.
    Q_PROPERTY(QVariantList dialogRows READ dialogRows NOTIFY dialogChanged)
    Q_PROPERTY(QString unsentVoucherUses READ unsentVoucherUses NOTIFY dialogChanged)
    // The branch's interim closings' reports that did not print, one map
    // each: "key", "text", "printable", "cut" (its bytes went out as a run
    // ended).
    Q_PROPERTY(QVariantList owedReportEntries READ owedReportEntries NOTIFY owedReportsChanged)

public:
    // What the history and the staff dialog show; Empty: the list loaded
    // and has no entry.
    enum class Status { Loading, Error, Empty, Data };
    Q_ENUM(Status)

    struct HistoryCard {
        QString closureId;
        QString dateText;  // local day of "createdAt", else the raw "date"
        QString subtitle;  // "12 Rechnungen • Anna, Ben"
        QString revenue;   // "€1234.50"
        QString timeText;  // local "HH:mm" of "createdAt", else empty
        bool operator==(const HistoryCard &) const = default;
    };

    explicit ShiftClosureScreenState(QObject *parent = nullptr);
    ~ShiftClosureScreenState() override;

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &id);
    bool isCreating() const { return m_isCreating; }
    Status historyStatus() const;
    QString historyError() const;
    QAbstractItemModel *historyModel() { return &m_history; }
    const std::vector<HistoryCard> &historyCards() const { return m_history.rows(); }
    bool dialogOpen() const { return m_dialogOpen; }
    Status dialogStatus() const;
    QVariantList dialogRows() const;
    // The voucher uses a confirmed create found still kept after sending
    // them: named in the staff dialog, which is opened again.
    QString unsentVoucherUses() const;

    Q_INVOKABLE void back();
    // The refresh action and "Erneut versuchen".
    Q_INVOKABLE void refresh();
    // "Zwischenabschluss erstellen": opens the staff dialog.
    Q_INVOKABLE void openCreateDialog();
    Q_INVOKABLE void toggleStaff(const QString &staffId);
    // The dialog's end: "" (cancelled), "no-print" or "print"; runs the flow.
    Q_INVOKABLE void closeCreateDialog(const QString &result);
    // A tap on a history card.
    Q_INVOKABLE void printClosure(const QString &closureId);
    QVariantList owedReportEntries() const;
    // A named report's own actions: "Bericht drucken" prints it alone (a
    // print of it under way is joined), "Angekommen" takes it off.
    Q_INVOKABLE void printOwedReport(const QString &key);
    Q_INVOKABLE void owedReportArrived(const QString &key);
    // The named closing's "Jetzt klären": the kept interim closing is asked
    // for again on its own, the waiter told what became of it.
    Q_INVOKABLE void settleKept();
    QCoro::Task<void> settleKeptClosing();

    // The rest of the create flow after the dialog closed with `result`.
    QCoro::Task<void> finishCreateDialog(QString result);
    // Whether the member signed in at this till confirmed the POS PIN.
    QCoro::Task<bool> verifyPosPin();
    // Sends the closing for `staffIds`; the new closing's id, or none.
    QCoro::Task<std::optional<QString>> createShiftClosure(bool print, QList<StaffId> staffIds);
    QCoro::Task<void> printShiftClosureReceipt(QString closureId);

    static HistoryCard historyCard(const ShiftClosureHistoryEntry &entry);

signals:
    void branchChanged();
    void creatingChanged();
    void historyChanged();
    void dialogChanged();
    void owedReportsChanged();

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    AsyncValue<std::vector<StaffMember>> &staffList();
    // The staff list, loaded again when it failed before.
    QCoro::Task<std::vector<StaffMember>> loadStaffList();
    void rebuildHistory();
    void setCreating(bool creating);
    bool isChosen(const StaffId &staffId) const { return m_chosen.contains(staffId); }

    BranchId m_branchId;
    bool m_isCreating = false;
    bool m_dialogOpen = false;
    QList<StaffId> m_chosen;
    KeptVoucherUses m_namedUnsent;
    QPointer<AsyncValue<std::vector<ShiftClosureHistoryEntry>>> m_historyValue;
    QPointer<AsyncValue<std::vector<StaffMember>>> m_staffValue;
    QMetaObject::Connection m_historyConnection, m_staffConnection, m_owedConnection;
    DiffingListModel<HistoryCard> m_history;
};

}  // namespace velquarin
