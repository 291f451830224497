// TkxDefinitionForm: the base of the windows that define one database object
// (index, constraint, policy; every later definition window derives from it).
// It keeps what those windows share: the connection window they work on, the
// caption "<KIND> - <identity>" and the task caption that follow the new
// state (ChangedIsNew), the first show (command bar widths, then the command
// states), the user's edits marking the window modified outside loading,
// and the boxes whose leaving or choice runs a handler.
#pragma once

#include "browser/kxforms.h"

#include <QPointer>

#include <functional>

class IKxConnectionWindow;
class QToolBar;
class TkxSession;
class TkxComboBox;

class TkxDefinitionForm : public TkxForm
{
    Q_OBJECT

public:
    // kind: the caption's first word ("INDEX").
    TkxDefinitionForm(TfrmObject *owner, const QString &kind, TSourceMode sourceMode = smShow);

    // The caption and the task caption of the new or existing object; a
    // subclass sets its controls for the state and calls this.
    void ChangedIsNew() override;
    // The enabled states of the window's commands.
    virtual void UpdateActions() {}

protected:
    // The connection window and its session; both raise "接続されていません。"
    // when it is gone.
    IKxConnectionWindow &connectionWindow() const;
    TkxSession &session() const;
    TfrmObject *connection() const;
    // "<KIND> - " and the identity text of the existing object.
    QString caption() const;

    // What a subclass says of itself: the object's identity text in the
    // caption, its name as typed (the task caption) and its command bar.
    virtual QString identityText() const = 0;
    virtual QString definedName() const = 0;
    virtual QToolBar *commandBar() const = 0;
    // Runs once at the first show, after the command bar has its widths and
    // before the command states.
    virtual void firstShown() {}

    // While it lives the window loads its object: the wait cursor shows and
    // edits mark nothing; at its end, also after a failure, the window is
    // unmodified and its commands are updated.
    class TLoading
    {
    public:
        explicit TLoading(TkxDefinitionForm &form);
        ~TLoading();
        TLoading(const TLoading &) = delete;
        TLoading &operator=(const TLoading &) = delete;

    private:
        TkxDefinitionForm &m_form;
    };
    // The reload's question: true when the window is not modified or the
    // user agrees to drop the changes.
    bool mayDiscardChanges();

    // An edit of the user: marks the window modified and updates the
    // commands, unless the window is loading its object.
    void setModifiedByUser();
    bool m_loading = false;

    // Compile's refusal of an empty box: when text is blank, the warning
    // message, the focus to the box and a silent abort.
    void refuseIfBlank(const QString &text, QWidget *box, const QString &message);

    // The delete command: asks "オブジェクトを削除しますか？" (with the
    // "CASCADE オプション" box when cascadeBox), runs the statement built for
    // the answer under the wait cursor, says it is done, refreshes the object
    // lists and closes the window. False when the user said No.
    bool deleteObject(bool cascadeBox, const std::function<QString(bool cascade)> &statement);

    // Runs handler (errors shown) when the box's choice is made and when the
    // box, or its line edit, loses the focus.
    void onBoxExit(TkxComboBox *box, std::function<void()> handler);

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<TfrmObject> m_connection;
    QString m_kind;
    bool m_shown = false;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_exits;
};
