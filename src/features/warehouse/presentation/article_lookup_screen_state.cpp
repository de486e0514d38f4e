/*
 * Looks up one article for a typed or scanned code and publishes it with a running flag. Scans
 * enter through applyScannedCode(), typed text through lookup(), and both end in lookupArticle(),
 * which numbers each accepted request, clears the old article and awaits findArticle(). A sequence
 * number, not cancellation, keeps a late answer from replacing a newer one.
 */
#include "warehouse/presentation/article_lookup_screen_state.h"

#include "services/warehouse_lookup_service.h"
#include "utils/async.h"

namespace velquarin {

void ArticleLookupScreenState::setCodeText(const QString &text)
{
    if (text != m_codeText) {
        m_codeText = text;
        emit codeTextChanged();
    }
}

void ArticleLookupScreenState::setArticle(std::optional<WarehouseLookupItem> article)
{
    m_article = std::move(article);
    emit articleChanged();
}

void ArticleLookupScreenState::lookup(const QString &text) { runDetached(lookupArticle(text)); }

void ArticleLookupScreenState::applyScannedCode(const QString &code)
{
    if (!isShown() || code.trimmed().isEmpty())
        return;
    setCodeText(code);
    lookup(code);
}

QCoro::Task<void> ArticleLookupScreenState::lookupArticle(QString text)
{
    const QString code = text.trimmed();
    if (code.isEmpty() || !isShown())
        co_return;
    // If request 1 is still waiting when request 2 starts, the counter is 2; request 1 then finds
    // 1 != 2 and leaves article and flag alone.
    const quint64 sequence = ++m_lookupSequence;
    m_lookupRunning = true;
    emit lookupRunningChanged();
    setArticle(std::nullopt);
    // The screen may be destroyed during the wait, so self is checked before any member is
    // touched.
    QPointer<ScreenState> self(this);
    auto found = co_await findArticle(code);
    // A lookup started meanwhile decides the article.
    if (!alive(self) || sequence != m_lookupSequence)
        co_return;
    m_lookupRunning = false;
    emit lookupRunningChanged();
    setArticle(std::move(found));
    articleLookedUp();
    if (!m_article)
        toast(notFoundText(), MessageKind::Warning);
}

QCoro::Task<std::optional<WarehouseLookupItem>> ArticleLookupScreenState::findArticle(QString text) const
{
    WarehouseLookupService &service = warehouse();
    // Service and branch are held in locals, so the second request after the first wait needs no
    // member of the screen.
    const QString branch = branchId();
    auto found = co_await service.findByBarcode(text, branch, true);
    if (found)
        co_return found;
    const auto hits = co_await service.search(text, branch, true);
    if (hits.empty())
        co_return std::nullopt;
    co_return hits.front();
}

}  // namespace velquarin
