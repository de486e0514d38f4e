#pragma once
#include "models/closing.h"
#include "models/ids.h"
#include "services/closing_service.h"
#include "services/printing/closing_report.h"
#include "services/printing/print_journal.h"

#include <QList>
#include <QObject>
#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class ApiClient;
class Preferences;
class PrinterProviders;

// Prints a closing report (day or interim) on the printer this device uses:
// the OS queue when chosen, else the branch's network printer from the
// branch details (port 9100 when they name none). The branch name is taken
// from the details. Gives the error toast's text ("Kein Drucker
// verfügbar", "Druck fehlgeschlagen: …"), or none once the report is printed.
// `sending` runs as the report's first byte goes out.
QCoro::Task<std::optional<QString>> printClosingReport(PrinterProviders &printers, BranchId branch, ClosingReport report,
                                                       std::function<void()> sending = {});

// The report of a day closing ("TAGESABSCHLUSS") with the closing's figures.
ClosingReport dayClosingReport(const ClosingData &closing);

// A closing's report the waiter asked for (the day's "Abschließen &
// Bondrucken", an interim closing made with its report) that has not come
// out of the printer yet, or a closing whose create's answer never came
// (its report wanted or not).
struct OwedClosingReport {
    BranchId branch;
    QString date;  // the closing's day, "yyyy-MM-dd"
    // The closing's id (a day closing's turnover, an interim closing's own);
    // none while the server has not confirmed the closing.
    std::optional<QString> turnoverId;
    // At the printer: its bytes went out as a run ended; it may have come out.
    PrintState state = PrintState::Owed;
    ClosingKind kind = ClosingKind::Day;
    // Whether the waiter asked for the report (only a closing not confirmed
    // yet is kept without).
    bool reportWanted = true;
    // When the waiter tapped the create, local "yyyy-MM-ddTHH:mm:ss"; empty
    // for records kept before it was.
    QString tappedAt;
    // At the printer because the printer never said it printed the bytes
    // while the till ran (a late or bad status, a connection closed after
    // them); otherwise the till ended while they were under way.
    bool printerSilent = false;
    // The one key of this closing's report on the screen.
    QString key() const;
    // "Bericht des Tagesabschlusses vom 14.03.2025 nicht gedruckt"; one
    // whose bytes went out "… beim Beenden unterbrochen …" (the till's end)
    // or "… vom Drucker nicht bestätigt …" (the printer's); a closing the
    // server has not confirmed "Tagesabschluss vom 14.03.2025 um 14:05
    // nicht bestätigt …"; an interim closing's "Bericht des
    // Zwischenabschlusses vom … nicht gedruckt".
    QString text() const;
};

// What became of a closing whose create's answer never came, once sent
// again on its own.
struct SettledClosing {
    enum class Outcome {
        NothingKept,  // there was none
        Made,         // the server named the closing
        NotMade,      // it refused it, or the create never left
        Unconfirmed,  // its answer is still missing or unreadable: it stays kept
        MaybeMade,    // its kept create does not read: it may be made, it cannot be asked for
    };
    Outcome outcome = Outcome::NothingKept;
    QString text;  // what the waiter is told: "Tagesabschluss vom … um 14:05 erstellt"
    std::optional<QString> closingId;
    std::optional<QString> printFailure;  // its report's, when it was wanted and did not print
};

// The closing reports, the day's and the interim closings': printed from
// the stored closing, and owed
// like a receipt until they are, along the print course of print_journal.h.
// An owed report is kept in the preferences store from before its create
// leaves (the till may end before the server's answer, or before the
// report's bytes) until it is printed or the server refused the closing.
// At each start a report with no byte out prints; one whose bytes went out
// is named, never printed by itself; a closing the server has not
// confirmed is asked for again with its create's key on its own, and the
// waiter is told whether it was made (its report then owed) or not. The
// interim closings' creates are kept the same way. Named reports are
// listed on the closing screen
// (the day's) and the interim closing screen (the interim ones), each with
// its own print and, for one that may have come out, "Angekommen". One
// print at a time per closing: a second tap joins the first.
class ClosingReports : public QObject {
    Q_OBJECT
public:
    struct Uses {
        ApiClient &api;
        PrinterProviders &printers;
        Preferences &preferences;
    };
    ClosingReports(Uses uses, QObject *parent = nullptr);

    QList<OwedClosingReport> owed() const;
    QList<OwedClosingReport> owed(const BranchId &branch) const;
    // The branch's owed reports of `kind` no create is making and printing
    // right now: the ones to name, with a way to print them.
    QList<OwedClosingReport> named(const BranchId &branch, ClosingKind kind = ClosingKind::Day) const;

    // The create of `branch`'s closing of `kind` and `date` leaves now. The
    // closing is kept as not confirmed (and its report, when wanted, owed)
    // from here, but named only once this try of making and printing it
    // has ended (tried()).
    void expect(const BranchId &branch, const QString &date, ClosingKind kind = ClosingKind::Day,
                bool reportWanted = true);
    // The try expect() began has ended, printed or not.
    void tried(const BranchId &branch, const QString &date, ClosingKind kind = ClosingKind::Day);
    // Its answer named the closing: its report is owed when wanted.
    void made(const BranchId &branch, const QString &date, const QString &turnoverId,
              ClosingKind kind = ClosingKind::Day);
    // No closing was made (the server refused it).
    void drop(const BranchId &branch, const QString &date, ClosingKind kind = ClosingKind::Day);
    // Its answer said it was made but named no id: no report of it can be
    // printed here, and none of other figures is. The waiter is told where
    // to print it ("Tagesabschluss vom … erstellt – Bericht bitte unter
    // „Tagesabschluss“ beim Eintrag drucken").
    void madeWithoutId(const BranchId &branch, const QString &date, ClosingKind kind = ClosingKind::Day);
    // Whether a closing of `kind` is not confirmed yet: it is settled
    // (settle()) before another one of its kind is made.
    bool unsettled(const BranchId &branch, ClosingKind kind) const;
    // Sends the create of `branch`'s closing of `kind` whose answer never
    // came again on its own, under its key, and prints its report when the
    // closing turns out made and the report was wanted. A settle of the same
    // closing under way is joined.
    QCoro::Task<SettledClosing> settle(BranchId branch, ClosingKind kind);

    // Reads the stored closing anew and prints it; an owed report of it is
    // settled once printed. The error toast's text, or none once printed.
    QCoro::Task<std::optional<QString>> printStored(BranchId branch, QString turnoverId,
                                                    ClosingKind kind = ClosingKind::Day);
    // Prints an owed report of a confirmed closing. None once printed. A
    // print of the same closing under way is joined.
    QCoro::Task<std::optional<QString>> printOwed(OwedClosingReport report);
    // The waiter's action on the named report of `key`.
    QCoro::Task<std::optional<QString>> act(QString key, NamedAction action);
    // At a start (once per run): every owed report is tried; one that still
    // does not print is named in a notice.
    void resume();
    // A report a button printed (the history card, "Bericht drucken")
    // while a closing of its branch and kind was not confirmed: it may be
    // that closing's. When the settling names it, its report is not owed
    // again (or named, when its bytes went out unconfirmed).
    struct PrintedMeanwhile {
        BranchId branch;
        ClosingKind kind = ClosingKind::Day;
        QString turnoverId;
        PrintState state = PrintState::AtPrinter;
    };

    // The stores: the owed reports, and the reports printed meanwhile; and
    // whether one record of each reads as written.
    static QString owedKey();
    static QString meanwhileKey();
    static bool reportReads(const QString &id, const QJsonValue &record);
    static bool meanwhileReads(const QString &id, const QJsonValue &record);

    // Whether the start's resume or a report's print runs (tests, orderly
    // shutdown).
    bool busy() const { return m_resuming || m_prints.anyRunning() || m_settles.anyRunning(); }

signals:
    void owedChanged();
    void notice(const QString &text);

private:
    void write(QList<OwedClosingReport> reports);
    void store(const QList<OwedClosingReport> &reports);
    // Stored reports that do not read are moved aside and named (notice).
    void setAsideUnreadable();
    // Gives each create kept without an entry of its own (by an older
    // till) one, so the start settles and names it.
    void adoptKeptCreates();
    void setState(const QString &key, PrintState state, bool printerSilent = false);
    QCoro::Task<void> resumeAll();
    // Prints the stored closing of `report` (its id known).
    QCoro::Task<std::optional<QString>> printStoredNow(OwedClosingReport report);
    QCoro::Task<SettledClosing> settleNow(BranchId branch, ClosingKind kind);
    QList<PrintedMeanwhile> printedMeanwhile(QStringList *unreadable = nullptr) const;
    void storeMeanwhile(QList<PrintedMeanwhile> marks);
    // Kept only while a closing of its branch and kind is not confirmed.
    void notePrintedMeanwhile(const OwedClosingReport &report, PrintState state);
    // Forgets the reports printed meanwhile of `branch` and `kind` (their
    // closing is settled); the state of the one of `turnoverId`.
    std::optional<PrintState> takePrintedMeanwhile(const BranchId &branch, ClosingKind kind,
                                                   const std::optional<QString> &turnoverId);
    // Whether the report is printed right now by the create's own try or a print.
    bool inHand(const OwedClosingReport &report) const;

    Uses m_uses;
    PrintOnce<std::optional<QString>> m_prints;  // by the closing's day and id
    PrintOnce<SettledClosing> m_settles;         // by the closing's branch and kind
    // Pending keys of the creates whose report is still being made and
    // printed by the create's own try, with the key of the closing once made.
    QHash<QString, QString> m_trying;
    bool m_resumed = false;
    bool m_resuming = false;
};

}  // namespace velquarin
