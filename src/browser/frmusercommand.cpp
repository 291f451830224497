/*
 * Edits the user-defined commands: a list with one row per command file, and fields for the row
 * shown. LoadCommandList reads the folder, ShowCommand fills the fields from the selected row's
 * file, and SaveCommand checks the fields and writes them. FBIndex is the row the fields belong
 * to; it differs from the list's current row while a new selection is handled. FModified marks
 * unsaved edits, which a change of row or closing asks about, and FShowing keeps the filling of
 * the fields from counting as an edit.
 */
#include "browser/frmusercommand.h"
#include "ui_frmusercommand.h"

#include "browser/documenteditor.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/usercommands.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/shortcuts.h"

#include <QScopeGuard>
#include <QSignalBlocker>

namespace frmusercommand_cpp {

const int helpContext = 50400;
const QString ext = QStringLiteral(".cmd");

// The memo's lines as the file keeps them: each followed by CR LF.
QString memoText(const TkxMemo *memo)
{
    QString text;
    for (const QString &line : memo->Lines()->ToStringList())
        text += line + QStringLiteral("\r\n");
    return text;
}

// Drops one closing line end, the one memoText adds, so a text read and saved again comes out the
// same: "A\r\nB\r\n" is set as "A\r\nB". CR LF is tested first, as cutting one character from it
// would leave the CR.
void setMemoText(TkxMemo *memo, QString text)
{
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    else if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    memo->Lines()->SetTextStr(text);
}

} // namespace frmusercommand_cpp

TfrmUserCommand::TfrmUserCommand(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmUserCommand>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    documenteditor::SetUpCommands(
        ui->tolCmd, {{ui->actSave, 15}, {ui->actAdd, 39}, {ui->actDelete, 41}, {ui->actRefresh, 16}, {ui->actExit, 42}});
    ui->txtName->setCharCase(ecUpperCase);
    ApplyControlOptions(ui->txtSQL);
    ui->splMain->setStretchFactor(1, 1);

    connect(ui->txtName, &QLineEdit::textChanged, this, [this] { SetModified(); });
    connect(ui->txtSeq, &TkxNumEdit::OnChange, this, [this] { SetModified(); });
    for (TkxCheckBox *box : {ui->chkDialog, ui->chkSQLWindow, ui->chkError})
        connect(box, &QCheckBox::toggled, this, [this] { SetModified(); });
    ui->txtSQL->OnChange = [this](TEditor *) { SetModified(); };
    // One chord, and only keys the file's code can hold; a second chord
    // replaces the first.
    connect(ui->hotCommand, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence &keys) {
        // Setting the sequence sends the signal again with one chord, and that second call marks
        // the change: Ctrl+A, Ctrl+B is cut to Ctrl+B.
        if (keys.count() > 1) {
            ui->hotCommand->setKeySequence(QKeySequence(keys[keys.count() - 1]));
            return;
        }
        if (!keys.isEmpty() && ShortCutToCode(keys) == 0) {
            ui->hotCommand->clear();
            return;
        }
        SetModified();
    });
    connect(ui->lstCommand, &QListWidget::currentRowChanged, this, ShowingErrors([this] { lstCommandClick(); }));
    connect(ui->actSave, &QAction::triggered, this, ShowingErrors([this] { actSaveExecute(); }));
    connect(ui->actAdd, &QAction::triggered, this, ShowingErrors([this] { actAddExecute(); }));
    connect(ui->actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    connect(ui->actRefresh, &QAction::triggered, this, ShowingErrors([this] { actRefreshExecute(); }));
    connect(ui->actExit, &QAction::triggered, this, &QDialog::reject);
    documenteditor::AddHelpKey(this, frmusercommand_cpp::helpContext);
    UpdateActions();
}

TfrmUserCommand::~TfrmUserCommand() = default;

void TfrmUserCommand::ShowWindow()
{
    // Declared before the dialog, so its end comes after the dialog's, when the last save has been
    // made.
    const auto rebuild = documenteditor::MenusRebuiltAtEnd(&IKxMainWindow::SetCommandList);
    TfrmUserCommand dialog(MainForm());
    RunShowingErrors([&dialog] { dialog.LoadCommandList(); });
    ExecModal(dialog);
}

void TfrmUserCommand::SetModified()
{
    if (FShowing)
        return;
    FModified = true;
    UpdateActions();
}

void TfrmUserCommand::UpdateActions()
{
    const bool selected = ui->lstCommand->currentRow() >= 0;
    // Save is for the shown command under its own name; once the name is edited, Add is the way to
    // store it.
    ui->actSave->setEnabled(selected && FModified && !ui->txtName->IsChanged());
    ui->actAdd->setEnabled(FModified);
    ui->actDelete->setEnabled(selected);
    ui->actRefresh->setEnabled(FModified);
}

void TfrmUserCommand::SelectRow(int row)
{
    // With the signal blocked lstCommandClick does not run, so the fields keep their contents; the
    // caller decides whether ShowCommand follows.
    const QSignalBlocker blocker(ui->lstCommand);
    ui->lstCommand->setCurrentRow(row);
    UpdateActions();
}

void TfrmUserCommand::LoadCommandList()
{
    {
        const QSignalBlocker blocker(ui->lstCommand);
        ui->lstCommand->clear();
        for (const TUserCommandEntry &entry : ReadUserCommandList(UserCommandFolder())) {
            auto *item = new QListWidgetItem(entry.Name, ui->lstCommand);
            // The number is kept with the row, so SortCommandList can sort from the list without
            // reading the files.
            item->setData(Qt::UserRole, entry.Seq);
        }
    }
    SortCommandList();
    SelectRow(ui->lstCommand->count() > 0 ? 0 : -1);
    ShowCommand();
}

void TfrmUserCommand::SortCommandList()
{
    QList<TUserCommandEntry> entries;
    for (int i = 0; i < ui->lstCommand->count(); ++i)
        entries << TUserCommandEntry{ui->lstCommand->item(i)->text(), ui->lstCommand->item(i)->data(Qt::UserRole).toInt(), {}};
    // clear deletes the items, so the name is copied first, and current serves afterwards only as
    // a test for null.
    const QListWidgetItem *current = ui->lstCommand->currentItem();
    const QString selected = current ? current->text() : QString();
    SortUserCommandEntries(entries);
    const QSignalBlocker blocker(ui->lstCommand);
    ui->lstCommand->clear();
    for (const TUserCommandEntry &entry : entries) {
        auto *item = new QListWidgetItem(entry.Name, ui->lstCommand);
        item->setData(Qt::UserRole, entry.Seq);
        if (current && entry.Name == selected)
            ui->lstCommand->setCurrentItem(item);
    }
}

void TfrmUserCommand::ShowCommand()
{
    FShowing = true;
    FBIndex = ui->lstCommand->currentRow();
    // Runs on each way out, also with no row selected or when an exception leaves the method, so
    // the fields count as unmodified in each case. The name is saved before UpdateActions, which
    // asks whether it was changed.
    const auto finish = qScopeGuard([this] {
        ui->txtName->Save();
        FShowing = false;
        FModified = false;
        UpdateActions();
    });
    // Emptied before the file is read: if CheckShown leaves by an exception, the fields are blank
    // and do not show the command before.
    ui->txtName->clear();
    ui->txtSeq->clear();
    ui->hotCommand->clear();
    for (TkxCheckBox *box : {ui->chkDialog, ui->chkSQLWindow, ui->chkError})
        box->setChecked(false);
    ui->txtSQL->Lines()->Clear();
    if (FBIndex < 0)
        return;
    const QString name = ui->lstCommand->item(FBIndex)->text();
    TUserCommand command;
    documenteditor::CheckShown(LoadUserCommand(UserCommandFolder(), name, command));
    ui->txtName->setText(name);
    ui->txtSeq->setText(QString::number(command.Seq));
    ui->hotCommand->setKeySequence(CodeToShortCut(command.ShortcutCode));
    ui->chkDialog->setChecked(command.Dialog);
    ui->chkSQLWindow->setChecked(command.SQLWindow);
    ui->chkError->setChecked(command.Error);
    frmusercommand_cpp::setMemoText(ui->txtSQL, command.SQL);
    // Otherwise undo could bring back the text of the command shown before.
    ui->txtSQL->EditorUndoObj()->Clear();
    ui->txtSQL->SetRowCol(0, 0);
}

int TfrmUserCommand::ShortcutCode() const
{
    return ShortCutToCode(ui->hotCommand->keySequence());
}

TUserCommand TfrmUserCommand::FieldsCommand() const
{
    TUserCommand command;
    command.Seq = ui->txtSeq->ValueInt();
    command.ShortcutCode = ShortcutCode();
    command.Dialog = ui->chkDialog->isChecked();
    command.SQLWindow = ui->chkSQLWindow->isChecked();
    command.Error = ui->chkError->isChecked();
    command.SQL = frmusercommand_cpp::memoText(ui->txtSQL);
    return command;
}

// Each check ends the method through Refuse, so the file is written once all have passed. The name
// typed decides the file: with A shown and B typed, B is written as a new command and A stays.
void TfrmUserCommand::SaveCommand()
{
    using documenteditor::Refuse;
    const QString name = ui->txtName->text();
    // A name that is no plain file name would put the file elsewhere.
    if (ui->txtName->IsNull() || !IsPlainDocumentName(name))
        Refuse(QStringLiteral("名前を入力して下さい。"), ui->txtName);
    const TUserCommand command = FieldsCommand();
    if (TrimBlanks(command.SQL).isEmpty())
        Refuse(QStringLiteral("ＳＱＬ文を入力して下さい。"), ui->txtSQL);
    // Only the shown command may be overwritten: another one's file would go.
    for (int i = 0; i < ui->lstCommand->count(); ++i)
        if (i != FBIndex && ui->lstCommand->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            Refuse(QStringLiteral("同名のコマンドが既に存在しています。"), ui->txtName);
    QString error;
    if (!SaveUserCommand(UserCommandFolder(), name, command, &error)) {
        AppMessageBox(error, MB_ICONERROR);
        Abort();
    }

    QListWidgetItem *entry = nullptr;
    for (int i = 0; i < ui->lstCommand->count() && !entry; ++i)
        if (ui->lstCommand->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            entry = ui->lstCommand->item(i);
    if (!entry) {
        entry = new QListWidgetItem(name, ui->lstCommand);
        // Selected without the signal, as the fields already show this command.
        SelectRow(ui->lstCommand->row(entry));
    }
    entry->setText(name); // the file now has the case typed
    entry->setData(Qt::UserRole, command.Seq);
    SortCommandList();
    // Sorting may have moved the row, so it is looked up by name. The current row would not do:
    // while lstCommandClick saves, it can be the row the user just chose.
    for (int i = 0; i < ui->lstCommand->count(); ++i)
        if (ui->lstCommand->item(i)->text() == name)
            FBIndex = i;
    ui->txtName->Save();
    FModified = false;
    UpdateActions();
}

void TfrmUserCommand::actSaveExecute()
{
    SaveCommand();
}

// The same path as Save; the name decides between overwriting and a new file.
void TfrmUserCommand::actAddExecute()
{
    SaveCommand();
}

void TfrmUserCommand::actDeleteExecute()
{
    const QListWidgetItem *entry = ui->lstCommand->currentItem();
    if (!entry)
        return;
    if (AppMessageBox(QStringLiteral("選択中のコマンドを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    RemoveKxDoc(UserCommandFolder(), entry->text(), frmusercommand_cpp::ext);
    // Reads the folder again and shows its first entry; unsaved edits go with the deleted command.
    LoadCommandList();
}

void TfrmUserCommand::actRefreshExecute()
{
    if (AppMessageBox(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) == IDYES)
        ShowCommand();
}

void TfrmUserCommand::lstCommandClick()
{
    if (FShowing)
        return;
    // The list already stands on the new row, while the fields and FBIndex still belong to the old
    // one.
    if (FModified && ui->lstCommand->currentRow() != FBIndex) {
        switch (AppMessageBox(QStringLiteral("情報が変更されています。登録しますか？"), MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDCANCEL:
            // Back to the old row without a signal, so the edits stay in the fields.
            SelectRow(FBIndex);
            return;
        case IDYES:
            try {
                SaveCommand();
            } catch (const EAbort &) {
                SelectRow(FBIndex); // the edits stay, with their entry
                throw;
            }
            break;
        default:
            break;
        }
    }
    ShowCommand();
}

bool TfrmUserCommand::AskSaveChanges()
{
    if (!FModified)
        return true;
    switch (AppMessageBox(QStringLiteral("情報が変更されています。登録しますか？"), MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL:
        return false;
    case IDYES:
        // A save that fails gives false, and the dialog stays open with the edits.
        return RunShowingErrors([this] { SaveCommand(); });
    default:
        return true;
    }
}

// QDialog sends accept, reject and the window's close button through done, so this one place asks
// about changes. Not calling the base keeps the dialog open.
void TfrmUserCommand::done(int result)
{
    if (AskSaveChanges())
        QDialog::done(result);
}
