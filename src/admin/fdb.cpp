#include "admin/fdb.h"
#include "ui_fdb.h"

#include "browser/kxmainwindow.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

using namespace kxadmin;

const TAdminKind &TfrmDB::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("サーバ情報"), QStringLiteral("DB"), 1, false};
    return kind;
}

TfrmDB::TfrmDB(IKxConnectionWindow *owner) : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmDB>())
{
    ui->setupUi(this);

    BindRefreshAndExit(ui->actRefresh, ui->actExit);
    ui->btnFind->setIcon(KxImage(23));
    ui->txtFind->setCharCase(ecLowerCase);
    ui->txtFind->setWantReturns(false); // Enter finds instead of moving on
    ui->cmbCategory->setCharCase(ecLowerCase);
    ui->txtAutoConfData->SetReadOnly(true);
    ui->splDbInfo->setSizes({197, 600});
    ui->splDbInfo->setStretchFactor(1, 1);
    for (TkxListView *list : {ui->lstDbInfo, ui->lstParameter}) {
        list->setReadOnly(true);
        list->setRowSelect(true);
    }
    ui->lstDbInfo->AddColumn(QStringLiteral("No."), 50);
    ui->lstDbInfo->AddColumn(QStringLiteral("パラメータ名"), 250);
    ui->lstDbInfo->AddColumn(QStringLiteral("値"), 180);
    const struct { const char *caption; int width; } columns[] = {
        {"No.", 50}, {"パラメータ名", 250}, {"型", 100}, {"値", 180}, {"単位", 40}, {"設定種別", 100}, {"カテゴリー", 150}};
    for (const auto &c : columns)
        ui->lstParameter->AddColumn(QString::fromUtf8(c.caption), c.width);
    ui->lstParameter->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->lstParameter->addActions({ui->actChangeParam, ui->actAlterSystem, ui->actAlterSystemReset, ui->actAlterSystemResetAll});
    ui->lstParameter->installEventFilter(this);

    // ALTER SYSTEM and its file belong to 9.4 and later; the opening
    // connection decides, and a switch does not change it.
    m_alterSystem = Session() && Session()->DBVer() > 90399;
    if (!m_alterSystem)
        ui->pagDB->removeTab(ui->pagDB->indexOf(ui->tabAutoConf));
    for (QAction *a : {ui->actAlterSystem, ui->actAlterSystemReset, ui->actAlterSystemResetAll})
        a->setVisible(m_alterSystem);

    const auto run = [this](void (TfrmDB::*step)()) {
        return [this, step] { RunShowingErrors([this, step] { (this->*step)(); }); };
    };
    connect(ui->actChangeParam, &QAction::triggered, this, run(&TfrmDB::actChangeParamExecute));
    connect(ui->actAlterSystem, &QAction::triggered, this, run(&TfrmDB::actAlterSystemExecute));
    connect(ui->actAlterSystemReset, &QAction::triggered, this, run(&TfrmDB::actAlterSystemResetExecute));
    connect(ui->actAlterSystemResetAll, &QAction::triggered, this, run(&TfrmDB::actAlterSystemResetAllExecute));
    connect(ui->btnFind, &QToolButton::clicked, this, [this] { Reload(); });
    connect(ui->txtFind, &QLineEdit::returnPressed, this, [this] { Reload(); });
    connect(ui->cmbCategory, &QComboBox::activated, this, [this] { Reload(); });
    connect(ui->pagDB, &QTabWidget::currentChanged, this, [this] { Reload(); });
    connect(ui->lstParameter, &QAbstractItemView::doubleClicked, this, run(&TfrmDB::actChangeParamExecute));
    connect(ui->lstParameter->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    connect(ui->lstDbList, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> items = ui->lstDbList->selectedItems();
        ShowProperties(items.isEmpty() || !items.first()->parent() ? QString() : items.first()->text(0));
    });
    connect(this, &TkxAdminForm::Loaded, this, [this] { UpdateActions(); });
    ui->pagDB->setCurrentWidget(ui->tabDbInfo);
    UpdateActions();
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmDB::~TfrmDB() = default;

void TfrmDB::Reload()
{
    if (!BeginLoad())
        return;
    const auto afterSuper = [this] { loadPage(); };
    const auto afterCategories = [this, afterSuper] {
        if (m_superKnown)
            return afterSuper();
        Query(SuperUserSql(), {}, [this, afterSuper](const TkxAsyncResult &r) {
            HasSuperUser = !r.rows.isEmpty() && r.rows.first().value(0).toBool();
            m_superKnown = true;
            afterSuper();
        });
    };
    if (m_categoriesFilled)
        return afterCategories();
    Query(CategoryListSql(), {}, [this, afterCategories](const TkxAsyncResult &r) {
        QStringList categories;
        for (const QVariantList &row : r.rows)
            categories << CellText(row.value(0));
        ui->cmbCategory->clear();
        ui->cmbCategory->addItems(FoldCategories(categories));
        ui->cmbCategory->setCurrentIndex(0);
        m_categoriesFilled = true;
        afterCategories();
    });
}

void TfrmDB::loadPage()
{
    QWidget *page = ui->pagDB->currentWidget();
    if (page == ui->tabDbInfo)
        loadDatabases();
    else if (page == ui->tabParam)
        loadParameters();
    else if (page == ui->tabAutoConf)
        loadAutoConf();
    else if (page == ui->tabVersion)
        loadVersion();
    else
        EndLoad();
}

void TfrmDB::loadDatabases()
{
    Query(DatabaseListSql(), {}, [this](const TkxAsyncResult &r) {
        QSignalBlocker block(ui->lstDbList);
        ui->lstDbList->clear();
        const QString server = Session()->Connection()->Params().Values(QStringLiteral("Server"));
        auto *root = new QTreeWidgetItem(ui->lstDbList, {QStringLiteral("サーバ(") + server + QLatin1Char(')')});
        root->setIcon(0, KxImage(5));
        QTreeWidgetItem *own = nullptr;
        const QString database = Session()->Connection()->Params().Values(QStringLiteral("Database"));
        for (const QVariantList &row : r.rows) {
            auto *item = new QTreeWidgetItem(root, {CellText(row.value(0))});
            item->setIcon(0, KxImage(1));
            if (item->text(0) == database)
                own = item;
        }
        root->setExpanded(true);
        ui->lstDbInfo->Clear();
        if (!own)
            return EndLoad();
        own->setSelected(true);
        queryProperties(own->text(0));
    });
}

void TfrmDB::ShowProperties(const QString &database)
{
    ui->lstDbInfo->Clear();
    if (database.isEmpty() || !BeginLoad())
        return;
    queryProperties(database);
}

void TfrmDB::queryProperties(const QString &database)
{
    const int version = Session()->DBVer();
    Query(DatabasePropertiesSql(version), {database}, [this, version](const TkxAsyncResult &r) {
        ui->lstDbInfo->BeginUpdate();
        ui->lstDbInfo->Clear();
        if (!r.rows.isEmpty()) {
            const QVariantList &row = r.rows.first();
            int no = 0;
            for (const TPropertyRow &p : DatabasePropertyRows(version))
                ui->lstDbInfo->AddItem(QString::number(++no), {p.label, CellText(row.value(r.columns.indexOf(p.column)))});
        }
        ui->lstDbInfo->EndUpdate();
        EndLoad();
    });
}

void TfrmDB::loadParameters()
{
    const QVariantList values{ParameterFindValue(ui->txtFind->text()), ParameterCategoryValue(ui->cmbCategory->currentText())};
    Query(ParameterListSql(), values, [this](const TkxAsyncResult &r) {
        ui->lstParameter->BeginUpdate();
        ui->lstParameter->Clear();
        int no = 0;
        for (const QVariantList &row : r.rows) {
            QStringList sub;
            for (int c = 0; c < 6; ++c)
                sub << CellText(row.value(c));
            ui->lstParameter->AddItem(QString::asprintf("%3d", ++no), sub);
        }
        ui->lstParameter->EndUpdate();
        EndLoad();
    });
}

void TfrmDB::loadAutoConf()
{
    Query(
        AutoConfSql(), {},
        [this](const TkxAsyncResult &r) {
            if (r.rows.isEmpty()) {
                ui->txtAutoConfData->Lines()->SetText(QString());
                EndLoad();
                AppMessageBox(QStringLiteral("postgresql.auto.confファイルを読み込めませんでした。"), MB_ICONWARNING);
                return;
            }
            ui->txtAutoConfData->Lines()->SetText(CellText(r.rows.first().value(0)));
            EndLoad();
        },
        [this](const std::exception &) {
            // A user without the right to read server files sees why, without a message.
            ui->txtAutoConfData->Lines()->SetText(
                QStringLiteral("postgresql.auto.confにアクセスできないため、情報を表示できません。"));
            EndLoad();
        });
}

void TfrmDB::loadVersion()
{
    Query(VersionSql(), {}, [this](const TkxAsyncResult &r) {
        ui->lstVersion->clear();
        if (!r.rows.isEmpty()) {
            QStringList row;
            for (const QVariant &v : r.rows.first())
                row << CellText(v);
            ui->lstVersion->addItems(VersionLines(row));
        }
        EndLoad();
    });
}

bool TfrmDB::selectedParameter(QString *name, QString *value, QString *context) const
{
    const int row = ui->lstParameter->Selected();
    if (row < 0)
        return false;
    *name = ui->lstParameter->SubItem(row, 0);
    if (value)
        *value = ui->lstParameter->SubItem(row, 2);
    if (context)
        *context = ui->lstParameter->SubItem(row, 4);
    return true;
}

void TfrmDB::UpdateActions()
{
    QString name, value, context;
    const bool selected = selectedParameter(&name, &value, &context);
    const bool alter = HasSuperUser && Session() && Session()->DBVer() > 90399;
    ui->actChangeParam->setEnabled(selected && SessionChangeable(context));
    ui->actAlterSystem->setEnabled(selected && alter);
    ui->actAlterSystemReset->setEnabled(selected && alter);
    ui->actAlterSystemResetAll->setEnabled(alter);
}

bool TfrmDB::askValue(const QString &name, QString &value)
{
    return AppInputQuery(QApplication::applicationName(), name + QStringLiteral("の値を変更します。"), value);
}

void TfrmDB::runChange(const QStringList &statements)
{
    // Errors go to the standard display and leave the window as it was.
    Commands(statements, [this] { Reload(); });
}

void TfrmDB::actChangeParamExecute()
{
    QString name, value, context;
    if (!selectedParameter(&name, &value, &context) || !SessionChangeable(context))
        return;
    if (!askValue(name, value))
        return;
    Command(SetConfigSql(), {name, value}, [this](const TkxAsyncResult &r) {
        r.rethrow();
        Reload();
    });
}

void TfrmDB::actAlterSystemExecute()
{
    QString name, value;
    if (!ui->actAlterSystem->isEnabled() || !selectedParameter(&name, &value))
        return;
    if (!askValue(name, value))
        return;
    runChange({AlterSystemSetSql(name, value), ReloadConfSql()});
}

void TfrmDB::actAlterSystemResetExecute()
{
    QString name;
    if (!ui->actAlterSystemReset->isEnabled() || !selectedParameter(&name))
        return;
    if (AppMessageBox(name + QStringLiteral(" の\r\nALTER SYSTEM 設定を削除しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    runChange({AlterSystemResetSql(name), ReloadConfSql()});
}

void TfrmDB::actAlterSystemResetAllExecute()
{
    if (!ui->actAlterSystemResetAll->isEnabled())
        return;
    if (AppMessageBox(QStringLiteral("全ての ALTER SYSTEM 設定を削除しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    runChange({AlterSystemResetAllSql(), ReloadConfSql()});
}

bool TfrmDB::CopySelectedParameter()
{
    const int row = ui->lstParameter->Selected();
    if (ui->pagDB->currentWidget() != ui->tabParam || row < 0)
        return false;
    QApplication::clipboard()->setText(QStringList{ui->lstParameter->Caption(row), ui->lstParameter->SubItem(row, 0),
                                                   ui->lstParameter->SubItem(row, 1), ui->lstParameter->SubItem(row, 2)}
                                           .join(QLatin1Char('\t')));
    return true;
}

bool TfrmDB::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+C copies the selected parameter before the main window's Copy takes the key.
    if (watched == ui->lstParameter && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy) && ui->lstParameter->Selected() >= 0) {
        event->accept();
        return true;
    }
    if (watched == ui->lstParameter && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) && CopySelectedParameter())
            return true;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            RunShowingErrors([this] { actChangeParamExecute(); });
            return true;
        }
    }
    return TkxAdminForm::eventFilter(watched, event);
}
