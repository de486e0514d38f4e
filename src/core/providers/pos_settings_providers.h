#pragma once
#include "models/ids.h"
#include "models/pos_settings.h"
#include "providers/async_value.h"

#include <QObject>
#include <QString>

#include <optional>

namespace velquarin {

// The branch currently shown (currentBranchIdProvider): none at start; the
// table map, order screen, checkout and kitchen monitor set it when they open.
class CurrentBranchId : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<BranchId> &value() const { return m_value; }
    void set(std::optional<BranchId> branchId)
    {
        if (branchId == m_value)
            return;
        m_value = std::move(branchId);
        emit changed();
    }

signals:
    void changed();

private:
    std::optional<BranchId> m_value;
};

// The POS settings of one branch. A real answer is kept for the app run; a
// fallback (the load failed) is never kept: the next read loads again, so a
// passing network hiccup does not decide the branch's order routing for the
// rest of the day.
class PosSettingsValue : public AsyncValue<POSSettings> {
public:
    using AsyncValue<POSSettings>::AsyncValue;

    void ensureLoaded()
    {
        if (holdsFallback())
            invalidate();
        else
            AsyncValue<POSSettings>::ensureLoaded();
    }
    QCoro::Task<POSSettings> future()
    {
        ensureLoaded();
        return AsyncValue<POSSettings>::future();
    }

private:
    bool holdsFallback() const { return !isLoading() && value() && value()->isFallback; }
};

}  // namespace velquarin
