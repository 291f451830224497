#include "admin/fstorage.h"
#include "ui_fstorage.h"

#include "admin/storagestatements.h"
#include "browser/kxmainwindow.h"
#include "browser/objectscript.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "controls/kxstredit.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/adminloops.h"
#include "platform/db/kxconnection.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

using namespace kxadmin;

const TAdminKind &TfrmStorage::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("テーブルスペース情報"), QStringLiteral("STORAGE"), otTablespace, false};
    return kind;
}

TfrmStorage::TfrmStorage(IKxConnectionWindow *owner) : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmStorage>())
{
    ui->setupUi(this);
    lstTbs = ui->lstTbs;
    cmbSize = ui->cmbSize;
    txtFind = ui->txtFind;
    actNew = ui->actNew;
    actOpen = ui->actOpen;
    actScript = ui->actScript;
    actDelete = ui->actDelete;
    actNew->setIcon(KxImage(otTablespace));
    actOpen->setIcon(KxImage(17));
    actDelete->setIcon(KxImage(41));
    ui->actRefresh->setIcon(KxImage(16));
    ui->actExit->setIcon(KxImage(42));
    ui->actFind->setIcon(KxImage(23));
    ui->btnFind->setDefaultAction(ui->actFind);
    // Typed letters are lowered unless names may keep capitals.
    txtFind->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
    txtFind->setWantReturns(false); // Enter finds instead of moving on
    cmbSize->setCurrentText(QStringLiteral("MB"));

    lstTbs->setViewStyle(vsReport);
    lstTbs->setMultiSelect(true);
    lstTbs->setRowSelect(true);
    lstTbs->setReadOnly(false);
    lstTbs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstTbs->setSmallImages(TkxImageList::Main());
    lstTbs->AddColumn(QStringLiteral("ﾃｰﾌﾞﾙｽﾍﾟｰｽ名"), 180);
    lstTbs->AddColumn(QStringLiteral("所有者"), 100);
    lstTbs->AddColumn(QStringLiteral("ﾃﾞｨﾚｸﾄﾘ"), 240);
    lstTbs->AddColumn(QStringLiteral("使用量"), 100, Qt::AlignRight);
    lstTbs->AddColumn(QStringLiteral("ｱｸｾｽ権限"), 200);
    lstTbs->AddColumn(QStringLiteral("ｵﾌﾟｼｮﾝ"), 120);
    lstTbs->OnEdited = [this](TkxListView *, int row, QString &text) { renamed(row, text); };
    lstTbs->installEventFilter(this);

    auto *menu = new QMenu(QStringLiteral("テーブルスペース情報(&O)"), this);
    menu->addActions({actNew, actOpen, actScript});
    menu->addSeparator();
    menu->addAction(actDelete);
    SetWindowMenu(this, menu);
    auto *popup = new QMenu(this);
    popup->addActions({actNew, actDelete});
    popup->addSeparator();
    popup->addAction(actOpen);
    popup->addSeparator();
    popup->addAction(actScript);
    connect(lstTbs, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &pos) { popup->popup(lstTbs->viewport()->mapToGlobal(pos)); });

    connect(actNew, &QAction::triggered, this, ShowingErrors([this] { actNewExecute(); }));
    connect(actOpen, &QAction::triggered, this, ShowingErrors([this] { actOpenExecute(); }));
    connect(actScript, &QAction::triggered, this, ShowingErrors([this] { actScriptExecute(); }));
    connect(actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    connect(ui->actRefresh, &QAction::triggered, this, [this] { actRefreshExecute(); });
    connect(ui->actFind, &QAction::triggered, this, [this] { actFindExecute(); });
    connect(txtFind, &QLineEdit::returnPressed, this, [this] { actFindExecute(); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(cmbSize, &QComboBox::currentTextChanged, this, [this] { Reload(); });
    connect(lstTbs, &QAbstractItemView::doubleClicked, this, ShowingErrors([this] { actOpenExecute(); }));
    connect(lstTbs->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });
    updateActions();
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmStorage::~TfrmStorage() = default;

void TfrmStorage::updateActions()
{
    const bool selected = lstTbs->SelCount() > 0;
    actOpen->setEnabled(selected);
    actScript->setEnabled(selected);
    actDelete->setEnabled(selected);
}

void TfrmStorage::Reload()
{
    if (!BeginLoad())
        return;
    Query(StorageUserSQL(), {}, [this](const TkxAsyncResult &user) {
        m_user = user.rows.isEmpty() ? QString() : CellText(user.rows.first().value(0));
        m_superUser = !user.rows.isEmpty() && user.rows.first().value(1).toBool();
        const QString find = txtFind->text();
        QVariantList values;
        if (!find.isEmpty())
            values << QStringLiteral("%") + find + QStringLiteral("%");
        Query(StorageListSQL(Session()->ServerVersion(), m_superUser, !find.isEmpty()), values,
              [this](const TkxAsyncResult &r) {
                  const QString unit = cmbSize->currentText();
                  lstTbs->BeginUpdate();
                  lstTbs->Clear();
                  for (const QVariantList &row : r.rows) {
                      const QVariant size = row.value(3);
                      lstTbs->AddItem(CellText(row.value(0)),
                                      {CellText(row.value(1)), CellText(row.value(2)),
                                       StorageSizeText(size.isNull() ? 0 : size.toLongLong(), unit),
                                       CellText(row.value(4)), CellText(row.value(5))},
                                      otTablespace);
                  }
                  lstTbs->EndUpdate();
                  updateActions();
                  EndLoad();
              });
    });
}

void TfrmStorage::actRefreshExecute()
{
    txtFind->clear();
    Reload();
}

void TfrmStorage::actFindExecute()
{
    Reload();
}

void TfrmStorage::actNewExecute()
{
    if (IKxConnectionWindow *connection = ConnectionWindow())
        connection->OpenObject(otTablespace, QString(), QString(), omDefine);
}

void TfrmStorage::actOpenExecute()
{
    IKxConnectionWindow *connection = ConnectionWindow();
    if (!connection)
        return;
    RunOpenLoop(lstTbs, [this, connection](int row) {
        connection->OpenObject(otTablespace, QString(), lstTbs->Caption(row), AppOption.OpenMode);
    });
}

void TfrmStorage::actScriptExecute()
{
    IKxConnectionWindow *owner = ConnectionWindow();
    if (!owner || lstTbs->SelCount() == 0 || ListLoopRunning(lstTbs))
        return;
    TScriptLoop loop;
    if (!AskScriptLoop(owner, loop))
        return;
    // The items are made while the loop runs: the connection window may be gone.
    loop.Item = [this, owner, alive = QPointer<QWidget>(owner->Widget())](int row) {
        if (!alive)
            throw EAbort();
        const QString name = lstTbs->Caption(row);
        return TScriptItem{name, QStringLiteral("TABLESPACE"), ObjectScriptReader(owner, otTablespace, name),
                           GrantReader(owner, QString(), name, 3)};
    };
    RunScriptLoop(lstTbs, Session()->Connection(), loop);
}

void TfrmStorage::actDeleteExecute()
{
    if (lstTbs->SelCount() == 0 || ListLoopRunning(lstTbs))
        return;
    if (AppMessageBox(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    TDeleteStatements loop;
    loop.IgnoreErrors = AppOption.DelErr;
    loop.Statement = [this](int row) { return QStringLiteral("DROP TABLESPACE ") + QuoteRawName(lstTbs->Caption(row)); };
    RunDeleteLoopAsync(lstTbs, Session()->Connection(), loop, {});
}

bool TfrmStorage::StartRename(int row)
{
    if (row < 0 || row >= lstTbs->ItemCount() || !StorageCanRename(lstTbs->SubItem(row, 0), m_user, m_superUser))
        return false;
    lstTbs->EditCaption(row);
    return true;
}

void TfrmStorage::renamed(int row, QString &text)
{
    const QString oldName = lstTbs->Caption(row);
    const QString newName = ApplyNameCase(text, AppOption.UseLowerName);
    text = oldName;
    if (newName == oldName)
        return;
    // The statement runs once the editor has closed; the caption changes
    // only when it succeeded.
    QTimer::singleShot(0, this, ShowingErrors([this, oldName, newName] {
        Command(StorageRenameStatement(oldName, newName), {}, [this, oldName, newName](const TkxAsyncResult &r) {
            r.rethrow();
            for (int row = 0; row < lstTbs->ItemCount(); ++row)
                if (lstTbs->Caption(row) == oldName)
                    lstTbs->setCaption(row, newName);
        });
    }));
}

bool TfrmStorage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lstTbs && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_F2 && lstTbs->Selected() >= 0) {
            StartRename(lstTbs->Selected());
            return true;
        }
        if (!lstTbs->IsEditingCaption() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            RunShowingErrors([this] { actOpenExecute(); });
            return true;
        }
        if (!lstTbs->IsEditingCaption() && key == Qt::Key_Delete) {
            RunShowingErrors([this] { actDeleteExecute(); });
            return true;
        }
    }
    return TkxAdminForm::eventFilter(watched, event);
}
