// Standard, Qt and QCoro headers that most files of a library include. A
// library precompiles this once instead of every file parsing them again;
// each group is taken only where the library can see it. Project headers stay
// out: they change often and would rebuild every file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#if __has_include(<QNetworkAccessManager>)
#include <QNetworkAccessManager>
#include <QNetworkReply>
#endif
#if __has_include(<QCoro/QCoroTask>)
#include <QCoro/QCoroTask>
#endif
#if __has_include(<QtQml/qqmlregistration.h>)
#include <QtQml/qqmlregistration.h>
#endif
