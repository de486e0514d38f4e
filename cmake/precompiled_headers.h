// Standard, Qt and QCoro headers that most files of a library include. A
// library precompiles this once instead of every file parsing them again;
// each Qt module's group is taken only where the library links that module.
// Project headers stay out: they change often and would rebuild every file.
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

#ifdef QT_NETWORK_LIB
#include <QNetworkAccessManager>
#include <QNetworkReply>
#endif
#if __has_include(<QCoro/QCoroTask>)
#include <QCoro/QCoroTask>
#endif
#ifdef QT_QML_LIB
// Besides the type registration, what every compiled QML file includes.
#include <QtQml/qjsengine.h>
#include <QtQml/qjsprimitivevalue.h>
#include <QtQml/qjsvalue.h>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlcontext.h>
#include <QtQml/qqmlengine.h>
#include <QtQml/qqmlprivate.h>
#include <QtQml/qqmlregistration.h>
#endif
