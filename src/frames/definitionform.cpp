#include "frames/definitionform.h"

#include "browser/frmobject.h"
#include "browser/kxmessages.h"
#include "controls/kxcombobox.h"
#include "core/exceptiondisplay.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "frames/definitionrun.h"
#include "frames/framesupport.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

TkxDefinitionForm::TkxDefinitionForm(TfrmObject *owner, const QString &kind, TSourceMode sourceMode)
    : TkxForm(owner, sourceMode), m_connection(owner), m_kind(kind)
{
}

IKxConnectionWindow &TkxDefinitionForm::connectionWindow() const
{
    if (!m_connection)
        throw Exception(QStringLiteral("接続されていません。"));
    return *m_connection;
}

TkxSession &TkxDefinitionForm::session() const
{
    return connectionWindow().Session();
}

TfrmObject *TkxDefinitionForm::connection() const
{
    return m_connection;
}

QString TkxDefinitionForm::caption() const
{
    return m_kind + QStringLiteral(" - ") + identityText();
}

void TkxDefinitionForm::ChangedIsNew()
{
    if (IsNew()) {
        setWindowTitle(m_kind + QStringLiteral(" - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        setWindowTitle(caption());
        SetTaskCaption(definedName());
    }
    TkxForm::ChangedIsNew();
}

void TkxDefinitionForm::setModifiedByUser()
{
    if (m_loading)
        return;
    SetModified(true);
    UpdateActions();
}

TkxDefinitionForm::TLoading::TLoading(TkxDefinitionForm &form) : m_form(form)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_form.m_loading = true;
}

TkxDefinitionForm::TLoading::~TLoading()
{
    m_form.m_loading = false;
    m_form.SetModified(false);
    m_form.UpdateActions();
    QApplication::restoreOverrideCursor();
}

bool TkxDefinitionForm::mayDiscardChanges()
{
    return !Modified()
           || AppMessageBox(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TkxDefinitionForm::refuseIfBlank(const QString &text, QWidget *box, const QString &message)
{
    if (!text.trimmed().isEmpty())
        return;
    AppMessageBox(message, MB_OK | MB_ICONWARNING);
    if (box->isVisible())
        box->setFocus();
    Abort();
}

bool TkxDefinitionForm::deleteObject(bool cascadeBox, const std::function<QString(bool cascade)> &statement)
{
    bool cascade = false;
    const QString question = QStringLiteral("オブジェクトを削除しますか？");
    const quint16 flags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    const int answer = cascadeBox ? AppMessageBoxCheck(question, flags, {{QStringLiteral("CASCADE オプション"), &cascade}})
                                  : AppMessageBox(question, flags);
    if (answer != IDYES)
        return false;
    {
        kxframes::TWaitCursorScope cursor;
        session().ExecuteSQL(statement(cascade));
    }
    AppMessageBox(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
    SetModified(false);
    RefreshObjectLists();
    FrameWidget()->close();
    return true;
}

void TkxDefinitionForm::onBoxExit(TkxComboBox *box, std::function<void()> handler)
{
    connect(box, &QComboBox::activated, this, ShowingErrors(handler));
    box->installEventFilter(this);
    m_exits.append({box, handler});
    if (QLineEdit *edit = box->lineEdit()) {
        edit->installEventFilter(this);
        m_exits.append({edit, handler});
    }
}

void TkxDefinitionForm::showEvent(QShowEvent *event)
{
    TkxForm::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    kxframes::WidenCommandButtons(commandBar());
    firstShown();
    UpdateActions();
}

bool TkxDefinitionForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut)
        for (const auto &exit : m_exits)
            if (exit.first == watched) {
                RunShowingErrors(exit.second);
                break;
            }
    return TkxForm::eventFilter(watched, event);
}
