// Parts of the program built as modules of their own and opened on first use,
// as the lazily opened libraries are (kxlazylibrary.h): each is the one user
// of a Qt module that no window needs at start (Network, Charts, Print
// Support), so that module and the libraries it brings stay out of every
// start. A module links Qt only and exports plain entry points, declared
// here; the program finds it by file name on its run path (the build
// folder's `modules`).
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace kxmodule {

// The address of entry point `name` of `module`, the module opened once (any
// thread); null, with the reason in *error, when it cannot be had.
void *EntryPoint(const char *module, const char *name, QString *error = nullptr);

template <typename F>
F Entry(const char *module, const char *name, QString *error = nullptr)
{
    return reinterpret_cast<F>(EntryPoint(module, name, error));
}

// --- kxnet: the network facts --------------------------------------------------
constexpr char NetModule[] = "kxnet.so";
// Whether a network interface other than the loopback is up with an address.
using InternetConnectedFn = bool (*)();
constexpr char InternetConnectedName[] = "kxnet_InternetConnected";
// A HEAD request for an https address, without waiting: done runs from the
// event loop once the reply is in, has failed or has run out of time (at most
// timeoutMs), unless context is gone first; ok with the two headers as sent
// when it succeeded.
using HeadDone = std::function<void(bool ok, const QByteArray &lastModified, const QByteArray &contentLength)>;
using HeadAsyncFn = void (*)(const QString &url, int timeoutMs, QObject *context, const HeadDone &done);
constexpr char HeadAsyncName[] = "kxnet_HeadAsync";

// --- kxchart: the load test's chart ----------------------------------------------
constexpr char ChartModule[] = "kxchart.so";
// A line chart of one series with square marks at its points, over value
// axes from 0; a widget its parent owns.
class IKxPointChart
{
public:
    virtual ~IKxPointChart() = default;
    virtual QWidget *Widget() = 0;
    virtual void Clear() = 0;
    // Adds a point; the axes then run from 0 to at least 1, x and yTop.
    virtual void AddPoint(double x, double y, double yTop) = 0;
};
using CreatePointChartFn = IKxPointChart *(*)(QWidget *parent, const QString &seriesName, const QString &xTitle);
constexpr char CreatePointChartName[] = "kxchart_CreatePointChart";

// --- kxprint: the printer ---------------------------------------------------------
// Its interface needs Qt GUI's types: print/printmodule.h.
constexpr char PrintModule[] = "kxprint.so";

} // namespace kxmodule
