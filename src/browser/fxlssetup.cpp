/*
 * Edits the Excel report definitions, one file and one tab each, with fields and three grids of
 * row, column and item. LoadReportList builds the tabs and calls ShowReport, which reads the
 * current tab's file into the controls; SaveReport checks them, writes the file and removes the
 * old one after a renaming. FTabIndex is the tab whose definition is shown, FChanged marks unsaved
 * edits, and FShowing keeps the filling of the controls from counting as one. Each grid ends in an
 * empty row for new input, which the row commands do not touch. Changing the kind empties the
 * grids.
 */
#include "browser/fxlssetup.h"
#include "ui_fxlssetup.h"

#include "browser/documenteditor.h"
#include "controls/kximagelist.h"
#include "core/exceptiondisplay.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/reportdefinitions.h"
#include "core/settingskeys.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/windowlayout.h"
#include "platform/rtl/kxexception.h"

#include <QDir>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalBlocker>

namespace fxlssetup_cpp {

const int helpContext = 50500;
const QString objectList = QStringLiteral("オブジェクト一覧");
const QString tableDefinition = QStringLiteral("テーブル定義");

// A cell's number; text that is not one counts as 0.
int cellNumber(const TkxStringGrid *grid, int col, int row)
{
    // " 12 " gives 12; an empty cell or "abc" gives 0, which CheckReport refuses with its test for
    // less than 1.
    return grid->Cells(col, row).trimmed().toInt();
}

QString inputMessage(const QString &field)
{
    return FormatText(QStringLiteral("%sを入力して下さい。"), {field});
}

} // namespace fxlssetup_cpp

TfrmXLSSetup::TfrmXLSSetup(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmXLSSetup>())
{
    ui->setupUi(this);
    TkxImageList *images = TkxImageList::Main();
    setWindowIcon(images->Icon(44));
    documenteditor::SetUpCommands(
        ui->tolCmd, {{ui->actOk, 15}, {ui->actAdd, 39}, {ui->actDelete, 40}, {ui->actRefresh, 16}, {ui->actExit, 42}});
    ui->cmbDataType->setEditable(false);
    ui->cmbDataType->addItems(ReportKinds());
    ui->cmbDataType->setCurrentIndex(-1);
    ui->tabReport->setExpanding(false);

    // One entry per grid, so the loops below and in the other methods need not name the grids. The
    // key is used to look up the stored column widths; with another key the widths saved before
    // would not be found.
    FGrids = {
        {ui->grdHeaderCol, TReportList::Header, QStringLiteral("HEADER"), ui->actHeaderAdd, ui->actHeaderDelete,
         ui->actHeaderUp, ui->actHeaderDown},
        {ui->grdBodyCol1, TReportList::Body1, QStringLiteral("BODY1"), ui->actBody1Add, ui->actBody1Delete,
         ui->actBody1Up, ui->actBody1Down},
        {ui->grdBodyCol2, TReportList::Body2, QStringLiteral("BODY2"), ui->actBody2Add, ui->actBody2Delete,
         ui->actBody2Up, ui->actBody2Down},
    };
    for (const GridPart &part : FGrids) {
        TkxStringGrid *grid = part.grid;
        grid->setFixedCols(0);
        grid->setFixedRows(1);
        grid->setColCount(3);
        grid->setRowCount(2);
        grid->setHeader({QStringLiteral("行"), QStringLiteral("桁"), QStringLiteral("表示項目")});
        grid->setEditStyles(2, geDropList);
        grid->setGridMode(geAccess);
        grid->setOptions(goEditing | goAlwaysShowEditor | goTabs | goColSizing);
        grid->setColumnWidth(0, 50);
        grid->setColumnWidth(1, 50);
        grid->setColumnWidth(2, part.list == TReportList::Header ? 156 : 153);
        grid->OnGetPickListitems = [this, list = part.list](int, int, QStringList &items) {
            // Kind() is read when the callback runs, so the items follow the kind chosen at that
            // time.
            items = ReportItems(Kind(), list);
        };
        // The grid keeps one empty row at its end.
        grid->OnSetEditText = [this](TkxStringGrid *sender, int, int row, const QString &value) {
            // Text in the last row makes it a data row, so a new empty one is added: with 2 rows,
            // typing in row 1 makes 3.
            if (row == sender->RowCount() - 1 && !value.isEmpty())
                sender->setRowCount(sender->RowCount() + 1);
            SetChanged();
        };
        connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
        const struct
        {
            QAction *action;
            int image;
            void (TfrmXLSSetup::*run)(TkxStringGrid *);
        } rowCommands[] = {{part.add, 39, &TfrmXLSSetup::RowAdd},
                           {part.del, 40, &TfrmXLSSetup::RowDelete},
                           {part.up, 35, &TfrmXLSSetup::RowUp},
                           {part.down, 36, &TfrmXLSSetup::RowDown}};
        for (const auto &c : rowCommands) {
            c.action->setIcon(images->Icon(c.image));
            // c.run is copied, since rowCommands is gone after this pass of the outer loop while
            // the connection stays.
            connect(c.action, &QAction::triggered, this, ShowingErrors([this, grid, run = c.run] { (this->*run)(grid); }));
        }
    }

    connect(ui->txtName, &QLineEdit::textChanged, this, [this] { SetChanged(); });
    connect(ui->txtXlsFile, &QLineEdit::textChanged, this, [this] { SetChanged(); });
    connect(ui->txtBodyTop, &TkxNumEdit::OnChange, this, [this] { SetChanged(); });
    connect(ui->txtBodyCount, &TkxNumEdit::OnChange, this, [this] { SetChanged(); });
    // One button is enough: the two exclude each other, so choosing either toggles this one.
    connect(ui->rdoOutputType0, &QRadioButton::toggled, this, [this] { SetChanged(); });
    connect(ui->cmbDataType, &QComboBox::currentIndexChanged, this, ShowingErrors([this] { cmbDataTypeChange(); }));
    connect(ui->tabReport, &QTabBar::currentChanged, this, ShowingErrors([this](int index) { TabChanging(index); }));
    connect(ui->btnXLSFile, &QToolButton::clicked, this, ShowingErrors([this] { btnXLSFileClick(); }));
    connect(ui->actOk, &QAction::triggered, this, ShowingErrors([this] { actOkExecute(); }));
    connect(ui->actAdd, &QAction::triggered, this, ShowingErrors([this] { actAddExecute(); }));
    connect(ui->actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    connect(ui->actRefresh, &QAction::triggered, this, ShowingErrors([this] { actRefreshExecute(); }));
    connect(ui->actExit, &QAction::triggered, this, &QDialog::reject);
    auto *previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this);
    connect(previous, &QShortcut::activated, this, [this] {
        // Stops at the ends: from tab 0 the result is max(0, -1) = 0. The key below does the same,
        // from tab 2 of 3 giving min(2, 3) = 2.
        ui->tabReport->setCurrentIndex(qMax(0, ui->tabReport->currentIndex() - 1));
    });
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this);
    connect(next, &QShortcut::activated, this, [this] {
        ui->tabReport->setCurrentIndex(qMin(ui->tabReport->count() - 1, ui->tabReport->currentIndex() + 1));
    });
    documenteditor::AddHelpKey(this, fxlssetup_cpp::helpContext);
    UpdateActions();
}

TfrmXLSSetup::~TfrmXLSSetup() = default;

void TfrmXLSSetup::ShowWindow()
{
    // Declared first and so destroyed last, after the dialog is gone and the last save has been
    // made.
    const auto rebuild = documenteditor::MenusRebuiltAtEnd(&IKxMainWindow::SetReportList);
    TfrmXLSSetup dialog(MainForm());
    dialog.LoadWindowSettings();
    RunShowingErrors([&dialog] { dialog.LoadReportList(); });
    ExecModal(dialog);
    dialog.SaveWindowSettings();
}

void TfrmXLSSetup::LoadWindowSettings()
{
    TkxWindowLayout layout;
    if (!layout.Read(kxsettings::GuiXlsSetup, false))
        return;
    SetFormPosition(this, layout.Top.value_or(y()), layout.Left.value_or(x()));
    resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
    for (const GridPart &part : FGrids)
        for (int col = 0; col < 3; ++col)
            part.grid->setColumnWidth(col, kxsettings::XlsSetupColumn(part.key, col, part.grid->columnWidth(col)).Read());
}

void TfrmXLSSetup::SaveWindowSettings()
{
    const TkxSettingsWriting writing;
    TkxWindowLayout layout;
    layout.Left = x();
    layout.Top = y();
    layout.Width = width();
    layout.Height = height();
    if (!layout.Write(kxsettings::GuiXlsSetup))
        return;
    for (const GridPart &part : FGrids)
        for (int col = 0; col < 3; ++col)
            kxsettings::XlsSetupColumn(part.key, col, 0).Write(part.grid->columnWidth(col));
}

QString TfrmXLSSetup::Kind() const
{
    return ui->cmbDataType->currentIndex() < 0 ? QString() : ui->cmbDataType->currentText();
}

void TfrmXLSSetup::SetChanged()
{
    if (FShowing)
        return;
    FChanged = true;
    UpdateActions();
}

void TfrmXLSSetup::UpdateActions()
{
    const bool selected = ui->tabReport->currentIndex() >= 0;
    ui->actOk->setEnabled(FChanged);
    // Add and Delete wait until the edits are saved or dropped, because both reload the controls
    // without asking about them.
    ui->actAdd->setEnabled(selected && !FChanged);
    ui->actDelete->setEnabled(selected && !FChanged);
    ui->actRefresh->setEnabled(FChanged);
    for (const GridPart &part : FGrids) {
        // Row 0 is the heading and the last row the empty one. With 5 rows, last is 4: rows 1 to 3
        // can be deleted or have a row inserted, rows 2 and 3 can go up, rows 1 and 2 can go down.
        const int row = part.grid->Row();
        const int last = part.grid->RowCount() - 1;
        part.add->setEnabled(row < last);
        part.del->setEnabled(row < last);
        part.up->setEnabled(row != part.grid->FixedRows() && row < last);
        part.down->setEnabled(row < last - 1);
    }
}

void TfrmXLSSetup::ClearGrids()
{
    for (const GridPart &part : FGrids)
        part.grid->Clear();
}

void TfrmXLSSetup::LoadReportList()
{
    {
        // Removing and adding tabs would send currentChanged for half-built lists; ShowReport is
        // called once at the end instead. Unsaved edits are dropped here without a question, so
        // callers save or ask first.
        const QSignalBlocker blocker(ui->tabReport);
        while (ui->tabReport->count() > 0)
            ui->tabReport->removeTab(0);
        for (const QString &name : KxDocNames(ReportDefinitionFolder(), ReportDefinitionExt()))
            ui->tabReport->addTab(name);
        ui->tabReport->setCurrentIndex(ui->tabReport->count() > 0 ? 0 : -1);
    }
    ShowReport();
}

void TfrmXLSSetup::ShowReport()
{
    FShowing = true;
    FTabIndex = ui->tabReport->currentIndex();
    // Runs on each way out, also after an exception. FChanged is cleared here because
    // cmbDataTypeChange sets it even while a definition is being shown.
    const auto finish = qScopeGuard([this] {
        ui->rdoOutputType->setEnabled(Kind() != fxlssetup_cpp::objectList);
        ui->txtName->Save();
        FShowing = false;
        FChanged = false;
        UpdateActions();
    });
    ui->txtName->clear();
    ui->txtXlsFile->clear();
    // CheckReport refuses 0, so a new definition cannot be saved until both numbers are entered.
    ui->txtBodyTop->setText(QStringLiteral("0"));
    ui->txtBodyCount->setText(QStringLiteral("0"));
    ui->rdoOutputType0->setChecked(true);
    {
        // Blocked so that cmbDataTypeChange runs once, by the call below, and also when the index
        // was -1 already.
        const QSignalBlocker blocker(ui->cmbDataType);
        ui->cmbDataType->setCurrentIndex(-1);
    }
    cmbDataTypeChange();
    ClearGrids();
    const QString name = FTabIndex < 0 ? QString() : ui->tabReport->tabText(FTabIndex);
    // A tab without text comes from actAddExecute and has no file yet; the cleared controls are
    // its contents.
    if (name.isEmpty())
        return;
    TReportDefinition def;
    documenteditor::CheckShown(ReadReportDefinition(ReportDefinitionFolder(), name, def));
    // The name comes before the kind: with an empty name, cmbDataTypeChange would put in one of
    // its own.
    ui->txtName->setText(name);
    ui->txtXlsFile->setText(def.XlsFile);
    ui->txtBodyTop->setText(QString::number(def.BodyTop));
    ui->txtBodyCount->setText(QString::number(def.BodyCount));
    (def.OutputType == 1 ? ui->rdoOutputType1 : ui->rdoOutputType0)->setChecked(true);
    {
        const QSignalBlocker blocker(ui->cmbDataType);
        // A kind that is not in the list gives -1, and CheckReport then asks for one before
        // saving.
        ui->cmbDataType->setCurrentIndex(int(ReportKinds().indexOf(def.Kind)));
    }
    // Before the grids are filled, because a new kind clears them.
    cmbDataTypeChange();
    for (const GridPart &part : FGrids)
        for (const TReportItem &item : def.Items(part.list)) {
            TkxStringGrid *grid = part.grid;
            // The empty last row takes the item and a new one is added: with 2 rows the first item
            // goes to row 1 and the count becomes 3.
            const int row = grid->RowCount() - 1;
            grid->setRows(row, {QString::number(item.Row), QString::number(item.Col), item.Heading});
            grid->setRowCount(row + 2);
        }
}

void TfrmXLSSetup::cmbDataTypeChange()
{
    const QString kind = Kind();
    // FSavedKind is the kind this method last saw, so a call with the same kind keeps the grids'
    // rows. The items on offer depend on the kind, so rows chosen for another one do not carry
    // over.
    if (kind != FSavedKind) {
        FChanged = true;
        ClearGrids();
        FSavedKind = kind;
        if (ui->txtName->IsNull() && !kind.isEmpty()) {
            // The kind's heading, numbered when a tab already has it.
            auto taken = [this](const QString &name) {
                for (int i = 0; i < ui->tabReport->count(); ++i)
                    if (ui->tabReport->tabText(i).compare(name, Qt::CaseInsensitive) == 0)
                        return true;
                return false;
            };
            QString name = kind;
            // With tabs K and K1 the loop tries K, then K1, and ends with K2.
            for (int n = 1; taken(name); ++n)
                name = kind + QString::number(n);
            ui->txtName->setText(name);
        }
    }
    ui->rdoOutputType->setEnabled(kind != fxlssetup_cpp::objectList);
    UpdateActions();
}

void TfrmXLSSetup::CheckReport()
{
    using documenteditor::Refuse;
    if (Kind().isEmpty())
        Refuse(fxlssetup_cpp::inputMessage(QStringLiteral("定義タイプ")), ui->cmbDataType);
    const QString name = ui->txtName->text().trimmed();
    // A name that is no plain file name would put the file elsewhere.
    if (name.isEmpty() || !IsPlainDocumentName(name))
        Refuse(fxlssetup_cpp::inputMessage(QStringLiteral("Excel定義名")), ui->txtName);
    if (ui->txtBodyTop->ValueInt() < 1)
        Refuse(QStringLiteral("行の指定が無効です。"), ui->txtBodyTop);
    if (ui->txtBodyCount->ValueInt() < 1)
        Refuse(QStringLiteral("行の指定が無効です。"), ui->txtBodyCount);
    for (const GridPart &part : FGrids) {
        TkxStringGrid *grid = part.grid;
        for (int row = grid->FixedRows(); row < grid->RowCount(); ++row) {
            // Column 2 decides whether a row counts. SaveReport uses the same test, so numbers
            // without an item are neither checked nor saved, and the empty last row passes.
            if (grid->IsNull(2, row))
                continue;
            const bool badRow = fxlssetup_cpp::cellNumber(grid, 0, row) < 1;
            // The row number is looked at first: if both are bad, its message is shown and column
            // 0 gets the focus.
            if (badRow || fxlssetup_cpp::cellNumber(grid, 1, row) < 1) {
                AppMessageBox(badRow ? QStringLiteral("行の指定が無効です。") : QStringLiteral("桁の指定が無効です。"),
                              MB_ICONWARNING);
                grid->setFocus();
                grid->FocusCell(badRow ? 0 : 1, row);
                Abort();
            }
        }
    }
    // Another definition's file would be replaced.
    for (int i = 0; i < ui->tabReport->count(); ++i)
        if (i != ui->tabReport->currentIndex() && ui->tabReport->tabText(i).compare(name, Qt::CaseInsensitive) == 0)
            Refuse(QStringLiteral("同名のExcel定義が既に存在しています。"), ui->txtName);
}

void TfrmXLSSetup::CommitCellEdits()
{
    // A tool-bar command takes no focus, so an item just picked in a cell
    // would stay in its editor.
    for (const GridPart &part : FGrids)
        part.grid->HideEditor();
}

void TfrmXLSSetup::SaveReport()
{
    // Before the check, which reads the cells and not the open editor.
    CommitCellEdits();
    CheckReport();
    TReportDefinition def;
    def.XlsFile = ui->txtXlsFile->text();
    def.BodyTop = ui->txtBodyTop->ValueInt();
    def.BodyCount = ui->txtBodyCount->ValueInt();
    def.OutputType = ui->rdoOutputType1->isChecked() ? 1 : 0;
    def.Kind = Kind();
    for (const GridPart &part : FGrids)
        for (int row = part.grid->FixedRows(); row < part.grid->RowCount(); ++row)
            if (!part.grid->IsNull(2, row))
                def.Items(part.list) << TReportItem{part.grid->Cells(2, row),
                                                    fxlssetup_cpp::cellNumber(part.grid, 0, row),
                                                    fxlssetup_cpp::cellNumber(part.grid, 1, row)};
    const QString name = ui->txtName->text().trimmed();
    QString error;
    if (!WriteReportDefinition(ReportDefinitionFolder(), name, def, &error)) {
        AppMessageBox(error, MB_ICONERROR);
        // Leaves before the removal below, so after a failed write the file under the old name is
        // not deleted.
        Abort();
    }
    // The new file stands before the old one goes; a change of letter case
    // alone has already replaced it.
    const QString saved = ui->txtName->SaveValue().trimmed();
    // Renaming Sales to Stock writes Stock and then removes Sales. A new definition has no saved
    // name, and nothing is removed.
    if (!saved.isEmpty() && saved.compare(name, Qt::CaseInsensitive) != 0)
        RemoveKxDoc(ReportDefinitionFolder(), saved, ReportDefinitionExt());
    ui->txtName->setSaveValue(ui->txtName->text());
    FChanged = false;
    UpdateActions();
}

void TfrmXLSSetup::actOkExecute()
{
    SaveReport();
    // A failed save leaves by exception and does not get here, so the edits stay. Otherwise the
    // tabs are read again, as a name may be new, and the first one is shown.
    LoadReportList();
}

void TfrmXLSSetup::actAddExecute()
{
    {
        const QSignalBlocker blocker(ui->tabReport);
        // The empty tab text tells ShowReport that there is no file to read.
        ui->tabReport->setCurrentIndex(ui->tabReport->addTab(QString()));
    }
    ShowReport();
    // Set after ShowReport, which clears it; Save is then enabled and leaving the tab asks first.
    FChanged = true;
    UpdateActions();
}

void TfrmXLSSetup::actDeleteExecute()
{
    const int index = ui->tabReport->currentIndex();
    if (index < 0)
        return;
    if (AppMessageBox(FormatText(QStringLiteral("この%sを削除しますか？"), {QStringLiteral("Excel定義")}),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    RemoveKxDoc(ReportDefinitionFolder(), ui->tabReport->tabText(index), ReportDefinitionExt());
    LoadReportList();
}

void TfrmXLSSetup::actRefreshExecute()
{
    // Yes reads all tabs again and not only the shown one, so a tab that was added but not saved
    // goes too.
    if (AppMessageBox(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) == IDYES)
        LoadReportList();
}

void TfrmXLSSetup::btnXLSFileClick()
{
    TkxFileRequest request;
    request.mode = TkxFileRequest::Open;
    request.title = QStringLiteral("フォームファイルの選択");
    request.fileName = ui->txtXlsFile->text().isEmpty() ? AppDataDir + QStringLiteral("xlsdef") : ui->txtXlsFile->text();
    // The workbook layer reads .xlsx forms; an older .xls is offered after it.
    request.filter = QStringLiteral("Excelファイル(*.xlsx)|*.xlsx|Excelファイル(*.xls)|*.xls|すべてのファイル(*.*)|*.*");
    request.defaultExt = QStringLiteral("xlsx");
    request.overwritePrompt = false;
    if (PromptForFile(request))
        ui->txtXlsFile->setText(QDir::toNativeSeparators(request.fileName));
}

void TfrmXLSSetup::TabChanging(int index)
{
    // The bar has already moved when this runs; FTabIndex still names the tab whose definition is
    // in the controls.
    if (FShowing || index == FTabIndex)
        return;
    if (FChanged) {
        auto back = [this] {
            const QSignalBlocker blocker(ui->tabReport);
            ui->tabReport->setCurrentIndex(FTabIndex);
            UpdateActions();
        };
        switch (AppMessageBox(QStringLiteral("情報が変更されています。保存しますか？"), MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDCANCEL:
            back();
            return;
        case IDYES:
            // The old tab must be current again before saving: CheckReport compares the name with
            // all tabs but the current one and would otherwise find the definition's own name
            // taken.
            back();
            SaveReport();
            LoadReportList();
            return;
        default:
            break;
        }
    }
    ShowReport();
}

void TfrmXLSSetup::RowAdd(TkxStringGrid *grid)
{
    const int row = grid->Row();
    if (row >= grid->RowCount() - 1)
        return;
    grid->InsertRow(row);
    grid->setRow(row);
    SetChanged();
}

void TfrmXLSSetup::RowDelete(TkxStringGrid *grid)
{
    const int row = grid->Row();
    if (row >= grid->RowCount() - 1)
        return;
    grid->DeleteRow(row);
    // The row below moves up into the place and becomes current. With 4 rows, deleting row 2
    // leaves 3, and min(2, 2) = 2 is the empty row.
    grid->setRow(qMin(row, grid->RowCount() - 1));
    SetChanged();
}

void TfrmXLSSetup::RowUp(TkxStringGrid *grid)
{
    const int row = grid->Row();
    if (row <= grid->FixedRows() || row >= grid->RowCount() - 1)
        return;
    grid->MoveRow(row, row - 1);
    grid->setRow(row - 1);
    grid->scrollTo(grid->currentIndex());
    SetChanged();
}

void TfrmXLSSetup::RowDown(TkxStringGrid *grid)
{
    const int row = grid->Row();
    // The last data row stays put: with 5 rows, row 3 would change places with the empty row 4.
    if (row >= grid->RowCount() - 2)
        return;
    grid->MoveRow(row, row + 1);
    grid->setRow(row + 1);
    grid->scrollTo(grid->currentIndex());
    SetChanged();
}

void TfrmXLSSetup::done(int result)
{
    ExitActiveControl();
    // An item still in a cell editor is written first, so that FChanged takes it into account.
    CommitCellEdits();
    if (FChanged) {
        switch (AppMessageBox(QStringLiteral("情報が変更されています。保存しますか？"), MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDCANCEL:
            return;
        case IDYES:
            if (!RunShowingErrors([this] { SaveReport(); }))
                return;
            // Saved changes count as accepted, even when the dialog was left with Exit, which
            // passes Rejected.
            QDialog::done(QDialog::Accepted);
            return;
        default:
            QDialog::done(QDialog::Rejected);
            return;
        }
    }
    QDialog::done(result);
}
