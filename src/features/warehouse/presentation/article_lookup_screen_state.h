#pragma once
#include "warehouse/presentation/warehouse_screen_state.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

// Base of the screens that work on one article found by a scanned or typed
// code (stock booking, labels): the code field, the article and its lookup.
//
// Lookups may overlap (a scan while the previous one is still asked): only
// the one started last sets the article and clears the running flag.
class ArticleLookupScreenState : public velquarin::WarehouseScreenState {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString codeText READ codeText WRITE setCodeText NOTIFY codeTextChanged)
    Q_PROPERTY(bool hasArticle READ hasArticle NOTIFY articleChanged)
    Q_PROPERTY(QString articleName READ articleName NOTIFY articleChanged)
    Q_PROPERTY(bool lookupRunning READ lookupRunning NOTIFY lookupRunningChanged)
public:
    using WarehouseScreenState::WarehouseScreenState;

    QString codeText() const { return m_codeText; }
    void setCodeText(const QString &text);
    bool hasArticle() const { return m_article.has_value(); }
    const std::optional<WarehouseLookupItem> &article() const { return m_article; }
    QString articleName() const { return m_article ? m_article->name : QString(); }
    bool lookupRunning() const { return m_lookupRunning; }

    // Submitting the code field and "Artikel suchen".
    Q_INVOKABLE void lookup(const QString &text);
    // A code from the scan sheet: into the code field, then looked up.
    Q_INVOKABLE void applyScannedCode(const QString &code);
    QCoro::Task<void> lookupArticle(QString text);

signals:
    void codeTextChanged();
    void articleChanged();
    void lookupRunningChanged();

protected:
    void setArticle(std::optional<WarehouseLookupItem> article);
    // The end of the latest lookup, after the article is set.
    virtual void articleLookedUp() {}
    // The warning when nothing was found.
    virtual QString notFoundText() const = 0;

private:
    // The article of a code or search text: the exact code first (articles
    // not sold at the till included), else the first search hit.
    QCoro::Task<std::optional<WarehouseLookupItem>> findArticle(QString text) const;

    QString m_codeText;
    std::optional<WarehouseLookupItem> m_article;
    bool m_lookupRunning = false;
    quint64 m_lookupSequence = 0;
};

}  // namespace velquarin
