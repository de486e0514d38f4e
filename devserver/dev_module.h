#pragma once
#include <QSqlDatabase>

namespace velquarin::dev {

class DevServer;

// A group of paths of the stand-in with its tables and seed rows. Each
// module registers itself from its own .cpp file, as floor_routes.cpp does
// with the schema, seed and routes of its unnamed namespace:
//
//   VQ_DEV_MODULE(floor, 13, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
//
// A module without tables or seed rows passes nullptr for that step.
// `order` decides the order of schema, seed and route set-up (lower first).
struct DevModule {
    const char *name;
    int order;
    void (*schema)(QSqlDatabase &db);
    void (*seed)(QSqlDatabase &db);
    void (*routes)(DevServer &server);
};

class DevModuleRegistry {
public:
    static void add(const DevModule &module);
    static QList<DevModule> all();  // sorted by order
};

struct DevModuleRegistrar {
    explicit DevModuleRegistrar(const DevModule &module) { DevModuleRegistry::add(module); }
};

}  // namespace velquarin::dev

#define VQ_DEV_MODULE(name, order, schema, seed, routes) \
    static const ::velquarin::dev::DevModuleRegistrar vqDevModule_##name({#name, order, schema, seed, routes});
