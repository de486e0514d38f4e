#pragma once
// Warehouse screens against the in-process stand-in, signed in at /branch/1,
// every toast read as "<kind>: <text>" (toastTexts()).
#include "config/server_config.h"
#include "dev_json.h"
#include "services/warehouse_lookup_service.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "support/http_relay.h"
#include "support/screen_state_fixture.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace velquarin::test {

template <typename Screen>
class WarehouseScreenTest : public ScreenStateTest<Screen> {
protected:
    void SetUp() override
    {
        ScreenStateTest<Screen>::SetUp();
        this->server().recordRequests();
        this->signIn();
        await(this->context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
        await(this->context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
        // The router settles on the table map before a test navigates.
        waitUntil([this] { return this->m_scope->router().location() == QStringLiteral("/map/1"); });
    }

    Screen &open()
    {
        auto &s = this->openScreen([](Screen &screen) { screen.setBranchId(QStringLiteral("1")); });
        this->m_scope->router().go(QStringLiteral("/warehouse/1"));
        return s;
    }

    // Requests go through a relay that can delay or lose answers.
    HttpRelay &relay()
    {
        if (!m_relay) {
            m_relay = std::make_unique<HttpRelay>(this->server().port());
            this->context().serverConfig().setServerUrl(m_relay->url());
        }
        return *m_relay;
    }

    QList<QJsonObject> bodies(const QByteArray &method, const QString &path)
    {
        QList<QJsonObject> out;
        for (const auto &r : this->server().received(method, path))
            out << r.json();
        return out;
    }

    double storedStock(const QString &id)
    {
        const QVariant data = dev::scalar(this->server().db(), "SELECT data FROM warehouse_articles WHERE id = ?", {id});
        return dev::jsonObject(data).value("stock").toDouble();
    }

    // Changes the stored article `id` (another till, or older data).
    void patchArticle(const QString &id, const QJsonObject &patch)
    {
        QJsonObject a = dev::jsonObject(
            dev::scalar(this->server().db(), "SELECT data FROM warehouse_articles WHERE id = ?", {id}));
        if (a.isEmpty())
            a = QJsonObject{{"id", id}, {"barcodes", QJsonArray{}}};
        for (auto it = patch.begin(); it != patch.end(); ++it)
            a.insert(it.key(), it.value());
        dev::exec(this->server().db(),
                  "INSERT OR REPLACE INTO warehouse_articles(id, position, data) VALUES (?, 100, ?)",
                  {id, dev::jsonText(a)});
    }

    // Every toast so far as "<kind>: <text>".
    QStringList toastTexts() const { return this->toasts.lines(); }

    std::unique_ptr<HttpRelay> m_relay;
};

}  // namespace velquarin::test
