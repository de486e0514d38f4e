#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace velquarin {

enum class PageTransition {
    Default,
    SlideFromLeft,  // the order routes: the page moves in from the left edge
};

struct RouteDef {
    QString path;  // ":name" marks a path parameter
    QString name;
    QString screen;  // the view that shows the route (a file of the QML module)
    PageTransition transition = PageTransition::Default;
};

// The app's routes, matched in this order (the first that fits wins): the one
// map from a location to its screen. Locations are written by
// `models/routes.h`.
const QList<RouteDef> &routeTable();

// One location matched against the table.
struct RouteMatch {
    QString name;
    QString screen;
    QString location;         // as navigated to, query included
    QString matchedLocation;  // the path without the query
    QHash<QString, QString> pathParameters;
    QHash<QString, QString> queryParameters;
    // What the route's screen is built with, read from the path and query.
    QVariantMap arguments;
    // Pages with equal keys are the same page; a new key builds a new screen.
    QString pageKey;
    PageTransition transition = PageTransition::Default;

    QVariantMap toVariant() const;
};

// Absent when no route fits the location.
std::optional<RouteMatch> matchLocation(const QString &location);

// The path of a location without its query and fragment.
QString locationPath(const QString &location);

}  // namespace velquarin
