#pragma once
// The earlier closings of the day-closing screen: the list under the open
// figures, its loading and error states, the retry and the tap that opens
// a closing in detail mode. ClosingScreen.qml declares it over the screen
// (`screen: closing`); the screen watches the history, this part shows it.
#include "closing/presentation/closing_screen_state.h"

#include "utils/diffing_list_model.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velquarin {

class ClosingHistoryPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::ClosingScreenState *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // Rows: "turnoverId", "dateRange", "finalized", "revenue", "orders",
    // "canceled", "staffName", "automated".
    Q_PROPERTY(QAbstractItemModel *model READ model CONSTANT)
public:
    // Data: at least one closing; Empty: the branch has none yet.
    enum class Status { Loading, Error, Empty, Data };
    Q_ENUM(Status)

    struct Card {
        QString turnoverId;
        QString dateRange;
        bool finalized = false;
        QString revenue;
        int orders = 0;
        int canceled = 0;
        QString staffName;
        bool automated = false;
        bool operator==(const Card &) const = default;
    };

    explicit ClosingHistoryPart(QObject *parent = nullptr);

    ClosingScreenState *screen() const { return host<ClosingScreenState>(); }
    void setScreen(ClosingScreenState *screen);

    Status status() const;
    QString error() const;
    QAbstractItemModel *model() { return &m_cards; }
    const std::vector<Card> &cards() const { return m_cards.rows(); }

    // "Erneut versuchen" under a failed history.
    Q_INVOKABLE void retry();
    // A tap on a card: its date becomes the screen's, detail mode opens.
    Q_INVOKABLE void open(const QString &turnoverId);

protected:
    void refresh() override { emit changed(); }

signals:
    void screenChanged();
    void changed();

private:
    void rebuild();
    DiffingListModel<Card> m_cards;
};

}  // namespace velquarin
