#include "admin/fperform.h"
#include "ui_fperform.h"

#include "admin/fstatlist.h"
#include "browser/frmobject.h"
#include "controls/kxcheckbox.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxnumedit.h"
#include "controls/kxstredit.h"
#include "core/filehelpers.h"
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/settingskeys.h"
#include "core/startup.h"
#include "core/tooloptions.h"
#include "platform/db/kxconnection.h"
#include "platform/excel/kxworkbook.h"
#include "platform/rtl/datetime.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

using namespace kxadmin;

namespace fperform {

const QString LogCountValue = QStringLiteral("LogCount");
const QString IncValue = QStringLiteral("Inc");

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

} // namespace fperform

const TAdminKind &TfrmPerform::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("パフォーマンス情報"), QStringLiteral("PERFORM"), 107, false};
    return kind;
}

TfrmPerform::TfrmPerform(TfrmObject *owner) : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmPerform>())
{
    ui->setupUi(this);
    pagStat = ui->pagStat;
    tabDbStat = ui->tabDbStat;
    lstDbStat = ui->lstDbStat;
    txtHint = ui->txtHint;
    txtFind = ui->txtFind;
    txtLogCount = ui->txtLogCount;
    chkInc = ui->chkInc;
    actLog = ui->actLog;
    actSave = ui->actSave;
    actDelete = ui->actDelete;
    actExcel = ui->actExcel;
    m_lists = {ui->lstDbStat, ui->lstTblIoStat, ui->lstTblAcStat, ui->lstIdxIoStat, ui->lstIdxAcStat};

    const struct { QAction *action; int image; } images[] = {
        {ui->actRefresh, 16}, {actLog, 18}, {actSave, 18}, {actDelete, 41},
        {ui->actOutput, 36}, {actExcel, 44}, {ui->actExit, 42}};
    for (const auto &i : images)
        i.action->setIcon(KxImage(i.image));
    ui->btnFind->setIcon(KxImage(23));
    txtFind->setCharCase(ecLowerCase);
    txtHint->SetReadOnly(true);
    ui->splDbStat->setStretchFactor(0, 1);
    ui->splDbStat->setSizes({400, 125});

    auto *logMenu = new QMenu(this);
    logMenu->addActions({actSave, actDelete});
    actLog->setMenu(logMenu);
    auto *outputMenu = new QMenu(this);
    outputMenu->addAction(actExcel);
    ui->actOutput->setMenu(outputMenu);
    for (QAction *a : {actLog, ui->actOutput})
        if (auto *button = qobject_cast<QToolButton *>(ui->tolCmd->widgetForAction(a)))
            button->setPopupMode(QToolButton::InstantPopup);

    for (TkxListView *list : m_lists) {
        list->setReadOnly(true);
        list->setRowSelect(true);
    }
    lstDbStat->setSmallImages(TkxImageList::Main());
    lstDbStat->AddColumn(QStringLiteral("No."), 60);
    lstDbStat->AddColumn(QStringLiteral("項目名"), 280);
    lstDbStat->AddColumn(QStringLiteral("現在値"), 150, Qt::AlignRight);

    {
        TkxRegistry registry;
        if (registry.OpenKey(kxkeys::Gui(AdminKind().Key), true)) {
            const TkxKeyCloser closer{registry};
            txtLogCount->setValueInt(std::max(1, registry.GetInteger(fperform::LogCountValue, 10)));
            chkInc->setChecked(registry.GetBool(fperform::IncValue, false));
        }
    }

    ChooseSnapshots = [](QWidget *w, const QStringList &dates, QList<bool> &marked) {
        return TfrmStatList::ShowWindow(w, dates, marked);
    };
    const auto run = [this](auto step) { return [this, step] { RunShowingErrors([this, step] { step(this); }); }; };
    connect(actSave, &QAction::triggered, this, run([](TfrmPerform *w) { w->SaveExecute(false); }));
    connect(actDelete, &QAction::triggered, this, run([](TfrmPerform *w) { w->actDeleteExecute(); }));
    connect(actExcel, &QAction::triggered, this, run([](TfrmPerform *w) { w->actExcelExecute(); }));
    connect(ui->actRefresh, &QAction::triggered, this, [this] { Reload(); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(ui->btnFind, &QToolButton::clicked, this, [this] { Reload(); });
    connect(txtFind, &QLineEdit::returnPressed, this, [this] { Reload(); });
    connect(chkInc, &QCheckBox::clicked, this, [this] { Reload(); });
    connect(pagStat, &QTabWidget::currentChanged, this, [this] {
        txtFind->clear();
        Reload();
    });
    connect(lstDbStat->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        const int row = i.row();
        txtHint->Lines()->SetText(row >= 0 && row < lstDbStat->ItemCount() ? lstDbStat->Item(row).SubItems.value(
                                                                                 lstDbStat->Item(row).SubItems.size() - 1)
                                                                           : QString());
    });
    pagStat->setCurrentWidget(tabDbStat);
    FinishOpen(ui->cmbDBName);
}

TfrmPerform::~TfrmPerform() = default;

bool TfrmPerform::CanClose()
{
    TkxRegistry registry;
    if (registry.OpenKey(kxkeys::Gui(AdminKind().Key), true)) {
        const TkxKeyCloser closer{registry};
        registry.WriteInteger(fperform::LogCountValue, txtLogCount->ValueInt());
        registry.WriteBool(fperform::IncValue, chkInc->isChecked());
    }
    return true;
}

QString TfrmPerform::StatFolder()
{
    return AppDataDir + QStringLiteral("stat/");
}

QString TfrmPerform::database() const
{
    return Session() ? Session()->dbsMain->Params().Values(QStringLiteral("Database")) : QString();
}

QString TfrmPerform::FileNameToDate(const QString &fileName) const
{
    return SnapshotDateText(fileName, database());
}

TStatTab TfrmPerform::activeTab() const
{
    return TStatTab(std::max(0, pagStat->currentIndex()));
}

TkxListView *TfrmPerform::ActiveList() const
{
    return m_lists.value(pagStat->currentIndex());
}

void TfrmPerform::Reload()
{
    if (!BeginLoad())
        return;
    const bool dbTab = activeTab() == TStatTab::Database;
    for (QWidget *w : {static_cast<QWidget *>(ui->lblLogCount), static_cast<QWidget *>(txtLogCount),
                       static_cast<QWidget *>(chkInc)})
        w->setVisible(dbTab);
    actLog->setEnabled(dbTab);
    ui->pnlFind->setVisible(!dbTab);
    if (txtFind->IsChanged())
        txtFind->Save();
    if (dbTab)
        return showDbStat();
    // The find row stands on the table or index tab shown.
    QWidget *page = pagStat->currentWidget();
    if (auto *layout = qobject_cast<QBoxLayout *>(page->layout()); layout && ui->pnlFind->parentWidget() != page) {
        ui->pnlFind->setParent(page);
        layout->insertWidget(0, ui->pnlFind);
        ui->pnlFind->show();
    }
    txtFind->setFocus();
    showTableStat(activeTab());
}

void TfrmPerform::showDbStat()
{
    Query(ViewColumnsSql(), {StatViewName(TStatTab::Database)}, [this](const TkxAsyncResult &columns) {
        QStringList items;
        for (const QVariantList &row : columns.rows)
            items << fperform::text(row.value(0));
        const QString sql = DatabaseStatSql(Session()->DBVer, Session()->g_bPostgresPlus);
        Query(sql, {Session()->DBName}, [this, items](const TkxAsyncResult &r) {
            QStringList values;
            for (const QString &item : items) {
                const qsizetype c = r.columns.indexOf(item);
                values << (r.rows.isEmpty() || c < 0 ? QString() : fperform::text(r.rows.first().value(c)));
            }
            bool saved = false;
            if (m_saveRequested) {
                // The snapshot holds the absolute values just read.
                m_saveRequested = false;
                QList<QPair<QString, QString>> lines;
                for (qsizetype i = 0; i < items.size(); ++i)
                    lines.append({items[i], values[i]});
                const QDateTime now = Now();
                const QString path = GetUniqueFileName(StatFolder() + SnapshotBaseName(database(), now));
                saved = RunShowingErrors([&] { WriteSnapshot(path, lines); });
                if (saved)
                    PerformLastAutoSave = QDateTimeToDateTime(now);
            }
            fillDbStat(items, values);
            EndLoad();
            if (saved && m_saveMessage)
                AppMessageBox(QStringLiteral("保存が完了しました。"), MB_ICONINFORMATION);
        });
    });
}

void TfrmPerform::fillDbStat(const QStringList &items, const QStringList &values)
{
    QStringList files = SnapshotFiles(StatFolder(), database());
    const int count = std::max(0, txtLogCount->ValueInt());
    while (files.size() > count)
        files.removeFirst();
    std::reverse(files.begin(), files.end()); // newest first, next to the current values

    QList<QStringList> columns{values};
    for (const QString &f : std::as_const(files)) {
        QStringList placed;
        try {
            placed = PlaceSnapshotValues(items, ReadSnapshot(StatFolder() + f));
        } catch (const std::exception &) {
            // an unreadable snapshot leaves its column empty
        }
        columns.append(placed);
    }
    if (chkInc->isChecked() && !files.isEmpty())
        ApplyIncrements(columns);

    lstDbStat->BeginUpdate();
    lstDbStat->Clear();
    const int valueWidth = lstDbStat->Column(2).Width;
    lstDbStat->ClearColumns();
    lstDbStat->AddColumn(QStringLiteral("No."), 60);
    lstDbStat->AddColumn(QStringLiteral("項目名"), 280);
    lstDbStat->AddColumn(QStringLiteral("現在値"), valueWidth, Qt::AlignRight);
    for (const QString &f : std::as_const(files))
        lstDbStat->AddColumn(FileNameToDate(f), valueWidth, Qt::AlignRight);
    for (qsizetype i = 0; i < items.size(); ++i) {
        QStringList sub{items[i]};
        for (const QStringList &c : std::as_const(columns))
            sub << c.value(i);
        sub << StatItemDescription(items[i]);
        lstDbStat->AddItem(QString::asprintf("%3d", int(i + 1)), sub, HasStatItemDescription(items[i]) ? 118 : -1);
    }
    lstDbStat->EndUpdate();
}

void TfrmPerform::showTableStat(TStatTab tab)
{
    TkxListView *list = ActiveList();
    const QString find = txtFind->text().trimmed();
    Query(ViewColumnsSql(), {StatViewName(tab)}, [this, tab, list, find](const TkxAsyncResult &columns) {
        QStringList headers;
        for (const QVariantList &row : columns.rows)
            headers << fperform::text(row.value(0));
        const QString sql = TableStatSql(tab, Session()->DBVer, !find.isEmpty());
        const QVariantList values = find.isEmpty() ? QVariantList() : QVariantList{StatFindValue(find)};
        Query(sql, values, [this, tab, list, headers](const TkxAsyncResult &r) {
            list->BeginUpdate();
            list->Clear();
            list->ClearColumns();
            for (qsizetype c = 0; c < headers.size(); ++c)
                list->AddColumn(StatColumnCaption(headers[c]), 120,
                                c >= StatFirstNumberColumn(tab) ? Qt::AlignRight : Qt::AlignLeft);
            for (const QVariantList &row : r.rows) {
                QStringList sub;
                for (qsizetype c = 1; c < row.size(); ++c)
                    sub << fperform::text(row[c]);
                list->AddItem(fperform::text(row.value(0)), sub);
            }
            list->EndUpdate();
            EndLoad();
        });
    });
}

void TfrmPerform::SaveExecute(bool AutoSave)
{
    if (activeTab() != TStatTab::Database)
        return;
    if (!AutoSave
        && AppMessageBox(QStringLiteral("現在のデータベース統計を保存しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_saveRequested = true;
    m_saveMessage = !AutoSave;
    // A running load may have read before the question: the save follows it.
    Reload();
}

void TfrmPerform::actDeleteExecute()
{
    if (activeTab() != TStatTab::Database)
        return;
    const QStringList files = SnapshotFiles(StatFolder(), database());
    QStringList dates;
    for (const QString &f : files)
        dates << FileNameToDate(f);
    QList<bool> marked;
    if (!ChooseSnapshots(this, dates, marked))
        return;
    for (qsizetype i = 0; i < files.size() && i < marked.size(); ++i) {
        if (!marked[i])
            continue;
        QFile file(StatFolder() + files[i]);
        if (file.remove())
            AppMessageBox(QStringLiteral("削除が完了しました。"), MB_ICONINFORMATION);
        else
            AppMessageBox(QDir::toNativeSeparators(file.fileName()) + QStringLiteral("\r\n") + file.errorString(),
                          MB_ICONERROR);
    }
    Reload();
}

QString TfrmPerform::WriteWorkbook(const QString &fileName) const
{
    const TkxListView *list = ActiveList();
    TkxWorkbook book;
    TkxWorksheet *sheet = book.ActiveSheet();
    const int columns = list->ColumnCount();
    QList<TkxXlValue> row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c)
        row << TkxXlValue::Str(list->ColumnCaption(c));
    sheet->StreamRow(1, row);
    for (int r = 0; r < list->ItemCount(); ++r) {
        const TkxListItem &item = list->Item(r);
        row.clear();
        for (int c = 0; c < columns; ++c) {
            QString text = c == 0 ? item.Caption : item.SubItems.value(c - 1);
            text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            double number = 0;
            // Numbers go as numbers, every other text as a string, never a formula.
            row << (kxxlsx::IsPlainNumber(text, &number) ? TkxXlValue::Num(number) : TkxXlValue::Str(text));
        }
        sheet->StreamRow(r + 2, row);
    }
    return book.SaveAs(fileName);
}

void TfrmPerform::actExcelExecute()
{
    QString ext = AppOption.ExcelExt;
    if (ext.compare(QStringLiteral(".xls"), Qt::CaseInsensitive) == 0)
        ext = QStringLiteral(".xlsx");
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
    request.fileName = GetUniqueFileName(AppOption.ExcelDir + StatKindWord(activeTab()) + ext);
    request.filter = ExcelFileFilter + QStringLiteral("|すべてのファイル(*.*)|*.*");
    request.overwritePrompt = true;
    if (!PromptForFile(request)) {
        if (MainWindow())
            MainWindow()->SetDefMessage();
        return;
    }
    WriteWorkbook(request.fileName);
    AppMessageBox(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
    if (MainWindow())
        MainWindow()->SetDefMessage();
}
