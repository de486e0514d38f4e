#include "screen/screen_state.h"

#include "screen/app_scope.h"
#include "utils/logging.h"

VQ_LOGGER(lcScreen, "ScreenState")

namespace velquarin {

ScreenState::ScreenState(QObject *parent) : QObject(parent) {}

void ScreenState::attach(AppScope &scope)
{
    if (m_scope)
        return;
    m_scope = &scope;
    m_shown = true;
    emit shownChanged();
    onAttached();
}

void ScreenState::dispose()
{
    if (!m_shown)
        return;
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

AppContext &ScreenState::context() const { return m_scope->context(); }
Router &ScreenState::router() const { return m_scope->router(); }
Toasts &ScreenState::toasts() const { return m_scope->toasts(); }

}  // namespace velquarin
