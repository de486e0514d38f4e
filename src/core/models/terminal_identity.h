#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velquarin {

// The card terminal a payment ran on, as its payment details name it: the
// terminal IDs the device is known by and the address the till reached it
// at ("terminalAddress", "host:port"). The IDs are the one the terminal
// reported with the sale ("statusInformation"."terminalId") and those the
// till read from the device itself or links to it by its journal of the
// device ("terminalIds": an ID the device reported before it restarted
// under another). The name a setting gives a terminal ("provider") is no
// part of it: two settings may name one terminal ("ZVT Terminal" and
// "Theke"), and a receipt number belongs to the terminal, whatever it is
// called. The till and the stand-in compare terminals by this one rule.
struct TerminalIdentity {
    QStringList terminalIds;
    QString address;

    static TerminalIdentity fromPaymentDetails(const QJsonObject &details);

    bool hasId() const { return !terminalIds.isEmpty(); }
    // Whether the two may be one terminal. The IDs decide when both name
    // some (one ID in common is one device), else the addresses when both
    // are known (the address each link reached and the port); records that
    // name neither in common (a record the till could not read, one written
    // before addresses were kept) and addresses only a name server could
    // compare (a host name an older record kept) may be the same terminal:
    // a receipt number is then checked against both, never booked twice on
    // a guess.
    bool maybeSame(const TerminalIdentity &other) const;
    void addId(const QString &id);
};

// "host:port" of a terminal the till reaches over TCP.
QString terminalAddress(const QString &host, int port);

// Whether two "host:port" texts name one endpoint: the same port, and the
// same address however written ("localhost", "127.0.0.1" and "::1" are the
// loopback; case and blanks aside) or the same name. No name server is
// asked, ever: a name against an address, or two names, is not known
// (none). The till keeps the address its link reached, so only records of
// an older version name a host.
std::optional<bool> sameTerminalAddress(const QString &a, const QString &b);

// Whether a receipt number typed off a terminal lies ahead of the last one
// the terminal has issued (`last`): a number it has not given yet. Terminals
// count 1 to 9999 and then start again at 1, so "ahead" is taken on that
// circle: less than half of it forward of the last.
bool receiptNotYetIssued(int typed, int last);

}  // namespace velquarin
