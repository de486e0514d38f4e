#pragma once
// Warehouse articles on the order screen: a scanned code booked as a cart
// line, the direct-sale search (a code or a name that only one article
// answers), and the line rule every warehouse caller shares.
#include "order/presentation/order_screen_core.h"

#include "models/warehouse.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace velquarin {

class CartSync;

class WarehouseScanning : public QObject {
    Q_OBJECT
public:
    WarehouseScanning(OrderScreenCore &core, CartSync &sync, QObject *parent = nullptr);

    // Looks the code up and books the article, then saves. Never fails:
    // errors become messages.
    QCoro::Task<void> handleScannedCode(QString code);
    // One run at a time; a code first (6+ code characters), else a text
    // search that must answer exactly one article. Saves nothing.
    QCoro::Task<void> submitDirectSaleSearch(QString query);
    bool isDirectSaleSearching() const { return m_searching; }

    // One unit of the article: raises its plain line or appends one. Does
    // not check availability and does not save.
    void addWarehouseLookupToCart(const WarehouseLookupItem &item);

    // Codes and the direct-sale search both: 6+ digits, letters or hyphens.
    static bool looksLikeCode(const QString &text);

signals:
    void lineAdded();
    void searchingChanged();
    // The search field is emptied (with the query) or gets the focus back.
    void clearSearchField();
    void focusSearchField();

private:
    void setSearching(bool on);

    OrderScreenCore &m_core;
    CartSync &m_sync;
    bool m_searching = false;
};

}  // namespace velquarin
