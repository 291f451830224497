/*
 * Runs an external client program from an admin window and handles the controls around it: option
 * fields, section choices, log view and the start and exit actions. A form binds its controls
 * first, since the other methods use them unchecked for the most part. RunClient then starts the
 * program; its output lines go to a queue, which a timer moves to the view in portions. When the
 * program ends, runEnded hands the result to the caller's callback, which may start a further run.
 * A close asked for during a run stops the program and is carried out once no run is left.
 */
#include "datamove/clientform.h"

#include "browser/kxmainwindow.h"
#include "core/exceptiondisplay.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {

// The most lines one turn of the log timer adds to the view, so that a
// program that writes fast never holds the event loop for long.
constexpr int kLinesPerFlush = 2000;

} // namespace

TkxClientForm::TkxClientForm(IKxConnectionWindow *owner, const TAdminKind &kind) : TkxAdminForm(owner, kind)
{
    // Output lines arrive faster than a view takes them one by one.
    m_logTimer = new QTimer(this);
    // RunClient starts the timer and flushLog stops it. At 2000 lines a turn, the view takes up to
    // about 20000 lines a second.
    m_logTimer->setInterval(100);
    connect(m_logTimer, &QTimer::timeout, this, [this] { flushLog(); });
}

// The runner is a child of this form, so it is deleted only after the form's own members are gone;
// a Finished signal at that point must not reach runEnded.
TkxClientForm::~TkxClientForm()
{
    // The runner kills a program still running; no end is reported any more.
    if (m_run)
        m_run->disconnect(this);
}

int TkxClientForm::Mode() const
{
    // Gives -1 when no button is checked.
    return m_mode->checkedId();
}

int TkxClientForm::Format() const
{
    // Falls back to 0 both for a form without format buttons and for a group with nothing checked.
    return m_format ? std::max(0, m_format->checkedId()) : 0;
}

void TkxClientForm::WarnIfNoProgram(const QString &program, const QString &utility)
{
    if (!m_options.program->text().isEmpty())
        return;
    // The page and focus are set before the box opens, so the empty field is in view behind the
    // message.
    m_options.pages->setCurrentWidget(m_options.optionPage);
    m_options.program->setFocus();
    AppMessageBox(kxdatamove::ProgramMissingText(program, utility), MB_ICONWARNING);
}

QButtonGroup *TkxClientForm::NumberedButtons(std::initializer_list<QAbstractButton *> buttons)
{
    auto *group = new QButtonGroup(this);
    // The ids follow the order of the list, so reordering the buttons changes the numbers callers
    // get from checkedId.
    int id = 0;
    for (QAbstractButton *button : buttons)
        group->addButton(button, id++);
    return group;
}

void TkxClientForm::BindSectionControls(const TSectionControls &controls, std::function<bool()> wholeChoice)
{
    m_sections = controls;
    m_wholeChoice = std::move(wholeChoice);
    // The clicked signal comes from the user only, not from setChecked, so code that ticks a box
    // must apply the rule itself, as LoadSectionChoices does. The rules call wholeChoice, which
    // therefore must not be empty.
    connect(controls.data, &QCheckBox::clicked, this, [this] { DataChoiceClick(); });
    connect(controls.schema, &QCheckBox::clicked, this, [this] { SchemaChoiceClick(); });
    for (QCheckBox *box : {controls.preData, controls.secData, controls.postData})
        connect(box, &QCheckBox::clicked, this, [this] { SectionChoiceClick(); });
}

void TkxClientForm::DataChoiceClick()
{
    // Data alone excludes schema alone and the three sections. The trigger box works the other way
    // round: it is offered only while data is ticked and the whole choice holds.
    const bool on = m_sections.data->isChecked();
    m_sections.trigger->setEnabled(on && m_wholeChoice());
    m_sections.schema->setEnabled(!on && m_wholeChoice());
    for (QCheckBox *box : {m_sections.preData, m_sections.secData, m_sections.postData})
        box->setEnabled(!on);
}

void TkxClientForm::SchemaChoiceClick()
{
    const bool on = m_sections.schema->isChecked();
    m_sections.data->setEnabled(!on && m_wholeChoice());
    for (QCheckBox *box : {m_sections.preData, m_sections.secData, m_sections.postData})
        box->setEnabled(!on);
}

void TkxClientForm::SectionChoiceClick()
{
    const bool any =
        m_sections.preData->isChecked() || m_sections.secData->isChecked() || m_sections.postData->isChecked();
    // With a section ticked, data and schema are disabled in any case. With none ticked they come
    // back only under the whole choice; otherwise they keep their state.
    if (any || m_wholeChoice()) {
        m_sections.data->setEnabled(!any);
        m_sections.schema->setEnabled(!any);
    }
}

void TkxClientForm::LoadSectionChoices(bool preData, bool secData, bool postData, bool data, bool schema)
{
    // A disabled box is skipped, so the order of the calls below settles conflicting stored
    // values. If preData and data are both stored as true, ticking preData disables data, and data
    // then stays as it was.
    const auto set = [this](QCheckBox *box, bool on, void (TkxClientForm::*rule)()) {
        if (box->isChecked() == on || !box->isEnabled())
            return;
        box->setChecked(on);
        (this->*rule)();
    };
    set(m_sections.preData, preData, &TkxClientForm::SectionChoiceClick);
    set(m_sections.secData, secData, &TkxClientForm::SectionChoiceClick);
    set(m_sections.postData, postData, &TkxClientForm::SectionChoiceClick);
    set(m_sections.data, data, &TkxClientForm::DataChoiceClick);
    set(m_sections.schema, schema, &TkxClientForm::SchemaChoiceClick);
}

void TkxClientForm::OfferChoice(QCheckBox *box, bool offered)
{
    // A hidden box must not stay ticked, as the user could not see or undo the choice.
    if (!offered)
        box->setChecked(false);
    box->setVisible(offered);
}

void TkxClientForm::BindClientControls(QAction *exec, QAction *exit, QToolBar *toolBar, QPlainTextEdit *log,
                                       std::function<void()> execute)
{
    m_exec = exec;
    m_exit = exit;
    m_toolBar = toolBar;
    m_log = log;
    exec->setIcon(KxImage(28));
    exit->setIcon(KxImage(42));
    connect(exec, &QAction::triggered, this, [execute = std::move(execute)] { RunShowingErrors(execute); });
    // Closing from here is ignored during a run; other ways of closing go through CanClose.
    connect(exit, &QAction::triggered, this, [this] {
        if (!Running())
            FrameWidget()->close();
    });
}

QStringList TkxClientForm::LogLines() const
{
    // The queue holds the lines that come after those in the view, so joining the two gives the
    // full log in order, even between two flushes.
    QStringList lines = m_log->toPlainText().split(QLatin1Char('\n'));
    return lines + m_pendingLog;
}

bool TkxClientForm::Running() const
{
    // The runner is created by the first RunClient, so before that there is none.
    return m_run && m_run->Running();
}

bool TkxClientForm::StopRun()
{
    // The result tells the caller whether there was a run to stop; the clean-up after it is done
    // in runEnded.
    if (!Running())
        return false;
    m_run->Stop();
    return true;
}

void TkxClientForm::DBChange()
{
    TkxAdminForm::DBChange();
    // The base class has updated the selector by now. If no connection is selected any more, the
    // run may finish, but the window closes after it.
    if (Selector()->currentIndex() < 0 && Running())
        m_closeAfterRun = true;
}

bool TkxClientForm::CanClose()
{
    if (!Running())
        return true;
    // No question is asked when the close is already settled, by an earlier yes or by DBChange.
    if (!m_closeAfterRun
        && AppMessageBox(QStringLiteral("実行中の処理を中止して閉じますか？"),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    // The window closes when the program has ended.
    m_closeAfterRun = true;
    // The close is refused for now. runEnded asks for it again when nothing is running, and this
    // method then returns true.
    StopRun();
    return false;
}

void TkxClientForm::keyPressEvent(QKeyEvent *event)
{
    // StopRun comes last in the condition, so no other key can stop a run. Without a run, Escape
    // goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && StopRun())
        return;
    TkxAdminForm::keyPressEvent(event);
}

void TkxClientForm::Report(const QString &text, int flags)
{
    // A window that is about to close shows no more messages.
    if (!m_closeAfterRun)
        AppMessageBox(text, flags);
}

TDumpConnection TkxClientForm::ClientConnection(const QString &user) const
{
    TDumpConnection c;
    // Without a connected session the server, port and database keep their default values.
    if (TkxSession *session = Session(); session && session->Connection()) {
        const TkxConnectionParams &p = session->Connection()->Params();
        c.Server = p.Values(QStringLiteral("Server"));
        c.Port = p.Values(QStringLiteral("Port"));
        c.User = p.Values(QStringLiteral("User_Name"));
        c.Database = session->Database();
    }
    // A given user replaces the session's; a blank one leaves it.
    if (!user.trimmed().isEmpty())
        c.User = user.trimmed();
    return c;
}

void TkxClientForm::AppendLog(const QString &line)
{
    // Only queues the line; it reaches the view with a later flushLog.
    m_pendingLog.append(line);
}

void TkxClientForm::flushLog()
{
    // The timer stops only when the queue is empty and nothing runs, so lines left at the
    // program's end are still shown.
    if (m_pendingLog.isEmpty()) {
        if (!Running())
            m_logTimer->stop();
        return;
    }
    // A queue of 4500 lines takes three turns: 2000, 2000 and 500.
    const qsizetype count = std::min<qsizetype>(m_pendingLog.size(), kLinesPerFlush);
    m_log->appendPlainText(m_pendingLog.mid(0, count).join(QLatin1Char('\n')));
    m_pendingLog.remove(0, count);
}

void TkxClientForm::ShowRunLog()
{
    // Changing the page fires currentChanged at once, and its handler would replace the view's
    // text with the log file. The flag holds it back and is reset on return.
    const QScopedValueRollback<bool> showing(m_showingRunLog, true);
    m_options.pages->setCurrentWidget(m_options.logPage);
}

void TkxClientForm::RunClient(const QString &program, const QStringList &arguments,
                              const QProcessEnvironment &environment, TRunDone done)
{
    AppendLog(kxdatamove::CommandLineText(program, arguments));
    AppendLog(QString());
    // The runner is created and connected once and then reused, so a later run does not report its
    // end twice.
    if (!m_run) {
        m_run = new TkxConsoleRun(this);
        m_run->SetLineSink([this](const QString &line, TkxConsoleChannel) { AppendLog(line); });
        connect(m_run, &TkxConsoleRun::Finished, this, [this](const TkxConsoleResult &result) { runEnded(result); });
    }
    // Set before the program starts, so that the callback is in place whenever the end is
    // reported.
    m_done = std::move(done);
    // Saved only once: in a sequence of runs the action already shows the stop text here, and
    // saving that would lose the real one.
    if (m_execText.isEmpty())
        m_execText = m_exec->text();
    m_exec->setText(QStringLiteral("中止"));
    m_exit->setEnabled(false);
    m_logTimer->start();
    // Shows the command line without waiting for the timer.
    flushLog();
    m_run->RunConsoleProgram(program, arguments, environment);
}

// The callback is taken out of m_done before it is called, so a RunClient inside it can store the
// next one without it being overwritten or cleared.
void TkxClientForm::runEnded(const TkxConsoleResult &result)
{
    // done may start the next run of a sequence.
    if (TRunDone done = std::exchange(m_done, {}))
        done(result);
    // The callback has started another run, so the stop text and the disabled exit action stay
    // until that one ends.
    if (Running())
        return;
    m_exec->setText(m_execText);
    m_exit->setEnabled(true);
    // Closes from the event loop, after the runner's signal has returned, and not from inside it.
    if (m_closeAfterRun)
        QTimer::singleShot(0, this, [this] { FrameWidget()->close(); });
}

void TkxClientForm::WriteLog(const QString &path) const
{
    QString error;
    if (!kxdatamove::WriteLogFile(path, LogLines(), &error))
        throw Exception(error);
}

void TkxClientForm::BindOptionControls(const TOptionControls &c)
{
    m_options = c;
    m_user = new QButtonGroup(this);
    // UserSpecified relies on id 1 for the specified user.
    m_user->addButton(c.currentUser, 0);
    m_user->addButton(c.specifiedUser, 1);
    // Fires for clicks only, while toggled below also reports changes made by code.
    connect(m_user, &QButtonGroup::idClicked, this, [this] { userChoiceChanged(); });
    connect(c.currentUser, &QAbstractButton::toggled, this, [this](bool current) { UserChoiceToggled(current); });
    connect(c.log, &QCheckBox::clicked, this, [this] { logChoiceChanged(); });
    // A file dialog that starts at the field's text and puts the file chosen there.
    const auto pickFile = [](QLineEdit *field, TkxFileRequest::Mode mode, const QString &filter) {
        TkxFileRequest request;
        request.mode = mode;
        request.fileName = field->text();
        request.filter = filter;
        // A cancelled dialog leaves the field as it is.
        if (PromptForFile(request))
            field->setText(request.fileName);
    };
    // A form may have no button for the log file; logChoiceChanged allows for that too.
    if (c.logButton)
        connect(c.logButton, &QToolButton::clicked, this, [pickFile, field = c.logFile] {
            pickFile(field, TkxFileRequest::Save, QStringLiteral("ログファイル(*.LOG)|*.LOG|すべてのファイル(*.*)|*.*"));
        });
    connect(c.programButton, &QToolButton::clicked, this, [pickFile, field = c.program] {
        pickFile(field, TkxFileRequest::Open, QStringLiteral("すべてのファイル (*)|*"));
    });
    connect(c.pages, &QTabWidget::currentChanged, this, [this](int index) {
        // Opening the log page shows the saved log file, but not during a run or from ShowRunLog,
        // where it would replace the lines of the current run. A file that cannot be opened leaves
        // the view unchanged.
        if (m_options.pages->widget(index) != m_options.logPage || Running() || m_showingRunLog
            || m_options.logFile->text().trimmed().isEmpty())
            return;
        QFile file(m_options.logFile->text().trimmed());
        if (file.open(QIODevice::ReadOnly))
            m_log->setPlainText(QString::fromUtf8(file.readAll()));
    });
}

void TkxClientForm::LoadOptionControls(const QString &user, const QString &logFile, const QString &program)
{
    const bool specified = !user.trimmed().isEmpty();
    (specified ? m_options.specifiedUser : m_options.currentUser)->setChecked(true);
    m_options.userID->setText(specified ? user : QString());
    // Checking the button by code sends no idClicked, so the fields are updated here.
    userChoiceChanged();
    m_options.log->setChecked(!logFile.isEmpty());
    logChoiceChanged();
    // Must follow logChoiceChanged, which clears the field when no log is kept.
    m_options.logFile->setText(logFile);
    m_options.program->setText(program);
}

void TkxClientForm::FindProgram(const QString &programName)
{
    // A path that names an existing file is kept. Otherwise the program is searched for, and if
    // none is found the text stays.
    if (!QFileInfo(m_options.program->text()).isFile())
        if (const QString found = kxdatamove::FindClientProgram(programName); !found.isEmpty())
            m_options.program->setText(found);
}

QString TkxClientForm::Program() const
{
    return m_options.program->text();
}

void TkxClientForm::SetProgram(const QString &program)
{
    m_options.program->setText(program);
}

bool TkxClientForm::LogKept() const
{
    return m_options.log->isChecked();
}

bool TkxClientForm::UserSpecified() const
{
    // Before BindOptionControls there is no group, and the current user counts as chosen.
    return m_user && m_user->checkedId() == 1;
}

QString TkxClientForm::TypedUser() const
{
    return UserSpecified() ? m_options.userID->text() : QString();
}

void TkxClientForm::userChoiceChanged()
{
    const bool specified = UserSpecified();
    m_options.userID->setEnabled(specified);
    m_options.userLabel->setEnabled(specified);
    // Drops the typed name, so switching back to the specified user starts with an empty field.
    if (!specified)
        m_options.userID->clear();
}

void TkxClientForm::logChoiceChanged()
{
    const bool on = m_options.log->isChecked();
    m_options.logFile->setEnabled(on);
    if (m_options.logButton)
        m_options.logButton->setEnabled(on);
    if (!on)
        m_options.logFile->clear();
}

bool TkxClientForm::Refuse(const QString &message, QWidget *page, QWidget *field)
{
    AppMessageBox(message, MB_ICONWARNING);
    // The page comes first, as a field on a hidden page cannot take the focus. The constant false
    // lets a check refuse and return in one statement.
    m_options.pages->setCurrentWidget(page);
    field->setFocus();
    return false;
}

bool TkxClientForm::CheckFolderPath(QLineEdit *field, QWidget *page, const QString &emptyText, QString *folder)
{
    const QString path = field->text();
    if (path.trimmed().isEmpty())
        return Refuse(emptyText, page, field);
    *folder = path;
    // Removes one closing slash, "/data/" to "/data", but keeps the root "/".
    if (folder->size() > 1 && folder->endsWith(QLatin1Char('/')))
        folder->chop(1);
    // A dot in the last part is taken as a file name, so "/data/a.dir" is refused even if it is a
    // folder. The output is already set by then, so callers may use it only after true.
    if (QFileInfo(*folder).isFile() || QFileInfo(*folder).fileName().contains(QLatin1Char('.')))
        return Refuse(QStringLiteral("directoryはフォルダ名を入力して下さい。"), page, field);
    return true;
}

bool TkxClientForm::CheckUserGiven()
{
    if (UserSpecified() && m_options.userID->text().isEmpty())
        return Refuse(QStringLiteral("接続ユーザーを入力して下さい。"), m_options.optionPage, m_options.userID);
    return true;
}

bool TkxClientForm::CheckLogAndProgram(const QString &noProgram, const QString &notFound)
{
    // The checks stop at the first refusal, so the user sees one message at a time. An empty
    // program field and a path that is no file have separate texts.
    if (m_options.log->isChecked() && m_options.logFile->text().trimmed().isEmpty())
        return Refuse(QStringLiteral("ログ出力ファイルを入力して下さい。"), m_options.optionPage, m_options.logFile);
    if (m_options.program->text().trimmed().isEmpty())
        return Refuse(noProgram, m_options.optionPage, m_options.program);
    if (!QFileInfo(m_options.program->text()).isFile())
        return Refuse(notFound, m_options.optionPage, m_options.program);
    return true;
}

void TkxClientForm::StopOrStart(const std::function<bool()> &check, const std::function<void()> &start)
{
    // One action both starts and stops: if a run was stopped, neither the check nor the start is
    // called.
    if (!StopRun() && check())
        start();
}
