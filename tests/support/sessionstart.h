// A session of the test cluster started the way a connection window starts
// its own (connect, then the work's start-up statements, without a local
// wait), each step waited for to its end. Header only: the tests that use it
// link the core library.
#pragma once

#include "core/kxsession.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"

#include <QStringList>
#include <QtTest>

#include <exception>
#include <memory>
#include <stdexcept>

namespace kxtest {

namespace sessionstart {
struct Ended
{
    bool ended = false;
    std::exception_ptr failure;
    QStringList schemas;
};

inline void await(const std::shared_ptr<Ended> &state, const char *what)
{
    if (!waitFor([state] { return state->ended; }, 60000))
        throw std::runtime_error(what);
    if (state->failure)
        std::rethrow_exception(state->failure);
}
} // namespace sessionstart

// Connects as `user` (the ordinary login role by default) to `schema`;
// throws the connect's failure.
inline void connectSession(TkxSession &session, const QString &schema, const QString &user = QString(),
                           const QString &password = QString())
{
    const DbParams p = dbParams();
    auto state = std::make_shared<sessionstart::Ended>();
    session.ConnectAsync(p.host, QString::number(p.port), p.database, schema, user.isEmpty() ? p.user : user,
                         user.isEmpty() ? p.password : password, [state](std::exception_ptr error) {
                             state->failure = error;
                             state->ended = true;
                         });
    sessionstart::await(state, "the connect did not end");
}

// The start-up statements after the connect; the schema list they read.
inline QStringList beginWork(TkxSession &session)
{
    auto state = std::make_shared<sessionstart::Ended>();
    session.BeginWorkAsync([state](const QStringList &schemas, std::exception_ptr error) {
        state->schemas = schemas;
        state->failure = error;
        state->ended = true;
    });
    sessionstart::await(state, "the start-up statements did not end");
    return state->schemas;
}

} // namespace kxtest
