#include "datamove/frmnametable.h"
#include "ui_frmnametable.h"

#include "browser/connectioncombo.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/sessionqueries.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/tooloptions.h"
#include "datamove/nametablestatements.h"
#include "frames/definitionrun.h"
#include "frames/framesupport.h"
#include "frames/rdata.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>

using namespace kxnametable;

void TfrmNameTable::ShowWindow(IKxConnectionWindow *AOwner)
{
    QPointer<TfrmNameTable> window = new TfrmNameTable(AOwner);
    window->show();
    QEventLoop loop;
    connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}

TfrmNameTable::TfrmNameTable(IKxConnectionWindow *AOwner) : TkxForm(ConnectionWidget(AOwner)), ui(std::make_unique<Ui::TfrmNameTable>())
{
    ui->setupUi(this);
    // The window answers for the connection whose script options asked:
    // the entry it writes is read back there.
    setAttribute(Qt::WA_DeleteOnClose);
    // Asked from a modal dialog (the script output options, which stays on
    // top), the window belongs to that dialog and stays on top as it does,
    // so that it stands over it, not beneath it.
    QWidget *parent = QApplication::activeModalWidget();
    const bool onTop = parent && parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (!parent)
        parent = MainWindow() && MainWindow()->MainWidget() ? MainWindow()->MainWidget() : ConnectionWidget(AOwner);
    setParent(parent, onTop ? Qt::Window | Qt::WindowStaysOnTopHint : Qt::Window);
    setWindowModality(Qt::ApplicationModal);
    SetWindowSizeKind(QStringLiteral("NAMETABLE"));

    const TkxImageList *images = TkxImageList::Main();
    ui->btnCommit->setIcon(images->Icon(kximg::Commit));
    ui->btnExit->setIcon(images->Icon(kximg::Exit));
    ui->btnDataGenerate->setIcon(KxImage(39));
    ui->mnuInstData->setIcon(KxImage(39));
    popDataGenerate = new QMenu(this);
    popDataGenerate->addAction(ui->mnuInstData);
    ui->btnDataGenerate->setMenu(popDataGenerate);
    ui->mnuInstData->setEnabled(false);
    for (TkxComboBox *box : {ui->cmbSchema, ui->cmbName})
        box->setCharCase(UseLowerName() ? ecNormal : ecLowerCase);

    fraData = new TfraData(this, dokOther, ui->pnlData);
    ui->layData->addWidget(fraData);
    SetConnectionComboStyle(ui->cmbDBName);

    connect(ui->btnCommit, &QToolButton::clicked, this, ShowingErrors([this] { btnCommitClick(); }));
    connect(ui->mnuInstData, &QAction::triggered, this, ShowingErrors([this] { mnuInstDataClick(); }));
    connect(ui->btnExit, &QToolButton::clicked, this, &QWidget::close);
    connect(ui->cmbDBName, &QComboBox::activated, this, ShowingErrors([this] { cmbDBNameSelect(); }));
    m_load = new TkxLoadState(this);
    // The lists are read without a local wait as they drop down; Escape in
    // a list stops only its read.
    auto *schemaState = new TkxLoadState(ui->cmbSchema);
    ui->cmbSchema->OnDropDown = [this, schemaState](TkxComboBox *box) {
        TkxSession &session = ConnectionWindow()->Session();
        kxframes::RefillPickList(schemaState, box, session.Connection(),
                                 KxSchemaListSQL(session.DBVer(), session.IsAdvancedServer(), false));
    };
    auto *nameState = new TkxLoadState(ui->cmbName);
    ui->cmbName->OnDropDown = [this, nameState](TkxComboBox *box) {
        TkxSession &session = ConnectionWindow()->Session();
        TkxConnection *connection = session.Connection();
        const QString sql = KxObjectListSQL(session.DBVer(), session.IsAdvancedServer(), QStringLiteral("TABLE"));
        const QString schema = KxObjectListSchema(schemaText());
        kxframes::RefillPickList(nameState, box, connection, [connection, sql, schema] {
            QStringList tables;
            for (CatalogRead row(connection, sql, {QStringLiteral("SCHEMA")}, {schema}); !row.Eof(); row.Next())
                tables << row.Text(0);
            return tables;
        });
    };
    // Any edit of the schema or the name closes the rows shown; rows still
    // coming are dropped by the session as they arrive.
    for (TkxComboBox *box : {ui->cmbSchema, ui->cmbName})
        connect(box, &QComboBox::editTextChanged, this, [this] {
            if (fraData->Busy())
                fraData->CancelOpen();
            else
                fraData->Query()->CloseWithoutWait();
        });
    // An output that reads the rows again writes once they are read.
    fraData->ReloadResult = [this](std::function<void()> output) {
        reload([output](std::exception_ptr error) {
            if (ShowFailure(error))
                output();
        });
    };
    connect(fraData->Query(), &TkxDataSet::afterOpen, this, [this] { ui->mnuInstData->setEnabled(true); });
    connect(fraData->Query(), &TkxDataSet::beforeClose, this, [this] { ui->mnuInstData->setEnabled(false); });

    FinishCreate();
    LoadWindowSize();
    CreateTaskButton();
    fillSelector();
    RunShowingErrors([this] { cmbDBNameSelect(); });
}

TfrmNameTable::~TfrmNameTable()
{
    // The frame's rows close as the frame goes, after the form is gone: the
    // command that follows them has nothing left to change.
    disconnect(fraData->Query(), nullptr, this, nullptr);
}

QString TfrmNameTable::schemaText() const
{
    return ui->cmbSchema->currentText();
}

QString TfrmNameTable::nameText() const
{
    return ui->cmbName->currentText();
}

QString TfrmNameTable::databaseKey() const
{
    return ConnectionWindow() ? ConnectionWindow()->Session().Database() : QString();
}

void TfrmNameTable::fillSelector()
{
    QSignalBlocker block(ui->cmbDBName);
    ui->cmbDBName->clear();
    for (IKxConnectionWindow *form : OpenWindows().ConnectionWindows())
        ui->cmbDBName->addItem(form->IdentityText(), QVariant::fromValue<QObject *>(form->Widget()));
    ui->cmbDBName->setCurrentIndex(GetItemIndexHasSessionID(ui->cmbDBName, ConnectionWindow() ? ConnectionWindow()->SessionID() : 0));
    ui->cmbDBName->setToolTip(ui->cmbDBName->currentText());
}

void TfrmNameTable::DBChange()
{
    fillSelector();
    if (ui->cmbDBName->currentIndex() < 0)
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TfrmNameTable::updateCaption()
{
    if (!ConnectionWindow())
        return;
    setWindowTitle(QStringLiteral("スクリプト名テーブル編集 - ")
                   + ObjectIdentityText(ConnectionWindow()->Session(), 4, schemaText(), nameText()));
}

void TfrmNameTable::cmbDBNameSelect()
{
    const int index = ui->cmbDBName->currentIndex();
    if (index < 0)
        return;
    ui->cmbDBName->setToolTip(ui->cmbDBName->currentText());
    if (auto *form = AsConnectionWindow(ui->cmbDBName->itemData(index).value<QObject *>());
        form && form != ConnectionWindow()) {
        SetOwnerForm(form); // binds the frame's queries to the new connection
        SwitchConnectionDisplay();
    }
    // Rows still coming are dropped behind the next statement.
    fraData->SetConnection(ConnectionWindow()->Session().Connection());
    QString schema;
    QString table;
    const QString prefix = databaseKey() + QLatin1Char('=');
    for (const QString &entry : std::as_const(ScriptOption.NameTable))
        if (entry.startsWith(prefix))
            SplitEntry(entry.mid(prefix.size()), schema, table);
    ui->cmbSchema->setText(schema);
    ui->cmbName->setText(table);
    updateCaption();
    SetTaskCaption(nameText());
    reload([this](std::exception_ptr error) {
        if (!ShowFailure(error))
            return;
        if (m_result == TReloadResult::None)
            AppMessageBox(QStringLiteral("表またはビューが存在しません。"), MB_OK | MB_ICONERROR);
    });
}

bool TfrmNameTable::Loading() const
{
    return m_load->Running() || fraData->Busy();
}

void TfrmNameTable::Reload()
{
    reload({});
}

void TfrmNameTable::reload(TEnded ended)
{
    // One read of the rows at a time; the commands wait for it.
    if (Loading())
        return;
    m_result = TReloadResult::Default;
    fraData->Query()->CloseWithoutWait(); // rows still coming are dropped behind the read
    updateCaption();
    fraData->SetTableName(nameText());
    if (schemaText().trimmed().isEmpty() || nameText().trimmed().isEmpty() || !ConnectionWindow()) {
        if (ended)
            ended(nullptr);
        return;
    }
    TkxSession &session = ConnectionWindow()->Session();
    const QString schema = schemaText();
    const QString name = nameText();
    const quint64 load = m_load->Begin(session.Connection());
    // The read ends here: a read the user stopped leaves the default result
    // and ends with EAbort (no message); a failure of the rows' read is the
    // layout's only when a column is missing.
    const auto end = [this, load, ended](std::exception_ptr error) {
        if (!m_load->Current(load))
            return;
        const bool cancelled = m_load->Cancelled();
        m_load->End(load);
        if (error && cancelled) {
            m_result = TReloadResult::Default;
            error = std::make_exception_ptr(EAbort());
        }
        if (ended)
            ended(error);
        else
            ShowFailure(error);
    };
    session.Connection()->sendAsync(
        ExistsSql(session.DBVer()), {schema, name}, this, [this, schema, name, end](const TkxAsyncResult &found) {
            if (found.error) {
                end(found.error);
                return;
            }
            if (found.rows.isEmpty()) {
                m_result = TReloadResult::None;
                end(nullptr);
                return;
            }
            m_result = TReloadResult::Select;
            try {
                m_shownSchema = schema;
                m_shownName = name;
                fraData->SetSQL(SelectSql(m_shownSchema, m_shownName));
                fraData->Prepare();
                fraData->Open([this, end](std::exception_ptr error) {
                    if (error)
                        m_result = rowsFailure(error);
                    end(error);
                });
            } catch (...) {
                m_result = rowsFailure(std::current_exception());
                end(std::current_exception());
            }
        });
}

TfrmNameTable::TReloadResult TfrmNameTable::rowsFailure(std::exception_ptr error)
{
    // A refused SELECT (no privilege, a lost connection, any other error)
    // is no layout of the table: its own error is told.
    try {
        std::rethrow_exception(error);
    } catch (const EkxDBError &e) {
        return e.kind() == TkxDBErrorKind::ekServer && e.sqlState() == QLatin1String("42703") ? TReloadResult::Layout
                                                                                               : TReloadResult::Default;
    } catch (...) {
        return TReloadResult::Default;
    }
}

void TfrmNameTable::btnCommitClick()
{
    if (Loading())
        return;
    if (nameText().trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("名前を入力して下さい。"), MB_OK | MB_ICONWARNING);
        ui->cmbName->setFocus();
        Abort();
    }
    if (schemaText().trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("スキーマ名を入力して下さい。"), MB_OK | MB_ICONWARNING);
        ui->cmbSchema->setFocus();
        Abort();
    }
    // The entry names what the user asked for when the registration began.
    const QString entry = EntryText(schemaText(), nameText());
    const auto remember = [this, entry] {
        const QString prefix = databaseKey() + QLatin1Char('=');
        for (QString &line : ScriptOption.NameTable)
            if (line.startsWith(prefix)) {
                line = prefix + entry;
                return;
            }
        ScriptOption.NameTable.append(prefix + entry);
    };
    // A failure ends the registration; a layout that does not match is told.
    const auto failed = [this](std::exception_ptr error) {
        if (m_result != TReloadResult::Layout || !error)
            return !ShowFailure(error);
        try {
            std::rethrow_exception(error);
        } catch (const EAbort &) {
            return true;
        } catch (...) {
        }
        AppMessageBox(QStringLiteral("テーブルレイアウトが一致しません。"), MB_OK | MB_ICONWARNING);
        return true;
    };
    reload([this, remember, failed](std::exception_ptr error) {
        if (failed(error))
            return;
        if (m_result != TReloadResult::None
            || AppMessageBox(QStringLiteral("テーブルが見つかりません。新規作成しますか？"), MB_YESNO | MB_ICONQUESTION)
                   != IDYES) {
            remember();
            return;
        }
        command(CreateSql(schemaText(), nameText()), {}, [this, remember, failed] {
            reload([this, remember, failed](std::exception_ptr error) {
                if (failed(error))
                    return;
                if (m_result != TReloadResult::Select) {
                    remember();
                    return;
                }
                offerInitialData([this, remember, failed] {
                    reload([remember, failed](std::exception_ptr error) {
                        if (!failed(error))
                            remember();
                    });
                });
            });
        });
    });
}

void TfrmNameTable::command(const QString &sql, const QVariantList &values, std::function<void()> then)
{
    TkxConnection *connection = ConnectionWindow()->Session().Connection();
    KxSendLoad(*m_load, *connection, sql, values, this, [then](const TkxAsyncResult &) { then(); });
}

void TfrmNameTable::mnuInstDataClick()
{
    offerInitialData([] {});
}

void TfrmNameTable::offerInitialData(std::function<void()> then)
{
    if (!fraData->Query()->Active() || Loading())
        return;
    bool all = false;
    if (AppMessageBoxCheck(QStringLiteral("初期データを登録しますか？"), MB_YESNO | MB_ICONQUESTION,
                           {{QStringLiteral("全オブジェクトを登録する(非チェック時は所有オブジェクトのみ)"), &all}})
        != IDYES) {
        then();
        return;
    }
    TkxSession &session = ConnectionWindow()->Session();
    // The table whose rows are shown, whatever the boxes hold now.
    const QString sql = InitialDataSql(m_shownSchema, m_shownName, !all, session.DBVer(), session.IsAdvancedServer());
    command(sql, all ? QVariantList() : QVariantList{m_shownSchema}, [this, then] {
        reload([then](std::exception_ptr error) {
            if (ShowFailure(error))
                then();
        });
    });
}

bool TfrmNameTable::CanClose()
{
    // A read of the rows in progress ends first (Escape stops it).
    return !Loading();
}
