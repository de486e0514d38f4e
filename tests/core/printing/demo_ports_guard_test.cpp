// Tests run beside the demo: no device address a test's stand-in hands out
// may be one of the demo's simulators, or a test's receipts and tickets land
// in the demo's printers and its charges on the demo's terminal.
#include "services/pos_settings_service.h"
#include "services/printing/printer_provider.h"
#include "services/printing/printer_service.h"

#include "support/await.h"
#include "support/demo_ports.h"
#include "support/dev_server_fixture.h"

#include "dev_server.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace velquarin;
using test::await;

namespace {

class DemoPortsGuard : public test::DevServerTest {};

TEST_F(DemoPortsGuard, NoSeededDeviceOfATestStandInIsTheDemos)
{
    // Every "port" anywhere in the stand-in's records.
    QStringList onDemoPorts;
    int ports = 0;
    QStringList tables;
    for (QSqlQuery q = dev::exec(server().db(), "SELECT name FROM sqlite_master WHERE type = 'table'"); q.next();)
        tables << q.value(0).toString();
    for (const QString &table : tables) {
        bool hasData = false;
        for (QSqlQuery q = dev::exec(server().db(), "SELECT name FROM pragma_table_info(?)", {table}); q.next();)
            hasData = hasData || q.value(0).toString() == u"data";
        if (!hasData)
            continue;
        QSqlQuery q = dev::exec(server().db(),
                                QStringLiteral("SELECT t.rowid, j.fullkey, j.value FROM \"%1\" AS t, json_tree(t.data) AS j "
                                               "WHERE json_valid(t.data) AND j.key = 'port'")
                                    .arg(table));
        while (q.next()) {
            ++ports;
            if (test::demoDevicePorts().contains(quint16(q.value(2).toInt())))
                onDemoPorts << QStringLiteral("%1 row %2 %3 = %4")
                                   .arg(table, q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        }
    }
    EXPECT_GE(ports, 5);  // branch printer, kitchen, bar, terminals
    EXPECT_EQ(onDemoPorts, QStringList{});

    // What the till reads from it: the branch's receipt printer and the
    // stations' printers.
    auto receipt = await(context().printers().branchPrinterService(BranchId::from(u"1")));
    ASSERT_TRUE(receipt);
    EXPECT_FALSE(test::demoDevicePorts().contains(quint16(receipt->port())));
    const POSSettings stations = await(context().posSettingsService().loadSettings(BranchId::from(u"1")));
    ASSERT_TRUE(stations.kitchenPrinter && stations.barPrinter);
    EXPECT_FALSE(test::demoDevicePorts().contains(quint16(stations.kitchenPrinter->port)));
    EXPECT_FALSE(test::demoDevicePorts().contains(quint16(stations.barPrinter->port)));
    // Kitchen and bar stay two printers, as in the seed.
    EXPECT_NE(stations.kitchenPrinter->port, stations.barPrinter->port);

    // A receipt sent there is refused at once, as by a printer switched off.
    EXPECT_FALSE(await(receipt->printTextLines({QStringLiteral("Testbeleg")})));
}

}  // namespace
