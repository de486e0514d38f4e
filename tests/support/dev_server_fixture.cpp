#include "support/dev_server_fixture.h"

#include "dev_json.h"
#include "models/ids.h"
#include "services/app_update_service.h"
#include "utils/preferences.h"

#include <QCoreApplication>

namespace velquarin::test {

void DevServerTest::SetUp()
{
    m_savedRuntimeUrl = ApiConfig::runtimeBaseUrl;
    // The harness reads back what the stand-in received: it records.
    m_server = std::make_unique<dev::DevServer>(dev::DevServer::Options{.recordRequests = true});
    // Its seeded printers and terminals point at the demo's simulators:
    // a test's jobs must never land in a running demo.
    moveSeededDevicesOffTheDemo(m_server->db());
    ASSERT_NE(m_server->start(), 0) << "stand-in could not listen";
    ApiConfig::runtimeBaseUrl = m_server->baseUrl();
    openContext();
}

void DevServerTest::openContext()
{
    m_context = std::make_unique<AppContext>(m_tempPrefs.open());
    // The release check reads the stand-in, and no update offer pops up
    // unless a test asks for one (its release is not newer than this).
    AppUpdateConfig update = AppUpdateConfig::fromBuild();
    update.feedUrl = m_server->baseUrl() + QStringLiteral("/releases/latest");
    update.currentVersion = QStringLiteral("999.0.0");
    m_context->setAppUpdateService(new AppUpdateService(m_context->network(), update));
}

void DevServerTest::endContext()
{
    m_context.reset();
    // Work cut off by the context's end (its requests abort) resumes
    // through the event loop: let it finish, so no coroutine is left
    // suspended past the test.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void DevServerTest::TearDown()
{
    endContext();
    m_server.reset();
    ApiConfig::runtimeBaseUrl = m_savedRuntimeUrl;
}

std::unique_ptr<dev::DevServer> DevServerTest::startAnotherServer()
{
    auto s = std::make_unique<dev::DevServer>(dev::DevServer::Options{.recordRequests = true});
    moveSeededDevicesOffTheDemo(s->db());
    EXPECT_NE(s->start(), 0);
    return s;
}

QString DevServerTest::listedSeatName(const QString &seat)
{
    return dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM floor_seats WHERE id = ?"),
                                       {SeatId::from(seat).toServer()}))
        .value(QStringLiteral("name"))
        .toString();
}

}  // namespace velquarin::test
