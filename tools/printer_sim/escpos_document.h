#pragma once
#include "services/printing/escpos_builder.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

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
    // Why the job was refused, empty when it was read. A refused job keeps
    // no blocks (nothing is rendered); the reason is also the last warning.
    QString unreadable;

    QList<PrintBlock> textLines() const;
};

// What one job may put on paper. A job beyond these is refused: a few bytes
// must not make the simulator build gigabytes of image.
struct EscPosLimits {
    int maxPaperDots = 60000;  // total paper length in dot rows (about 7.5 m at 8 dots/mm)
    int maxImageWidthDots = 2048;
};

class EscPosParser;

// Interprets ESC/POS the way a receipt printer does, as the bytes arrive:
// feed() reads every complete command once and keeps a command cut off at
// the end of the data for the next feed. Text is decoded as code page 858.
class EscPosStream {
public:
    explicit EscPosStream(EscPosLimits limits = {});
    ~EscPosStream();
    EscPosStream(const EscPosStream &) = delete;
    EscPosStream &operator=(const EscPosStream &) = delete;

    void feed(const QByteArray &bytes);
    // The n of every DLE EOT n read so far, in order.
    const QList<int> &statusQueries() const;
    // The offset of the command that made the job refused, -1 while it reads.
    qint64 refusedAt() const;
    // Ends the job; a command still cut off is reported as a warning.
    EscPosDocument finish();

private:
    std::unique_ptr<EscPosParser> m_parser;
};

// The whole job at once (see EscPosStream).
EscPosDocument parseEscPos(const QByteArray &bytes, EscPosLimits limits = {});

}  // namespace velquarin::sim
