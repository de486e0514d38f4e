#pragma once
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;
class CurrentBranchId;
class PaymentProviderRegistry;
class PaymentService;
class ZvtTerminalDirectory;

class UnifiedSettingsScreenState;

// The "Zahlungen" tab: the card-payment providers the back office has
// switched on, a 1,00 € test sale on each, and which branch terminal this
// device uses for each card payment method. It keeps nothing of its own but
// the mapping: it loads when the tab opens, after a SumUp sign-in or out and
// after a mapping change — never merely because it is drawn.
class PaymentSettingsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the settings screen")
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(bool vivaVisible READ vivaVisible NOTIFY changed)
    // Rows {label, value}: Modus, Terminal, Tap to Pay.
    Q_PROPERTY(QVariantList vivaRows READ vivaRows NOTIFY changed)
    Q_PROPERTY(bool vivaTapToPay READ vivaTapToPay NOTIFY changed)
    // Rows {id, name, address, testRunning} of the active ZVT providers.
    Q_PROPERTY(QVariantList zvtRows READ zvtRows NOTIFY changed)
    Q_PROPERTY(bool mappingVisible READ mappingVisible NOTIFY changed)
    // Rows {methodId, name, selected}: selected indexes terminalChoices.
    Q_PROPERTY(QVariantList mappingRows READ mappingRows NOTIFY changed)
    // "Kein Terminal", then "<name> (<host>:<port>)" per branch terminal.
    Q_PROPERTY(QStringList terminalChoices READ terminalChoices NOTIFY changed)
    Q_PROPERTY(bool sumUpVisible READ sumUpVisible NOTIFY changed)
    Q_PROPERTY(bool sumUpLoggedIn READ sumUpLoggedIn NOTIFY changed)

public:
    // Not loaded yet, loading, nothing active, or the active methods shown.
    enum class Status { Idle, Loading, None, Ready };
    Q_ENUM(Status)

    // What the tab uses of the app (the settings screen fills it).
    struct Uses {
        PaymentProviderRegistry &paymentProviderRegistry;
        ZvtTerminalDirectory &zvtTerminalDirectory;
        PaymentService &paymentService;
        CurrentBranchId &currentBranchId;
        ApiClient &apiClient;  // the SumUp checks
    };

    explicit PaymentSettingsState(UnifiedSettingsScreenState &screen);
    ~PaymentSettingsState() override;

    Status status() const { return m_status; }
    bool vivaVisible() const { return m_viva.visible; }
    QVariantList vivaRows() const;
    bool vivaTapToPay() const { return m_viva.tapToPay; }
    QVariantList zvtRows() const;
    bool mappingVisible() const { return !m_mapping.isEmpty(); }
    QVariantList mappingRows() const;
    QStringList terminalChoices() const;
    bool sumUpVisible() const { return m_sumUpVisible; }
    bool sumUpLoggedIn() const { return m_sumUpLoggedIn; }
    bool isTestRunning(const QString &providerId) const { return m_testsRunning.contains(providerId); }
    // How many loads have finished (tests).
    int loads() const { return m_loads; }

    // Loads the tab (the tab was opened).
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void runVivaTest(bool tapToPay);
    // "Test" of a ZVT row: one test sale per provider at a time.
    Q_INVOKABLE void runZvtTest(const QString &providerId);
    // "Funktionen" of a ZVT row: the provider's terminal functions.
    Q_INVOKABLE void openFunctions(const QString &providerId);
    // A choice in a mapping row (0: "Kein Terminal").
    Q_INVOKABLE void chooseTerminal(const QString &methodId, int choice);
    // "Bei SumUp anmelden" / "Abmelden"; the tab loads again afterwards.
    Q_INVOKABLE void sumUpLogin();
    Q_INVOKABLE void sumUpLogout();

signals:
    void changed();

private:
    struct Viva {
        bool visible = false;
        QString mode, terminal;
        bool tapToPay = false;
    };
    struct ZvtRow {
        QString id, name, address;
    };
    struct Terminal {
        QString id, label;
    };
    struct MappingRow {
        QString methodId, name;
        int selected = 0;
    };

    QCoro::Task<void> load(quint64 generation);
    QCoro::Task<void> zvtTest(QString providerId);
    QCoro::Task<void> sumUpSignInOrOut(bool signIn);
    QCoro::Task<void> vivaTest(bool tapToPay);
    bool shown() const;

    UnifiedSettingsScreenState &m_screen;
    Status m_status = Status::Idle;
    quint64 m_generation = 0;
    int m_loads = 0;
    Viva m_viva;
    QList<ZvtRow> m_zvt;
    QList<Terminal> m_terminals;
    QList<MappingRow> m_mapping;
    bool m_sumUpVisible = false;
    bool m_sumUpLoggedIn = false;
    QSet<QString> m_testsRunning;
};

}  // namespace velquarin
