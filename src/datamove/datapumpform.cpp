/*
 * Turns the option page of a data pump window into a run of the client program. The controls are
 * bound by name, filled from the stored options and written back to them. A run builds the logon
 * text, puts it with the parameters into a private parameter file, and starts the program with
 * that file as its argument. The file object is shared with the handlers that wait for the
 * program's end, so it lives as long as the run does. Dictionary reads are asynchronous and hand
 * their result to a continuation.
 */
#include "datamove/datapumpform.h"

#include "browser/kxmainwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/startup.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>

using namespace kxdatamove;

namespace {

// The boxes both forms have, by name, with the option each stands for.
const std::pair<const char *, bool TDataPumpSelection::*> kSelectionBoxes[] = {
    {"chkGrants", &TDataPumpSelection::Grants},
    {"chkIndexes", &TDataPumpSelection::Indexes},
    {"chkRows", &TDataPumpSelection::Rows},
    {"chkConstraints", &TDataPumpSelection::Constraints},
    {"chkBackground", &TDataPumpSelection::Background},
};

} // namespace

// Returns only when Lists accepts the server. Otherwise Abort leaves by an exception after the
// message, so a caller needs no result to test and the code after the call does not run.
void TkxDataPumpForm::RefuseOtherServers(const TAdminKind &kind, IKxConnectionWindow *owner, const QString &function)
{
    if (Lists(kind, owner))
        return;
    AppMessageBox(QStringLiteral("接続中のサーバでは%1を使用できません。\r\n"
                                 "この機能はEDB Postgres Advanced Serverでのみ使用できます。")
                      .arg(function),
                  MB_OK | MB_ICONWARNING);
    Abort();
}

TkxDataPumpForm::TkxDataPumpForm(IKxConnectionWindow *owner, const TAdminKind &kind, const TDataPumpTexts &texts)
    : TkxClientForm(owner, kind), m_texts(texts)
{
}

TkxDataPumpForm::~TkxDataPumpForm() = default;

// No failure handler is passed here, unlike in ReadDirectoryPath, so a caller must not count on
// next being run.
void TkxDataPumpForm::ReadDirectories(std::function<void(const QStringList &)> next)
{
    Query(QStringLiteral("SELECT DIRECTORY_NAME FROM DBA_DIRECTORIES ORDER BY DIRECTORY_NAME"), {},
          [next](const TkxAsyncResult &r) {
              QStringList names;
              for (const QVariantList &row : r.rows)
                  names << row.value(0).toString();
              next(names);
          });
}

// Here next runs in every outcome: an unknown directory and a failed query both give it an empty
// string, so a caller waiting for the path can always go on.
void TkxDataPumpForm::ReadDirectoryPath(const QString &directory, std::function<void(const QString &)> next)
{
    Query(QStringLiteral("SELECT DIRECTORY_PATH FROM DBA_DIRECTORIES WHERE DIRECTORY_NAME = $1"), {directory},
          [next](const TkxAsyncResult &r) {
              next(r.rows.isEmpty() ? QString() : DirectoryFolder(r.rows.first().value(0).toString()));
          },
          [next](const std::exception &) { next(QString()); });
}

void TkxDataPumpForm::FillDirectories(QComboBox *combo, const QStringList &names, const QString &stored)
{
    combo->clear();
    combo->addItems(names);
    // An empty list has no entry to select, hence -1. The search below is by substring and stops
    // at the first hit: with A_DUMP and DUMP listed in that order, a stored "DUMP" selects A_DUMP.
    int index = names.isEmpty() ? -1 : 0;
    if (!stored.isEmpty())
        for (int i = 0; i < names.size(); ++i)
            if (names.at(i).contains(stored)) {
                index = i;
                break;
            }
    combo->setCurrentIndex(index);
    // With no names to choose from, the stored one is shown as typed text, so it is not lost.
    if (index < 0)
        combo->setEditText(stored);
}

// Starts from the connection's own logon and lets a typed user override it. Without a session only
// the typed values count, and the database stays empty.
QString TkxDataPumpForm::ConnectText(const QString &user, const QString &password) const
{
    TDataPumpLogin login;
    if (TkxSession *session = Session(); session && session->Connection()) {
        const TkxConnectionParams &p = session->Connection()->Params();
        login.user = p.Values(QStringLiteral("User_Name"));
        login.password = p.Values(QStringLiteral("Password"));
        login.database = p.Values(QStringLiteral("Database"));
        login.authMode = p.Values(QStringLiteral("AuthMode"));
        login.osAuthent = p.Values(QStringLiteral("OSAuthent")).toUpper() == QLatin1String("YES");
    }
    // A typed user replaces the whole logon except the database. The SYSDBA or SYSOPER mode and
    // the operating-system logon belong to the connection's user and must not carry over to
    // another one.
    if (!user.trimmed().isEmpty()) {
        login.user = user.trimmed();
        login.password = password.trimmed();
        login.authMode.clear();
        login.osAuthent = false;
    }
    return DataPumpConnectText(login);
}

void TkxDataPumpForm::BindSelectionControls()
{
    m_passwordLabel = findChild<QWidget *>(QStringLiteral("lblPass"));
    m_password = findChild<QLineEdit *>(QStringLiteral("txtPass"));
    m_backgroundBox = findChild<QCheckBox *>(QStringLiteral("chkBackground"));
    m_nlsLang = findChild<QLineEdit *>(QStringLiteral("txtNLSLANG"));
}

void TkxDataPumpForm::UserChoiceToggled(bool current)
{
    // The password field is null until BindSelectionControls has run; a toggle that comes earlier
    // has nothing to update.
    if (!m_password)
        return;
    m_password->setEnabled(!current);
    m_passwordLabel->setEnabled(!current);
    if (current)
        m_password->clear();
}

// The password is set after LoadOptionControls, so a UserChoiceToggled raised during that call,
// which can clear the field, does not undo it.
void TkxDataPumpForm::LoadSelection(const TDataPumpSelection &o, const QString &logFile, const QString &storedProgram)
{
    LoadOptionControls(o.UserID, logFile, storedProgram);
    const bool specified = !o.UserID.trimmed().isEmpty();
    m_password->setText(specified ? o.Pass : QString());
    m_password->setEnabled(specified);
    m_passwordLabel->setEnabled(specified);
    // The boxes found by name are used without a null check, so a form on this base must have each
    // one in kSelectionBoxes.
    for (const auto &[name, field] : kSelectionBoxes)
        findChild<QCheckBox *>(QLatin1String(name))->setChecked(o.*field);
    m_nlsLang->setText(AppOption.NLS_LANG);
}

// The field changes only when a program was found; otherwise the user's text stays as it is.
void TkxDataPumpForm::FindProgram(const QString &programName)
{
    if (const QString found = FindDataPumpProgram(Program(), OracleHomeDir, programName); !found.isEmpty())
        SetProgram(found);
}

// NLS_LANG goes into the global AppOption, not into the record. Runs read it from there, so a
// newly typed value takes effect only once this has been called.
void TkxDataPumpForm::storeSelection(TDataPumpSelection &o) const
{
    o.Pass = m_password->text();
    for (const auto &[name, field] : kSelectionBoxes)
        o.*field = findChild<QCheckBox *>(QLatin1String(name))->isChecked();
    AppOption.NLS_LANG = m_nlsLang->text().trimmed();
}

// True means that the parameters were accepted and the file written, not that the program started:
// a failed start is reported later by the handlers.
bool TkxDataPumpForm::RunDataPump(const TDataPumpParameters &parameters)
{
    const QString program = Program();
    const QString userId = UserIdLine(ConnectText(TypedUser(), m_password->text()));
    // An empty USERID line means that the logon text was refused; it is reported ahead of a
    // refused parameter.
    const QString refused = userId.isEmpty() ? QStringLiteral("ユーザーID") : parameters.refusedField;
    if (!refused.isEmpty()) {
        AppMessageBox(QStringLiteral("%1に改行または二重引用符は指定できません。").arg(refused), MB_ICONWARNING);
        return false;
    }
    auto file = std::make_shared<TDataPumpParameterFile>();
    QString error;
    const QString folder = PrivateRuntimeFolder(&error);
    if (folder.isEmpty()
        || !file->Write(folder, m_texts.parameterFile, QStringList{userId} + parameters.lines, &error)) {
        AppMessageBox(error, MB_ICONWARNING);
        return false;
    }
    const QProcessEnvironment environment = DataPumpEnvironment(AppOption.NLS_LANG);
    const QString failed = program + QStringLiteral(" の実行に失敗しました。");
    if (m_backgroundBox->isChecked()) {
        // The child outlives the window; its parameter file goes when it ends.
        auto *process = new QProcess(QCoreApplication::instance());
        process->setProgram(program);
        process->setArguments(file->Arguments());
        process->setProcessEnvironment(environment);
        // Nobody reads the output or answers a prompt in a background run, so all three streams go
        // to the null device.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        m_background = process;
        std::shared_ptr<TDataPumpParameterFile> owned = file;
        // The window may be closed before the program ends. The handlers therefore hang on the
        // process, test this guarded pointer before emitting, and use copies of the texts instead
        // of members.
        const QPointer<TkxDataPumpForm> self(this);
        const QString verb = m_texts.verb;
        connect(process, &QProcess::finished, process,
                [process, owned, self, verb](int exitCode, QProcess::ExitStatus status) {
                    owned->Remove();
                    SetStatusText(status == QProcess::NormalExit
                                      ? QStringLiteral("%1が終了しました。(終了コード %2)").arg(verb).arg(exitCode)
                                      : QStringLiteral("%1が異常終了しました。").arg(verb));
                    process->deleteLater();
                    if (self)
                        emit self->BackgroundEnded();
                });
        // QProcess does not emit finished when the start fails, so this case does its own cleanup.
        // Other errors are left alone here, since a crash is followed by finished.
        connect(process, &QProcess::errorOccurred, process, [process, owned, self, failed](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart)
                return;
            owned->Remove();
            process->deleteLater();
            AppMessageBox(failed, MB_ICONWARNING);
            if (self)
                emit self->BackgroundEnded();
        });
        process->start();
        // A start that failed at once has already shown its message through errorOccurred, so the
        // "started" message is held back.
        if (process->state() != QProcess::NotRunning)
            AppMessageBox(QStringLiteral("%1を開始しました。\r\n終了確認はセッション情報画面で行って下さい。").arg(m_texts.verb),
                          MB_ICONINFORMATION);
        return true;
    }
    ShowRunLog();
    // The file goes when the run has ended, or with the window (its end then never runs).
    RunClient(program, file->Arguments(), environment, [this, file, failed](const TkxConsoleResult &result) {
        file->Remove();
        // Tested first, because an exit code means nothing for a program that never ran.
        if (!result.started)
            Report(failed, MB_ICONWARNING);
        else if (result.succeeded())
            Report(QStringLiteral("%1を完了しました。").arg(m_texts.verb), MB_ICONINFORMATION);
        else
            Report(QStringLiteral("%1に失敗しました。(終了コード %2)").arg(m_texts.verb).arg(result.exitCode),
                   MB_ICONWARNING);
    });
    return true;
}

// Writes the lines just as given: unlike RunDataPump it adds no logon, so the caller has to
// include the USERID line. When the file cannot be written, done is called before this returns,
// with the reason in errorText.
void TkxDataPumpForm::RunDataPumpHelper(const QString &program, const QStringList &lines, TRunDone done)
{
    auto file = std::make_shared<TDataPumpParameterFile>();
    QString error;
    const QString folder = PrivateRuntimeFolder(&error);
    if (folder.isEmpty() || !file->Write(folder, m_texts.parameterFile, lines, &error)) {
        TkxConsoleResult result;
        result.errorText = error;
        done(result);
        return;
    }
    RunClient(program, file->Arguments(), DataPumpEnvironment(AppOption.NLS_LANG),
              [file, done = std::move(done)](const TkxConsoleResult &result) {
                  file->Remove();
                  done(result);
              });
}
