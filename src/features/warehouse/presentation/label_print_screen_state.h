#pragma once
#include "warehouse/presentation/warehouse_screen_state.h"

namespace velquarin {

// "/warehouse/<branchId>/label": finds an article by code or name and prints
// shelf labels of it on the built-in printer of a hand-held, with its EAN or
// its article number as the barcode. No other printer takes labels.
//
// Lookups may overlap: only the one started last sets the article.
class LabelPrintScreenState : public WarehouseScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString codeText READ codeText WRITE setCodeText NOTIFY codeTextChanged)
    Q_PROPERTY(bool hasArticle READ hasArticle NOTIFY articleChanged)
    Q_PROPERTY(QString articleName READ articleName NOTIFY articleChanged)
    Q_PROPERTY(QString eanLine READ eanLine NOTIFY articleChanged)
    Q_PROPERTY(QString articleNumberLine READ articleNumberLine NOTIFY articleChanged)
    Q_PROPERTY(bool eanSourceEnabled READ eanSourceEnabled NOTIFY articleChanged)
    Q_PROPERTY(bool numberSourceEnabled READ numberSourceEnabled NOTIFY articleChanged)
    // "barcode" or "articleNumber"
    Q_PROPERTY(QString codeSource READ codeSource WRITE setCodeSource NOTIFY articleChanged)
    Q_PROPERTY(int copies READ copies NOTIFY copiesChanged)
    Q_PROPERTY(bool lookupRunning READ lookupRunning NOTIFY runningChanged)
    Q_PROPERTY(bool printing READ printing NOTIFY runningChanged)
public:
    using WarehouseScreenState::WarehouseScreenState;
    ~LabelPrintScreenState() override { dispose(); }

    QString codeText() const { return m_codeText; }
    void setCodeText(const QString &text);
    bool hasArticle() const { return m_article.has_value(); }
    const std::optional<WarehouseLookupItem> &article() const { return m_article; }
    QString articleName() const { return m_article ? m_article->name : QString(); }
    QString eanLine() const;
    QString articleNumberLine() const;
    bool eanSourceEnabled() const;
    bool numberSourceEnabled() const;
    QString codeSource() const { return m_codeSource; }
    void setCodeSource(const QString &source);
    int copies() const { return m_copies; }
    bool lookupRunning() const { return m_lookupRunning; }
    bool printing() const { return m_printing; }

    Q_INVOKABLE void lookup(const QString &text);
    Q_INVOKABLE void applyScannedCode(const QString &code);
    // The copies' minus and plus buttons (1 to 20).
    Q_INVOKABLE void changeCopies(int delta);
    Q_INVOKABLE void print();

    QCoro::Task<void> lookupArticle(QString text);
    QCoro::Task<void> printLabels();

    // The trimmed code of `source` ("barcode" or "articleNumber"), none when blank.
    static std::optional<QString> resolveCode(const WarehouseLookupItem &article, const QString &source);
    // "€ 12,00"; none for a price of 0 or less.
    static std::optional<QString> priceText(double sellPrice);

signals:
    void codeTextChanged();
    void articleChanged();
    void copiesChanged();
    void runningChanged();

private:
    QString m_codeText;
    std::optional<WarehouseLookupItem> m_article;
    QString m_codeSource = QStringLiteral("barcode");
    int m_copies = 1;
    bool m_lookupRunning = false;
    bool m_printing = false;
    quint64 m_lookupSequence = 0;
};

}  // namespace velquarin
