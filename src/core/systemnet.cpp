// The facts that need the network module. They live in an object file of
// their own, which the program links only when something calls them: the
// network module brings Kerberos, the proxy library and their dependencies,
// which would otherwise load with every start of the program.
#include "core/systeminfo.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

bool InternetConnected()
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

namespace systemnet_cpp {

QNetworkRequest headRequest(const QUrl &url, int TimeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(TimeoutMs);
    return request;
}

bool webAddress(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace systemnet_cpp

void GetHttpFileInfoAsync(const QString &Url, int TimeoutMs, QObject *Context,
                          std::function<void(const THttpFileInfo &)> Done)
{
    const QUrl url(Url);
    if (!systemnet_cpp::webAddress(url)) {
        QTimer::singleShot(0, Context, [Done] { Done({}); });
        return;
    }
    auto *manager = new QNetworkAccessManager(Context);
    QNetworkReply *reply = manager->head(systemnet_cpp::headRequest(url, TimeoutMs));
    QObject::connect(reply, &QNetworkReply::finished, Context, [manager, reply, Done] {
        THttpFileInfo info;
        if (reply->error() == QNetworkReply::NoError)
            info = HttpFileInfoFromHeaders(reply->rawHeader("Last-Modified"), reply->rawHeader("Content-Length"));
        manager->deleteLater();
        Done(info);
    });
}

THttpFileInfo GetHttpFileInfo(const QString &Url, int TimeoutMs)
{
    const QUrl url(Url);
    if (!systemnet_cpp::webAddress(url))
        return {};
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.head(systemnet_cpp::headRequest(url, TimeoutMs));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    THttpFileInfo info;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        info = HttpFileInfoFromHeaders(reply->rawHeader("Last-Modified"), reply->rawHeader("Content-Length"));
    reply->abort();
    delete reply;
    return info;
}
