#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

namespace velquarin {

enum class PrintAlign { Left, Center, Right };

// The style of a printed line. The builder writes only the attributes that
// differ from the style it wrote last.
struct LineStyle {
    PrintAlign align = PrintAlign::Left;
    bool bold = false;
    int height = 1;  // 1 or 2
    int width = 1;   // 1 or 2

    bool operator==(const LineStyle &) const = default;

    static constexpr LineStyle normal() { return {}; }
    static constexpr LineStyle bolded() { return {PrintAlign::Left, true, 1, 1}; }
    static constexpr LineStyle boldLarge() { return {PrintAlign::Left, true, 2, 2}; }
    static constexpr LineStyle centred() { return {PrintAlign::Center, false, 1, 1}; }
    static constexpr LineStyle boldCentred() { return {PrintAlign::Center, true, 1, 1}; }
    static constexpr LineStyle boldCentredLarge() { return {PrintAlign::Center, true, 2, 2}; }
};

// Grey value per pixel, 0.299 R + 0.587 G + 0.114 B of the stored colour
// (transparency is ignored: a transparent pixel stored as black is black).
QImage printerGreyscale(const QImage &image);

// Writes an ESC/POS byte stream front to back. Nothing is sent while it is
// being built; `bytes()` is the finished job.
class EscPosBuilder {
public:
    EscPosBuilder();

    // ESC @; the remembered style starts over.
    void reset();
    // ESC t 19: code page 858 for every text byte that follows.
    void selectCodePage858();
    // Raw bytes; raw justification bytes do not change the remembered style.
    void raw(const QByteArray &bytes);
    void raw(std::initializer_list<unsigned char> bytes);

    // A text line whose bytes are already in the printer's code page.
    void encodedLine(const QByteArray &encoded, LineStyle style = {});
    // A text line from text, written in code page 858 (encodeCp858).
    void textLine(QStringView text, LineStyle style = {});
    // ESC d n, n from 0 to 255 (anything else writes nothing).
    void feed(int lines);
    // Five line feeds, then GS V 48 (full cut).
    void cut();
    // GS ( k: module size 3, level H, then the symbol. The data is written as
    // ISO-8859-1; a character above U+00FF writes nothing and returns false.
    bool qrCode(QStringView data);
    // GS v 0 of a grey image: a pixel prints when its grey value is below 128.
    void rasterImage(const QImage &image);

    const QByteArray &bytes() const { return m_bytes; }

private:
    void applyStyle(LineStyle style);

    QByteArray m_bytes;
    LineStyle m_style;
};

}  // namespace velquarin
