#pragma once
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

// A QR code of `text`, drawn square in the middle of the item with a quiet
// zone of four modules (error correction level M).
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY textChanged)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Modules per side (0 while there is no code).
    int modules() const { return m_width; }
    bool moduleAt(int x, int y) const { return m_modules.at(y * m_width + x) != 0; }

    void paint(QPainter *painter) override;

signals:
    void textChanged();

private:
    QString m_text;
    QColor m_color = Qt::black;
    int m_width = 0;
    QByteArray m_modules;
};

}  // namespace velquarin
