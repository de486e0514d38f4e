#pragma once
#include "services/printing/printer_hub.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace velquarin {

class HttpClient;

// Raw TCP: connect within `timeout`, write the whole stream and wait until
// it left. With `confirm` the printer's real-time status (DLE EOT) is asked
// before and after the stream: offline (paper out, cover open, an error),
// no answer or a dropped connection fail the job. The answer comes once
// the job is known to be done; the connection is then closed by the hub
// in the background (after its close pause) and `closed` runs when it is
// gone (on a failure, before the answer). `sending` runs right before the
// stream is written (after the status before it): from then on the printer
// may print it. Every failure is logged, never thrown; a hub that stops its
// jobs ends this one with false.
QCoro::Task<bool> sendToPrinterViaTcp(PrinterHub &hub, QString host, int port, QByteArray bytes,
                                      std::chrono::milliseconds timeout, bool confirm = false,
                                      std::function<void()> closed = {}, std::function<void()> sending = {});

// Epson ePOS-Print: the stream as hex text in a SOAP request posted over
// HTTPS to the printer's own service. True when the printer answers
// success="true". Every failure is logged, never thrown.
QCoro::Task<bool> sendToPrinterViaEposPrintHttps(PrinterHub &hub, QString host, QByteArray bytes,
                                                 std::chrono::milliseconds timeout);

// Upper-case hex, two digits per byte, no separators.
QString bytesToHex(const QByteArray &bytes);
// "localhost", loopback, link-local and the private IPv4 ranges. Host names
// other than "localhost" are never private.
bool isPrivateIp(const QString &host);
// A new HTTPS client for one printer: a certificate that fails verification
// is accepted only when the host is private.
std::unique_ptr<HttpClient> printerHttpsClient(PrinterHub &hub, const QString &host,
                                               std::chrono::milliseconds receiveLimit);

}  // namespace velquarin
