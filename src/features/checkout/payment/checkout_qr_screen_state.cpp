/*
 * Turns a paid invoice into a receipt link and hands it out through the clipboard or the share
 * sheet. The link is assembled from the screen's arguments and the configured server address, with
 * the payload encoded by hand-written JSON helpers so that its text stays predictable. Leaving the
 * screen goes to the table map of a branch.
 */
#include "checkout/payment/checkout_qr_screen_state.h"

#include "models/routes.h"
#include "config/api_config.h"
#include "config/build_config.h"
#include "models/ids.h"
#include "platform/share_sheet.h"
#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "services/payment/payment_controller.h"
#include "toast/toasts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QUrl>

#include <cmath>

namespace velquarin {

namespace {

// A JSON number as the payload writes it: a whole amount keeps one decimal (24.0).
QString jsonNumber(double v)
{
    // JSON has no form for NaN or infinity, so both become zero.
    if (!std::isfinite(v))
        return QStringLiteral("0.0");
    // 24 gives "24.0". Whole values from 1e15 up take the shortest form below instead of a long
    // run of digits.
    if (v == std::floor(v) && std::abs(v) < 1e15)
        return QString::number(v, 'f', 1);
    // The fewest digits that still read back as the same double: 12.35 stays "12.35".
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Returns the text with its surrounding quotes, so callers insert it into the JSON as it is.
QString jsonString(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

}  // namespace

CheckoutQrScreenState::CheckoutQrScreenState(QObject *parent) : ScreenState(parent) {}

// All five values go into one arg() call, which replaces the markers in a single pass: a "%1"
// inside an invoice or hash is not taken for a marker. A missing tenant is written as a bare null,
// not as a quoted string.
QString CheckoutQrScreenState::encodePayload(const QString &serverUrl, const QString &invoice, const QString &hash,
                                             double amount, const std::optional<QString> &tenantId)
{
    // Written by hand: the keys keep this order (QJsonObject would sort them).
    const QString json = QStringLiteral("{\"posBaseUrl\":%1,\"invoice\":%2,\"hash\":%3,\"amount\":%4,\"posTenantId\":%5}")
                             .arg(jsonString(serverUrl), jsonString(invoice), jsonString(hash), jsonNumber(amount),
                                  tenantId ? jsonString(*tenantId) : QStringLiteral("null"));
    // Base64 output is plain ASCII, so Latin-1 loses nothing, and the URL alphabet without padding
    // needs no escaping in the query.
    return QString::fromLatin1(
        json.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// With the suffix "x.y", the host "a.x.y" gives "a" and "a.b.x.y" gives "a" too, while "x.y"
// itself gives none.
std::optional<QString> CheckoutQrScreenState::extractTenantId(const QString &serverUrl, const QString &tenantSuffix)
{
    // An address without a scheme parses as a path, leaves the host empty and so yields no tenant.
    const QUrl url(serverUrl, QUrl::StrictMode);
    const QString host = url.host().toLower();
    if (!url.isValid() || host.isEmpty() || tenantSuffix.isEmpty())
        return std::nullopt;
    // The leading dot makes the match start at a label boundary: "ax.y" does not count as a
    // sub-domain of "x.y".
    const QString suffix = tenantSuffix.startsWith(u'.') ? tenantSuffix.toLower() : u'.' + tenantSuffix.toLower();
    if (!host.endsWith(suffix) || host.size() == suffix.size())
        return std::nullopt;
    return host.section(u'.', 0, 0);
}

QString CheckoutQrScreenState::communityLink() const
{
    const QString server = ApiConfig::baseUrl();
    return QLatin1String(build::kCommunityUrl) + QStringLiteral("/receipt?p=") +
           encodePayload(server, m_invoice, m_hash, m_amount,
                         extractTenantId(server, QStringLiteral(VQ_TENANT_DOMAIN_SUFFIX)));
}

void CheckoutQrScreenState::copyLink()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(communityLink());
    if (isShown())
        toasts().show(QStringLiteral("Link kopiert"), MessageKind::Info, std::chrono::milliseconds(4000));
}

void CheckoutQrScreenState::shareLink()
{
    // Said as it happened: on a desktop the share sheet only copies.
    ShareSheet &sheet = context().paymentController().shareSheet();
    const bool shared = sheet.share(communityLink(), QStringLiteral("Rechnung ") + m_invoice);
    if (!isShown())
        return;
    if (!shared)
        toasts().show(QStringLiteral("Teilen ist auf diesem Gerät nicht verfügbar"), MessageKind::Error,
                      std::chrono::milliseconds(4000));
    else
        toasts().show(sheet.onlyCopies() ? QStringLiteral("Link kopiert") : QStringLiteral("Link geteilt"),
                      MessageKind::Info, std::chrono::milliseconds(4000));
}

void CheckoutQrScreenState::done()
{
    BranchId branch = BranchId::from(m_branchId);
    // No branch in the link: the table map of the branch this till works for.
    if (branch.isEmpty())
        branch = context().authNotifier().state().selectedBranchId.value_or(BranchId());
    // When neither the link nor the sign-in state names a branch, the route is built with an empty
    // id.
    router().go(routes::map(branch));
}

}  // namespace velquarin
