// What the tests of the definition windows share: a connection window logged
// on to the test cluster (support/windowfixture.h), the scratch schema a test works in, execution
// dialogs that close by themselves, and a session of options, presenter and a
// preview that records what it was shown and runs it.
#pragma once

#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/qualifiedname.h"
#include "support/twinmodal.h"
#include "support/windowfixture.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace kxtest {

// Makes `schema` afresh, owned by the ordinary test user, and runs `body` in
// it as that user. `beforeCreate` runs as the superuser between the drop of an
// old schema and the creation (roles the body needs).
inline void makeScratchSchema(const QString &schema, const QString &body, const QString &beforeCreate = QString())
{
    const QString user = dbParams().user;
    execAsSuper(QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE;").arg(QuoteName(schema))
                + beforeCreate
                + QStringLiteral("CREATE SCHEMA %1 AUTHORIZATION %2; SET ROLE %2;").arg(QuoteName(schema), user) + body
                + QStringLiteral("RESET ROLE;"));
}

// Drops `schema` when the cluster is there; `after` runs next (roles to drop).
inline void dropScratchSchema(const QString &schema, const QString &after = QString())
{
    if (haveDatabase())
        execAsSuper(QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE;")
                        .arg(QuoteName(schema))
                    + after);
}

// Execution dialogs close by themselves when their run is over; a stopped
// one is ended as a user would end it. `prepare` sets a dialog up as it opens,
// `beforeClose` sees it before it closes. The newest object acts alone.
struct AutoCloseDialogs
{
    explicit AutoCloseDialogs(TkxScriptedPresenter &presenter,
                              std::function<void(TfrmDDLExec &)> prepare = {})
        : m_outer(std::exchange(newest(), this)),
          m_shown([this, &presenter, prepare](TfrmDDLExec &d) {
              if (newest() != this)
                  return;
              if (prepare)
                  prepare(d);
              m_dialogs.append(&d);
              auto *timer = new QTimer(&d);
              // A dialog may outlive this object (and its presenter): its
              // timer then does nothing more.
              QObject::connect(timer, &QTimer::timeout, &d, [this, alive = m_alive, &presenter, &d, timer] {
                  if (!*alive) {
                      timer->stop();
                      return;
                  }
                  if (d.Running() || !d.isVisible())
                      return;
                  if (beforeClose)
                      beforeClose(d);
                  if (!d.EndProc())
                      presenter.answer(IDYES);
                  d.close();
              });
              timer->start(10);
          })
    {
    }
    ~AutoCloseDialogs()
    {
        // A run can end just as its test does, its dialog still open (a
        // loaded machine): the dialog closes and goes first, not left open
        // to the end of the program.
        (void)waitFor([this] {
            return std::all_of(m_dialogs.cbegin(), m_dialogs.cend(), [](const auto &d) { return d.isNull(); });
        });
        *m_alive = false;
        newest() = m_outer;
    }
    AutoCloseDialogs(const AutoCloseDialogs &) = delete;
    AutoCloseDialogs &operator=(const AutoCloseDialogs &) = delete;

    std::function<void(TfrmDDLExec &)> beforeClose;

private:
    static AutoCloseDialogs *&newest()
    {
        static AutoCloseDialogs *object = nullptr;
        return object;
    }
    AutoCloseDialogs *m_outer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QList<QPointer<TfrmDDLExec>> m_dialogs; // the dialogs this object closes
    WhenShown<TfrmDDLExec> m_shown;
};

// Another window's statement, sent without a local wait on the session
// just as the first execution dialog starts its run, that is, while the
// caller's transaction is open: it must wait for the end of that
// transaction instead of running inside it. `prepare` goes to
// AutoCloseDialogs.
struct StatementDuringRun
{
    QObject window; // the other window
    bool answered = false;
    bool inside = false; // it ran inside a transaction block
    QString error;

    std::function<void(TfrmDDLExec &)> prepare(TkxConnection &connection)
    {
        return [this, &connection](TfrmDDLExec &) {
            if (std::exchange(m_sent, true))
                return;
            connection.sendAsync(QStringLiteral("SELECT pg_catalog.now() <> pg_catalog.statement_timestamp()"), {},
                                 &window, [this](const TkxAsyncResult &r) {
                                     answered = true;
                                     try {
                                         r.rethrow();
                                         inside = r.rows.value(0).value(0).toBool();
                                     } catch (const std::exception &e) {
                                         error = QString::fromUtf8(e.what());
                                     }
                                 });
        };
    }

private:
    bool m_sent = false;
};

// A definition window's run: the options (restored afterwards, with the DDL
// preview on, the execution log closing itself and upper-case names kept), a
// private settings store, the presenter, execution dialogs that close by
// themselves and a preview that records its lines and runs them. A test adds
// its own options in a derived constructor.
struct DefinitionSession
{
    TkxOption option = AppOption;
    TempSettings settings;
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope{&presenter};
    AutoCloseDialogs closer{presenter};
    QList<QStringList> previews;
    TkxModalRunnerScope runner{[this](QDialog &d) {
        auto &preview = static_cast<TfrmDDLPreview &>(d);
        previews.append(preview.MemoLines());
        kxtest::child<QPushButton>(preview, "btnOK")->click();
        return int(QDialog::Accepted);
    }};

    DefinitionSession()
    {
        AppOption.ShowDDL = true;
        AppOption.CloseDDL = true;
        AppOption.UseLowerName = true;
    }
    ~DefinitionSession() { AppOption = option; }
    DefinitionSession(const DefinitionSession &) = delete;
    DefinitionSession &operator=(const DefinitionSession &) = delete;
    QStringList messages() const { return messageTexts(presenter); }
};

// A window and its sub-window go without a close question.
inline void closeWindow(TkxForm *window)
{
    window->SetModified(false);
    delete window->FrameWidget();
}

} // namespace kxtest
