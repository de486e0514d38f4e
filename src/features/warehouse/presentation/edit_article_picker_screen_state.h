#pragma once
#include "utils/debouncer.h"
#include "utils/diffing_list_model.h"
#include "warehouse/presentation/warehouse_screen_state.h"

#include <vector>

namespace velquarin {

// "/warehouse/<branchId>/edit-picker": finds the article to edit by name,
// article number or EAN (searched 300 ms after the last keystroke) or by a
// scanned EAN; a tap on a hit opens the article form in edit mode.
//
// Searches may overlap: only the one started last sets the list and clears
// the searching flag.
class EditArticlePickerScreenState : public velquarin::WarehouseScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY searchTextChanged)
    // Rows: "hitId", "name", "subtitle".
    Q_PROPERTY(QAbstractItemModel *results READ resultsModel CONSTANT)
public:
    struct Row {
        QString hitId;
        QString name;
        QString subtitle;
        bool operator==(const Row &) const = default;
    };

    explicit EditArticlePickerScreenState(QObject *parent = nullptr);
    ~EditArticlePickerScreenState() override { dispose(); }

    QString searchText() const { return m_searchText; }
    bool searching() const { return m_searching; }
    QString emptyText() const;
    QAbstractItemModel *resultsModel() { return &m_results; }
    const std::vector<Row> &rows() const { return m_results.rows(); }

    // The user changed the search field: a search follows 300 ms after the last change.
    Q_INVOKABLE void edit(const QString &text);
    // A code from the scan sheet: fills the field and searches at once.
    Q_INVOKABLE void applyScannedCode(const QString &code);
    // A tap on a hit.
    Q_INVOKABLE void openEdit(int row);

    QCoro::Task<void> runSearch(QString text);

    // "Nr. <number>  •  EAN <code>", each part only when present.
    static QString subtitleFor(const WarehouseSearchHit &hit);

signals:
    void searchTextChanged();
    void searchingChanged();

protected:
    void onDisposed() override { m_debouncer.dispose(); }

private:
    void setSearching(bool on);
    void setSearchText(const QString &text);

    QString m_searchText;
    bool m_searching = false;
    quint64 m_sequence = 0;
    Debouncer m_debouncer{std::chrono::milliseconds(300)};
    DiffingListModel<Row> m_results;
};

}  // namespace velquarin
