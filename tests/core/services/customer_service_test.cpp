/*
 * Checks the customer service and the customer notifier against the dev server's seed customers.
 * The service reports bad answers by throwing, with a text the tests compare word for word; the
 * notifier turns such a failure into error() and keeps the list it had. Replies are injected right
 * before the call they are meant for, and sent bodies are read back from the server's record of
 * requests.
 */
#include "services/customer_service.h"

#include "support/dev_server_fixture.h"

#include <gmock/gmock.h>

using namespace velquarin;
using velquarin::test::await;

namespace {

class CustomerServiceTest : public test::DevServerTest {
protected:
    CustomerService &service() { return context().customerService(); }
    // Gives the message of the exception the task ends with. An empty text means the list was
    // fetched without one, so comparing with a message also fails when nothing is thrown.
    QString errorOf(QCoro::Task<std::vector<Customer>> task)
    {
        try {
            await(std::move(task));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

TEST_F(CustomerServiceTest, ListsTheSeedCustomers)
{
    const auto customers = await(service().fetchCustomers());
    ASSERT_EQ(customers.size(), 4u);
    EXPECT_EQ(customers[0].displayName(), "Maria Huber");
    EXPECT_EQ(customers[0].fullAddress(), "Lindengasse 12, 1070 Wien");
    EXPECT_EQ(customers[2].displayName(), "Hafenbau GmbH");
}

TEST_F(CustomerServiceTest, ListAnswersThatAreRefused)
{
    // A well-formed empty list does not help when success is false, and success without a
    // customers list is refused with the same message.
    server().injectReply("GET", "/api/pos/customers", dev::DevReply::json(QJsonObject{{"success", false}, {"customers", QJsonArray{}}}));
    EXPECT_EQ(errorOf(service().fetchCustomers()), "Invalid response format");
    server().injectReply("GET", "/api/pos/customers", dev::DevReply::json(QJsonObject{{"success", true}}));
    EXPECT_EQ(errorOf(service().fetchCustomers()), "Invalid response format");
    server().injectReply("GET", "/api/pos/customers", dev::DevReply::text(500, "x"));
    EXPECT_EQ(errorOf(service().fetchCustomers()), "Der Server antwortete mit Status 500");
}

TEST_F(CustomerServiceTest, CreateSendsOnlyGivenValues)
{
    NewCustomer c;
    c.type = "business";
    c.companyName = "Neu GmbH";
    const QString id = await(service().createCustomer(c));
    EXPECT_FALSE(id.isEmpty());
    ASSERT_FALSE(server().received("POST", "/api/pos/customers").empty()) << "the till sent no such request";
    const QJsonObject body = server().received("POST", "/api/pos/customers").last().json();
    // Fields left unset must not appear as keys at all; isActive is sent as true although the test
    // does not set it.
    EXPECT_THAT(body.keys(), ::testing::UnorderedElementsAre("type", "companyName", "isActive"));
    EXPECT_TRUE(body.value("isActive").toBool());

    // An empty text is a given value, unlike an unset one, and is sent as it is.
    c.email = "";
    await(service().createCustomer(c));
    ASSERT_FALSE(server().received("POST", "/api/pos/customers").empty()) << "the till sent no such request";
    EXPECT_EQ(server().received("POST", "/api/pos/customers").last().json().value("email"), QJsonValue(""));

    // Status 201 counts as a failure here even though the body carries a customerId.
    server().injectReply("POST", "/api/pos/customers", dev::DevReply::json(QJsonObject{{"customerId", "x"}}, 201));
    try {
        await(service().createCustomer(c));
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Der Server antwortete mit Status 201");
    }
}

TEST_F(CustomerServiceTest, NotifierLoadsSearchesAndKeepsListsOnFailure)
{
    auto &notifier = context().customerProvider();
    int changes = 0;
    QObject::connect(&notifier, &CustomerNotifier::changed, [&] { ++changes; });
    await(notifier.loadCustomers());
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(notifier.isLoading());
    EXPECT_EQ(notifier.customers().size(), 4u);

    notifier.searchCustomers("HUBER");
    ASSERT_EQ(notifier.filteredCustomers().size(), 1u);
    notifier.searchCustomers("berger-partner");  // part of an e-mail address
    ASSERT_EQ(notifier.filteredCustomers().size(), 1u);
    EXPECT_EQ(notifier.filteredCustomers()[0].companyName, "Kanzlei Berger & Partner");
    notifier.searchCustomers("");
    EXPECT_EQ(notifier.filteredCustomers().size(), 4u);
    const auto gruber = notifier.getCustomerById("/customer/2");
    ASSERT_TRUE(gruber);
    EXPECT_EQ(gruber->lastName, "Gruber");
    EXPECT_FALSE(notifier.getCustomerById("nope"));

    // The four customers from the first load must outlive the failed reload, and the loading flag
    // must be cleared on this path too.
    server().injectReply("GET", "/api/pos/customers", dev::DevReply::text(500, "x"));
    await(notifier.loadCustomers());
    EXPECT_EQ(notifier.error(), "Der Server antwortete mit Status 500");
    EXPECT_EQ(notifier.customers().size(), 4u);
    EXPECT_FALSE(notifier.isLoading());
}

}  // namespace
