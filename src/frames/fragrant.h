// TfraGrant: the privileges page of the definition windows for tables, views,
// materialized views, sequences, aggregates and stored-program sources. It
// shows which login roles, group roles and PUBLIC hold which privilege of the
// window's object (with or without grant option), lets the user change them,
// and writes the GRANT and REVOKE statements of the change (GetSource) or of
// the whole list for a re-created object (GetSourceReregist). It never runs
// a statement itself.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class TkxForm;
class TkxLoadState;
struct TkxAsyncResult;
namespace Ui {
class TfraGrant;
}

// The privileges of one object kind: the ACL letters in column order, the
// privilege names and the check-list texts.
struct TkxGrantPrivileges
{
    QString Letters;
    QStringList Names;
    QStringList Items;
};
// Empty for a kind the page does not serve.
TkxGrantPrivileges GrantPrivilegesOf(int objectType);

// One privilege letter an ACL item gives a grantee.
struct TkxAclEntry
{
    QString Grantee; // dequoted; "public" for PUBLIC
    QChar Letter;
    bool Option = false; // held WITH GRANT OPTION
};
// ACL items decoded before, by their text: the many ACLs of a long selection
// repeat a few items, which are then read once and share their grantee texts.
using TkxAclCache = QHash<QString, QList<TkxAclEntry>>;
// Every letter of every ACL item (one a line), in the items' order.
QList<TkxAclEntry> DecodeAcl(const QStringList &aclItems, const QString &owner, TkxAclCache *cache = nullptr);

// Decodes an ACL into cells per privilege: for each ACL item (one a line) of
// the given grantee, "G" where the letter carries the grant option, "*" where
// it is held, empty otherwise. The grantee is matched exactly (dequoted).
QStringList DecodeAclCells(const QStringList &aclItems, const QString &owner, const QString &grantee,
                           const QString &letters, bool *holds = nullptr);
// The object as GRANT and REVOKE name it ("TABLE s.n", "FUNCTION s.n(args)");
// the bare qualified name for a kind the page does not serve.
QString GrantObjectReference(int objectType, const QString &schema, const QString &name, const QString &arguments);

class TfraGrant : public QWidget
{
    Q_OBJECT

public:
    explicit TfraGrant(TkxForm *owner, QWidget *parent = nullptr);
    ~TfraGrant() override;

    // Loads the privileges of the owner's object (its object type). oid is
    // the routine's OID (procedures, functions, aggregates); typeList its
    // argument type list as the statements write it; dataType the type's
    // kind letter (types).
    // The list is filled once the server has answered (Loaded); Escape
    // cancels the load, and a later ShowData supersedes it.
    void ShowData(const QString &schema, const QString &objName, qint64 oid = -1, const QString &typeList = QString(),
                  const QString &dataType = QString());
    bool Loading() const;
    // Runs `job` now, or once the running load has ended (dropped when
    // `context` goes first): for what needs the whole list, such as a
    // re-creation that restores it.
    void WhenLoaded(QObject *context, std::function<void()> job);
    // The statements of every cell changed since loading.
    void GetSource(QStringList &s) const;
    // The statements that restore the whole list on a re-created object.
    void GetSourceReregist(QStringList &s) const;

    // The catalog query of a kind (parameters bound in order; see ShowData).
    static QString GrantSQL(int objectType, int serverVersion);
    // The object as the statements name it.
    QString ObjectReference() const;

    // Event handlers (also run by code).
    void rdoShowModeClick();
    void lstGrantClick();
    void lstGrantSelectItem();
    void chkGrantClick();

    // Controls.

    // The show mode: 0 only roles holding a privilege, 1 every role.
    int ShowMode() const;
    // The edited and loaded cell of privilege k (1-based) of a row.
    QString EditedCell(int row, int k) const;
    QString LoadedCell(int row, int k) const;
    // The row of a grantee; -1 when it is not listed.
    int RowOf(const QString &grantee) const;
    int PrivilegeCount() const { return int(FPrivileges.Names.size()); }

signals:
    // A load has ended (also after an error).
    void Loaded();

private:
    void fillList(const QList<TkxAsyncResult> &results, const QString &me);
    void addStatements(QStringList &s, bool reregist) const;
    QString granteeText(const QString &grantee) const;

    std::unique_ptr<Ui::TfraGrant> ui;
    QPointer<TkxForm> FOwner;
    TkxLoadState *m_load;
    int FObjType = -1;
    QString FSchema;
    QString FObjName;
    qint64 L_intOID = -1;
    QString L_strTypLst;
    QString L_strDataType;
    TkxGrantPrivileges FPrivileges;
};
