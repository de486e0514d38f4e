/*
 * Collects the state of the card terminals for the payment settings tab, runs test payments on
 * them and stores which terminal serves which payment method. refresh() starts load(), which
 * gathers everything in local variables across several waits and copies it into the members in one
 * go at the end. A generation number makes an older load give up when a newer one has started.
 * Signing in or out and choosing a terminal do not edit the shown data but call refresh()
 * afterwards. The row getters only turn the members into maps and lists for QML.
 */
#include "payment_settings_state.h"

#include "models/routes.h"
#include "models/ids.h"
#include "unified_settings_screen_state.h"

#include "models/payment_method.h"
#include "providers/pos_settings_providers.h"
#include "services/payment_service.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/sumup_service.h"
#include "services/terminal/viva_terminal_service.h"
#include "services/terminal/zvt_terminal_directory.h"
#include "services/terminal/zvt_terminal_service.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QDateTime>
#include <QPointer>

VQ_LOGGER(lcPaymentTab, "Settings")

namespace velquarin {


namespace {

// This order is also the order of the terminal rows on the tab.
const QStringList kZvtProviders{QStringLiteral("zvt-hobex"), QStringLiteral("zvt-global"), QStringLiteral("zvt")};

// A test sale of 1.00 EUR. The order id carries the current time in milliseconds, so that repeated
// tests get different ids.
PaymentRequest testRequest(const QString &title, bool tapToPay)
{
    PaymentRequest request;
    request.amount = 1.0;
    request.currency = QStringLiteral("EUR");
    request.orderId = QStringLiteral("test-%1").arg(QDateTime::currentMSecsSinceEpoch());
    request.title = title;
    request.preferTapToPay = tapToPay;
    return request;
}

// Folds absent and empty into one empty string, so callers need a single isEmpty() check.
QString nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? *text : QString();
}

}  // namespace

PaymentSettingsState::PaymentSettingsState(UnifiedSettingsScreenState &screen) : QObject(&screen), m_screen(screen) {}

PaymentSettingsState::~PaymentSettingsState() = default;

bool PaymentSettingsState::shown() const { return m_screen.isShown(); }

void PaymentSettingsState::refresh()
{
    // Raising the number first makes a load still waiting see a mismatch at its next check and
    // stop without publishing.
    if (shown())
        runDetached(load(++m_generation));
}

QCoro::Task<void> PaymentSettingsState::load(quint64 generation)
{
    QPointer<PaymentSettingsState> self(this);
    const Uses uses = m_screen.paymentUses();
    PaymentProviderRegistry &registry = uses.paymentProviderRegistry;
    // Only the status changes here; the previous rows stay in the members until the new ones are
    // complete.
    m_status = Status::Loading;
    emit changed();

    // Every provider's settings at once, each asked afresh.
    auto *viva = dynamic_cast<VivaTerminalService *>(registry.get(QStringLiteral("viva")));
    // QCoro tasks start when they are created, so all requests are under way before the first
    // co_await and the waits overlap. The optional stays empty if no Viva provider of this type is
    // registered.
    std::optional<QCoro::Task<VivaSettingsSnapshot>> vivaLoad;
    if (viva)
        vivaLoad.emplace(viva->loadSettingsSnapshot(true));
    // The two lists run in parallel: entry i of one belongs to entry i of the other. Both are
    // appended only when the cast succeeds, which keeps the indexes aligned.
    QList<ZvtTerminalService *> zvtServices;
    std::vector<QCoro::Task<ZvtSettingsSnapshot>> zvtLoads;
    for (const QString &id : kZvtProviders) {
        if (auto *service = dynamic_cast<ZvtTerminalService *>(registry.get(id))) {
            zvtServices.append(service);
            zvtLoads.push_back(service->loadSettingsSnapshot(true));
        }
    }
    Viva vivaCard;
    if (vivaLoad) {
        const VivaSettingsSnapshot snapshot = co_await std::move(*vivaLoad);
        if (snapshot.status == VivaSettingsStatus::active && snapshot.settings) {
            const VivaSettings &s = *snapshot.settings;
            vivaCard.visible = true;
            vivaCard.mode = s.mode.isEmpty() ? QStringLiteral("production") : s.mode;
            vivaCard.terminal = nonEmpty(s.terminalId);
            // The terminal's own id wins, then the source terminal id, then a dash, so the card
            // does not show an empty field.
            if (vivaCard.terminal.isEmpty())
                vivaCard.terminal = nonEmpty(s.sourceTerminalId);
            if (vivaCard.terminal.isEmpty())
                vivaCard.terminal = QStringLiteral("—");
            vivaCard.tapToPay = s.tapToPayEnabled;
        }
    }
    QList<ZvtRow> zvtRows;
    for (std::size_t i = 0; i < zvtLoads.size(); ++i) {
        const ZvtSettingsSnapshot snapshot = co_await std::move(zvtLoads[i]);
        if (snapshot.status == ZvtSettingsStatus::active && snapshot.settings) {
            ZvtTerminalService *service = zvtServices[qsizetype(i)];
            zvtRows.append({service->id(), service->displayName(),
                            QStringLiteral("%1:%2").arg(snapshot.settings->host).arg(snapshot.settings->port)});
        }
    }
    // One check is enough for the waits above, since they wrote only to locals. From here on it is
    // repeated after the waits, before more requests are made for a result nobody wants.
    if (!self || generation != m_generation)
        co_return;
    // SumUp: a service of its own per load, as after a sign-in or out.
    bool sumUpVisible = false;
    bool sumUpLoggedIn = false;
    {
        SumUpService sumUp(uses.apiClient);
        const std::optional<SumUpSettings> settings = co_await sumUp.loadSettings();
        if (!self || generation != m_generation)
            co_return;
        sumUpVisible = settings && settings->isActive;
        // The sign-in state is asked for only when SumUp is active; otherwise it stays false.
        if (sumUpVisible) {
            sumUpLoggedIn = co_await sumUp.isLoggedIn();
            if (!self || generation != m_generation)
                co_return;
        }
    }
    const bool active = vivaCard.visible || !zvtRows.isEmpty() || sumUpVisible;

    // The mapping: the branch's terminals first, then the payment methods.
    QList<Terminal> terminals;
    QList<MappingRow> mapping;
    // Without an active provider there is nothing to map, so the terminal and payment method
    // requests are skipped.
    if (active) {
        const std::optional<BranchId> current = uses.currentBranchId.value();
        // Stays without a value when no branch is chosen; an empty id is treated the same as none.
        std::optional<QString> branch;
        if (current && !current->isEmpty())
            branch = current->toServer();
        ZvtTerminalDirectory &directory = uses.zvtTerminalDirectory;
        const QList<ZvtTerminalConfig> list = co_await directory.listTerminals(branch, true);
        if (!self || generation != m_generation)
            co_return;
        std::vector<PaymentMethod> methods;
        bool methodsLoaded = false;
        if (!list.isEmpty()) {
            try {
                methods = co_await uses.paymentService.getPaymentMethods();
                methodsLoaded = true;
            } catch (const std::exception &e) {
                // A failure here costs only the mapping: methodsLoaded stays false, both lists
                // stay empty and the provider cards are still published.
                qCInfo(lcPaymentTab).noquote() << "Payment methods for the terminal mapping:" << QString::fromUtf8(e.what());
            }
            if (!self || generation != m_generation)
                co_return;
        }
        if (methodsLoaded) {
            for (const ZvtTerminalConfig &t : list)
                terminals.append({t.id, QStringLiteral("%1 (%2:%3)").arg(t.name, t.host).arg(t.port)});
            for (const PaymentMethod &m : methods) {
                // Only enabled card methods can be given a terminal.
                if (!m.isCard || m.isDisabled)
                    continue;
                // 0 stands for "Kein Terminal", the first entry of terminalChoices().
                MappingRow row{m.id, m.name, 0};
                if (const auto stored = directory.getMappedTerminalId(m.id)) {
                    for (qsizetype i = 0; i < terminals.size(); ++i) {
                        // Positions are shifted by one for that first entry: a stored id found at
                        // index 1 gives selected 2. An id that is no longer in the list leaves 0.
                        if (terminals[i].id == *stored)
                            row.selected = int(i) + 1;
                    }
                }
                mapping.append(row);
            }
            // Terminals without a method to assign them to are dropped, so both lists are filled
            // or both are empty.
            if (mapping.isEmpty())
                terminals.clear();
        }
    }
    // No wait lies between these assignments and the emit, so the view cannot see rows of two
    // different loads together.
    m_viva = vivaCard;
    m_zvt = zvtRows;
    m_terminals = terminals;
    m_mapping = mapping;
    m_sumUpVisible = sumUpVisible;
    m_sumUpLoggedIn = sumUpLoggedIn;
    m_status = active ? Status::Ready : Status::None;
    ++m_loads;
    emit changed();
}

void PaymentSettingsState::sumUpLogin()
{
    if (shown())
        runDetached(sumUpSignInOrOut(true));
}

void PaymentSettingsState::sumUpLogout()
{
    if (shown())
        runDetached(sumUpSignInOrOut(false));
}

QCoro::Task<void> PaymentSettingsState::sumUpSignInOrOut(bool signIn)
{
    QPointer<PaymentSettingsState> self(this);
    // Lives in the coroutine frame, so it outlasts the wait for the sign-in or sign-out.
    SumUpService sumUp(m_screen.paymentUses().apiClient);
    // Neither raises; the reloaded card shows the state the reader then reports.
    if (signIn)
        co_await sumUp.login();
    else
        co_await sumUp.logout();
    if (self && shown())
        refresh();
}

void PaymentSettingsState::runZvtTest(const QString &providerId)
{
    // A second tap while the sale runs would charge the card a second time.
    if (!shown() || m_testsRunning.contains(providerId))
        return;
    runDetached(zvtTest(providerId));
}

// The id is taken by value because the coroutine outlives the call that started it; a reference
// could dangle after the first wait.
QCoro::Task<void> PaymentSettingsState::zvtTest(QString providerId)
{
    auto *provider = dynamic_cast<ZvtTerminalService *>(m_screen.paymentUses().paymentProviderRegistry.get(providerId));
    if (!provider)
        co_return;
    QPointer<PaymentSettingsState> self(this);
    const QString name = provider->displayName();
    // Set before the first wait, so runZvtTest already finds the id when a second tap comes in.
    // Tests on different providers do not block each other.
    m_testsRunning.insert(providerId);
    emit changed();
    m_screen.showMessage(QStringLiteral("Test-Sale 1,00 € an %1 ...").arg(name), MessageKind::Info, std::chrono::seconds(2));
    const PaymentRequest request = testRequest(QStringLiteral("Velquarin ZVT Test"), false);
    const PaymentTerminalResult result = co_await provider->startSale(request);
    // Only the object's existence is checked, not shown(), so the entry is removed even if the
    // screen was hidden during the sale.
    if (!self)
        co_return;
    m_testsRunning.remove(providerId);
    emit changed();
    if (result.isSuccess())
        m_screen.showMessage(name + QStringLiteral(": erfolgreich"), MessageKind::Success);
    else
        m_screen.showMessage(name + QStringLiteral(": ") + result.messageOrStatusName(), MessageKind::Error);
}

void PaymentSettingsState::runVivaTest(bool tapToPay)
{
    if (shown())
        runDetached(vivaTest(tapToPay));
}

QCoro::Task<void> PaymentSettingsState::vivaTest(bool tapToPay)
{
    PaymentProviderRegistry &registry = m_screen.paymentUses().paymentProviderRegistry;
    // The flag chooses the provider here and is passed on again as the preference in the request
    // below.
    PaymentTerminalProvider *provider =
        registry.get(tapToPay ? QStringLiteral("viva-tap-to-pay") : QStringLiteral("viva"));
    if (!provider)
        co_return;
    QPointer<PaymentSettingsState> self(this);
    m_screen.showMessage(tapToPay ? QStringLiteral("Tap to Pay Testzahlung wird gestartet ...")
                                  : QStringLiteral("Viva Testzahlung wird gestartet ..."),
                         MessageKind::Info, std::chrono::seconds(2));
    const PaymentRequest request = testRequest(QStringLiteral("Velquarin Testzahlung"), tapToPay);
    const PaymentTerminalResult result = co_await provider->startSale(request);
    if (!self)
        co_return;
    if (result.isSuccess())
        m_screen.showMessage(QStringLiteral("Zahlung erfolgreich (%1)").arg(result.transactionCode().value_or(QStringLiteral("—"))),
                             MessageKind::Success);
    else
        m_screen.showMessage(QStringLiteral("Zahlung fehlgeschlagen: ") + result.messageOrStatusName(), MessageKind::Error);
}

void PaymentSettingsState::openFunctions(const QString &providerId)
{
    m_screen.push(routes::zvtTerminalFunctions(providerId));
}

void PaymentSettingsState::chooseTerminal(const QString &methodId, int choice)
{
    // The upper bound is inclusive because choices count from 1, with 0 for none. It also rejects
    // a choice made from a list that has since become shorter.
    if (!shown() || choice < 0 || choice > m_terminals.size())
        return;
    // Choice 2 is m_terminals[1]. Choice 0 passes no id, which stands for no terminal.
    const std::optional<QString> id = choice == 0 ? std::nullopt : std::optional<QString>(m_terminals[choice - 1].id);
    m_screen.paymentUses().zvtTerminalDirectory.setMappedTerminalId(methodId, id);
    // The selection shown comes from the stored mapping, so it is read back rather than set in the
    // row.
    refresh();
}

QVariantList PaymentSettingsState::vivaRows() const
{
    const auto row = [](const QString &label, const QString &value) {
        return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    };
    return {row(QStringLiteral("Modus"), m_viva.mode), row(QStringLiteral("Terminal"), m_viva.terminal),
            row(QStringLiteral("Tap to Pay"), m_viva.tapToPay ? QStringLiteral("aktiviert") : QStringLiteral("deaktiviert"))};
}

QVariantList PaymentSettingsState::zvtRows() const
{
    QVariantList rows;
    for (const ZvtRow &r : m_zvt)
        rows.append(QVariantMap{{QStringLiteral("id"), r.id},
                                {QStringLiteral("name"), r.name},
                                {QStringLiteral("address"), r.address},
                                {QStringLiteral("testRunning"), m_testsRunning.contains(r.id)}});
    return rows;
}

QVariantList PaymentSettingsState::mappingRows() const
{
    QVariantList rows;
    for (const MappingRow &r : m_mapping)
        rows.append(QVariantMap{{QStringLiteral("methodId"), r.methodId},
                                {QStringLiteral("name"), r.name},
                                {QStringLiteral("selected"), r.selected}});
    return rows;
}

QStringList PaymentSettingsState::terminalChoices() const
{
    // The fixed first entry is what shifts the terminal positions by one in load() and
    // chooseTerminal(); all three must change together.
    QStringList choices{QStringLiteral("Kein Terminal")};
    for (const Terminal &t : m_terminals)
        choices << t.label;
    return choices;
}

}  // namespace velquarin
