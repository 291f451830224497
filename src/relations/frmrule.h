// TfrmRule: the window of one rewrite rule of a table or view. It shows the
// rule's event, ALSO or INSTEAD, condition and action, its CREATE statement
// and its cross references, and compiles a change by DROP and CREATE OR
// REPLACE in one transaction (a view's "_RETURN" rule without the DROP); the
// rule's comment comes back with it. Reading the rule and writing its text go
// through viewdefinition; the script output builds no window (viewscript).
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "relations/viewdefinition.h"

#include <memory>

class IKxConnectionWindow;
namespace Ui {
class TfrmRule;
}

class TfrmRule : public TkxDefinitionForm
{
    Q_OBJECT

public:
    // Opens the window of the rule objectName of tableName (an empty name: a
    // new rule). A silent abort when a window of the rule is open already or
    // the rule cannot be read.
    TfrmRule(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
             const QString &tableName);
    ~TfrmRule() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;

    // The page change, which is also the reload. An existing rule is read
    // without a local wait (DefineLoading() meanwhile; Escape stops it).
    void pagObjectChange() override;
    // The rule as the controls hold it.
    TRuleSource RuleSource() const;
    // An event button was chosen: SELECT means INSTEAD without a condition
    // (and names a new rule "_RETURN").
    void rdoEventClick();
    void actDeleteExecute();

    QString Schema() const;
    QString TableName() const;
    QString RuleName() const;

protected:
    QString identityText() const override;
    QString definedName() const override;

private:
    void setupForm();
    void wireControls();
    void showDefinition(const std::optional<TRuleSource> &rule);
    void keyPressEvent(QKeyEvent *event) override;

    std::unique_ptr<Ui::TfrmRule> ui;
    QString m_comment; // the stored comment, which the DROP of a compile takes
    int m_page = -1;
};

// The rule window's factory.
void RegisterRuleWindow();
