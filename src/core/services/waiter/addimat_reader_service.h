#pragma once
#include "models/ids.h"
#include "services/waiter/serial/serial_reader.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class ApiClient;

// The waiter-key reader settings of one branch.
struct AddimatSettings {
    bool isActive = false;
    QString portName = QStringLiteral("COM3");
    int baudRate = 9600;
    bool logoutOnRemove = false;

    // Missing or null keys take the defaults; a value of another kind raises
    // JsonFormatError.
    static AddimatSettings fromJson(const QJsonObject &json);
};

// The staff member a waiter key belongs to.
struct WaiterKeyResolution {
    StaffId staffId;
    QString firstName;
    QString lastName;

    QString fullName() const { return (firstName + u' ' + lastName).trimmed(); }
    static WaiterKeyResolution fromJson(const QJsonObject &json);
};

// The Addimat waiter-key reader of this till: loads the branch's reader
// settings, opens the configured port, cuts the incoming text into
// telegrams (each ends with "OUT", in any case) and tells keyRead (a key
// id) and removed (a key was pulled) — always after the step that read
// them, in order.
class AddimatReaderService : public QObject {
    Q_OBJECT
public:
    // The most text kept while no "OUT" ends it.
    static constexpr qsizetype kMaxPendingText = 256;

    explicit AddimatReaderService(ApiClient &client, QObject *parent = nullptr);
    ~AddimatReaderService() override;

    QCoro::Task<bool> start(BranchId branch);
    // Never fails: any problem gives the defaults (inactive).
    QCoro::Task<AddimatSettings> loadSettings(BranchId branch);
    // The staff member of a key, or none (unknown key, no start yet, any error).
    QCoro::Task<std::optional<WaiterKeyResolution>> resolveKey(QString keyId);
    // Port closed, not running, pending text dropped.
    QCoro::Task<void> closePort();
    // Closes the port; no events are told afterwards.
    QCoro::Task<void> dispose();

    QStringList availablePorts() const { return SerialReaderImpl::availablePorts(); }
    bool isSerialSupported() const { return true; }
    bool isRunning() const { return m_running; }
    QString lastDiagnostic() const { return m_lastDiagnostic; }
    const AddimatSettings &settings() const { return m_settings; }
    std::optional<BranchId> branchId() const { return m_branchId; }
    SerialReaderImpl &reader() { return *m_reader; }

    // Bytes as the port delivers them (the reader's data callback).
    void takeBytes(const QByteArray &bytes);
    qsizetype pendingTextSize() const { return m_lineBuffer.size(); }

signals:
    void keyRead(const QString &keyId);
    void removed();

private:
    void handleTelegram(const QString &telegram);
    void serialError(const QString &error);
    void tellRemoved();

    ApiClient &m_client;
    SerialReaderImpl *m_reader;
    bool m_running = false;
    bool m_disposed = false;
    QString m_lineBuffer;
    AddimatSettings m_settings;
    std::optional<BranchId> m_branchId;
    QString m_lastDiagnostic = QStringLiteral("Addimat noch nicht gestartet");
};

}  // namespace velquarin
