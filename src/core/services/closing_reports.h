#pragma once
#include "models/closing.h"
#include "models/ids.h"
#include "services/printing/closing_report.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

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
QCoro::Task<std::optional<QString>> printClosingReport(PrinterProviders &printers, BranchId branch, ClosingReport report);

// The report of a day closing ("TAGESABSCHLUSS") with the closing's figures.
ClosingReport dayClosingReport(const ClosingData &closing);

// A day closing's report the waiter asked for ("Abschließen & Bondrucken")
// that has not come out of the printer yet.
struct OwedClosingReport {
    BranchId branch;
    QString date;                       // the closing's day, "yyyy-MM-dd"
    std::optional<QString> turnoverId;  // none while the create's answer is missing
    // "Bericht des Tagesabschlusses vom 14.03.2025 nicht gedruckt"
    QString text() const;
};

// The day closing's reports: printed from the stored closing, and owed
// like a receipt until they are. An owed report is kept in the preferences
// store from before its create leaves (the till may end before the
// server's answer, or before the report's bytes) until it is printed or
// the server refused the closing; it is tried once at each start, named
// on the closing screen with a way to print it.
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
    // The branch's owed reports no create is making and printing right
    // now: the ones to name, with a way to print them.
    QList<OwedClosingReport> named(const BranchId &branch) const;

    // The create of `branch`'s closing of `date` with its report wanted
    // leaves now. The report is owed from here, but named only once this
    // try of making and printing it has ended (tried()) without printing.
    void expect(const BranchId &branch, const QString &date);
    // The try expect() began has ended, printed or not.
    void tried(const BranchId &branch, const QString &date);
    // Its answer named the closing.
    void made(const BranchId &branch, const QString &date, const QString &turnoverId);
    // No closing was made (the server refused it), or none is wanted printed.
    void drop(const BranchId &branch, const QString &date);

    // Reads the stored closing anew and prints it; an owed report of it is
    // settled once printed. The error toast's text, or none once printed.
    QCoro::Task<std::optional<QString>> printStored(BranchId branch, QString turnoverId);
    // Prints an owed report; one whose create's answer is missing asks the
    // server for it again with the create's key first. None once printed
    // (or when it is being printed right now, or no closing turned out to
    // be made).
    QCoro::Task<std::optional<QString>> printOwed(OwedClosingReport report);
    // At a start (once per run): every owed report is tried; one that still
    // does not print is named in a notice.
    void resume();

signals:
    void owedChanged();
    void notice(const QString &text);

private:
    void write(QList<OwedClosingReport> reports);
    QCoro::Task<void> resumeAll();

    Uses m_uses;
    QSet<QString> m_printing;  // owed reports on their way to the printer
    QSet<QString> m_trying;    // branch and day of creates whose report is still being printed
    bool m_resumed = false;
};

}  // namespace velquarin
