/*
 * Carries a screen from attach() to dispose() and hands it what the app scope shares. QML gets to
 * attach() through componentComplete(), which looks the scope up by the engine; other callers pass
 * one in. The context, router and toasts getters and watchCompanySettings() dereference m_scope
 * unchecked, so attach() must come first.
 */
#include "screen/screen_state.h"

#include "screen/app_scope.h"
#include "widgets/auth_image_provider.h"
#include "utils/logging.h"

VQ_LOGGER(lcScreen, "ScreenState")

namespace velquarin {

ScreenState::ScreenState(QObject *parent) : QObject(parent) {}

void ScreenState::attach(AppScope &scope)
{
    // The scope stays set after dispose(), so a disposed screen cannot be attached a second time.
    if (m_scope)
        return;
    m_scope = &scope;
    takeUses();
    m_shown = true;
    emit shownChanged();
    onAttached();
}

void ScreenState::dispose()
{
    if (!m_shown)
        return;
    // Cleared before the signal and the hook, so alive() is already false for whatever they run.
    m_shown = false;
    emit shownChanged();
    onDisposed();
}

void ScreenState::componentComplete()
{
    if (AppScope *scope = AppScope::of(this))
        attach(*scope);
    else
        qCWarning(lcScreen).noquote() << metaObject()->className() << "created without an app scope";
}

void ScreenState::watchCompanySettings(std::function<void()> changed)
{
    if (m_companySettings)
        return;
    m_companySettings = &m_scope->watchCompanySettings(*this);
    connect(m_companySettings, &AsyncValueBase::changed, this, std::move(changed));
}

std::optional<CompanySettings> ScreenState::companySettings() const
{
    const auto *s = m_companySettings;
    // The pointer is null until watchCompanySettings() has run, so an unwatched screen gets none
    // as well.
    if (!s || s->isLoading() || s->hasError() || !s->value())
        return std::nullopt;
    return *s->value();
}

QString ScreenState::companyHeroImageSource() const
{
    const auto company = companySettings();
    return company && company->heroImageUrl && !company->heroImageUrl->isEmpty()
               ? AuthImageProvider::sourceFor(*company->heroImageUrl)
               : QString();
}

AppContext &ScreenState::context() const { return m_scope->context(); }
Router &ScreenState::router() const { return m_scope->router(); }
Toasts &ScreenState::toasts() const { return m_scope->toasts(); }

}  // namespace velquarin
