#include "browser/frmobject.h"

#include "browser/frmschemaselect.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectlisttree.h"
#include "browser/objectlistview.h"
#include "browser/objectopener.h"
#include "browser/objecttreeview.h"
#include "core/catalogquery.h"
#include "core/kxregistry.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/recparam.h"
#include "core/wherehistory.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

#include <QPointer>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRandomGenerator>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace frmobject {
// Shows the SQL-wait cursor for as long as it lives.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

QString programFileName()
{
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? QStringLiteral("kestrix") : QFileInfo(path).fileName();
}

const char *const objectKey = "\\Software\\Brellwick\\KXP24R\\GUI\\OBJECT";
const char *const treeKeyPrefix = "\\Software\\Brellwick\\KXP24R\\OBJECTTREE\\";
} // namespace frmobject

qint32 TfrmObject::ParseServerVersion(const QString &versionText)
{
    // "PostgreSQL 16.2 on x86_64..." -> "16.2"; "PostgreSQL 16.2, compiled ..." -> "16.2".
    QString number;
    const int blank = versionText.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        const QString rest = versionText.mid(blank + 1);
        int end = 0;
        while (end < rest.size() && rest.at(end) != QLatin1Char(',') && rest.at(end) != QLatin1Char(' '))
            ++end;
        number = rest.left(end);
    }
    for (const QLatin1String marker : {QLatin1String("beta"), QLatin1String("rc")}) {
        const int at = number.indexOf(marker);
        if (at >= 0)
            number = number.left(at) + QStringLiteral(".0");
    }
    QStringList parts = number.split(QLatin1Char('.'));
    if (parts.size() > 3)
        parts = parts.mid(0, 3);
    const auto toInt = [&](const QString &text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || text.isEmpty())
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return value;
    };
    qint32 result = toInt(parts.value(0)) * 10000;
    if (parts.size() >= 2)
        result += toInt(parts.at(1)) * 100;
    if (parts.size() >= 3)
        result += toInt(parts.at(2));
    return result;
}

TfrmObject::TfrmObject(QWidget *owner, const QString &host, const QString &port, const QString &sid,
                       const QString &schema, const QString &userId, const QString &password, TColor colorIndex)
    : QWidget(nullptr), m_formId(NewFormID()), m_logonSchema(schema), m_sid(sid), m_host(host), m_port(port), m_user(userId)
{
    Q_UNUSED(owner); // the main window: every connection window is one of its MDI children
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildControls();
    QMdiSubWindow *sub = nullptr;
    if (MainWindow() && MainWindow()->MdiArea()) {
        sub = MainWindow()->MdiArea()->addSubWindow(this);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        connect(sub, &QMdiSubWindow::windowStateChanged, this,
                [this](Qt::WindowStates oldState, Qt::WindowStates newState) {
                    if (!(oldState & Qt::WindowActive) && (newState & Qt::WindowActive))
                        FormActivate();
                });
        sub->show();
    }
    const struct CreationEnd {
        ~CreationEnd()
        {
            QApplication::restoreOverrideCursor();
            if (MainWindow())
                MainWindow()->SetDefMessage();
        }
    } creationEnd;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    try {
        if (AppOption.KeepAliveInterval > 0)
            tmrKeepAlive->start(AppOption.KeepAliveInterval * 1000);
        SetStatusText(QStringLiteral("データベースに接続中です．．．"));
        setWindowIcon(KxImage(94));
        setWindowTitle(QStringLiteral("オブジェクトリスト - ") + IdentityText());

        connectDatabase(host, port, sid, schema, userId, password);
        DBName = sid;
        SPID = GetMySID();
        readServerVersion();
        MYSID = qint32(QRandomGenerator::global()->bounded(1, 0x7FFFFFFF));

        QString effectiveSchema = schema;
        if (effectiveSchema.isEmpty()) {
            // A logon without a schema works in the first schema (the registry
            // needs one); the identity text keeps what was typed.
            QStringList schemas;
            GetSchemaInfo(schemas, true);
            if (!schemas.isEmpty())
                effectiveSchema = schemas.first();
        }
        if (ConnectionManager) {
            ConnectionManager->AddConnection(m_formId, MYSID, userId, DBName,
                                             effectiveSchema.isEmpty() ? schema : effectiveSchema, colorIndex);
            m_registered = true;
        }
        const QColor background = ColorToQColor(ConnectionManager ? ConnectionManager->GetBackgroundColor(MYSID)
                                                                   : colorIndex);
        for (QFrame *panel : {pnlFind, pnlListHeader}) {
            QPalette palette = panel->palette();
            palette.setColor(QPalette::Window, background);
            panel->setPalette(palette);
            panel->setAutoFillBackground(true);
        }

        if (!AppOption.UpdateToCommit)
            ExecuteSQL(QStringLiteral("BEGIN"));

        QString workSchema = schema;
        QStringList schemas;
        GetSchemaInfo(schemas, true);
        if (!schemas.contains(workSchema) && !schemas.isEmpty()) {
            workSchema = schemas.first();
            dbsMain->Params().setValue(QStringLiteral("MetaDefSchema"), workSchema);
        }
        try {
            // Sent alone, the name strictly quoted: a schema name is data.
            ExecuteSQL(QStringLiteral("set search_path to ") + QuoteName(workSchema));
        } catch (const Exception &) {
        }
        if (DBVer >= 120000) {
            try {
                ExecuteSQL(QStringLiteral("SELECT set_config('application_name',") +
                           QuoteLiteral(frmobject::programFileName()) + QStringLiteral(",false)"));
            } catch (const Exception &) {
            }
        }

        if (QComboBox *combo = MainWindow() ? MainWindow()->ConnectionSelector() : nullptr) {
            combo->addItem(IdentityText(), QVariant::fromValue<QObject *>(this));
            m_inSelector = true;
            SelectorSelect(combo->count() - 1);
            MainWindow()->ConnectionSelectorChanged();
        }
        BroadcastToMdiChildren(WM_DBCHANGE);

        (AppOption.TreeSort == 1 ? btnTree2 : btnTree1)->setChecked(true);
        {
            TkxRegistry registry;
            Disp = 0;
            if (registry.OpenKey(QString::fromLatin1(frmobject::treeKeyPrefix) + dbsMain->Params().Values(QStringLiteral("Database")), false)) {
                Disp = registry.GetInteger(QStringLiteral("Disp"), 0);
                registry.CloseKey();
            }
        }
        if (Disp >= 0 && Disp < cmbTree->count())
            cmbTree->setCurrentIndex(Disp);
        ShowTree();
        btnLevel0->setChecked(AppOption.ShowLevel0);
        btnLevel1->setChecked(AppOption.ShowLevel1);
        LoadLayout();
        pnlFind->setVisible(AppOption.Find);
        lstObject->setRowSelect(AppOption.RowSelect);
        lstObject->setSelectionBehavior(AppOption.RowSelect ? QAbstractItemView::SelectRows
                                                            : QAbstractItemView::SelectItems);
        if (MainWindow())
            lstObject->setViewStyle(MainWindow()->ObjectListReportStyle() ? vsReport : vsList);
        if (!AppOption.UseLowerName) {
            // Names are folded to lower case on this setting, so the filter is too.
            QLineEdit *edit = cmbFind->lineEdit();
            connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
                const QString lower = text.toLower();
                if (lower != text) {
                    const int pos = edit->cursorPosition();
                    edit->setText(lower);
                    edit->setCursorPosition(pos);
                }
            });
        }
        {
            QStringList history;
            LoadWhereHistory(QStringLiteral("%"), QStringLiteral("%"), history);
            cmbFind->addItems(history);
            cmbFind->setCurrentIndex(-1);
        }

        const QString shortText = FormatRecParam(MakeRecParam(m_host, m_sid, m_logonSchema, m_port, m_user,
                                                              QString(), QString(), QString(), QString()),
                                                 0, true);
        if (CreateTaskTab(m_formId, TaskTabCaption(shortText), windowTitle(), 94) >= 0)
            m_hasTaskTab = true;
        if (MainWindow())
            MainWindow()->ShowWorkSpace(nullptr);
    } catch (...) {
        unregister();
        if (sub) {
            // The sub-window must not take this half-built window along.
            sub->setWidget(nullptr);
            setParent(nullptr);
            sub->deleteLater();
        }
        throw;
    }
}

TfrmObject::~TfrmObject()
{
    // Windows working on this connection go first, while it still exists.
    DestroyOwnedWindows(this);
    if (!m_closed)
        unregister();
    try {
        if (dbsMain)
            dbsMain->Close();
    } catch (...) {
    }
}

TfrmObject *TfrmObject::Logon(const QString &host, const QString &port, const QString &sid, const QString &schema,
                              const QString &userId, const QString &password, TColor colorIndex)
{
    auto *form = new TfrmObject(MainWindow() ? MainWindow()->MainWidget() : nullptr, host, port, sid, schema,
                                userId, password, colorIndex);
    return form;
}

QString TfrmObject::IdentityText() const
{
    return FormatRecParam(MakeRecParam(m_host, m_sid, m_logonSchema, m_port, m_user, QString(), QString(),
                                       QString(), QString()),
                          0, false);
}

QString TfrmObject::DefaultSchema() const
{
    return dbsMain ? dbsMain->Params().Values(QStringLiteral("MetaDefSchema")) : QString();
}

void TfrmObject::buildControls()
{
    dbsMain = new TkxConnection(this);
    const auto makeQuery = [this](TkxConnection *connection) {
        auto *query = new TkxQuery(this);
        query->setConnection(connection);
        query->ResourceOptions().MacroCreate = false;
        query->ResourceOptions().MacroExpand = false;
        query->ResourceOptions().EscapeExpand = false;
        return query;
    };
    qryExec = makeQuery(dbsMain);
    qryObject = makeQuery(dbsMain);
    qryObject2 = makeQuery(dbsMain);
    qrySQL1 = makeQuery(dbsMain);
    qrySQL2 = makeQuery(dbsMain);
    qryCodeAssist = makeQuery(dbsMain);
    qryKeepAlive = makeQuery(dbsMain);
    dbsBG = new TkxConnection(this);
    dbsBG2 = new TkxConnection(this);
    dbsTrace = new TkxConnection(this);
    qryExecBG = makeQuery(dbsBG);
    qryExecTrace = makeQuery(dbsBG);

    tmrKeepAlive = new QTimer(this);
    connect(tmrKeepAlive, &QTimer::timeout, this, &TfrmObject::tmrKeepAliveTimer);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    spl1 = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(spl1);

    pnlTree = new QWidget(spl1);
    pnlTree->setMinimumWidth(30);
    auto *treeLayout = new QVBoxLayout(pnlTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    auto *treeBar = new QHBoxLayout;
    const auto makeButton = [this](const QString &hint, int image) {
        auto *button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolTip(hint);
        button->setIcon(KxImage(image));
        return button;
    };
    btnTree1 = makeButton(QStringLiteral("スキーマ→オブジェクト順に表示"), 75);
    btnTree2 = makeButton(QStringLiteral("オブジェクト→スキーマ順に表示"), 76);
    btnTree1->setAutoExclusive(true);
    btnTree2->setAutoExclusive(true);
    btnTree1->setChecked(true);
    btnLevel0 = makeButton(QStringLiteral("データベース選択時にオブジェクト一覧を表示する"), 94);
    btnLevel1 = makeButton(QStringLiteral("スキーマ選択時に従属オブジェクトを表示する"), 95);
    cmbTree = new QComboBox(pnlTree);
    cmbTree->addItems({QStringLiteral("すべてのスキーマ"), QStringLiteral("ログインスキーマ"), QStringLiteral("設定")});
    for (QWidget *w : {static_cast<QWidget *>(btnTree1), static_cast<QWidget *>(btnTree2),
                       static_cast<QWidget *>(btnLevel0), static_cast<QWidget *>(btnLevel1)})
        treeBar->addWidget(w);
    treeBar->addWidget(new QLabel(QStringLiteral("表示"), pnlTree));
    treeBar->addWidget(cmbTree, 1);
    treeLayout->addLayout(treeBar);
    lstTree = new TObjectTreeView(pnlTree);
    treeLayout->addWidget(lstTree);

    auto *listPanel = new QWidget(spl1);
    auto *listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    pnlListHeader = new QFrame(listPanel);
    pnlListHeader->setMinimumHeight(4);
    listLayout->addWidget(pnlListHeader);
    pnlFind = new QFrame(listPanel);
    auto *findLayout = new QHBoxLayout(pnlFind);
    findLayout->setContentsMargins(2, 2, 2, 2);
    cmbFind = new QComboBox(pnlFind);
    cmbFind->setEditable(true);
    cmbFind->setMaxVisibleItems(20);
    btnWhere = new QToolButton(pnlFind);
    btnWhere->setToolTip(QStringLiteral("オブジェクト名検索"));
    btnWhere->setIcon(KxImage(23));
    btnGrep = new QToolButton(pnlFind);
    btnGrep->setIcon(KxImage(24));
    findLayout->addWidget(cmbFind, 1);
    findLayout->addWidget(btnWhere);
    findLayout->addWidget(btnGrep);
    listLayout->addWidget(pnlFind);
    lstObject = new TObjectListView(listPanel);
    listLayout->addWidget(lstObject);
    spl1->addWidget(pnlTree);
    spl1->addWidget(listPanel);
    spl1->setStretchFactor(1, 1);

    connect(cmbTree, &QComboBox::activated, this, &TfrmObject::cmbTreeChange);
    connect(lstTree, &TObjectTreeView::OnChange, this, [this] { ShowObjectReported(false); });
    connect(lstObject, &TObjectListView::RefreshRequested, this, &TfrmObject::ShowObjectReported);
    connect(btnWhere, &QToolButton::clicked, this, [this] { ShowObjectReported(false); });
    connect(cmbFind->lineEdit(), &QLineEdit::returnPressed, this, [this] { ShowObjectReported(false); });
    connect(btnTree1, &QToolButton::clicked, this, &TfrmObject::btnTreeClick);
    connect(btnTree2, &QToolButton::clicked, this, &TfrmObject::btnTreeClick);
    connect(btnLevel0, &QToolButton::clicked, this, [this] { AppOption.ShowLevel0 = btnLevel0->isChecked(); });
    connect(btnLevel1, &QToolButton::clicked, this, [this] { AppOption.ShowLevel1 = btnLevel1->isChecked(); });
}

void TfrmObject::cmbTreeChange()
{
    // "設定" asks for the schemas to show first; a cancelled dialog keeps the
    // display mode as it was.
    if (cmbTree->currentIndex() == 2 && !TfrmProject::ShowWindow(this, QString())) {
        cmbTree->setCurrentIndex(Disp);
        lstTree->setFocus();
        return;
    }
    Disp = cmbTree->currentIndex();
    ShowTree();
    lstTree->setFocus();
}

void TfrmObject::btnTreeClick()
{
    if (btnTree1->isChecked()) {
        AppOption.TreeSort = 0;
        btnLevel1->setToolTip(QStringLiteral("スキーマ選択時にオブジェクト一覧を表示する"));
    } else if (btnTree2->isChecked()) {
        AppOption.TreeSort = 1;
        btnLevel1->setToolTip(QStringLiteral("オブジェクトタイプ選択時にオブジェクト一覧を表示する"));
    }
    ShowTree();
}

void TfrmObject::connectDatabase(const QString &host, const QString &port, const QString &sid,
                                 const QString &schema, const QString &userId, const QString &password)
{
    dbsMain->Params().setValue(QStringLiteral("Server"), host);
    dbsMain->Params().setValue(QStringLiteral("Database"), sid);
    dbsMain->Params().setValue(QStringLiteral("MetaDefSchema"), schema);
    dbsMain->Params().setValue(QStringLiteral("Port"), port);
    dbsMain->Params().setValue(QStringLiteral("User_Name"), userId);
    dbsMain->Params().setValue(QStringLiteral("Password"), password);
    dbsMain->Params().setValue(QStringLiteral("ApplicationName"), frmobject::programFileName());
    dbsMain->Params().setValue(QStringLiteral("LoginTimeout"), QStringLiteral("15"));
    dbsMain->Params().setValue(QStringLiteral("CharacterSet"), AppOption.CharacterSet);
    try {
        dbsMain->Open();
    } catch (const Exception &e) {
        if (e.message().contains(QLatin1String("timeout")) && e.message().contains(QLatin1String("expired"))) {
            AppMessageBox(QStringLiteral("タイムアウト時間が過ぎました。"), MB_ICONWARNING);
            Abort();
        }
        throw;
    }
}

void TfrmObject::readServerVersion()
{
    try {
        TkxQuery *query = OpenSQL(QStringLiteral("SELECT version()"));
        if (!query->Eof()) {
            const QString text = query->Fields(0).AsString();
            g_bPostgresPlus = text.contains(QLatin1String("EnterpriseDB"), Qt::CaseInsensitive);
            g_Linux_Ver = text.contains(QLatin1String("linux"));
            try {
                DBVer = ParseServerVersion(text);
            } catch (const Exception &) {
                DBVer = 999999;
            }
        }
        query->Close();
    } catch (const Exception &) {
        qryExec->Close();
    }
}

void TfrmObject::unregister()
{
    if (m_registered && ConnectionManager)
        ConnectionManager->RemoveConnection(m_formId, MYSID);
    m_registered = false;
    if (m_inSelector) {
        m_inSelector = false;
        if (QComboBox *combo = MainWindow() ? MainWindow()->ConnectionSelector() : nullptr) {
            for (int i = combo->count() - 1; i >= 0; --i) {
                if (SelectorForm(i) == this || combo->itemData(i).value<QObject *>() == this) {
                    const QSignalBlocker block(combo);
                    combo->removeItem(i);
                    break;
                }
            }
            if (combo->count() == 0) {
                const QSignalBlocker block(combo);
                combo->clear();
                combo->setCurrentIndex(-1);
            } else {
                SelectorSelect(combo->count() - 1);
            }
            MainWindow()->ConnectionSelectorChanged();
        }
    }
    if (m_hasTaskTab) {
        RemoveTaskTab(m_formId);
        m_hasTaskTab = false;
    }
}

// ---- Shared SQL helpers ---------------------------------------------------

namespace frmobject {

// Runs one statement on q and closes it again: opened when it returns rows,
// executed otherwise. paramData (positional values) switches parameter creation on.
void runStatement(TkxQuery *q, const QString &sqlText, const QStringList *paramData)
{
    const WaitCursor wait;
    try {
        q->Close();
        q->ResourceOptions().ParamCreate = paramData != nullptr;
        q->Params().Clear();
        q->setSQL(sqlText);
        if (paramData)
            for (int i = 0; i < paramData->size() && i < q->ParamCount(); ++i)
                q->Params()[i].setAsWideString(paramData->at(i));
        q->Prepare();
        if (q->CommandKind() == skSelect || q->CommandKind() == skSelectForLock)
            q->Open();
        else
            q->ExecSQL();
        q->Close();
    } catch (...) {
        q->Close();
        throw;
    }
}

} // namespace frmobject

void TfrmObject::ExecuteSQL(const QString &sqlText)
{
    frmobject::runStatement(qryExec, sqlText, nullptr);
}

void TfrmObject::ExecuteSQL(const QString &sqlText, const QStringList &paramData)
{
    frmobject::runStatement(qryExec, sqlText, &paramData);
}

void TfrmObject::ExecuteSQL(const QStringList &sqlText, bool ignoreError)
{
    const frmobject::WaitCursor wait;
    QStringList block;
    const auto runBlock = [&] {
        const QString text = block.join(QStringLiteral("\r\n"));
        block.clear();
        if (text.trimmed().isEmpty())
            return;
        try {
            ExecuteSQL(text);
        } catch (const Exception &) {
            if (!ignoreError)
                throw;
        }
    };
    for (const QString &line : sqlText) {
        if (line.trimmed() == QLatin1String(";"))
            runBlock();
        else
            block.append(line);
    }
    runBlock();
}

TkxQuery *TfrmObject::OpenSQL(const QString &sqlText)
{
    qryExec->Close();
    qryExec->ResourceOptions().ParamCreate = false;
    qryExec->Params().Clear();
    qryExec->setSQL(sqlText);
    qryExec->Open();
    return qryExec;
}

TkxQuery *TfrmObject::OpenSQL(const QString &sqlText, const QStringList &paramData)
{
    qryExec->Close();
    qryExec->ResourceOptions().ParamCreate = true;
    qryExec->Params().Clear();
    qryExec->setSQL(sqlText);
    for (int i = 0; i < paramData.size() && i < qryExec->ParamCount(); ++i)
        qryExec->Params()[i].setAsWideString(paramData.at(i));
    qryExec->Open();
    return qryExec;
}

qint32 TfrmObject::GetMySID()
{
    try {
        TkxQuery *query = OpenSQL(QStringLiteral("SELECT pg_backend_pid()"));
        const qint32 pid = query->Eof() ? 0 : query->Fields(0).AsString().toInt();
        query->Close();
        return pid;
    } catch (...) {
        qryExec->Close();
        return -1;
    }
}

namespace frmobject {
void fillFirstColumn(TfrmObject *form, QStringList &listData, const QString &sql,
                     const QStringList *params = nullptr)
{
    const WaitCursor wait;
    listData.clear();
    TkxQuery *query = params ? form->OpenSQL(sql, *params) : form->OpenSQL(sql);
    try {
        while (!query->Eof()) {
            listData.append(query->Fields(0).AsString());
            query->Next();
        }
    } catch (...) {
        query->Close();
        throw;
    }
    query->Close();
}
} // namespace frmobject

void TfrmObject::GetUser(QStringList &listData, bool addPublic)
{
    frmobject::fillFirstColumn(this, listData,
                               QStringLiteral("SELECT rolname FROM pg_roles WHERE rolcanlogin = True ORDER BY 1"));
    if (addPublic)
        listData.append(QStringLiteral("public"));
}

void TfrmObject::GetRole(QStringList &listData)
{
    frmobject::fillFirstColumn(this, listData,
                               QStringLiteral("SELECT rolname FROM pg_roles WHERE rolcanlogin = False ORDER BY 1"));
}

void TfrmObject::GetTBS(QStringList &listData)
{
    frmobject::fillFirstColumn(this, listData, QStringLiteral("SELECT spcname FROM pg_tablespace ORDER BY 1"));
}

void TfrmObject::GetDBLink(QStringList &listData)
{
    frmobject::fillFirstColumn(this, listData, QStringLiteral("select lnkname from edb_dblink order by 1"));
}

void TfrmObject::GetObject(QStringList &listData, const QString &schema, const QString &objectType)
{
    struct Layout
    {
        int builderCode;
        const char *andForm;
        const char *whereForm;
        const char *selectText;
        const char *orderText;
    };
    static const Layout relation{0, "AND   TblNsp.nspname = :SCHEMA", "WHERE TblNsp.nspname = :SCHEMA",
                                 "SELECT  TblInf.relname", "BY      TblInf.relname"};
    static const Layout routine{0, "AND   Nms.nspname = :SCHEMA", "WHERE Nms.nspname = :SCHEMA",
                                "SELECT  Prc.proname", "BY      Prc.proname"};
    const QString schemaValue = schema.trimmed().isEmpty() ? QStringLiteral("%") : schema;
    const QString typeText = objectType.trimmed().isEmpty() ? QStringLiteral("%") : objectType;
    const int code = GetObjectTypeCode(typeText);
    Layout layout{};
    switch (code) {
    case 45: case 47: case 61:
        layout = relation;
        layout.builderCode = code;
        break;
    case 51: case 52: case 128:
        layout = routine;
        layout.builderCode = code;
        break;
    case 54:
        layout = {53, routine.andForm, routine.whereForm, "SELECT  pac.pkgname", "BY      pac.pkgname"};
        break;
    case 55:
        layout = {55, "AND   n.nspname = :SCHEMA", "WHERE n.nspname = :SCHEMA", "SELECT  t.typname", "BY      t.typname"};
        break;
    case 58:
        layout = {58, "AND   n.nspname = :SCHEMA", "WHERE n.nspname = :SCHEMA", "SELECT  c.relname", "BY      c.relname"};
        break;
    case 60:
        layout = {60, routine.andForm, routine.whereForm, "SELECT  Syn.synname", "BY      Syn.synname"};
        break;
    case 64:
        layout = {64, routine.andForm, routine.whereForm, "SELECT  Lnk.lnkname", "BY      Lnk.lnkname"};
        break;
    default:
        // A kind without a list query lists nothing.
        listData.clear();
        return;
    }
    QString fromText;
    QString whereText;
    BuildObjectListQuery(layout.builderCode, fromText, whereText, DBVer, code == 52 && g_bPostgresPlus);
    if (!whereText.isEmpty())
        whereText += QLatin1Char(' ') + QString::fromLatin1(layout.andForm);
    else
        whereText = QLatin1Char(' ') + QString::fromLatin1(layout.whereForm);
    const QString sql = QLatin1Char(' ') + QString::fromLatin1(layout.selectText) + QLatin1Char(' ') + fromText +
                        QLatin1Char(' ') + whereText + QStringLiteral(" ORDER ") + QString::fromLatin1(layout.orderText);
    const QStringList params{schemaValue};
    frmobject::fillFirstColumn(this, listData, sql, &params);
}

QString TfrmObject::VerStr(int version, const QString &s1, const QString &s2) const
{
    return DBVer >= version ? s1 : s2;
}

QString TfrmObject::GetObjComment(int i_nObjType, qint64 i_nOid)
{
    QString catalog;
    switch (i_nObjType) {
    case 45: case 46: case 47: case 58: case 61: catalog = QStringLiteral("pg_class"); break;
    case 51: case 52: case 128: catalog = QStringLiteral("pg_proc"); break;
    case 54: catalog = QStringLiteral("pg_namespace"); break;
    case 55: catalog = QStringLiteral("pg_type"); break;
    case 57: catalog = QStringLiteral("pg_trigger"); break;
    case 60: catalog = QStringLiteral("pg_synonym"); break;
    case 66: catalog = QStringLiteral("pg_constraint"); break;
    case 127: catalog = QStringLiteral("pg_rewrite"); break;
    default: return QString();
    }
    QString result;
    try {
        qrySQL1->Close();
        qrySQL1->ResourceOptions().ParamCreate = true;
        qrySQL1->setSQL(QStringLiteral(" SELECT obj_description(x.oid, ") + QuoteLiteral(catalog) +
                        QStringLiteral(") AS obj_comment") + QStringLiteral(" FROM ") + catalog +
                        QStringLiteral(" x") + QStringLiteral(" WHERE x.oid = :OID"));
        qrySQL1->Params()[0].setAsLargeInt(i_nOid);
        qrySQL1->Open();
        if (!qrySQL1->Eof())
            result = qrySQL1->FieldByName(QStringLiteral("obj_comment")).AsString();
        qrySQL1->Close();
    } catch (...) {
        qrySQL1->Close();
        throw;
    }
    return result;
}

// ---- Schema list and keep-alive ---------------------------------------------

void TfrmObject::GetSchemaInfo(QStringList &listData, bool objList)
{
    QString sql;
    if (objList) {
        sql = QStringLiteral(
            " SELECT DISTINCT CASE WHEN nspname LIKE 'pg#_temp%' escape '#' THEN 'pg_temp'"
            " WHEN nspname LIKE 'pg#_toast#_temp%' escape '#' THEN 'pg_toast_temp' ELSE nspname END \"schema_name\""
            " FROM pg_namespace"
            " WHERE (NOT(nspname LIKE 'pg#_%' escape '#')"
            " OR (nspname = 'pg_catalog')"
            " OR (nspname LIKE 'pg#_temp%' escape '#')"
            " OR (nspname LIKE 'pg#_toast' escape '#')"
            " OR (nspname LIKE 'pg#_toast#_temp%' escape '#'))");
    } else {
        sql = QStringLiteral(" SELECT nspname AS \"schema_name\" FROM pg_namespace"
                             " WHERE ( NOT(nspname LIKE 'pg#_%' escape '#') OR nspname = 'pg_catalog' )");
    }
    if (g_bPostgresPlus) {
        sql += DBVer < 90200 ? QStringLiteral(" AND ( NOT(nspparent != 0)  )")
                             : QStringLiteral(" AND ( NOT((nspparent != 0) AND (nspobjecttype = 0)) )");
    }
    sql += QStringLiteral(" ORDER BY") + QStringLiteral(" 1");
    frmobject::fillFirstColumn(this, listData, sql);
}

void TfrmObject::tmrKeepAliveTimer()
{
    if (!dbsMain->Connected()) {
        qryKeepAlive->Close();
        return;
    }
    tmrKeepAlive->setInterval(AppOption.KeepAliveInterval * 1000);
    if (AppOption.KeepAliveInterval <= 0)
        tmrKeepAlive->stop();
    dbsMain->RunWhenFree(this, [this] { keepAlivePing(); });
}

void TfrmObject::keepAlivePing()
{
    if (!dbsMain->Connected())
        return;
    try {
        qryKeepAlive->Close();
        qryKeepAlive->setSQL(QStringLiteral("SELECT 1 "));
        qryKeepAlive->Open();
        qryKeepAlive->Close();
        m_keepAliveError.clear();
    } catch (const Exception &e) {
        qryKeepAlive->Close();
        if (e.message() == m_keepAliveError)
            return; // already shown; told again only after a tick succeeded
        m_keepAliveError = e.message();
        // No tick while the message is up: the box runs its own event loop.
        const bool ticking = tmrKeepAlive->isActive();
        tmrKeepAlive->stop();
        const QPointer<TfrmObject> self(this);
        // The standard display of an error that no window handles.
        AppMessageBox(e.message(), MB_ICONERROR);
        if (self && ticking && AppOption.KeepAliveInterval > 0)
            tmrKeepAlive->start(AppOption.KeepAliveInterval * 1000);
    }
}

// ---- Opening definition windows --------------------------------------------

QWidget *TfrmObject::OpenObject(int objectType, const QString &schema, const QString &objectName,
                                TOpenMode openMode, bool showRefObject, int defTopRecord, qint64 p_intOID,
                                const QString &p_strTblNm)
{
    Q_UNUSED(showRefObject);
    if (MainWindow())
        MainWindow()->FocusToolBarArea();
    TObjectWindowArgs args;
    args.ObjectType = objectType;
    args.Schema = schema;
    args.ObjectName = objectName;
    args.OpenMode = openMode;
    args.DefTopRecord = defTopRecord;
    args.OID = p_intOID;
    args.TableName = p_strTblNm;
    return OpenObjectWindow(this, args);
}

void TfrmObject::actNewExecute(int objectType)
{
    OpenObject(objectType, DefaultSchema(), QString(), omDefine, false, 0, -1, QString());
}

// ---- Tree and list ---------------------------------------------------------

void TfrmObject::ShowTree()
{
    QStringList schemas;
    GetSchemaInfo(schemas, true); // an error leaves the tree as it was
    TObjectTreeContext context;
    context.Database = dbsMain->Params().Values(QStringLiteral("Database"));
    context.LoginSchema = DefaultSchema();
    context.ServerVersion = DBVer;
    context.AdvancedServer = g_bPostgresPlus;
    context.Disp = Disp;
    context.SchemaFirst = btnTree1->isChecked();
    lstTree->ShowTree(context, schemas);
}

void TfrmObject::ShowObject(bool isGrep)
{
    TObjectListContext context;
    context.Connection = dbsMain;
    context.Database = dbsMain->Params().Values(QStringLiteral("Database"));
    context.LoginSchema = DefaultSchema();
    context.ServerVersion = DBVer;
    context.AdvancedServer = g_bPostgresPlus;
    context.Disp = Disp;
    context.SchemaFirst = btnTree1->isChecked();
    context.Level = lstTree->SelectedLevel();
    context.NodeText = lstTree->SelectedText();
    context.ParentText = lstTree->SelectedParentText();
    context.FindBox = cmbFind;
    context.FViewType = &FViewType;
    context.TreeDispState = &g_TreeDispState;
    context.LoopMessage = [](int nowCount, int maxCount) { SetLoopMessage(nowCount, maxCount); };
    context.DefMessage = [] {
        if (MainWindow())
            MainWindow()->SetDefMessage();
    };
    lstObject->ShowObject(context, isGrep);
}

void TfrmObject::ShowObjectReported(bool isGrep)
{
    // Reached from the tree, the find bar and the list's own request: an
    // error is shown as any unhandled one is, and the window goes on.
    try {
        ShowObject(isGrep);
    } catch (const Exception &e) {
        AppMessageBox(e.message(), MB_ICONERROR);
    } catch (const std::exception &e) {
        AppMessageBox(QString::fromLocal8Bit(e.what()), MB_ICONERROR);
    }
}

// ---- Activation, events and closing ------------------------------------------

void TfrmObject::FormActivate()
{
    if (!MainWindow())
        return;
    const int index = SelectorIndexOf(this);
    if (index >= 0) {
        SelectorSelect(index);
        MainWindow()->ConnectionSelectorChanged();
    }
    ActivateTaskTab(m_formId);
    if (QTabBar *bar = MainWindow()->TaskBar())
        bar->updateGeometry();
    TKxServerTools tools;
    tools.NewMView = DBVer >= 90300;
    tools.NewAgrg = DBVer >= 90400;
    tools.NewProc = g_bPostgresPlus || DBVer >= 110000;
    tools.NewPack = g_bPostgresPlus;
    tools.NewSynonym = g_bPostgresPlus;
    tools.NewObjWidth = 220 + 24 * (int(tools.NewMView) + int(tools.NewAgrg) + int(tools.NewProc) +
                                    int(tools.NewPack) + int(tools.NewSynonym));
    tools.AdminDBLink = g_bPostgresPlus;
    tools.AdminEventList = g_bPostgresPlus && DBVer >= 110000;
    MainWindow()->ApplyServerTools(tools);
}

bool TfrmObject::event(QEvent *event)
{
    if (event->type() == WM_RELOADOBJECT) {
        ShowObject(false);
        return true;
    }
    return QWidget::event(event);
}

void TfrmObject::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange && m_hasTaskTab)
        SetTaskTabText(m_formId, windowTitle());
    QWidget::changeEvent(event);
}

bool TfrmObject::CloseQuery()
{
    const QList<QWidget *> owned = OwnedWindows(this);
    for (auto it = owned.crbegin(); it != owned.crend(); ++it) {
        if (auto *form = qobject_cast<TkxForm *>(*it); form && !form->CloseQuery())
            return false;
    }
    return true;
}

void TfrmObject::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    if (!qobject_cast<QMdiSubWindow *>(parentWidget()))
        deleteLater();
}

void TfrmObject::FormClose()
{
    m_closed = true;
    SetStatusText(QString());
    if (MainWindow())
        MainWindow()->ShowWorkSpace(this);
    try {
        SaveLayout();
    } catch (...) {
    }
    try {
        TkxRegistry registry;
        if (registry.OpenKey(QString::fromLatin1(frmobject::treeKeyPrefix) + dbsMain->Params().Values(QStringLiteral("Database")), true)) {
            registry.WriteInteger(QStringLiteral("Disp"), Disp);
            registry.CloseKey();
        }
    } catch (...) {
    }
    if (!AppOption.UpdateToCommit) {
        try {
            qryObject->Close();
            qryObject->setSQL(QStringLiteral("ROLLBACK"));
            qryObject->ExecSQL();
        } catch (...) {
        }
    }
    // The windows working on this connection are closed with it.
    DestroyOwnedWindows(this);
    for (TkxConnection *connection : {dbsMain, dbsBG, dbsBG2, dbsTrace}) {
        try {
            connection->Close();
        } catch (...) {
        }
    }
    tmrKeepAlive->stop();
    unregister();
    BroadcastToMdiChildren(WM_DBCHANGE);
}

void TfrmObject::LoadLayout()
{
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    TkxRegistry registry;
    if (!registry.OpenKey(QString::fromLatin1(frmobject::objectKey), true))
        return;
    if (MdiChildren().size() <= 1) {
        const int state = registry.GetInteger(QStringLiteral("WindowState"), 0);
        if (state == 2)
            frame->setWindowState(Qt::WindowMaximized);
        else
            frame->setWindowState(Qt::WindowNoState);
    }
    if (!(frame->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) {
        // Nothing stored yet: the window's designed size (a fresh MDI child is far smaller).
        const int width = registry.GetInteger(QStringLiteral("Width"), std::max(frame->width(), 760));
        const int height = registry.GetInteger(QStringLiteral("Height"), std::max(frame->height(), 520));
        frame->resize(width, height);
    }
    const int treeWidth = std::max(registry.GetInteger(QStringLiteral("TreeWidth"), pnlTree->width()),
                                   pnlTree->minimumWidth());
    QList<int> sizes = spl1->sizes();
    if (sizes.size() == 2) {
        const int total = sizes.at(0) + sizes.at(1);
        spl1->setSizes({treeWidth, std::max(total - treeWidth, 1)});
    }
    registry.CloseKey();
}

void TfrmObject::SaveLayout()
{
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    TkxRegistry registry;
    if (!registry.OpenKey(QString::fromLatin1(frmobject::objectKey), true))
        return;
    const Qt::WindowStates state = frame->windowState();
    const int stateValue = (state & Qt::WindowMaximized) ? 2 : (state & Qt::WindowMinimized) ? 1 : 0;
    registry.WriteInteger(QStringLiteral("WindowState"), stateValue);
    if (stateValue == 0) {
        registry.WriteInteger(QStringLiteral("Width"), frame->width());
        registry.WriteInteger(QStringLiteral("Height"), frame->height());
    }
    registry.WriteInteger(QStringLiteral("TreeWidth"), pnlTree->width());
    for (int i = 0; i < lstObject->ColumnCount(); ++i)
        registry.WriteInteger(FViewType + QString::number(i), lstObject->columnWidth(i));
    registry.CloseKey();
}
