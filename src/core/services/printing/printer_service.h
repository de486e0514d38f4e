#pragma once
#include "services/printing/print_layouts.h"
#include "services/printing/printer_hub.h"
#include "services/printing/printer_model.h"
#include "services/printing/receipt_item.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace velquarin {

// The ESC/POS printer at one network address. Callers build one per job;
// what outlives a job (the availability cache, the per-printer job queue)
// lives in the app's PrinterHub. Every print operation answers success and
// never throws.
class PrinterService {
public:
    PrinterService(PrinterHub &hub, QString ipAddress, int port, PrinterModel printerModel = PrinterModel::TmM30);

    const QString &ipAddress() const { return m_ipAddress; }
    int port() const { return m_port; }
    PrinterModel printerModel() const { return m_model; }
    const PrinterProfile &profile() const { return m_profile; }

    // Kitchen, bar and cancellation tickets. `sending` runs as the ticket's
    // bytes go out to the printer (not for a job that failed before).
    QCoro::Task<bool> printKitchenReceipt(QList<ReceiptItem> items, QString staffName, QString tableName,
                                          QDateTime time, QString title, bool showTableName = true,
                                          std::function<void()> sending = {});
    // The customer receipt, with the logo loaded from `receipt.logoUrl`.
    // `sending` runs as its bytes go out (not for a job that failed before).
    QCoro::Task<bool> printReceipt(CustomerReceipt receipt, std::function<void()> sending = {});

    // The closing report; false when a period bound is not a date.
    // `sending` runs as its bytes go out (not for a job that failed before).
    QCoro::Task<bool> printClosingReceipt(ClosingReport report, std::function<void()> sending = {});
    // "KARTENZAHLUNG" over ready-made lines (the last card-terminal receipt).
    QCoro::Task<bool> printTextLines(QStringList lines);

    // The drawer kick (see buildCashDrawerKick) through the same delivery
    // as any job: the availability cache and the ePOS route apply.
    // `sending` runs as the kick goes out.
    QCoro::Task<bool> openCashDrawer(int pin, std::function<void()> sending = {});

    // Delivers a finished stream as it is (no status asked): raw TCP, or
    // ePOS-Print for the TM-T88VII. Every document above goes the same way
    // and counts only once the printer says it is fine after its bytes.
    // Jobs to one printer run one after the other in the order they came.
    // A printer that failed in the last 20 s is skipped.
    QCoro::Task<bool> sendToPrinter(QByteArray bytes);

private:
    struct Target {
        QString ipAddress;
        int port = 9100;
        PrinterModel model = PrinterModel::TmM30;
        // A document counts as printed only when the printer says it could
        // print: its status is asked before and after the job.
        bool confirm = true;
        std::function<void()> sending;  // runs as the bytes go out
    };
    static QCoro::Task<bool> deliver(PrinterHub &hub, Target target, QByteArray bytes);

    PrinterHub *m_hub;
    QString m_ipAddress;
    int m_port;
    PrinterModel m_model;
    PrinterProfile m_profile;
};

// The receipt logo: "dev" reads the bundled "assets/bon-logo.png", any
// other address is fetched with one plain GET (no authorisation, at most
// hub.settings().logoTimeLimit). Prepared for printing (at most 384 pixels
// wide, grey). Any failure is logged and gives a null image.
QCoro::Task<QImage> loadAndPrepareLogoImage(PrinterHub &hub, QString logoUrl);
// Reduces an image wider than 384 pixels to 384 (nearest neighbour, height
// in proportion) and converts it to grey.
QImage prepareLogoImage(const QImage &image);

}  // namespace velquarin
