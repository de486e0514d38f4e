#pragma once
#include <QJsonObject>
#include <QString>

namespace velquarin {

// The card terminal a payment ran on, as its payment details name it: the
// terminal ID the terminal itself reported ("statusInformation"."terminalId")
// and the address the till reached it at ("terminalAddress", "host:port").
// The name a setting gives a terminal ("provider") is no part of it: two
// settings may name one terminal ("ZVT Terminal" and "Theke" at one address),
// and a receipt number belongs to the terminal, whatever it is called.
struct TerminalIdentity {
    QString terminalId;
    QString address;

    static TerminalIdentity fromPaymentDetails(const QJsonObject &details);

    // Whether the two may be one terminal. The terminal IDs decide when both
    // are known, else the addresses when both are known; records that name
    // neither in common (a record the till could not read, one written
    // before addresses were kept) may be the same terminal: a receipt number
    // is then checked against both, never booked twice on a guess.
    bool maybeSame(const TerminalIdentity &other) const;
};

// "host:port" of a terminal the till reaches over TCP.
QString terminalAddress(const QString &host, int port);

// Whether a receipt number typed off a terminal lies ahead of the last one
// the terminal has issued (`last`): a number it has not given yet. Terminals
// count 1 to 9999 and then start again at 1, so "ahead" is taken on that
// circle: less than half of it forward of the last.
bool receiptNotYetIssued(int typed, int last);

}  // namespace velquarin
