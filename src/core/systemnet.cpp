// The facts that need the network: Qt Network, and the Kerberos and proxy
// libraries it brings, live in the module kxnet (platform/rtl/kxmodule.h),
// opened by the first of these calls. Without the module the network counts
// as unreachable.
#include "core/systeminfo.h"

#include "platform/rtl/kxmodule.h"

#include <QTimer>
#include <QUrl>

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
