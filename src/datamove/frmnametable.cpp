#include "datamove/frmnametable.h"
#include "ui_frmnametable.h"

#include "browser/connectioncombo.h"
#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "core/exceptiondisplay.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/tooloptions.h"
#include "datamove/nametablestatements.h"
#include "frames/definitionrun.h"
#include "frames/framesupport.h"
#include "frames/rdata.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QEventLoop>
#include <QMenu>
#include <QPointer>

using namespace kxnametable;

namespace {

std::function<void(TfrmNameTable &)> &showHook()
{
    static std::function<void(TfrmNameTable &)> hook;
    return hook;
}

} // namespace

void TfrmNameTable::SetShowHook(std::function<void(TfrmNameTable &)> hook)
{
    showHook() = std::move(hook);
}

void TfrmNameTable::ShowWindow(TfrmObject *AOwner)
{
    QPointer<TfrmNameTable> window = new TfrmNameTable(AOwner);
    window->show();
    if (showHook()) {
        showHook()(*window);
        if (window)
            window->close();
        return;
    }
    QEventLoop loop;
    connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}

TfrmNameTable::TfrmNameTable(TfrmObject *AOwner) : TkxForm(AOwner), ui(std::make_unique<Ui::TfrmNameTable>())
{
    ui->setupUi(this);
    cmbDBName = ui->cmbDBName;
    cmbSchema = ui->cmbSchema;
    cmbName = ui->cmbName;
    mnuInstData = ui->mnuInstData;
    // The window answers for the connection whose script options asked:
    // the entry it writes is read back there.
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget *parent = MainWindow() && MainWindow()->MainWidget() ? MainWindow()->MainWidget() : AOwner;
    setParent(parent, Qt::Window);
    setWindowModality(Qt::ApplicationModal);
    SetWindowSizeKind(QStringLiteral("NAMETABLE"));

    const TkxImageList *images = TkxImageList::Main();
    ui->btnCommit->setIcon(images->Icon(kximg::Commit));
    ui->btnExit->setIcon(images->Icon(kximg::Exit));
    ui->btnDataGenerate->setIcon(KxImage(39));
    mnuInstData->setIcon(KxImage(39));
    popDataGenerate = new QMenu(this);
    popDataGenerate->addAction(mnuInstData);
    ui->btnDataGenerate->setMenu(popDataGenerate);
    mnuInstData->setEnabled(false);
    for (TkxComboBox *box : {cmbSchema, cmbName})
        box->setCharCase(UseLowerName() ? ecNormal : ecLowerCase);

    fraData = new TfraData(this, dokOther, ui->pnlData);
    ui->layData->addWidget(fraData);
    SetConnectionComboStyle(cmbDBName);

    connect(ui->btnCommit, &QToolButton::clicked, this, ShowingErrors([this] { btnCommitClick(); }));
    connect(mnuInstData, &QAction::triggered, this, ShowingErrors([this] { mnuInstDataClick(); }));
    connect(ui->btnExit, &QToolButton::clicked, this, &QWidget::close);
    connect(cmbDBName, &QComboBox::activated, this, ShowingErrors([this] { cmbDBNameSelect(); }));
    cmbSchema->OnDropDown = [this](TkxComboBox *) {
        RunShowingErrors([this] {
            QStringList schemas;
            OwnerForm()->Session().GetSchemaInfo(schemas, false);
            kxframes::RefillKeepingText(cmbSchema, schemas);
        });
    };
    cmbName->OnDropDown = [this](TkxComboBox *) {
        RunShowingErrors([this] {
            QStringList tables;
            OwnerForm()->Session().GetObject(tables, schemaText(), QStringLiteral("TABLE"));
            kxframes::RefillKeepingText(cmbName, tables);
        });
    };
    // Any edit of the schema or the name closes the rows shown.
    for (TkxComboBox *box : {cmbSchema, cmbName})
        connect(box, &QComboBox::editTextChanged, this, [this] {
            if (fraData->Busy())
                fraData->CancelOpen();
            else
                fraData->qryData->Close();
        });
    connect(fraData->qryData, &TkxDataSet::afterOpen, this, [this] { mnuInstData->setEnabled(true); });
    connect(fraData->qryData, &TkxDataSet::beforeClose, this, [this] { mnuInstData->setEnabled(false); });

    FinishCreate();
    LoadWindowSize();
    CreateTaskButton();
    fillSelector();
    RunShowingErrors([this] { cmbDBNameSelect(); });
}

TfrmNameTable::~TfrmNameTable() = default;

QString TfrmNameTable::schemaText() const
{
    return cmbSchema->currentText();
}

QString TfrmNameTable::nameText() const
{
    return cmbName->currentText();
}

QString TfrmNameTable::databaseKey() const
{
    return OwnerForm() ? OwnerForm()->Session().DBName : QString();
}

void TfrmNameTable::fillSelector()
{
    QSignalBlocker block(cmbDBName);
    cmbDBName->clear();
    for (TfrmObject *form : OpenWindows().Sessions())
        cmbDBName->addItem(form->IdentityText(), QVariant::fromValue<QObject *>(form));
    cmbDBName->setCurrentIndex(GetItemIndexHasSessionID(cmbDBName, OwnerForm() ? OwnerForm()->SessionID() : 0));
    cmbDBName->setToolTip(cmbDBName->currentText());
}

void TfrmNameTable::DBChange()
{
    fillSelector();
    if (cmbDBName->currentIndex() < 0)
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TfrmNameTable::updateCaption()
{
    if (!OwnerForm())
        return;
    setWindowTitle(QStringLiteral("スクリプト名テーブル編集 - ")
                   + ObjectIdentityText(OwnerForm()->Session(), 4, schemaText(), nameText()));
}

void TfrmNameTable::cmbDBNameSelect()
{
    const int index = cmbDBName->currentIndex();
    if (index < 0)
        return;
    cmbDBName->setToolTip(cmbDBName->currentText());
    if (auto *form = qobject_cast<TfrmObject *>(cmbDBName->itemData(index).value<QObject *>());
        form && form != OwnerForm()) {
        SetOwnerForm(form); // binds the frame's queries to the new connection
        SwitchConnectionDisplay();
    }
    for (TkxQuery *query : {fraData->qryData, fraData->qryLob}) {
        query->Close();
        query->setConnection(OwnerForm()->Session().dbsMain);
    }
    QString schema;
    QString table;
    const QString prefix = databaseKey() + QLatin1Char('=');
    for (const QString &entry : std::as_const(ScriptOption.NameTable))
        if (entry.startsWith(prefix))
            SplitEntry(entry.mid(prefix.size()), schema, table);
    cmbSchema->setText(schema);
    cmbName->setText(table);
    updateCaption();
    SetTaskCaption(nameText());
    Reload();
    if (m_result == TReloadResult::None)
        AppMessageBox(QStringLiteral("表またはビューが存在しません。"), MB_OK | MB_ICONERROR);
}

void TfrmNameTable::Reload()
{
    // One read of the rows at a time; the commands wait for it.
    if (fraData->Busy())
        return;
    m_result = TReloadResult::Default;
    fraData->qryData->Close();
    updateCaption();
    fraData->SetTableName(nameText());
    if (schemaText().trimmed().isEmpty() || nameText().trimmed().isEmpty() || !OwnerForm())
        return;
    TkxSession &session = OwnerForm()->Session();
    {
        std::unique_ptr<TkxQuery> found = session.OpenSQL(ExistsSql(session.DBVer), {schemaText(), nameText()});
        const bool exists = !found->Eof();
        found->Close();
        if (!exists) {
            m_result = TReloadResult::None;
            return;
        }
    }
    m_result = TReloadResult::Select;
    // The rows are read while events run; the result, a failure included,
    // is known before Reload returns, as the registration needs it.
    std::exception_ptr failure;
    try {
        m_shownSchema = schemaText();
        m_shownName = nameText();
        fraData->SetSQL(SelectSql(m_shownSchema, m_shownName));
        fraData->Prepare();
        QEventLoop loop;
        bool ended = false;
        fraData->Open([&](std::exception_ptr error) {
            failure = error;
            ended = true;
            loop.quit();
        });
        if (!ended)
            loop.exec();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort &) {
        m_result = TReloadResult::Default; // stopped by the user
        return;
    } catch (...) {
        m_result = TReloadResult::Layout;
        throw;
    }
}

void TfrmNameTable::btnCommitClick()
{
    if (fraData->Busy())
        return;
    if (nameText().trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("名前を入力して下さい。"), MB_OK | MB_ICONWARNING);
        cmbName->setFocus();
        Abort();
    }
    if (schemaText().trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("スキーマ名を入力して下さい。"), MB_OK | MB_ICONWARNING);
        cmbSchema->setFocus();
        Abort();
    }
    try {
        Reload();
        if (m_result == TReloadResult::None
            && AppMessageBox(QStringLiteral("テーブルが見つかりません。新規作成しますか？"), MB_YESNO | MB_ICONQUESTION)
                   == IDYES) {
            OwnerForm()->Session().ExecuteSQL(CreateSql(schemaText(), nameText()));
            Reload();
            if (m_result == TReloadResult::Select) {
                mnuInstDataClick();
                Reload();
            }
        }
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        if (m_result != TReloadResult::Layout)
            throw;
        AppMessageBox(QStringLiteral("テーブルレイアウトが一致しません。"), MB_OK | MB_ICONWARNING);
        return;
    }
    const QString prefix = databaseKey() + QLatin1Char('=');
    const QString entry = prefix + EntryText(schemaText(), nameText());
    for (QString &line : ScriptOption.NameTable)
        if (line.startsWith(prefix)) {
            line = entry;
            return;
        }
    ScriptOption.NameTable.append(entry);
}

void TfrmNameTable::mnuInstDataClick()
{
    if (!fraData->qryData->Active() || fraData->Busy())
        return;
    bool all = false;
    if (AppMessageBoxCheck(QStringLiteral("初期データを登録しますか？"), MB_YESNO | MB_ICONQUESTION,
                           {{QStringLiteral("全オブジェクトを登録する(非チェック時は所有オブジェクトのみ)"), &all}})
        != IDYES)
        return;
    TkxSession &session = OwnerForm()->Session();
    // The table whose rows are shown, whatever the boxes hold now.
    const QString sql = InitialDataSql(m_shownSchema, m_shownName, !all, session.DBVer, session.g_bPostgresPlus);
    if (all)
        session.ExecuteSQL(sql);
    else
        session.ExecuteSQL(sql, {m_shownSchema});
    Reload();
}

bool TfrmNameTable::CanClose()
{
    // A read of the rows in progress ends first (Escape stops it).
    return !fraData->Busy();
}
