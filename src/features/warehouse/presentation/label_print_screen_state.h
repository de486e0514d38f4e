#pragma once
#include "warehouse/presentation/article_lookup_screen_state.h"

namespace velquarin {

// "/warehouse/<branchId>/label": finds an article by code or name and prints
// shelf labels of it on the built-in printer of a hand-held, with its EAN or
// its article number as the barcode. No other printer takes labels.
class LabelPrintScreenState : public velquarin::ArticleLookupScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString eanLine READ eanLine NOTIFY articleChanged)
    Q_PROPERTY(QString articleNumberLine READ articleNumberLine NOTIFY articleChanged)
    Q_PROPERTY(bool eanSourceEnabled READ eanSourceEnabled NOTIFY articleChanged)
    Q_PROPERTY(bool numberSourceEnabled READ numberSourceEnabled NOTIFY articleChanged)
    // "barcode" or "articleNumber"
    Q_PROPERTY(QString codeSource READ codeSource WRITE setCodeSource NOTIFY articleChanged)
    Q_PROPERTY(int copies READ copies NOTIFY copiesChanged)
    Q_PROPERTY(bool printing READ printing NOTIFY printingChanged)
public:
    using ArticleLookupScreenState::ArticleLookupScreenState;
    ~LabelPrintScreenState() override { dispose(); }

    QString eanLine() const;
    QString articleNumberLine() const;
    bool eanSourceEnabled() const;
    bool numberSourceEnabled() const;
    QString codeSource() const { return m_codeSource; }
    void setCodeSource(const QString &source);
    int copies() const { return m_copies; }
    bool printing() const { return m_printing; }

    // The copies' minus and plus buttons (1 to 20).
    Q_INVOKABLE void changeCopies(int delta);
    Q_INVOKABLE void print();

    QCoro::Task<void> printLabels();

    // The trimmed code of `source` ("barcode" or "articleNumber"), none when blank.
    static std::optional<QString> resolveCode(const WarehouseLookupItem &article, const QString &source);
    // "€ 12,00"; none for a price of 0 or less.
    static std::optional<QString> priceText(double sellPrice);

signals:
    void copiesChanged();
    void printingChanged();

protected:
    void articleLookedUp() override;
    QString notFoundText() const override { return QStringLiteral("Kein Artikel zu diesem Code gefunden."); }

private:
    QString m_codeSource = QStringLiteral("barcode");
    int m_copies = 1;
    bool m_printing = false;
};

}  // namespace velquarin
