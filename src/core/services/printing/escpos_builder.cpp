/*
 * Turns text, QR data and images into one growing ESC/POS byte buffer. Text is encoded first and
 * then goes through the same line writer as ready-made bytes. Lines, QR codes and images share one
 * remembered style, which is compared with the wanted style so that only changes are written. That
 * memory matches the printer only if the stream begins with a reset, and the code page must be
 * selected before the first text.
 */
#include "services/printing/escpos_builder.h"

#include "services/printing/cp858.h"

namespace velquarin {

QImage printerGreyscale(const QImage &image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    // Unpremultiplied 32-bit pixels let each row be read as QRgb with the stored colours.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage grey(argb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *dst = grey.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = src[x];
            // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 +
            // 500) / 1000 = 76, and white stays 255.
            dst[x] = static_cast<uchar>((299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p) + 500) / 1000);
        }
    }
    return grey;
}

EscPosBuilder::EscPosBuilder()
{
    m_bytes.reserve(4096);
}

void EscPosBuilder::reset()
{
    raw({0x1B, 0x40});
    // ESC @ puts the printer back to its defaults, so the memory must follow, or the next line
    // would leave out attributes it needs.
    m_style = LineStyle{};
}

void EscPosBuilder::selectCodePage858()
{
    raw({0x1B, 0x74, 0x13});
}

void EscPosBuilder::raw(const QByteArray &bytes)
{
    m_bytes.append(bytes);
}

void EscPosBuilder::raw(std::initializer_list<unsigned char> bytes)
{
    for (const unsigned char b : bytes)
        m_bytes.append(static_cast<char>(b));
}

void EscPosBuilder::applyStyle(LineStyle style)
{
    if (style.align != m_style.align) {
        const char n = style.align == PrintAlign::Left ? '0' : style.align == PrintAlign::Center ? '1' : '2';
        raw({0x1B, 0x61, static_cast<unsigned char>(n)});
    }
    if (style.bold != m_style.bold)
        raw({0x1B, 0x45, static_cast<unsigned char>(style.bold ? 1 : 0)});
    // Width goes in the high four bits and height in the low four, each less one: double height
    // and width give 1 + 16 = 0x11.
    if (style.height != m_style.height || style.width != m_style.width)
        raw({0x1D, 0x21, static_cast<unsigned char>((style.height - 1) + 16 * (style.width - 1))});
    m_style = style;
    raw({0x1C, 0x2E});
}

void EscPosBuilder::encodedLine(const QByteArray &encoded, LineStyle style)
{
    // Moves the print position to the start of the line before any style or text is written.
    raw({0x1B, 0x24, 0x00, 0x00});
    applyStyle(style);
    m_bytes.append(encoded);
    m_bytes.append('\n');
}

void EscPosBuilder::textLine(QStringView text, LineStyle style)
{
    encodedLine(encodeCp858(text), style);
}

void EscPosBuilder::feed(int lines)
{
    if (lines < 0 || lines > 255)
        return;
    raw({0x1B, 0x64, static_cast<unsigned char>(lines)});
}

void EscPosBuilder::cut()
{
    raw({0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x1D, 0x56, 0x30});
}

bool EscPosBuilder::qrCode(QStringView data)
{
    // Checked before anything is written, so a refusal leaves both stream and remembered style
    // untouched.
    for (const QChar c : data) {
        if (c.unicode() > 0xFF)
            return false;
    }
    const QByteArray bytes = data.toLatin1();
    applyStyle(LineStyle::centred());
    raw({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x03});
    raw({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x33});
    // The length counts the three bytes 31 50 30 as well as the data, low byte first: 300 data
    // bytes give 303, sent as 2F 01.
    const int length = bytes.size() + 3;
    raw({0x1D, 0x28, 0x6B, static_cast<unsigned char>(length & 0xFF),
         static_cast<unsigned char>((length >> 8) & 0xFF), 0x31, 0x50, 0x30});
    m_bytes.append(bytes);
    raw({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
    return true;
}

void EscPosBuilder::rasterImage(const QImage &image)
{
    const QImage grey = printerGreyscale(image);
    const int width = grey.width();
    const int height = grey.height();
    // Rounded up to whole bytes: 10 pixels take 2 bytes, and the unused bits stay blank.
    const int bytesPerRow = (width + 7) / 8;
    applyStyle(LineStyle::centred());
    raw({0x1D, 0x76, 0x30, 0x00, static_cast<unsigned char>(bytesPerRow & 0xFF),
         static_cast<unsigned char>((bytesPerRow >> 8) & 0xFF), static_cast<unsigned char>(height & 0xFF),
         static_cast<unsigned char>((height >> 8) & 0xFF)});
    const qsizetype start = m_bytes.size();
    m_bytes.resize(start + qsizetype(bytesPerRow) * height, '\0');
    // Taken only after the resize, which may move the buffer.
    auto *out = reinterpret_cast<unsigned char *>(m_bytes.data() + start);
    for (int y = 0; y < height; ++y) {
        const uchar *row = grey.constScanLine(y);
        unsigned char *dst = out + qsizetype(y) * bytesPerRow;
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit: x = 9 sets 0x40 in the row's second byte.
            if (row[x] < 128)
                dst[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
}

}  // namespace velquarin
