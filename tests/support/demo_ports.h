#pragma once
#include <QList>
#include <QtGlobal>

class QSqlDatabase;

namespace velquarin::test {

// The ports the demo's device simulators listen on (scripts/demo.d): the
// receipt, kitchen, bar and OS-queue printers and the card terminal. Jobs a
// test sends there would land in a running demo's printers and terminal.
const QList<quint16> &demoDevicePorts();

// The port this test program uses in place of a demo port: one loopback
// port per demo port, bound for the program's lifetime and never listening,
// so no other program can take it and every connection is refused at once,
// as by a printer that is switched off.
quint16 standInPort(quint16 demoPort);

// Points every device address the stand-in seeded on a demo port (branch
// printers, station printers, card terminals: any "port" in the JSON of
// its tables) at the stand-in port of this program. Tests that print or
// charge point devices at simulators of their own on top of this.
void moveSeededDevicesOffTheDemo(QSqlDatabase &db);

}  // namespace velquarin::test
