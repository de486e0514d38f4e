#pragma once
#include "services/printing/escpos_builder.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace velquarin::sim {

// A run of text in one style within a printed line.
struct PrintSpan {
    QString text;
    bool bold = false;
    int width = 1;
    int height = 1;
};

// One thing the printer puts on paper, top to bottom.
struct PrintBlock {
    enum class Kind { Text, Image, QrCode, Cut, Drawer };
    Kind kind = Kind::Text;
    PrintAlign align = PrintAlign::Left;
    QList<PrintSpan> spans;  // Text; none for an empty line
    QImage image;            // Image: grey, 0 = printed dot
    QByteArray qrData;       // QrCode
    int qrModuleSize = 3;
    int qrErrorLevel = 0;    // 0..3 = L, M, Q, H

    QString plainText() const;
    bool isBold() const;
    int maxWidth() const;
    int maxHeight() const;
};

// What a printer makes of a byte stream: the printed blocks, the status
// queries it must answer, and what it could not understand.
struct EscPosDocument {
    QList<PrintBlock> blocks;
    QList<int> statusQueries;  // n of every DLE EOT n, in order
    int codePage = 0;          // the last ESC t n
    QStringList warnings;      // unknown commands, text without code page 858, ...

    QList<PrintBlock> textLines() const;
};

// Interprets ESC/POS the way a receipt printer does. Text is decoded as code
// page 858. A command cut off at the end is reported as a warning.
EscPosDocument parseEscPos(const QByteArray &bytes);

}  // namespace velquarin::sim
