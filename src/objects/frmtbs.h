// TfrmTBS: the window of one tablespace. It shows and changes the owner,
// the planner options and the group roles holding CREATE on it, relocates it
// (a drop and a re-create that keeps options, grants and comment), and on its
// stored-objects page lists the relations it stores with their sizes, opens
// and drops them and moves all of a kind to another tablespace. Its
// statements are built by tablespacestatements without a widget.
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/definitionload.h"
#include "objects/tablespacestatements.h"

#include <functional>
#include <memory>

class TkxLoadState;
class TkxSession;
struct TkxAsyncResult;
namespace Ui {
class TfrmTBS;
}

class TfrmTBS : public TkxDefinitionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 40600;

    // Opens the tablespace (a new one when ObjectName is empty) on the
    // definition or source page. Ends with a silent abort when its window is
    // open already or the tablespace cannot be read.
    TfrmTBS(IKxConnectionWindow *AOwner, const QString &ObjectName, TOpenMode OpenMode);
    ~TfrmTBS() override;

    void ChangedIsNew() override;
    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;

    // The load from the catalogs (every page change and reload), sent
    // without a local wait: the window shows what it had until the answer;
    // `shown` runs once the definition read is shown.
    void LoadObject(std::function<void()> shown = {});
    // Fills the stored-objects page (its usage and list), read the same way
    // (the page change runs it once the definition is in); a load still
    // running is superseded.
    void LoadContents();
    // Whether the session's user is a superuser (only a superuser is shown
    // the tablespace's size over all databases); reads through CatalogRead.
    static bool IsSuperUser(TkxSession &session);
    // Also a changed location.
    bool IsCreateMode() const override;
    // The fields as a definition.
    TkxTablespaceDefinition Edited() const;
    void actDeleteExecute();
    void btnDirClick();
    void actOpenObjectExecute();
    void actDelObjectExecute();
    // Moves the tablespace's tables, indexes or materialized views to the
    // tablespace chosen, all in one transaction; the list of tablespaces and
    // the move are sent without a local wait, and Escape stops them.
    void actMoveTBSExecute();
    // The move (or the drop of stored objects) has been sent and not yet answered.
    bool CommandRunning() const;

protected:
    QString identityText() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupForm();
    void wireControls();
    void pagObjectChange() override;
    void fillOwners();
    void showRead(TkxTablespaceWindowRead &read);
    void showContents(const TkxTablespaceWindowRead &read);
    // The tablespace's total size into its label, without a wait.
    void showTotalSize();
    void moveObjects(const QStringList &spaces);
    // Begins a command and gives the callback that ends it: a statement
    // stopped with Escape says nothing, a failure is shown, else `then` runs.
    std::function<void(const TkxAsyncResult &)> beginCommand(std::function<void(const TkxAsyncResult &)> then);

    std::unique_ptr<Ui::TfrmTBS> ui;
    TkxTablespaceDefinition m_loaded;
    QStringList m_roles;
    int m_page = -1;
    // The stored-objects load the total size answers.
    int m_totalRequest = 0;
    TkxLoadState *m_ownerLoad = nullptr;
    TkxLoadState *m_command = nullptr; // the move or the drop of stored objects
    bool m_listsRead = false;
};

// Registers the tablespace window and its script.
void RegisterTablespaceWindow();
