#pragma once
#include "utils/async.h"
#include "utils/kept_records.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace velquarin {

class Preferences;

// The one course of every printed document that must come out once (a
// station's ticket, a STORNO, a pre-order's ticket, the customer receipt, a
// closing's report). It is written before its printer is reached (Owed),
// counts as at the printer from its first byte (the transport's `sending`
// hook) and is done once the printer said it printed.
enum class PrintState {
    Owed,       // not at its printer: nothing came out
    AtPrinter,  // its first byte went out: it may have come out
    Printed,    // the printer said so
};

// How the state is kept in the preferences store.
QString printStateName(PrintState state);
// None for a text that names no state.
std::optional<PrintState> printStateFromName(const QString &name);

// What a start does with a document the last run left: one with no byte out
// prints as any other; one whose bytes went out is named to the waiter and
// printed only at the waiter's word for that document alone (it may have
// come out: printed again, the kitchen cooks twice or the day is reported
// twice); one that printed is done.
enum class ResumeStep { Print, Name, Done };
constexpr ResumeStep resumeStepOf(PrintState state)
{
    switch (state) {
    case PrintState::Owed:
        return ResumeStep::Print;
    case PrintState::AtPrinter:
        return ResumeStep::Name;
    case PrintState::Printed:
        return ResumeStep::Done;
    }
    return ResumeStep::Name;
}

// What a job's end leaves its document at: printed once the printer said
// so; else where its bytes got. A failure after the first byte (a bad, late
// or missing status after the data) says nothing about the paper: the
// document stays at the printer, named, printed again only at the waiter's
// word. Every store settles a failed job by this rule alone.
constexpr PrintState stateAfterJob(PrintState reached, bool printed)
{
    if (printed)
        return PrintState::Printed;
    return reached == PrintState::Owed ? PrintState::Owed : PrintState::AtPrinter;
}

// A record of a print store that does not read is never acted on: it is
// set aside (utils/kept_records.h) and named until the waiter has seen it.
// The waiter's words for `count` records of `what` ("Abschlussbericht") set
// aside: what may be missing and where to look.
QString unreadablePrintNotice(const QString &what, qsizetype count, const QString &whereToLook);

// The waiter's two answers to a named document: print it (that one alone),
// or take it off the list because it did arrive.
enum class NamedAction { Print, Arrived };

// One print at a time per document: a print asked for while one of the same
// document runs joins it and answers its result, instead of printing it a
// second time. A document may be known under more than one key (a closing
// by its day before its id is known, by its id after); every key of a
// running print is joined.
template <typename Result>
class PrintOnce {
public:
    bool running(const QString &key) const { return m_running->contains(key); }
    bool anyRunning() const { return !m_running->isEmpty(); }

    // A running print of `key` is known as `other` from now on too.
    void alsoKnownAs(const QString &key, const QString &other)
    {
        const auto it = m_running->constFind(key);
        if (it != m_running->constEnd())
            m_running->insert(other, *it);
    }

    // Runs `job` unless a print of one of `keys` runs; then waits for that
    // one and answers its result.
    QCoro::Task<Result> run(QStringList keys, std::function<QCoro::Task<Result>()> job)
    {
        for (const QString &key : keys) {
            const auto it = m_running->constFind(key);
            if (it == m_running->constEnd())
                continue;
            const std::shared_ptr<State> joined = *it;
            if (!joined->done)
                co_await nextSignal(&joined->signal, &detail::RaceSignal::finished, kWaitForever);
            if (joined->error)
                std::rethrow_exception(joined->error);
            const Result result = *joined->value;
            co_return result;
        }
        const auto state = std::make_shared<State>();
        const std::weak_ptr<QHash<QString, std::shared_ptr<State>>> running = m_running;
        for (const QString &key : keys)
            m_running->insert(key, state);
        try {
            state->value.emplace(co_await job());
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (const auto map = running.lock())
            map->removeIf([&state](const auto &it) { return it.value() == state; });
        emit state->signal.finished();
        if (state->error)
            std::rethrow_exception(state->error);
        const Result result = *state->value;
        co_return result;
    }

private:
    using State = detail::RaceState<Result>;
    std::shared_ptr<QHash<QString, std::shared_ptr<State>>> m_running =
        std::make_shared<QHash<QString, std::shared_ptr<State>>>();
};

}  // namespace velquarin
