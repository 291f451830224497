// TfrmPolicy: the window of one row-level security policy of a table. It
// shows the policy's command, the roles it applies to and its USING and WITH
// CHECK expressions, creates a new policy, changes an existing one (ALTER
// POLICY on the definition page, DROP and CREATE from the source page) and
// writes a policy's CREATE POLICY statement for script output (GetScript,
// through policystatements without a window).
// A restrictive policy stays restrictive in every statement.
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "objects/policystatements.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class IKxConnectionWindow;
class TkxListView;
class TkxMemo;
namespace Ui {
class TfrmPolicy;
}

class TfrmPolicy : public TkxDefinitionForm
{
    Q_OBJECT

public:
    // Opens the window of a policy of TableName (a new policy when
    // ObjectName is empty). OpenMode is accepted and not used: the window
    // opens on the definition page. Ends with a silent abort when a window of
    // the policy is open already. The policy is read without a local wait; a
    // window whose policy is not found says so and closes.
    TfrmPolicy(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode OpenMode,
               const QString &TableName);
    ~TfrmPolicy() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;

    // The load: the policy from pg_policy, the role lists, the source page.
    void ShowDefine();
    void GetSourceCreate(QStringList &S);
    void GetSourceAlter(QStringList &S);
    void GetSourceDrop(QStringList &S);
    // The statement pieces as the window's controls hold them.
    TkxPolicyStatement Statement() const;
    // The command of the first checked button.
    TkxPolicyCommand CheckedCommand() const;

    void actDeleteExecute();
    void UpdateActions() override;
    // A change of the user: marks the window modified (not while loading).
    void OnChange();
    // A command button was checked: the memos' editable state follows it.
    void OnRadioChange(QObject *Sender);
    bool pagObjectChanging();
    void pagObjectChange() override;

protected:
    QString identityText() const override;
    void firstShown() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupForm();
    void wireControls();
    void setMemoState(TkxMemo *memo, bool editable);
    void hideLineNumbers();
    // Space in a role list: toggles the selected items besides the focused one.
    void toggleSelectedChecks(TkxListView *list);

    std::unique_ptr<Ui::TfrmPolicy> ui;

    // What the load read: the stored policy (none for a new one) and the
    // roles, checked as it names them. Widget-free (CatalogRead).
    struct TPolicyRead
    {
        std::optional<TkxStoredPolicy> Policy;
        QList<TkxPolicyRole> Roles;
    };
    static TPolicyRead readPolicy(TkxConnection *connection, int serverVersion, bool existing, const QString &schema,
                                  const QString &table, const QString &name);
    void showDefinition(const TPolicyRead &read);
    // Fills the user and role lists from the roles read, each checked as the
    // policy names it.
    void ShowRoleList(const QList<TkxPolicyRole> &rows);
    int m_page = -1;
    bool FRestrictive = false;
    bool FRolesWereSet = false;
    QString FComment; // the stored policy's, given back after a DROP and CREATE
};

// Registers the policy window and its script builder.
void RegisterPolicyWindow();
