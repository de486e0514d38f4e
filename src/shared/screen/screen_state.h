#pragma once
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "models/company_settings.h"
#include "providers/async_value.h"

#include <optional>

namespace velquarin {

class AppContext;
class AppScope;
class Router;
class Toasts;

// Base of every screen's state class: the behaviour of one screen, usable
// without QML. Created by its QML view (which finds the app scope through
// its engine) or by a test (attach()).
//
// A screen counts as shown from attach() until dispose() — the view calls
// dispose() when its page leaves the stack — or its destruction. Work that
// awaits must check `alive(self)` after every co_await before touching the
// screen.
class ScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
public:
    explicit ScreenState(QObject *parent = nullptr);

    void attach(AppScope &scope);
    Q_INVOKABLE void dispose();
    bool isShown() const { return m_scope && m_shown; }

    static bool alive(const QPointer<ScreenState> &self) { return self && self->isShown(); }

signals:
    void shownChanged();

protected:
    // Runs once the scope is known, before the screen counts as shown (its
    // getters may be read from then on): a part takes its Uses here.
    virtual void takeUses() {}
    // Runs once the scope is known.
    virtual void onAttached() {}
    virtual void onDisposed() {}

    AppScope &scope() const { return *m_scope; }
    AppContext &context() const;
    Router &router() const;
    Toasts &toasts() const;

    // Starts watching the company settings (see AppScope); `changed` runs on
    // every change of their value.
    void watchCompanySettings(std::function<void()> changed);
    // The settings once loaded; none while loading, failed or absent.
    std::optional<CompanySettings> companySettings() const;
    // The image source of the company's header image, or empty.
    QString companyHeroImageSource() const;

    void classBegin() override {}
    void componentComplete() override;

private:
    AppScope *m_scope = nullptr;
    AsyncValue<std::optional<CompanySettings>> *m_companySettings = nullptr;
    bool m_shown = false;
};

}  // namespace velquarin
