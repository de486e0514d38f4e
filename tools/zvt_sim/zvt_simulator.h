#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>
#include <utility>

class QTcpServer;

namespace velquarin::sim {

// How the simulated terminal answers one command.
struct ZvtSimBehaviour {
    enum class Outcome {
        Approve,                // status information (result 0), print lines, completion 06 0F
        Decline,                // status information with `code`, then abort 06 1E `code`
        DeclineWithCompletion,  // status information with `code`, then completion 06 0F
        Abort,                  // the customer aborts: 06 1E `code` (default 6C)
        Silent,                 // no answer at all
        CloseBeforeStatus,      // closes the link before the status information
        CloseAfterStatus,       // closes the link once the till acknowledged the approval
        Nack,                   // refuses the command: 84 `code`
    };
    enum class Writes {
        Whole,        // one write per frame
        SingleBytes,  // every byte its own TCP write
        Pairs,        // two frames in one write
    };

    Outcome outcome = Outcome::Approve;
    int code = -1;  // -1: the outcome's usual code (decline 05, abort 6C, NACK 83)
    int statusDelayMs = 0;  // the status information comes this late
    Writes writes = Writes::Whole;
    bool longFrames = false;  // the receipt as one print text block in the long length form
    // After the till acknowledged the approving status information, the
    // rest (print lines, completion) waits this long, as on a terminal that
    // prints first.
    int holdAfterApprovalMs = 0;
    // A field the ZVT field table defines (EF_Info, LLL-variable) that a
    // till need not read, put in front of or right behind the result code;
    // or one of a tag no table defines (its length cannot be known) in
    // front of it.
    enum class ExtraField { None, BeforeResult, AfterResult, UnknowableBeforeResult };
    ExtraField extraField = ExtraField::None;
    // A record a till cannot read, while the terminal approves and charges:
    // a TLV container in front of the result code whose length byte runs
    // past the end of the record, or a record that starts with the amount
    // and is cut inside it.
    enum class Broken { None, TlvLength, CutInAmount };
    Broken broken = Broken::None;
    // The approval reports (and the journal charges) this amount instead
    // of the one asked for; -1: the one asked for.
    qint64 reportedAmountCents = -1;
    // The status information leaves out the receipt number.
    bool noReceiptNumber = false;
    // The status information's data block exactly as given (hex); the
    // charge still counts once the till acknowledged it.
    QByteArray statusData;
    // The sale is acknowledged and then nothing comes on this link: its
    // approval (status information) arrives on the next link, right after
    // that link's registration, as from a terminal that finished the sale
    // after the till had given up.
    bool approveAfterNextRegistration = false;
    // The till's acknowledgement of the approving status information never
    // arrives (lost on the way): the terminal gives up and counts nothing.
    bool approvalAckLost = false;
    // As `approvalAckLost`, and the till is sent an 80 00 where the print
    // lines and the completion belong (as from a relay between the two).
    bool approvalAckAnswered = false;

    int effectiveCode() const;

    // "approve", "decline=05", "decline-complete=05", "abort", "silent",
    // "close-before-status", "close-after-status", "nack=83", plus
    // "late=MS", "hold=MS", "extra-field=before|after|unknowable", "broken=tlv|amount", "split", "pairs",
    // "long", "amount=CENTS", "no-receipt", "status=HEX", "after-registration",
    // "ack-lost", "ack-answer";
    // joined by "," (codes in hex).
    static std::optional<ZvtSimBehaviour> parse(const QString &text, QString *error = nullptr);
};

// One money movement on the simulated terminal.
struct ZvtJournalEntry {
    QString kind;  // "charge", "reversal", "refund", "end-of-day"
    qint64 amountCents = 0;
    int receiptNumber = 0;
    int traceNumber = 0;
    std::optional<int> reversedReceipt;  // reversal: the charge it cancels
    QDateTime at;

    QJsonObject toJson() const;
    static std::optional<ZvtJournalEntry> fromJson(const QJsonObject &json);
};

class SimConnection;

// A ZVT card terminal on loopback. Answers registration (06 00), sale
// (06 01), reversal (06 30), refund (06 31), top-up (06 09), totals (06 10), repeat receipt (06 20)
// and end of day (06 50) with intermediate status (04 FF), status
// information (04 0F), print lines (06 D1 / 06 D3) and completion (06 0F),
// as the behaviour of each command says. A charge counts once the till has
// acknowledged the approving status information; it lands in the journal
// (and, when set, as one JSON line in the journal file).
class ZvtSimulator : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString password;     // empty: the build's default terminal password
        // Empty: journal in memory only, and the receipt numbers start at 1.
        // Else the journal is read back at the start (its charges can be
        // reversed after a restart) and the receipt and trace numbers are
        // kept beside it ("<journal>.numbers.json") and go on after a restart.
        QString journalPath;
        // The terminal ID it reports (eight digits): what tells it from
        // another terminal, whatever a till's setting calls it.
        qint64 terminalId = 52500123;
    };
    enum class RegistrationAnswer { Ack, Nack, Silent };
    // How it answers the question for its last receipt (06 20): with the
    // receipt, or its answer is lost (`Silent`: taken and never answered;
    // `Close`: the link closes before the answer).
    enum class RepeatReceiptAnswer { Answer, Silent, Close };

    explicit ZvtSimulator(QObject *parent = nullptr);
    explicit ZvtSimulator(Options options, QObject *parent = nullptr);
    ~ZvtSimulator() override;

    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const;
    // Line commands: "next BEHAVIOUR", "default BEHAVIOUR", "registration ack|nack|silent",
    // "repeat-receipt answer|silent|close", "journal", "reset". Each line is
    // answered "ok ..." or "error: ...".
    bool listenControl(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 controlPort() const;
    QString handleControlLine(const QString &line);

    void setDefaultBehaviour(const ZvtSimBehaviour &behaviour) { m_default = behaviour; }
    // The behaviour of the next command (registration excluded); queued in order.
    void queueBehaviour(const ZvtSimBehaviour &behaviour) { m_queue.push_back(behaviour); }
    void setRegistrationAnswer(RegistrationAnswer answer) { m_registration = answer; }
    void setRepeatReceiptAnswer(RepeatReceiptAnswer answer) { m_repeatReceipt = answer; }

    QList<ZvtJournalEntry> journal() const { return m_journal; }
    // Charges in the journal, and those not reversed since.
    int chargeCount() const;
    int openChargeCount() const;
    // Every frame the till sent, encoded (ACKs included), in order.
    QList<QByteArray> framesReceived() const { return m_received; }
    int connectionCount() const { return m_connections; }
    // The receipt number it issued last (0 before any), whether it counted
    // that transaction or not.
    int lastReceiptNumber() const { return m_receiptCounter; }
    qsizetype longestFrameSent() const { return m_longestFrame; }

signals:
    void journalChanged();

private:
    friend class SimConnection;
    ZvtSimBehaviour takeBehaviour();
    void record(ZvtJournalEntry entry);
    std::optional<ZvtJournalEntry> openCharge(int receiptNumber) const;
    int nextReceiptNumber();
    int nextTraceNumber();
    QString numbersPath() const;
    void loadJournal();
    void loadNumbers();
    void keepNumbers() const;

    Options m_options;
    QTcpServer *m_server = nullptr;
    QTcpServer *m_control = nullptr;
    ZvtSimBehaviour m_default;
    std::deque<ZvtSimBehaviour> m_queue;
    RegistrationAnswer m_registration = RegistrationAnswer::Ack;
    RepeatReceiptAnswer m_repeatReceipt = RepeatReceiptAnswer::Answer;
    QList<ZvtJournalEntry> m_journal;
    QList<QByteArray> m_received;
    int m_connections = 0;
    int m_receiptCounter = 0;
    int m_traceCounter = 0;
    qsizetype m_longestFrame = 0;
    // An approval held for the next registration: its status frame and charge.
    std::optional<std::pair<QByteArray, ZvtJournalEntry>> m_heldApproval;
};

}  // namespace velquarin::sim
