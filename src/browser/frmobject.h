// TfrmObject: the connection window. One per logon, an MDI child of the main
// window captioned with the connection's identity text. It owns the database
// connection through which every window bound to it runs its SQL, offers the
// shared SQL helpers, keeps the connection alive, opens the definition windows
// by object-type code, and shows the database's object tree and list.
#pragma once

#include "browser/kxforms.h"
#include "browser/objectlistview.h"
#include "browser/objecttreeview.h"
#include "core/kxoption.h"
#include "platform/rtl/colors.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QSplitter;
class QTimer;
class QToolButton;
class TkxConnection;
class TkxQuery;

class TfrmObject : public QWidget
{
    Q_OBJECT

public:
    // Connects and builds the window. owner is the main window; sid is the
    // database; colorIndex the colour chosen at logon. Throws the connect error,
    // the registry's argument error or the error of a later step (the window is
    // then unregistered and destroyed by the caller's unwinding); ends with a
    // silent abort after telling the user that the connect timed out.
    TfrmObject(QWidget *owner, const QString &host, const QString &port, const QString &sid,
               const QString &schema, const QString &userId, const QString &password, TColor colorIndex);
    ~TfrmObject() override;

    // Opens a connection window for a logon and shows it; returns it, or throws
    // as the constructor does (nothing is left behind on failure).
    static TfrmObject *Logon(const QString &host, const QString &port, const QString &sid,
                             const QString &schema, const QString &userId, const QString &password,
                             TColor colorIndex);

    qint32 FormID() const { return m_formId; }
    // The connection's identity text (style 0, long form): the caption's tail,
    // the selector's item text.
    QString IdentityText() const;
    // The schema the connection works in (the logon schema, or the first
    // schema when that does not exist).
    QString DefaultSchema() const;

    // Fields read by other windows.
    QString FViewType;
    bool g_Linux_Ver = false;
    QString g_TreeDispState;
    QPointer<QWidget> FieldWindow;
    qint32 MYSID = 0;
    qint32 SPID = -1;
    QString DBName;
    qint32 DBVer = 0;
    bool g_bPostgresPlus = false;
    int Disp = 0;

    // The connection and its queries.
    TkxConnection *dbsMain = nullptr;
    TkxQuery *qryExec = nullptr;
    TkxQuery *qryObject = nullptr;
    TkxQuery *qryObject2 = nullptr;
    TkxQuery *qrySQL1 = nullptr;
    TkxQuery *qrySQL2 = nullptr;
    TkxQuery *qryCodeAssist = nullptr;
    TkxQuery *qryKeepAlive = nullptr;
    // Further connections of a debug run, opened with dbsMain's parameters by
    // the windows that use them.
    TkxConnection *dbsBG = nullptr;
    TkxConnection *dbsBG2 = nullptr;
    TkxConnection *dbsTrace = nullptr;
    TkxQuery *qryExecBG = nullptr;
    TkxQuery *qryExecTrace = nullptr;
    QTimer *tmrKeepAlive = nullptr;

    // Controls.
    QSplitter *spl1 = nullptr;
    QWidget *pnlTree = nullptr;
    TObjectTreeView *lstTree = nullptr;
    QToolButton *btnTree1 = nullptr;
    QToolButton *btnTree2 = nullptr;
    QToolButton *btnLevel0 = nullptr;
    QToolButton *btnLevel1 = nullptr;
    QComboBox *cmbTree = nullptr;
    TObjectListView *lstObject = nullptr;
    QFrame *pnlListHeader = nullptr;
    QFrame *pnlFind = nullptr;
    QComboBox *cmbFind = nullptr;
    QToolButton *btnWhere = nullptr;
    QToolButton *btnGrep = nullptr;

    // Shared SQL helpers. A dataset returned by OpenSQL stays valid only until
    // the next call of any of them on this window: read it, then close it.
    void ExecuteSQL(const QString &sqlText);
    void ExecuteSQL(const QString &sqlText, const QStringList &paramData);
    // Runs a script split at lines holding only ";".
    void ExecuteSQL(const QStringList &sqlText, bool ignoreError);
    TkxQuery *OpenSQL(const QString &sqlText);
    TkxQuery *OpenSQL(const QString &sqlText, const QStringList &paramData);
    qint32 GetMySID();
    void GetUser(QStringList &listData, bool addPublic);
    void GetRole(QStringList &listData);
    void GetTBS(QStringList &listData);
    void GetDBLink(QStringList &listData);
    void GetObject(QStringList &listData, const QString &schema, const QString &objectType);
    QString VerStr(int version, const QString &s1, const QString &s2) const;
    QString GetObjComment(int i_nObjType, qint64 i_nOid);
    // The schemas of the database: the object-tree form (objList true) or the
    // pick-list form.
    void GetSchemaInfo(QStringList &listData, bool objList);

    // Opens the definition window of an object (an empty name: a new object);
    // nullptr when no window was opened.
    QWidget *OpenObject(int objectType, const QString &schema, const QString &objectName, TOpenMode openMode,
                        bool showRefObject = false, int defTopRecord = 0, qint64 p_intOID = -1,
                        const QString &p_strTblNm = QString());
    // Opens a new, empty definition window of a kind in the default schema.
    void actNewExecute(int objectType);

    // The keep-alive tick. A tick that comes while a statement of the
    // connection is awaited runs after it; a failure is shown once (the timer
    // waits while it is shown) until a tick succeeds again.
    void tmrKeepAliveTimer();

    // Whether the window and every window it owns may close.
    bool CloseQuery();

    // The object tree and the object list (filled by the object browser).
    void ShowTree();
    void ShowObject(bool isGrep);
    // ShowObject for event handlers: an error is shown, not thrown.
    void ShowObjectReported(bool isGrep);
    // The tree-order buttons: store the order in the options and rebuild.
    void btnTreeClick();
    // The display-mode box: all schemas, the login schema, or the configured ones.
    void cmbTreeChange();

    // The server version number of a version() text: major * 10000 + minor *
    // 100 + patch. Throws Exception when the number cannot be read.
    static qint32 ParseServerVersion(const QString &versionText);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildControls();
    void connectDatabase(const QString &host, const QString &port, const QString &sid, const QString &schema,
                         const QString &userId, const QString &password);
    void readServerVersion();
    void FormActivate();
    void FormClose();
    void LoadLayout();
    void SaveLayout();
    // Undoes what creation registered (registry, selector, task tab) after a
    // failed step.
    void unregister();
    void keepAlivePing();

    QString m_keepAliveError; // the failure last shown by the keep-alive tick
    qint32 m_formId;
    QString m_logonSchema;
    QString m_sid;
    QString m_host;
    QString m_port;
    QString m_user;
    bool m_registered = false;
    bool m_inSelector = false;
    bool m_hasTaskTab = false;
    bool m_closed = false;
};
