/*
 * Keeps the header bar's staff name and occupancy as compared figures and reads logo and direct
 * sale from the settings on demand. Data flows from the map answer through build() into m_figures,
 * and changed() goes out when a figure differs. The services come through m_uses, which takeUses()
 * must fill before prepare() or build() runs.
 */
#include "map/presentation/table_map_header_state.h"

#include "models/routes.h"
#include "auth/auth_notifier.h"
#include "config/api_config.h"
#include "map/models/table_map_logic.h"
#include "models/ids.h"
#include "models/pos_settings.h"
#include "providers/pos_settings_providers.h"
#include "routing/router.h"
#include "widgets/auth_image_provider.h"

namespace velquarin {

TableMapHeaderState::TableMapHeaderState(QObject *parent) : MapPart(parent) {}

// Called from this destructor because m_uses and m_figures still exist here; in the base's
// destructor they would already be gone.
TableMapHeaderState::~TableMapHeaderState() { dispose(); }

void TableMapHeaderState::prepare()
{
    // A different sign-in alters the built figures, so it needs a new build and not just a signal.
    connect(&m_uses->authNotifier, &AuthNotifier::stateChanged, this, &TableMapHeaderState::markDirty);
    watchCompanySettings([this] { emit changed(); });
    connect(&m_uses->posSettings, &AsyncValueBase::changed, this, &TableMapHeaderState::changed);
    m_uses->posSettings.ensureLoaded();
    // The logo and the direct sale read settings an earlier screen may have
    // loaded already: those send no change of their own.
    emit changed();
}

void TableMapHeaderState::setSectionId(const QString &id)
{
    if (id == m_sectionId)
        return;
    m_sectionId = id;
    emit sectionIdChanged();
    // Set and announced first, built after: build() looks the occupancy up by m_sectionId.
    markDirty();
}

void TableMapHeaderState::build(const MapData &data, const QDateTime &)
{
    Figures figures;
    const AuthState &auth = m_uses->authNotifier.state();
    // Both ids must be present; with a branch but no staff member chosen the default U and User
    // stay.
    if (auth.selectedBranchId && auth.selectedStaffId) {
        const StaffId selected = *auth.selectedStaffId;
        for (const Staff &s : data.staff)
            if (s.id == selected) {
                figures.staffInitials = s.firstName.left(1) + s.lastName.left(1);
                figures.staffName = s.firstName + u' ' + s.lastName;
                break;
            }
    }
    const tablemap::ActiveCarts carts(data);
    // The lookup copies a default Occupancy when the section is unknown, so no separate check is
    // needed.
    const tablemap::Occupancy occupancy = tablemap::occupancyBySection(data, carts).value(m_sectionId);
    figures.occupied = occupancy.occupied;
    figures.total = occupancy.total;
    // A refresh that leaves names and counts as they were, say 4 of 12 occupied before and after,
    // sends nothing to QML.
    if (figures != m_figures) {
        m_figures = figures;
        emit changed();
    }
}

QString TableMapHeaderState::logoSource() const
{
    if (!isShown())
        return {};
    const auto company = companySettings();
    // Missing settings, no URL and an empty URL all end in an empty source, meaning no logo.
    if (!company || !company->logoUrl || company->logoUrl->isEmpty())
        return {};
    return AuthImageProvider::sourceFor(ApiConfig::baseUrl() + QStringLiteral("/api/pos/company-logo"));
}

bool TableMapHeaderState::directSaleVisible() const
{
    if (!isShown())
        return false;
    const auto &settings = m_uses->posSettings;
    // The entry stays hidden until the settings have loaded without error, so it cannot appear
    // first and vanish afterwards.
    return !settings.isLoading() && !settings.hasError() && settings.value() && settings.value()->erpEnabled;
}

void TableMapHeaderState::openDirectSale()
{
    // Pushed and not replaced, so the map stays below the sale.
    if (isShown())
        router().push(routes::directSale(branch()));
}

}  // namespace velquarin
