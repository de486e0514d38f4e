#pragma once
// Two pages of a supplier invoice of our own, drawn for the demo's
// "Galerie" and for screenshots (text needs a GUI application).
#include <QImage>
#include <QStringList>

namespace velquarin::dev {

// Page 1 or 2 of the sample invoice (A4 at 100 dpi).
QImage sampleInvoicePage(int page);
// Writes both pages as PNG files into `dir`; their paths.
QStringList writeSampleInvoicePages(const QString &dir);

}  // namespace velquarin::dev
