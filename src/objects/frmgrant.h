// TfrmGrant: the privileges of the objects selected in a connection window's
// object list, for one grantee at a time. The check list shows which of the
// nine privileges the grantee holds on all, some or none of them (with or
// without grant option); Execute grants and revokes the changed ones in one
// transaction; the lower list shows every privilege held on the selection,
// and its rows can be revoked. One window per connection identity. Its rules
// live in grantstatements without a widget.
#pragma once

#include "browser/kxforms.h"
#include "objects/grantstatements.h"

#include <memory>

class TkxLoadState;
namespace Ui {
class TfrmGrant;
}

class TfrmGrant : public TkxForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 20800;

    // Opens the window for the connection window's selection. Ends with a
    // silent abort when the window of the same connection is open already
    // (it comes to the front).
    explicit TfrmGrant(IKxConnectionWindow *AOwner);
    ~TfrmGrant() override;

    static QString CaptionFor(IKxConnectionWindow *owner);

    // Execute: the changed marks of the selected grantee, sent as one
    // transaction without a local wait (as is a revoke); Escape in the
    // window cancels it, undoing all.
    void StartCompile(const TkxCompileEnd &end) override;
    // Takes the connection window's selection and reads its privileges.
    void FormActivate();
    void LoadSelectedObjects();
    // Reads the objects' privileges (and the grantees with the window's first
    // read) without a local wait and shows them; Escape in the window stops it.
    void LoadGrants();
    bool Loading() const;
    // A grant or revoke has been sent and not yet answered.
    bool Running() const;
    // The selected grantee's marks (a click in the grantee list).
    void lstUserClick();
    // The right marks follow the grantee: none for PUBLIC.
    void lstUserChange();
    void lstUserDblClick();
    void popRevokeClick();

    const QList<TGrantObject> &Objects() const { return m_objects; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Fills the grantee list (login users, then group roles) from the read.
    void LoadGrantees(const TGrantWindowRead &read);
    void showGrants();
    QString selectedGrantee() const;
    TGrantMarks editedMarks() const;
    int serverVersion() const;
    // Runs the statements as one transaction; then the privileges are read
    // again and, unless it failed, `done` is said. A failure is shown; a
    // cancelled run says nothing. A compile's run reports its end to `end`.
    void runStatements(const QStringList &statements, const QString &done, const TkxCompileEnd &end = {});

    std::unique_ptr<Ui::TfrmGrant> ui;
    QList<TGrantObject> m_objects;
    QList<TGrantAcl> m_acls;
    TGrantMarks m_loaded;
    unsigned m_enabled = 0;
    TkxLoadState *m_load = nullptr;
    TkxLoadState *m_run = nullptr; // the grant or revoke sent
    bool m_granteesRead = false;
    bool m_firstRead = true; // a failure of the first read closes the window
};

// Registers the window with the connection window's privilege command.
void RegisterGrantWindow();

// "オブジェクト権限を取り消しますか？" with the "CASCADE オプション" box, asked
// before object privileges are revoked (here and in the role windows); true
// on Yes, with the box's state in cascade.
bool AskRevokeObjectPrivileges(bool &cascade);
