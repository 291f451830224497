// A connection window logged on the way the logon dialog logs on (without a
// local wait), its end waited for. Header only: the tests and benchmarks that
// use it link the browser library.
#pragma once

#include "browser/frmobject.h"
#include "platform/rtl/kxexception.h"

#include <QEventLoop>
#include <QPointer>

#include <exception>
#include <memory>

namespace kxtest {

// The window shown, or the logon's failure thrown. The wait runs events and
// holds no input; should the program end under it, the logon is abandoned.
inline TfrmObject *LogonWindow(const QString &host, const QString &port, const QString &sid, const QString &schema,
                               const QString &userId, const QString &password, TColor colorIndex)
{
    struct Outcome
    {
        bool ended = false;
        TfrmObject *form = nullptr;
        std::exception_ptr error;
        QEventLoop loop;
    };
    auto outcome = std::make_shared<Outcome>();
    const QPointer<TfrmObject> pending =
        TfrmObject::BeginLogon(host, port, sid, schema, userId, password, colorIndex,
                               [outcome](TfrmObject *form, std::exception_ptr error) {
                                   outcome->ended = true;
                                   outcome->form = form;
                                   outcome->error = error;
                                   outcome->loop.quit();
                               });
    if (!outcome->ended)
        outcome->loop.exec();
    if (!outcome->ended) {
        if (pending)
            pending->AbandonLogon();
        throw EAbort();
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return outcome->form;
}

} // namespace kxtest
