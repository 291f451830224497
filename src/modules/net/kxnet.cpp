// The network facts (see platform/rtl/kxmodule.h): the program's only user of
// Qt Network, opened when the first of them is asked for.
#include "platform/rtl/kxmodule.h"

#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <type_traits>

namespace {

// Redirects are followed except from https to http. The cache is neither read nor written, so the
// headers come from the network each time.
QNetworkRequest headRequest(const QUrl &url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(timeoutMs);
    return request;
}

} // namespace

extern "C" {

Q_DECL_EXPORT bool kxnet_InternetConnected()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &ni : interfaces) {
        const auto flags = ni.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : ni.addressEntries())
            if (!entry.ip().isLoopback() && !entry.ip().isLinkLocal())
                return true;
    }
    return false;
}

// The manager is a child of `context`: when that object is deleted first, the request goes with it
// and `done` is not called. The lambda holds its own copy of `done`, as the caller's reference may
// be gone when the reply comes.
Q_DECL_EXPORT void kxnet_HeadAsync(const QString &url, int timeoutMs, QObject *context, const kxmodule::HeadDone &done)
{
    auto *manager = new QNetworkAccessManager(context);
    QNetworkReply *reply = manager->head(headRequest(QUrl(url), timeoutMs));
    QObject::connect(reply, &QNetworkReply::finished, context, [manager, reply, done] {
        const bool ok = reply->error() == QNetworkReply::NoError;
        // A failed request hands over empty headers along with false.
        const QByteArray lastModified = ok ? reply->rawHeader("Last-Modified") : QByteArray();
        const QByteArray contentLength = ok ? reply->rawHeader("Content-Length") : QByteArray();
        // Deleting the manager also deletes its reply, so the headers are copied out beforehand.
        manager->deleteLater();
        done(ok, lastModified, contentLength);
    });
}

} // extern "C"

// The entry points have the types the program calls them by.
static_assert(std::is_same_v<decltype(&kxnet_InternetConnected), kxmodule::InternetConnectedFn>);
static_assert(std::is_same_v<decltype(&kxnet_HeadAsync), kxmodule::HeadAsyncFn>);
