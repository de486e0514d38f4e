// The customer of a checkout: the app's one customer list and search, the
// pick (the id exactly as listed), a customer seat's preselection and the
// new customer created on the stand-in, once per tap however often tapped.
#include "checkout_fixture.h"

#include "dev_json.h"
#include "services/customer_service.h"
#include "toast/toasts.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velquarin::test {
namespace {

class CheckoutCustomerTest : public CheckoutScreenTest {
protected:
    CheckoutScreenState &openBill(const QString &seat = QStringLiteral("112"))
    {
        putCart(seat, {checkoutLine("/product/cola", "Cola", 2, 3.9, 20)});
        auto &s = openCheckout(seat);
        EXPECT_TRUE(settled(s));
        return s;
    }

    // What the dialog lists, by name.
    static QStringList listed(CheckoutCustomerPart &c)
    {
        auto *model = qobject_cast<QAbstractItemModel *>(c.customerModel());
        const int nameRole = model->roleNames().key("name");
        QStringList out;
        for (int i = 0; i < model->rowCount(); ++i)
            out << model->index(i, 0).data(nameRole).toString();
        return out;
    }
    static QVariant rowValue(CheckoutCustomerPart &c, int row, const QByteArray &role)
    {
        auto *model = qobject_cast<QAbstractItemModel *>(c.customerModel());
        return model->index(row, 0).data(model->roleNames().key(role));
    }

    QList<QJsonObject> creations()
    {
        QList<QJsonObject> out;
        for (const auto &r : server().received("POST", "/api/pos/customers"))
            out << QJsonDocument::fromJson(r.body).object();
        return out;
    }

    // Opens the dialog as the button does and waits for it.
    void openDialog(CheckoutCustomerPart &c)
    {
        QSignalSpy opened(&c, &CheckoutCustomerPart::dialogRequested);
        c.openDialog();
        ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    }
};

TEST_F(CheckoutCustomerTest, SearchAndPickSetTheCustomerExactlyAsListed)
{
    openBill();
    CheckoutCustomerPart &c = customer();
    EXPECT_FALSE(c.hasCustomer());
    openDialog(c);
    ASSERT_EQ(listed(c), (QStringList{"Maria Huber", "Dr. Stefan Gruber", "Hafenbau GmbH", "Kanzlei Berger & Partner"}));
    EXPECT_EQ(rowValue(c, 0, "address").toString(), "Lindengasse 12, 1070 Wien");
    EXPECT_EQ(rowValue(c, 0, "avatar").toString(), "M");
    EXPECT_EQ(rowValue(c, 2, "avatar").toString(), "F");

    struct Case {
        QString query;
        QStringList found;
    };
    for (const Case &q : {Case{"HUBER", {"Maria Huber"}},                           // name, any case
                          Case{"gmbh", {"Hafenbau GmbH"}},                          // company
                          Case{"buchhaltung@", {"Kanzlei Berger & Partner"}},       // e-mail
                          Case{"dr. st", {"Dr. Stefan Gruber"}},                    // the title is part of the name
                          Case{"660 1234", {}},                                    // telephone numbers are not searched
                          Case{"", {"Maria Huber", "Dr. Stefan Gruber", "Hafenbau GmbH", "Kanzlei Berger & Partner"}}}) {
        SCOPED_TRACE(q.query.toStdString());
        c.search(q.query);
        EXPECT_EQ(listed(c), q.found);
    }

    c.search("hafen");
    c.pick(rowValue(c, 0, "customerId").toString());
    EXPECT_EQ(customer().selectedId(), "/customer/3");
    EXPECT_EQ(c.selectedName(), "Hafenbau GmbH");
    EXPECT_TRUE(rowValue(c, 0, "selected").toBool());

    // The list stays for the next opening (no second load), the pick is booked.
    server().clearReceived();
    openDialog(c);
    EXPECT_TRUE(server().received("GET", "/api/pos/customers").isEmpty());
    EXPECT_EQ(listed(c), QStringList{"Hafenbau GmbH"});
    c.clear();  // "Keine Kundenzuordnung" or the ×
    EXPECT_EQ(customer().selectedId(), "");
    EXPECT_FALSE(c.hasCustomer());
    EXPECT_FALSE(rowValue(c, 0, "selected").toBool());
}

TEST_F(CheckoutCustomerTest, ACustomerSeatPreselectsItsCustomer)
{
    openBill("customer-2");
    CheckoutCustomerPart &c = customer();
    EXPECT_EQ(customer().selectedId(), "/customer/2");
    EXPECT_EQ(c.selectedName(), "");  // not loaded yet: "Kunde auswählen", the id is booked all the same
    EXPECT_FALSE(c.hasCustomer());
    openDialog(c);
    EXPECT_EQ(c.selectedName(), "Dr. Stefan Gruber");
    EXPECT_TRUE(rowValue(c, 1, "selected").toBool());
}

TEST_F(CheckoutCustomerTest, NewCustomersAreCreatedOnTheStandInAndPickedFromTheReloadedList)
{
    openBill();
    CheckoutCustomerPart &c = customer();
    openDialog(c);
    QSignalSpy created(&c, &CheckoutCustomerPart::customerCreated);
    struct Case {
        const char *name;
        QStringList form;  // type, company, first, last, e-mail, phone, street, zip, city
        QJsonObject sent;
        QString listedAs;
        QString avatar;
    };
    const std::vector<Case> cases{
        {"FirstNameOnly", {"private", "", " Eva ", "", "", "", "", "", ""},
         {{"type", "private"}, {"firstName", "Eva"}, {"lastName", ""}, {"isActive", true}}, "Eva", "E"},
        // A company typed before switching back to "Privat" is sent all the same.
        {"CompanyOfAPrivateCustomer",
         {"private", "Alt AG", "Jonas", "Weber", "jonas@example.at", "+43 1 234", "Ringstraße 5", "1010", "Wien"},
         {{"type", "private"}, {"companyName", "Alt AG"}, {"firstName", "Jonas"}, {"lastName", "Weber"},
          {"email", "jonas@example.at"}, {"phone", "+43 1 234"}, {"street", "Ringstraße 5"}, {"zip", "1010"},
          {"city", "Wien"}, {"isActive", true}},
         "Jonas Weber", "J"},
        // Any one name is enough, whatever the type: a company without its name is "Firma".
        {"BusinessWithoutCompany", {"business", " ", "Lea", "", "", "", "", "", ""},
         {{"type", "business"}, {"firstName", "Lea"}, {"lastName", ""}, {"isActive", true}}, "Firma", "F"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        c.search("zzz");  // a search typed before is dropped by the reload
        ASSERT_TRUE(listed(c).isEmpty());
        const int before = static_cast<int>(context().customerProvider().customers().size());
        server().clearReceived();
        created.clear();
        const QStringList &f = k.form;
        c.create(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
        ASSERT_TRUE(waitUntil([&] { return listed(c).size() == before + 1 && !c.isLoading(); }));
        EXPECT_EQ(created.size(), 1);
        ASSERT_EQ(creations().size(), 1);
        EXPECT_EQ(creations()[0], k.sent);
        EXPECT_EQ(listed(c).last(), k.listedAs);
        EXPECT_EQ(rowValue(c, before, "avatar").toString(), k.avatar);
        EXPECT_EQ(customer().selectedId(), "");  // not picked by itself
        c.pick(rowValue(c, before, "customerId").toString());
        const QString newId = dev::scalar(server().db(), "SELECT id FROM customers ORDER BY position DESC LIMIT 1").toString();
        EXPECT_EQ(customer().selectedId(), newId);
        EXPECT_EQ(c.selectedName(), k.listedAs);
        c.clear();
    }
}

// A second tap on "Kunde anlegen" while the first one's request runs creates
// nothing more.
TEST_F(CheckoutCustomerTest, ADoubleTapCreatesTheCustomerOnce)
{
    openBill();
    CheckoutCustomerPart &c = customer();
    openDialog(c);
    QSignalSpy created(&c, &CheckoutCustomerPart::customerCreated);
    c.create("private", "", "Eva", "Muster", "", "", "", "", "");
    EXPECT_TRUE(c.isCreating());
    c.create("private", "", "Eva", "Muster", "", "", "", "", "");
    ASSERT_TRUE(waitUntil([&] { return !created.isEmpty() && !c.isCreating() && !c.isLoading(); }));
    spin(200ms);  // shows that no second customer is created
    EXPECT_EQ(created.size(), 1);
    EXPECT_EQ(creations().size(), 1);
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM customers WHERE data LIKE '%Muster%'").toInt(), 1);
    EXPECT_EQ(listed(c).size(), 5);
}

TEST_F(CheckoutCustomerTest, RefusedCreationAndLoadFailuresAreShownAndKeepTheInput)
{
    openBill();
    CheckoutCustomerPart &c = customer();
    toasts.clear();
    QSignalSpy created(&c, &CheckoutCustomerPart::customerCreated);

    // The list does not load: the dialog says why; the next opening tries again.
    server().injectReply("GET", "/api/pos/customers", dev::DevReply::text(500, "kaputt"));
    openDialog(c);
    EXPECT_EQ(c.errorText(), "Der Server antwortete mit Status 500");
    EXPECT_TRUE(listed(c).isEmpty());
    openDialog(c);
    EXPECT_EQ(c.errorText(), "");
    EXPECT_EQ(listed(c).size(), 4);

    // No name at all: nothing is sent, no message.
    c.create("business", "  ", " ", "", "a@b.at", "", "", "", "");
    spin(50ms);  // shows that nothing is sent
    EXPECT_TRUE(creations().isEmpty());
    EXPECT_EQ(toasts.count(), 0);

    server().injectReply("POST", "/api/pos/customers", dev::DevReply::text(500, "kaputt"));
    c.create("private", "", "Eva", "", "", "", "", "", "");
    ASSERT_TRUE(waitUntil([&] { return toasts.count() == 1 && !c.isCreating(); }));
    EXPECT_EQ(toasts.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(toasts.shown[0].text, "Fehler: Der Server antwortete mit Status 500");
    EXPECT_EQ(created.size(), 0);  // the form stays open with its input
    EXPECT_EQ(listed(c).size(), 4);
}

}  // namespace
}  // namespace velquarin::test
