/*
 * Turns search text into rows of hits, and a tapped row into a push of the edit route. Typing goes
 * through the debouncer while a scanned code goes straight on, and both meet in runSearch. On a
 * shown screen each run takes a new number from m_sequence before it waits for the service, and it
 * applies its hits only while that number is still the newest.
 */
#include "warehouse/presentation/edit_article_picker_screen_state.h"

#include "models/routes.h"
#include "routing/router.h"
#include "services/warehouse_lookup_service.h"
#include "utils/async.h"

#include <QUrl>

namespace velquarin {

EditArticlePickerScreenState::EditArticlePickerScreenState(QObject *parent)
    : WarehouseScreenState(parent),
      m_results([](const Row &r) { return r.hitId; },
                {{"hitId", [](const Row &r) { return QVariant(r.hitId); }},
                 {"name", [](const Row &r) { return QVariant(r.name); }},
                 {"subtitle", [](const Row &r) { return QVariant(r.subtitle); }}})
{
}

QString EditArticlePickerScreenState::emptyText() const
{
    return m_searchText.trimmed().isEmpty() ? QStringLiteral("Suche nach einem Artikel oder scanne eine EAN.")
                                            : QStringLiteral("Keine Treffer.");
}

QString EditArticlePickerScreenState::subtitleFor(const WarehouseSearchHit &hit)
{
    QStringList parts;
    // An article number 12 without a barcode gives "Nr. 12" and no separator, since join only sets
    // it between two parts.
    if (hit.articleNumber && !hit.articleNumber->isEmpty())
        parts << QStringLiteral("Nr. ") + *hit.articleNumber;
    if (hit.barcode && !hit.barcode->isEmpty())
        parts << QStringLiteral("EAN ") + *hit.barcode;
    return parts.join(QStringLiteral("  •  "));
}

void EditArticlePickerScreenState::setSearching(bool on)
{
    if (on != m_searching) {
        m_searching = on;
        emit searchingChanged();
    }
}

void EditArticlePickerScreenState::setSearchText(const QString &text)
{
    if (text != m_searchText) {
        m_searchText = text;
        emit searchTextChanged();
    }
}

void EditArticlePickerScreenState::edit(const QString &text)
{
    if (!isShown())
        return;
    setSearchText(text);
    m_debouncer.run([this, text] { runDetached(runSearch(text)); });
}

void EditArticlePickerScreenState::applyScannedCode(const QString &code)
{
    if (!isShown() || code.trimmed().isEmpty())
        return;
    m_debouncer.dispose();  // typing before the scan searches no more
    setSearchText(code);
    runDetached(runSearch(code));
}

// The text is taken by value so that the coroutine keeps its own copy for as long as the search
// waits.
QCoro::Task<void> EditArticlePickerScreenState::runSearch(QString text)
{
    if (!isShown())
        co_return;
    // Counted up before the blank check, so clearing the field also outdates a search still
    // waiting, whose hits would otherwise refill the emptied list.
    const quint64 sequence = ++m_sequence;
    if (text.trimmed().isEmpty()) {
        m_results.apply({});
        setSearching(false);
        co_return;
    }
    setSearching(true);
    QPointer<ScreenState> self(this);
    WarehouseLookupService &service = warehouse();
    const auto hits = co_await service.searchArticles(text, branchId());
    // A search started meanwhile decides the list.
    if (!alive(self) || sequence != m_sequence)
        co_return;
    std::vector<Row> rows;
    rows.reserve(hits.size());
    for (const auto &hit : hits)
        rows.push_back({hit.id, hit.name, subtitleFor(hit)});
    m_results.apply(rows);
    setSearching(false);
}

void EditArticlePickerScreenState::openEdit(int row)
{
    // The row comes from the view, so it is checked against the rows held now, and a negative one
    // is turned away before the cast to size_t.
    if (!isShown() || row < 0 || row >= int(rows().size()))
        return;
    router().push(routes::warehouseEdit(branch(), rows()[size_t(row)].hitId));
}

}  // namespace velquarin
