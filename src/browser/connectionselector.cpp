/*
 * Keeps a tool window's combo box in step with the open connection windows and moves the window
 * between them. The constructor fills the box, and a user's pick runs the chosen callback, which
 * is expected to call Choose. Refill repeats the fill and closes the window when its own
 * connection is no longer listed.
 */
#include "browser/connectionselector.h"

#include "browser/connectioncombo.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"

#include <QComboBox>

QWidget *ToolWindowOwner(IKxConnectionWindow *form)
{
    if (MainWindow() && MainWindow()->MainWidget())
        return MainWindow()->MainWidget();
    return ConnectionWidget(form);
}

TkxConnectionSelector::TkxConnectionSelector(TkxForm *form, QComboBox *combo, std::function<void()> chosen,
                                             TLists lists, TText text)
    : QObject(form), m_form(form), m_combo(combo), m_lists(std::move(lists)), m_text(std::move(text))
{
    SetConnectionComboStyle(m_combo);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(20);
    Fill();
    // activated is sent for a user's pick only, not for setCurrentIndex, so filling the box does
    // not run the callback.
    connect(m_combo, &QComboBox::activated, this, [chosen = std::move(chosen)] { RunShowingErrors(chosen); });
}

bool TkxConnectionSelector::Fill()
{
    // Clearing, adding and selecting would otherwise send index changes for states that are only
    // passing.
    const QSignalBlocker block(m_combo);
    m_combo->clear();
    for (IKxConnectionWindow *form : OpenWindows().ConnectionWindows())
        if (!m_lists || m_lists(form))
            m_combo->addItem(m_text ? m_text(form) : form->IdentityText(), QVariant::fromValue<QObject *>(form->Widget()));
    IKxConnectionWindow *own = m_form->ConnectionWindow();
    // Without an own connection the id is 0, which gives index -1 and makes Fill return false.
    m_combo->setCurrentIndex(GetItemIndexHasSessionID(m_combo, own ? own->SessionID() : 0));
    m_combo->setToolTip(m_combo->currentText());
    return m_combo->currentIndex() >= 0;
}

bool TkxConnectionSelector::Choose()
{
    bool moved = false;
    if (m_combo->currentIndex() >= 0) {
        auto *form = AsConnectionWindow(m_combo->currentData().value<QObject *>());
        // Picking the current connection again rebinds nothing and returns false.
        if (form && form != m_form->ConnectionWindow()) {
            m_form->SetOwnerForm(form);
            m_form->SwitchConnectionDisplay();
            moved = true;
        }
    }
    m_combo->setToolTip(m_combo->currentText());
    return moved;
}

bool TkxConnectionSelector::Refill()
{
    if (Fill())
        return true;
    // The window's connection has gone: the window goes too, without a question.
    QMetaObject::invokeMethod(m_form, [form = m_form] { form->FrameWidget()->close(); }, Qt::QueuedConnection);
    // The close is only queued, so the form is still there when the caller gets false. With the
    // form as context, the call is dropped if the form is destroyed first.
    return false;
}
