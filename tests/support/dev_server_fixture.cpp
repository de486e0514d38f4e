#include "support/dev_server_fixture.h"

#include "utils/preferences.h"

namespace velquarin::test {

void DevServerTest::SetUp()
{
    m_savedRuntimeUrl = ApiConfig::runtimeBaseUrl;
    m_server = std::make_unique<dev::DevServer>();
    ASSERT_NE(m_server->start(), 0) << "stand-in could not listen";
    ApiConfig::runtimeBaseUrl = m_server->baseUrl();
    m_context = std::make_unique<AppContext>(m_tempPrefs.open());
}

void DevServerTest::TearDown()
{
    m_context.reset();
    m_server.reset();
    ApiConfig::runtimeBaseUrl = m_savedRuntimeUrl;
}

std::unique_ptr<dev::DevServer> DevServerTest::startAnotherServer()
{
    auto s = std::make_unique<dev::DevServer>();
    EXPECT_NE(s->start(), 0);
    return s;
}

}  // namespace velquarin::test
