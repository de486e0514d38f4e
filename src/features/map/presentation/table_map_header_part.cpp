/*
 * Works out the figures of the bar above the table map and answers whether its logo and
 * direct-sale entry show. Staff name and occupancy are computed in build() and kept in m_figures;
 * logo and direct sale are read live from the core's settings. So a sign-in change marks the part
 * dirty and builds again, while a settings change merely emits changed().
 */
#include "map/presentation/table_map_header_part.h"

#include "models/routes.h"
#include "auth/auth_notifier.h"
#include "config/api_config.h"
#include "map/models/table_map_logic.h"
#include "models/ids.h"
#include "models/pos_settings.h"
#include "providers/pos_settings_providers.h"
#include "widgets/auth_image_provider.h"

namespace velquarin {

TableMapHeaderPart::TableMapHeaderPart(QObject *parent) : TableMapPart(parent) {}

void TableMapHeaderPart::prepare(TableMapCore &core)
{
    const TableMapUses &uses = core.uses;
    // Tracked, so that these connections go when the core changes and a later core does not add a
    // second set.
    track(connect(&uses.authNotifier, &AuthNotifier::stateChanged, this, &TableMapHeaderPart::markDirty));
    track(connect(&uses.companySettings, &AsyncValueBase::changed, this, &TableMapHeaderPart::changed));
    track(connect(&uses.posSettings, &AsyncValueBase::changed, this, &TableMapHeaderPart::changed));
    uses.companySettings.ensureLoaded();
    uses.posSettings.ensureLoaded();
    // The logo and the direct sale read settings an earlier screen may have
    // loaded already: those send no change of their own.
    emit changed();
}

void TableMapHeaderPart::setSectionId(const QString &id)
{
    if (id == m_sectionId)
        return;
    m_sectionId = id;
    emit sectionIdChanged();
    // The occupancy belongs to the section, so the build must run even though data and minute are
    // the same.
    markDirty();
}

void TableMapHeaderPart::build(const MapData &data, const QDateTime &)
{
    // Starting from the defaults lets the bar fall back to U and User when nobody is selected or
    // the selected id is not among the branch's staff.
    Figures figures;
    const AuthState &auth = core()->uses.authNotifier.state();
    if (auth.selectedBranchId && auth.selectedStaffId) {
        const StaffId selected = *auth.selectedStaffId;
        for (const Staff &s : data.staff)
            if (s.id == selected) {
                // An empty last name leaves a single initial, and the full name below then ends in
                // a space.
                figures.staffInitials = s.firstName.left(1) + s.lastName.left(1);
                figures.staffName = s.firstName + u' ' + s.lastName;
                break;
            }
    }
    const tablemap::ActiveCarts carts(data);
    // A section id without an entry, such as the empty one before any selection, gives a default
    // Occupancy.
    const tablemap::Occupancy occupancy = tablemap::occupancyBySection(data, carts).value(m_sectionId);
    figures.occupied = occupancy.occupied;
    figures.total = occupancy.total;
    if (figures != m_figures) {
        m_figures = figures;
        emit changed();
    }
}

void TableMapHeaderPart::clear()
{
    // Emitted without comparing, because the logo and the direct sale change with the loss of the
    // core too.
    m_figures = Figures{};
    emit changed();
}

QString TableMapHeaderPart::logoSource() const
{
    if (!isLive())
        return {};
    const auto company = core()->companySettings();
    // The stored URL merely decides whether there is a logo; the image itself is requested from
    // the fixed address below.
    if (!company || !company->logoUrl || company->logoUrl->isEmpty())
        return {};
    return AuthImageProvider::sourceFor(ApiConfig::baseUrl() + QStringLiteral("/api/pos/company-logo"));
}

bool TableMapHeaderPart::directSaleVisible() const
{
    if (!isLive())
        return false;
    const auto &settings = core()->uses.posSettings;
    return !settings.isLoading() && !settings.hasError() && settings.value() && settings.value()->erpEnabled;
}

void TableMapHeaderPart::openDirectSale()
{
    // The branch is read from the core, hence the check here; push() does its own check for a
    // hidden map and a missing router.
    if (core())
        push(routes::directSale(core()->branch));
}

}  // namespace velquarin
