#pragma once
// One part of the table map of /branch/1 alone: no shell, a core of the
// test's own over the test's app (its router and toasts those of the test's
// scope), signed in as Anna Berger. Every list model the part hands QML
// runs under the model tester from before the part gets its core.
#include "map/presentation/table_map_screen_state.h"

#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "support/screen_state_fixture.h"

#include <memory>

namespace velquarin::test {

template <typename Part>
class MapPartTest : public ScreenStateTest<TableMapScreenState> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        signIn();
        await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
        await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
    }
    void TearDown() override
    {
        m_part.reset();
        m_core.reset();
        ScreenStateTest::TearDown();
    }

    std::unique_ptr<TableMapCore> makeCore()
    {
        return std::make_unique<TableMapCore>(tableMapUses(context()), &m_scope->router(), &m_scope->toasts(),
                                              BranchId::from(u"1"));
    }

    // Creates the part; `prepare` runs before it gets its core.
    template <typename Prepare>
    Part &openPart(Prepare prepare)
    {
        m_core = makeCore();
        m_part = std::make_unique<Part>();
        prepare(*m_part);
        watchModels(*m_part);
        m_part->setCore(m_core.get());
        return *m_part;
    }

    std::unique_ptr<TableMapCore> m_core;
    std::unique_ptr<Part> m_part;
};

}  // namespace velquarin::test
