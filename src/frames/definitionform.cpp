#include "frames/definitionform.h"

#include "browser/frmobject.h"
#include "controls/kxcombobox.h"
#include "core/exceptiondisplay.h"
#include "frames/definitionrun.h"
#include "frames/framesupport.h"
#include "platform/rtl/kxexception.h"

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
