// TkxRoleFormBase: what the group-role and login-user windows share. Both
// show a role's attributes, the group roles it is a member of (with or
// without ADMIN OPTION), its CREATE and USAGE on every schema (with or
// without GRANT OPTION) and the privileges it holds on objects, which the
// user may revoke. Both change the role with ALTER on the definition page or
// drop and re-create it from the source page, bringing back in the same
// transaction what a DROP takes and the text cannot hold (members,
// per-database settings, comment). Their statements are built by
// rolestatements without a widget.
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "frames/definitionrun.h"
#include "objects/rolestatements.h"

class QAction;
class QGroupBox;
class QKeyEvent;
class QListWidget;
class TkxCheckBox;
class TkxCheckListBox;
struct TkxCompileTarget;

// The marks of a privilege check list as records, and back (an item whose
// right mark is set is drawn in red).
QList<TkxRoleMark> CheckListMarks(const TkxCheckListBox *list);
void ShowCheckListMarks(TkxCheckListBox *list, const QList<TkxRoleMark> &marks);
// A click on either mark of the list shows the marks it makes (a right mark
// red), then runs changed.
void WireCheckListMarks(TkxCheckListBox *list, const std::function<void()> &changed);
// Opens the window of a role, user or schema named in a list (the page of
// the OpenMode option); one that is open comes to the front.
void OpenListedObject(IKxConnectionWindow &owner, int objectType, const QString &name);

class TkxRoleFormBase : public TkxDefinitionForm
{
    Q_OBJECT

public:
    // The only line of the object list while an existing role's privileges
    // have not been read.
    static QString NotLoadedLine();

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;

    // The load from the catalogs (every page change and reload), sent without
    // a local wait: the window shows what it had until the answer.
    void LoadObject();
    // The revoke of the selected privileges is running.
    bool Revoking() const { return m_revoking; }
    // The fields as a record, without a password.
    TkxRoleDefinition Edited() const;
    // The logon user's rights as read and the enabled states they give.
    void CheckLoginUser(bool found, const TkxLogonRights &rights);
    // Reads the object privileges again and fills their list.
    void ShowObjectGrant();
    // Revokes the selected privileges (after the question with the CASCADE
    // choice) without a local wait, then reads the list again.
    void popRevokeClick();
    void actDeleteExecute();
    // Opens the window of the group role or schema of a list item.
    void chkRoleDblClick();
    void chkSchemaDblClick();
    void chkSuperUserClick();

protected:
    // The controls both forms name alike (takeWidgets).
    TkxCheckBox *chkSuperUser = nullptr;
    TkxCheckBox *chkCreateDB = nullptr;
    TkxCheckBox *chkCreateRole = nullptr;
    TkxCheckBox *chkSucParRole = nullptr;
    TkxCheckBox *chkCatupdate = nullptr;
    TkxCheckBox *chkReplication = nullptr;
    QGroupBox *grpPpasPrivilege = nullptr;
    TkxCheckBox *chkCreateDbLink = nullptr;
    TkxCheckBox *chkCreatePublicDbLink = nullptr;
    TkxCheckBox *chkDeletePublicDbLink = nullptr;
    TkxCheckListBox *chkRole = nullptr;
    TkxCheckListBox *chkSchema = nullptr;
    QListWidget *lstObj = nullptr;
    QAction *popRevoke = nullptr;

    // kind: "ROLE" or "USER".
    TkxRoleFormBase(IKxConnectionWindow *owner, const QString &kind, bool login);

    // Takes the widgets both forms name alike, the standard ones set up.
    template <class Form>
    void takeWidgets(Form &ui)
    {
        setupStandardControls([this] { actDeleteExecute(); });
        chkSuperUser = ui.chkSuperUser;
        chkCreateDB = ui.chkCreateDB;
        chkCreateRole = ui.chkCreateRole;
        chkSucParRole = ui.chkSucParRole;
        chkCatupdate = ui.chkCatupdate;
        chkReplication = ui.chkReplication;
        grpPpasPrivilege = ui.grpPpasPrivilege;
        chkCreateDbLink = ui.chkCreateDbLink;
        chkCreatePublicDbLink = ui.chkCreatePublicDbLink;
        chkDeletePublicDbLink = ui.chkDeletePublicDbLink;
        chkRole = ui.chkRole;
        chkSchema = ui.chkSchema;
        lstObj = ui.lstObj;
        popRevoke = ui.popRevoke;
    }

    // Runs after the subclass has set the members above: the lists (leaving
    // out `except` among the group roles), the boxes the server lacks
    // hidden, the page, the first load; then the task tab and the window.
    void openRole(const QString &name, const QString &except, int openMode);

    QString identityText() const override;

    // What the user window adds.
    virtual void loadLogin(const TkxRoleDefinition &) {}
    virtual void editedLogin(TkxRoleDefinition &) const {}
    virtual void enableLogin(const TkxLogonRights &, bool) {}
    // The checks of the definition page before any statement is built.
    virtual void validateDefinition() {}
    // The password of a definition-page compile: written into edited (its
    // mask) and target (the mask's verifier).
    virtual void passwordOfDefinition(TkxRoleDefinition &, TkxCompileTarget &) {}
    // The checks of the source page's text before any statement is built
    // (the user window refuses a text without a password).
    virtual void validateSource(const QStringList &) {}
    // The source page's text as it is to run: the user window puts verifiers
    // in place of typed passwords.
    virtual QStringList sourceStatements(const QStringList &lines, TkxCompileTarget &) { return lines; }
    // A definition-page compile reads from the server (a password to encrypt).
    virtual bool compileReads() const { return false; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wireChange(QObject *control);
    TkxRoleServer server() const;

    TkxRoleDefinition m_loaded;
    TkxLogonRights m_rights;
    bool m_login = false;

private:
    void wireControls();
    void pagObjectChange() override;
    void showRead(TkxRoleWindowRead &read);
    void showObjectGrant(const QList<TkxObjectAcl> &objects);

    TkxCompileRun m_compileRun{this};
    void setRevoking(bool revoking);
    void revokeEach(const QStringList &statements);

    bool m_listsRead = false;
    bool m_revoking = false;
    QString m_except; // the group role the list leaves out

    int m_page = -1;
    int m_askedPage = -1; // the page a change asks for while its question is decided
};
