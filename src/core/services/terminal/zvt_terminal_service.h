#pragma once
#include "services/terminal/payment_terminal.h"
#include "services/terminal/zvt_protocol.h"
#include "services/terminal/zvt_socket.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velquarin {

class ApiClient;
class Preferences;

// The default terminal password, a setting of the build. Never log it.
QString defaultZvtTerminalPassword();

// A terminal's settings as the back office (or the terminal directory) gives them.
struct ZvtSettings {
    bool isActive = false;
    QString host;
    int port = 22000;
    QString password = defaultZvtTerminalPassword();

    bool hasEndpoint() const { return !host.isEmpty() && port > 0; }
    // Throws JsonFormatError when a key has the wrong kind.
    static ZvtSettings fromJson(const QJsonObject &json);

    friend bool operator==(const ZvtSettings &, const ZvtSettings &) = default;
};

// The settings screen shows these as "offline", "nicht konfiguriert", "inaktiv", "aktiv".
enum class ZvtSettingsStatus { unreachable, notConfigured, inactive, active };

struct ZvtSettingsSnapshot {
    ZvtSettingsStatus status = ZvtSettingsStatus::unreachable;
    std::optional<ZvtSettings> settings;
};

// A card terminal speaking ZVT over TCP. One link, registered once and kept
// open; one command at a time; every outcome is a PaymentTerminalResult.
//
// A command that runs out of time or whose link breaks drops the link, so
// nothing the terminal sends late can be taken as the answer of the next
// command: that one connects and registers anew.
class ZvtTerminalService : public QObject, public PaymentTerminalProvider {
    Q_OBJECT
public:
    struct Options {
        QString id = QStringLiteral("zvt");
        QString displayName = QStringLiteral("ZVT Terminal");
        QString settingsPath = QStringLiteral("/api/zvt/settings");
        // When given, the server is never asked.
        std::optional<ZvtSettings> fixedSettings;
    };
    struct Limits {
        ZvtSocket::Limits socket;
        std::chrono::milliseconds sale{90'000};
        std::chrono::milliseconds refund{90'000};
        std::chrono::milliseconds reversal{90'000};
        std::chrono::milliseconds topUp{180'000};
        std::chrono::milliseconds turnoverTotals{60'000};
        std::chrono::milliseconds endOfDay{180'000};
        // A question that moves no money (the repeat of the last receipt):
        // a waiter waits on it before a booking.
        std::chrono::milliseconds enquiry{10'000};
    };

    // The generic provider "zvt" with its settings from the server.
    explicit ZvtTerminalService(ApiClient &api, QObject *parent = nullptr);
    ZvtTerminalService(ApiClient &api, Options options, QObject *parent = nullptr);
    ~ZvtTerminalService() override;

    static std::unique_ptr<ZvtTerminalService> globalPayments(ApiClient &api);
    static std::unique_ptr<ZvtTerminalService> hobex(ApiClient &api);
    // A terminal of the branch's directory, with its settings fixed.
    static std::unique_ptr<ZvtTerminalService> forTerminal(ApiClient &api, const QString &terminalId,
                                                           const QString &name, const QString &host, int port,
                                                           const QString &password);

    // Tests shorten the time limits.
    void setLimits(Limits limits) { m_limits = limits; }
    // Keeps the last command's receipt lines in `store` (card numbers
    // masked), so the last terminal slip can still be printed after a
    // restart; takes up the lines kept there before. Each receipt number
    // the terminal issues goes to the till's journal of the device there
    // (TerminalJournal), with the terminal ID it reported.
    void keepLastReceiptIn(Preferences &store);

    QString id() const override { return m_options.id; }
    QString displayName() const override { return m_options.displayName; }
    const QString &settingsPath() const { return m_options.settingsPath; }
    const std::optional<ZvtSettings> &fixedSettings() const { return m_options.fixedSettings; }

    QCoro::Task<bool> isSupported() override;
    QCoro::Task<bool> isConfigured() override;
    QCoro::Task<ZvtSettingsSnapshot> loadSettingsSnapshot(bool forceRefresh = false);
    QCoro::Task<std::optional<ZvtSettings>> loadSettings(bool forceRefresh = false);
    // Opens and registers the link; false when that is not possible. The
    // checkout calls it when it opens, so the guest's first card sale does
    // not wait for the registration; a command that comes while it runs
    // waits for that registration instead of starting another one.
    QCoro::Task<bool> initialize();

    QCoro::Task<PaymentTerminalResult> startSale(PaymentRequest request) override;
    QCoro::Task<PaymentTerminalResult> refund(qint64 amountCents);
    // Reverses the transaction with this receipt number (06 30).
    // `beforeStatusAck` sees the reversal's status information before the
    // terminal learns that the till has it.
    QCoro::Task<PaymentTerminalResult> reversal(int receiptNumber, ZvtSocket::StatusHook beforeStatusAck = {});
    // Reverses the last approved sale of this service, once; totals, end of
    // day and the other commands carry receipt numbers of their own that a
    // reversal must never name.
    QCoro::Task<PaymentTerminalResult> reversalOfLastTransaction();
    QCoro::Task<PaymentTerminalResult> topUp();
    QCoro::Task<PaymentTerminalResult> turnoverTotals();
    QCoro::Task<PaymentTerminalResult> endOfDay();

    // The status information of the last command that succeeded with
    // result code 0 (or none given); the receipt lines of the last command.
    const std::optional<ZvtStatusInformation> &lastStatusInformation() const { return m_lastStatusInformation; }
    const QStringList &lastReceiptLines() const { return m_lastReceiptLines; }
    // The receipt number of the last approved sale not reversed since.
    std::optional<int> lastSaleReceiptNumber() const { return m_lastSaleReceipt; }
    // "address:port" where the link reached the terminal when it last
    // answered a registration (never a name: comparing it asks no name
    // server); before any did, "host:port" as the settings name it; none
    // before those are known.
    std::optional<QString> address() const;
    // What the terminal says when asked to repeat its last receipt (06 20):
    // the receipt number it issued last and the terminal ID it reports.
    // `answered` is false when no answer came (no link, no time, the link
    // broke); a terminal that refused the question answered, naming
    // nothing. Changes nothing this service remembers.
    struct LastReceipt {
        bool answered = false;
        std::optional<int> number;
        std::optional<qint64> amountCents;  // what it says that receipt took
        QString terminalId;
    };
    QCoro::Task<LastReceipt> lastIssuedReceipt();
    bool isReady() const { return m_ready; }
    bool isBusy() const { return m_busy; }

    // The result of a run; the caller remembers its lines and approval.
    // A sale counts as approved only by a completion after a result code 00
    // read from a whole status information with a receipt number and the
    // amount asked, a reversal only by its completion; anything less that
    // may have moved money comes back as an outcome only the terminal knows
    // ("outcomeUnknown"). `needsCompletion`: a sale or a reversal.
    static PaymentTerminalResult outcomeResult(const QString &displayName, const ZvtTransactionOutcome &outcome,
                                               bool sale, std::optional<qint64> saleCents,
                                               bool needsCompletion = false);

signals:
    void registrationFinished();

private:
    QCoro::Task<bool> registerLink();
    void keepLastReceipt();
    // A receipt number the terminal issued, with its ID, into the journal.
    void noteIssued(const ZvtStatusInformation &info);
    using FrameBuilder = std::function<ZvtFrame(const QString &password)>;
    struct Run {
        bool sale = false;
        // A command that moves money (a sale, a reversal): only the
        // terminal's completion 06 0F ends it; an 80 00 in its place (the
        // terminal gave up waiting for the till) leaves its outcome open.
        bool needsCompletion = false;
        std::optional<qint64> saleCents;  // what the sale asked for
        ZvtSocket::StatusHook beforeStatusAck;
        // A question to the terminal (the repeat of its last receipt): its
        // answer is not the last transaction's data or slip of this till.
        bool enquiry = false;
    };
    QCoro::Task<PaymentTerminalResult> command(FrameBuilder build, std::chrono::milliseconds limit);
    QCoro::Task<PaymentTerminalResult> command(FrameBuilder build, std::chrono::milliseconds limit, Run run);
    QCoro::Task<std::optional<PaymentTerminalResult>> ensureReady();
    QCoro::Task<PaymentTerminalResult> runCommand(ZvtFrame frame, std::chrono::milliseconds limit, Run run);
    void dropLink();

    ApiClient &m_api;
    Options m_options;
    Limits m_limits;
    std::optional<ZvtSettings> m_settings;
    std::shared_ptr<ZvtSocket> m_socket;
    bool m_ready = false;
    bool m_registering = false;
    bool m_busy = false;
    std::optional<ZvtStatusInformation> m_lastStatusInformation;
    QStringList m_lastReceiptLines;
    Preferences *m_receiptStore = nullptr;
    std::optional<int> m_lastSaleReceipt;
    QString m_reached;  // the link's peer when the terminal last answered a registration
    // The last sale ended without an end of its own: an approval the
    // terminal sends for it later (after the next registration) goes to
    // its caller's approval hook.
    ZvtSocket::StatusHook m_unfinishedSale;
    // An approval came while the link drained after its registration: the
    // command that waited for that registration is not sent.
    std::optional<ZvtStatusInformation> m_strayApproval;
};

}  // namespace velquarin
