/*
 * Lists a server's tablespaces and acts on the selected rows. Reload first asks who the connected
 * user is, then reads the list with a statement that depends on that answer, and ends the load in
 * the inner callback. The captions are the working data: open, script, drop and rename take the
 * tablespace name from them. Menus, double click and keys lead to the same methods, so a condition
 * belongs in the method and not in one of its callers. A rename is sent after the editor has
 * closed, and its answer updates the list.
 */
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
    ui->actNew->setIcon(KxImage(otTablespace));
    ui->actOpen->setIcon(KxImage(17));
    ui->actDelete->setIcon(KxImage(41));
    ui->actRefresh->setIcon(KxImage(16));
    ui->actExit->setIcon(KxImage(42));
    ui->actFind->setIcon(KxImage(23));
    ui->btnFind->setDefaultAction(ui->actFind);
    // Typed letters are lowered unless names may keep capitals.
    ui->txtFind->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
    ui->txtFind->setWantReturns(false); // Enter finds instead of moving on
    // Set before currentTextChanged is connected, so preselecting the unit doesn't start a Reload
    // while the form is still being built.
    ui->cmbSize->setCurrentText(QStringLiteral("MB"));

    ui->lstTbs->setViewStyle(vsReport);
    ui->lstTbs->setMultiSelect(true);
    ui->lstTbs->setRowSelect(true);
    ui->lstTbs->setReadOnly(false);
    // With Qt's own triggers off, a click or key doesn't open the editor by itself; StartRename
    // opens it after checking that the user may rename the row.
    ui->lstTbs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->lstTbs->setSmallImages(TkxImageList::Main());
    ui->lstTbs->AddColumn(QStringLiteral("ﾃｰﾌﾞﾙｽﾍﾟｰｽ名"), 180);
    ui->lstTbs->AddColumn(QStringLiteral("所有者"), 100);
    ui->lstTbs->AddColumn(QStringLiteral("ﾃﾞｨﾚｸﾄﾘ"), 240);
    ui->lstTbs->AddColumn(QStringLiteral("使用量"), 100, Qt::AlignRight);
    ui->lstTbs->AddColumn(QStringLiteral("ｱｸｾｽ権限"), 200);
    ui->lstTbs->AddColumn(QStringLiteral("ｵﾌﾟｼｮﾝ"), 120);
    ui->lstTbs->OnEdited = [this](TkxListView *, int row, QString &text) { renamed(row, text); };
    ui->lstTbs->installEventFilter(this);

    auto *menu = new QMenu(QStringLiteral("テーブルスペース情報(&O)"), this);
    menu->addActions({ui->actNew, ui->actOpen, ui->actScript});
    menu->addSeparator();
    menu->addAction(ui->actDelete);
    SetWindowMenu(this, menu);
    auto *popup = new QMenu(this);
    popup->addActions({ui->actNew, ui->actDelete});
    popup->addSeparator();
    popup->addAction(ui->actOpen);
    popup->addSeparator();
    popup->addAction(ui->actScript);
    connect(ui->lstTbs, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &pos) { popup->popup(ui->lstTbs->viewport()->mapToGlobal(pos)); });

    connect(ui->actNew, &QAction::triggered, this, ShowingErrors([this] { actNewExecute(); }));
    connect(ui->actOpen, &QAction::triggered, this, ShowingErrors([this] { actOpenExecute(); }));
    connect(ui->actScript, &QAction::triggered, this, ShowingErrors([this] { actScriptExecute(); }));
    connect(ui->actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    connect(ui->actRefresh, &QAction::triggered, this, [this] { actRefreshExecute(); });
    connect(ui->actFind, &QAction::triggered, this, [this] { actFindExecute(); });
    connect(ui->txtFind, &QLineEdit::returnPressed, this, [this] { actFindExecute(); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    // The rows hold the size as finished text, without the byte count, so another unit needs a
    // fresh read.
    connect(ui->cmbSize, &QComboBox::currentTextChanged, this, [this] { Reload(); });
    connect(ui->lstTbs, &QAbstractItemView::doubleClicked, this, ShowingErrors([this] { actOpenExecute(); }));
    connect(ui->lstTbs->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });
    updateActions();
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmStorage::~TfrmStorage() = default;

void TfrmStorage::updateActions()
{
    const bool selected = ui->lstTbs->SelCount() > 0;
    ui->actOpen->setEnabled(selected);
    ui->actScript->setEnabled(selected);
    ui->actDelete->setEnabled(selected);
}

void TfrmStorage::Reload()
{
    if (!BeginLoad())
        return;
    // The list statement needs m_superUser, so the second query starts inside the first one's
    // answer. Without a row the user name is empty and the user counts as no superuser.
    Query(StorageUserSQL(), {}, [this](const TkxAsyncResult &user) {
        m_user = user.rows.isEmpty() ? QString() : CellText(user.rows.first().value(0));
        m_superUser = !user.rows.isEmpty() && user.rows.first().value(1).toBool();
        const QString find = ui->txtFind->text();
        QVariantList values;
        // The text sales becomes the single value %sales%. An empty box gives no value, and the
        // last argument of StorageListSQL is then false; the two must agree, or the values no
        // longer match the statement's placeholders.
        if (!find.isEmpty())
            values << QStringLiteral("%") + find + QStringLiteral("%");
        Query(StorageListSQL(Session()->DBVer(), m_superUser, !find.isEmpty()), values,
              [this](const TkxAsyncResult &r) {
                  const QString unit = ui->cmbSize->currentText();
                  ui->lstTbs->BeginUpdate();
                  ui->lstTbs->Clear();
                  for (const QVariantList &row : r.rows) {
                      // A null size, or a row too short to have one, counts as 0.
                      const QVariant size = row.value(3);
                      // Result column 0 is the caption; columns 1 to 5 must keep the order of the
                      // AddColumn calls in the constructor: owner, directory, size, privileges,
                      // options.
                      ui->lstTbs->AddItem(CellText(row.value(0)),
                                      {CellText(row.value(1)), CellText(row.value(2)),
                                       StorageSizeText(size.isNull() ? 0 : size.toLongLong(), unit),
                                       CellText(row.value(4)), CellText(row.value(5))},
                                      otTablespace);
                  }
                  ui->lstTbs->EndUpdate();
                  updateActions();
                  EndLoad();
              });
    });
}

void TfrmStorage::actRefreshExecute()
{
    // Clearing the box starts no load by itself, since it is Enter or the find action that does,
    // so Reload has to follow. Find differs in keeping the text.
    ui->txtFind->clear();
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
    RunOpenLoop(ui->lstTbs, [this, connection](int row) {
        connection->OpenObject(otTablespace, QString(), ui->lstTbs->Caption(row), AppOption.OpenMode);
    });
}

void TfrmStorage::actScriptExecute()
{
    IKxConnectionWindow *owner = ConnectionWindow();
    if (!owner || ui->lstTbs->SelCount() == 0 || ListLoopRunning(ui->lstTbs))
        return;
    TScriptLoop loop;
    if (!AskScriptLoop(owner, loop))
        return;
    // The items are made while the loop runs: the connection window may be gone.
    loop.Item = [this, owner, alive = QPointer<QWidget>(owner->Widget())](int row) {
        // The raw pointer owner stays non-null after its window is destroyed, while the QPointer
        // turns null at that moment. It has to be asked for each row, before owner is passed to
        // the readers.
        if (!alive)
            throw EAbort();
        const QString name = ui->lstTbs->Caption(row);
        return TScriptItem{name, QStringLiteral("TABLESPACE"), ObjectScriptReader(owner, otTablespace, name),
                           GrantReader(owner, QString(), name, 3)};
    };
    RunScriptLoop(ui->lstTbs, Session()->Connection(), loop);
}

void TfrmStorage::actDeleteExecute()
{
    if (ui->lstTbs->SelCount() == 0 || ListLoopRunning(ui->lstTbs))
        return;
    if (AppMessageBox(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    TDeleteStatements loop;
    loop.IgnoreErrors = AppOption.DelErr;
    // The name is read from the list when the loop asks for the statement, not when the question
    // was answered, so the row numbers must still fit the list then.
    loop.Statement = [this](int row) { return QStringLiteral("DROP TABLESPACE ") + QuoteRawName(ui->lstTbs->Caption(row)); };
    RunDeleteLoopAsync(ui->lstTbs, Session()->Connection(), loop, {});
}

bool TfrmStorage::StartRename(int row)
{
    // The range test comes first, as SubItem needs an existing row. Subitem 0 is the first column
    // after the caption, the owner, which is weighed against the user that Reload stored.
    if (row < 0 || row >= ui->lstTbs->ItemCount() || !StorageCanRename(ui->lstTbs->SubItem(row, 0), m_user, m_superUser))
        return false;
    ui->lstTbs->EditCaption(row);
    return true;
}

void TfrmStorage::renamed(int row, QString &text)
{
    const QString oldName = ui->lstTbs->Caption(row);
    const QString newName = ApplyNameCase(text, AppOption.UseLowerName);
    // The typed name must be taken before this line: text is also the editor's result, and putting
    // the old name back keeps the row unchanged until the server has answered.
    text = oldName;
    if (newName == oldName)
        return;
    // The statement runs once the editor has closed; the caption changes
    // only when it succeeded.
    QTimer::singleShot(0, this, ShowingErrors([this, oldName, newName] {
        Command(StorageRenameStatement(oldName, newName), {}, [this, oldName, newName](const TkxAsyncResult &r) {
            r.rethrow();
            // The row is looked up by name, as a Reload may have moved or removed it since the
            // edit; without a match the list stays as it is.
            for (int row = 0; row < ui->lstTbs->ItemCount(); ++row)
                if (ui->lstTbs->Caption(row) == oldName)
                    ui->lstTbs->setCaption(row, newName);
        });
    }));
}

bool TfrmStorage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lstTbs && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // F2 is consumed even when StartRename refuses the row, so the key does nothing else.
        if (key == Qt::Key_F2 && ui->lstTbs->Selected() >= 0) {
            StartRename(ui->lstTbs->Selected());
            return true;
        }
        // While the caption editor is open, Enter and Delete are left to the base class, so that
        // finishing an edit doesn't open or drop the tablespace.
        if (!ui->lstTbs->IsEditingCaption() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            RunShowingErrors([this] { actOpenExecute(); });
            return true;
        }
        if (!ui->lstTbs->IsEditingCaption() && key == Qt::Key_Delete) {
            RunShowingErrors([this] { actDeleteExecute(); });
            return true;
        }
    }
    return TkxAdminForm::eventFilter(watched, event);
}
