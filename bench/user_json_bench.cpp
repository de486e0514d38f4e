// Reading the signed-in account with many branches (login and "me" answers).
#include "models/user.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {
// Only the branch list grows with the argument; the account's own fields are fixed. With 0
// branches the list is still written, as an empty array.
QByteArray userText(int branches)
{
    QJsonArray list;
    for (int i = 0; i < branches; ++i)
        list.append(QJsonObject{{"id", QStringLiteral("/branch/%1").arg(i)},
                                {"name", QStringLiteral("Filiale Nummer %1").arg(i)}});
    return QJsonDocument(QJsonObject{{"id", "user-1"}, {"email", "demo@velquarin.example"}, {"firstName", "Dana"},
                                     {"lastName", "Demo"}, {"role", "admin"}, {"branches", list}})
        .toJson(QJsonDocument::Compact);
}
}  // namespace

static void BM_UserFromJsonText50Branches(benchmark::State &state)
{
    // Built before the loop, so a round covers parsing the text and reading the user from it.
    const QByteArray text = userText(50);
    for (auto _ : state) {
        auto user = velquarin::User::fromJson(QJsonDocument::fromJson(text).object());
        benchmark::DoNotOptimize(user);
    }
    // Turns the rounds into a throughput, based on the size of the compact text.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_UserFromJsonText50Branches);
