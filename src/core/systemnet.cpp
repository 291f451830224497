// The facts that need the network: Qt Network, and the Kerberos and proxy
// libraries it brings, live in the module kxnet (platform/rtl/kxmodule.h),
// opened by the first of these calls. Without the module the network counts
// as unreachable.
#include "core/systeminfo.h"

#include "platform/db/kxconnection.h"
#include "platform/rtl/kxmodule.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace systemnet_cpp {

bool webAddress(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

template <typename F>
F entry(const char *name)
{
    return kxmodule::Entry<F>(kxmodule::NetModule, name);
}

} // namespace systemnet_cpp

bool InternetConnected()
{
    const auto connected = systemnet_cpp::entry<kxmodule::InternetConnectedFn>(kxmodule::InternetConnectedName);
    return connected && connected();
}

bool InternetAvailable()
{
    return InternetConnected();
}

void GetHttpFileInfoAsync(const QString &Url, int TimeoutMs, QObject *Context,
                          std::function<void(const THttpFileInfo &)> Done)
{
    const QUrl url(Url);
    const auto head = systemnet_cpp::webAddress(url)
        ? systemnet_cpp::entry<kxmodule::HeadAsyncFn>(kxmodule::HeadAsyncName)
        : nullptr;
    if (!head) {
        QTimer::singleShot(0, Context, [Done] { Done({}); });
        return;
    }
    head(Url, TimeoutMs, Context, [Done](bool ok, const QByteArray &lastModified, const QByteArray &contentLength) {
        Done(ok ? HttpFileInfoFromHeaders(lastModified, contentLength) : THttpFileInfo());
    });
}

THttpFileInfo GetHttpFileInfo(const QString &Url, int TimeoutMs)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return {};
    if (QThread::currentThread() == app->thread()) {
        // Never a wait on this thread, not even one with events running:
        // the call is reported, as a statement awaited here would be.
        TkxConnection::ReportUserInterfaceWait();
        return {};
    }
    std::optional<THttpFileInfo> answer;
    QEventLoop loop;
    {
        QObject context; // on this thread: the reply is read by this loop
        GetHttpFileInfoAsync(Url, TimeoutMs, &context, [&answer, &loop](const THttpFileInfo &info) {
            answer = info;
            loop.quit();
        });
        if (!answer)
            loop.exec();
    }
    return answer.value_or(THttpFileInfo());
}
