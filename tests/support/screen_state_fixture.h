#pragma once
// Base of the screen state tests (header-only: only test programs that link
// the QML module include it). An in-process stand-in, an AppScope over the
// test's AppContext, and the screen under test, torn down screen first.
// Every list model the screen hands QML runs under QAbstractItemModelTester
// (fatal) from before the screen attaches until it is gone, so a wrong
// insert, move, removal or dataChanged while the screen loads, refreshes or
// changes fails the test that caused it.
#include "admin/presentation/admin_access.h"
#include "config/server_config.h"
#include "screen/app_scope.h"
#include "support/dev_server_fixture.h"
#include "support/toast_recorder.h"

#include <QAbstractItemModelTester>
#include <QMetaProperty>

#include <memory>

namespace velquarin::test {

template <typename Screen>
class ScreenStateTest : public DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        if (configureServer())
            ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        m_scope = std::make_unique<AppScope>(context());
        toasts.record(m_scope->toasts());
        installAdminArea(*m_scope);  // as the app shell does
        waitUntil([&] { return !context().authNotifier().isLoading(); });
    }

    void TearDown() override
    {
        m_screen.reset();
        m_scope.reset();
        DevServerTest::TearDown();
    }

    // Whether the device already knows its server when the scope starts.
    virtual bool configureServer() const { return true; }

    // Creates the screen; `prepare` runs before it is attached.
    template <typename Prepare>
    Screen &openScreen(Prepare prepare)
    {
        m_screen = std::make_unique<Screen>();
        prepare(*m_screen);
        watchModels(*m_screen);
        m_screen->attach(*m_scope);
        return *m_screen;
    }
    Screen &openScreen()
    {
        return openScreen([](Screen &) {});
    }

    void signIn(const QString &user = QStringLiteral("demo"), const QString &password = QStringLiteral("demo1234"))
    {
        await(context().authNotifier().login(user, password));
    }

    // A tester per list model property of `object`, living as long as the model.
    // Models are constant properties; other getters are not read before attach.
    static void watchModels(QObject &object)
    {
        const QMetaObject *meta = object.metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.isConstant() || !(property.metaType().flags() & QMetaType::PointerToQObject))
                continue;
            QObject *value = property.read(&object).template value<QObject *>();
            if (auto *model = qobject_cast<QAbstractItemModel *>(value))
                new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
        }
    }

    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<Screen> m_screen;
    // What the scope's toasts showed, from SetUp on.
    ToastRecorder toasts;
};

}  // namespace velquarin::test
