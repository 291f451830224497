/*
 * Runs the modal options dialog: it copies AppOption into the widgets, lets the user edit them,
 * and writes them back when OK is pressed. The constructor builds button groups, lists and signal
 * connections first, because LoadOptions relies on them. Until OK, edits live in the widgets
 * alone, shortcut keys included, which stay as text in the tree. btnOkClick then runs a fixed
 * chain of Validate, StoreOptions, ApplyToConnectionWindows and ApplyOptionFormats, so the later
 * steps work on a record that has passed its checks. LoadOptions and StoreOptions mirror each
 * other, so a new option needs a line in both.
 */
#include "shell/frmoption.h"
#include "ui_frmoption.h"

#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"
#include "core/exceptiondisplay.h"
#include "core/helpcontext.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/kxsession.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/shortcuts.h"
#include "shell/frmmain.h"
#include "shell/htmlhelp.h"
#include "shell/optionrules.h"

#include <QAction>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QIntValidator>
#include <QKeyEvent>

namespace frmoption_cpp {

// Shared by the dialog's help property and the Help button, so both name the same topic.
const int helpContext = 50100;

// The shortcut tree: a node per category, in it the main window's actions.
const struct
{
    // UTF-8 bytes, which BuildShortcutTree decodes with QString::fromUtf8 for the node's text.
    const char *caption;
    // Object names of QActions, looked up with findChild below the main window. A name that finds
    // no action is skipped, so renaming an action there drops it from the tree without an error.
    QList<const char *> actions;
} kShortcutCategories[] = {
    {"ファイルメニュー", {"actDBCommit", "actDBRollback", "actDBLogon", "actDBLogoff", "actFileExit"}},
    {"編集メニュー",
     {"actEditUndo", "actEditRedo", "actEditCut", "actEditCopy", "actEditPaste", "actEditDelete", "actEditRename",
      "actEditSelectAll", "actEditSelectMode", "actEditFind", "actEditFindNext", "actEditFindPrev",
      "actEditFindClear", "actEditReplace", "actEditJump", "actEditFormat", "actEditComment", "actEditUpperCase",
      "actEditLowerCase", "actEditHanToZen", "actEditZenToHan", "actEditIndentF", "actEditIndentR",
      "actEditMacroRec", "actEditMacroExec", "actEditMacroSave", "actEditMacroLoad", "actEditOpen"}},
    {"オブジェクトリストメニュー",
     {"actNew", "actOpen", "actOpenDefine", "actOpenSource", "actOpenData", "actOpenDataTop", "actExec", "actScript",
      "actPrint", "actCross", "actMatrix", "actGrant", "actAnalyze", "actDelete", "actGrep", "actExport", "actLoad"}},
    {"表示メニュー", {"actViewSQL", "actViewScript", "actViewField", "actViewTemplate"}},
    {"管理メニュー",
     {"actAdminUser", "actAdminStorage", "actAdminSession", "actAdminLock", "actAdminDatabase", "actAdminPerform",
      "actAdminExport", "actAdminImport", "actAdminLoad"}},
    {"ツールメニュー",
     {"actToolCommandSetup", "actToolReportSetup", "actViewComp", "actToolIndexAdviser", "actViewSQLCatch",
      "actViewSQLCRUD", "actToolOption", "actToolEditorOption", "actToolScriptOption"}},
};

// The object-type buttons and the options they show.
struct TypeButton
{
    QAbstractButton *Ui::TfrmOption::*button;
    ObjectTypeCode code;
    bool TkxOption::*field;
};

// Turns a zero-based column index into spreadsheet letters. The letters act as digits 1 to 26 with
// no zero, hence the n - 1 in both the remainder and the division. Index 27 starts with n = 28: 27
// % 26 = 1 gives B, then n = 27 / 26 = 1 gives A in front, so the result is AB.
QString columnLetters(int index)
{
    // Letters come out from the last to the first, so each is prepended.
    QString name;
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

} // namespace frmoption_cpp

// The order matters: setupUi creates the widgets the rest refers to, and LoadOptions comes last
// because it needs the button groups and the filled column list. The form passed in may be null,
// in which case LoadOptions makes no check of the server version.
TfrmOption::TfrmOption(QWidget *parent, IKxConnectionWindow *ownerForm)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmOption>()), m_ownerForm(ownerForm)
{
    using namespace frmoption_cpp;
    ui->setupUi(this);
    setProperty(kxHelpContextProperty, helpContext);
    // Each group turns a set of radio buttons into one number, which SetButtonGroupIndex and
    // ButtonGroupIndex carry from and to AppOption. Changing the order of the buttons here would
    // change the meaning of stored values.
    m_sort = MakeButtonGroup(this, {ui->rdoSort0, ui->rdoSort1});
    m_dataShowMode = MakeButtonGroup(this, {ui->rdoDataShowMode0, ui->rdoDataShowMode1, ui->rdoDataShowMode2});
    m_excel = MakeButtonGroup(this, {ui->rdoExcel0, ui->rdoExcel1});
    m_pasteColumn = MakeButtonGroup(this, {ui->rdoPasteColumn0, ui->rdoPasteColumn1});
    m_csvQuotation = MakeButtonGroup(this, {ui->rdoCSVQuotation0, ui->rdoCSVQuotation1, ui->rdoCSVQuotation2});

    // Number edits take digits only, as many as their length allows.
    for (QLineEdit *edit : {ui->txtSQLBuf, ui->txtDefTopRecord, ui->txtTestRecord, ui->txtDataColWidthH,
                            ui->txtDataColWidthV, ui->txtSQLTop, ui->txtMatrixRow, ui->txtMatrixCol,
                            ui->txtCrossLevel, ui->txtDataGenCommit, ui->txtDataFontSize, ui->txtDiagramFontSize,
                            ui->txtGridFontSize})
        edit->setValidator(new QIntValidator(0, 999999999, edit));
    // Item positions matter, since the index itself is stored as ExcelLeft. The 256 items run from
    // A at index 0 to IV at index 255, and they must exist before LoadOptions selects one.
    for (int i = 0; i < 256; ++i)
        ui->cmbSQLLeft->addItem(columnLetters(i));

    // Leaving a size edit refreshes its sample; the data sample also follows
    // the edits around it on its page.
    for (QLineEdit *edit : {ui->txtDataFontSize, ui->txtDiagramFontSize, ui->txtGridFontSize, ui->txtSQLBuf,
                            ui->txtDataColWidthH, ui->txtDataColWidthV, ui->txtCrossLevel, ui->txtDataGenCommit})
        edit->installEventFilter(this);
    // The size edit serves as the key for its whole font group: the slot captures it and lets
    // FontOf find the matching list and sample when the font changes.
    for (QComboBox *list : {ui->lstDataFontName, ui->lstDiagramFontName, ui->lstGridFontName}) {
        QLineEdit *size = list == ui->lstDataFontName      ? ui->txtDataFontSize
                          : list == ui->lstDiagramFontName ? ui->txtDiagramFontSize
                                                           : ui->txtGridFontSize;
        connect(list, &QComboBox::currentIndexChanged, this, [this, size] { SampleFontChanged(FontOf(size)); });
    }

    // These connections follow later clicks. The starting state is set separately in LoadOptions,
    // because toggled is not emitted when setChecked leaves the state as it was.
    connect(ui->chkFind, &QCheckBox::toggled, ui->chkFindAuto, &QWidget::setEnabled);
    connect(ui->chkBeforeSource, &QCheckBox::toggled, ui->pnlBeforeSource, &QWidget::setEnabled);
    connect(ui->chkAfterSource, &QCheckBox::toggled, ui->pnlAfterSource, &QWidget::setEnabled);

    const QString outputFolder = QStringLiteral("出力先を選択して下さい。");
    // The five folder buttons share one title and one handler; the work folder below is connected
    // apart because its title differs.
    const QList<std::pair<QToolButton *, QLineEdit *>> folders = {
        {ui->btnBeforeSource, ui->txtBeforeSource}, {ui->btnAfterSource, ui->txtAfterSource},
        {ui->btnFileDir, ui->txtFileDir},           {ui->btnExcelDir, ui->txtExcelDir},
        {ui->btnCSVDir, ui->txtCSVDir}};
    for (const auto &[button, edit] : folders)
        connect(button, &QToolButton::clicked, this,
                ShowingErrors([this, edit, outputFolder] { PickFolder(edit, outputFolder); }));
    connect(ui->btnTempDir, &QToolButton::clicked, this,
            ShowingErrors([this] { PickFolder(ui->txtTempDir, QStringLiteral("作業ファイル作成先を選択して下さい。")); }));
    connect(ui->btnFormMatrix, &QToolButton::clicked, this, ShowingErrors([this] { PickTemplate(ui->txtFormMatrix); }));
    connect(ui->btnFormSQL, &QToolButton::clicked, this, ShowingErrors([this] { PickTemplate(ui->txtFormSQL); }));

    connect(ui->btnOk, &QPushButton::clicked, this, ShowingErrors([this] { btnOkClick(); }));
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnHelp, &QPushButton::clicked, this, [] { AppHelpContext(helpContext); });

    // Lets eventFilter see the tree's keys before the tree does, which is how a pressed key
    // becomes an assignment instead of moving the selection or running a command.
    ui->lstShortCut->installEventFilter(this);
    ui->lstShortCut->setProperty(kxTakesHelpKeyProperty, true);
    ui->lstShortCut->header()->resizeSection(0, 280);
    // The selected command stays marked when the tree has no focus.
    QPalette pal = ui->lstShortCut->palette();
    // Copies the active highlight colours into the inactive group, because Qt paints a widget in
    // an inactive window with that group's colours.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    ui->lstShortCut->setPalette(pal);

    LoadOptions();
}

// Defined here, where ui_frmoption.h has made Ui::TfrmOption a complete type. The header only
// forward declares it, and unique_ptr cannot delete an incomplete type.
TfrmOption::~TfrmOption() = default;

bool TfrmOption::ShowWindow()
{
    // The dialog is a local object, built afresh from AppOption at each call, so edits given up
    // with Cancel are gone the next time it opens.
    TfrmOption dialog(MainForm(), CurrentForm());
    return ExecModal(dialog) == QDialog::Accepted;
}

// Fills the widgets from AppOption and remembers the tree order for the comparison in btnOkClick.
// The font lists are filled first, since LoadFont searches them by name.
void TfrmOption::LoadOptions()
{
    using namespace frmoption_cpp;
    const TkxOption &o = AppOption;
    const QString sample = QStringLiteral("ABCxzy\r\nあいう亜井宇");
    QStringList families = QFontDatabase::families();
    families.sort();
    for (const FontControls &font : {FontOf(ui->txtDataFontSize), FontOf(ui->txtDiagramFontSize), FontOf(ui->txtGridFontSize)}) {
        font.sample->setPlainText(sample);
        font.list->addItems(families);
    }

    // Object-type buttons; materialized views came with 9.3, aggregates in
    // the list with 9.4.
    const QList<std::tuple<QAbstractButton *, ObjectTypeCode, bool TkxOption::*>> types = {
        {ui->btnTable, otTable, &TkxOption::ShowTable},     {ui->btnIndex, otIndex, &TkxOption::ShowIndex},
        {ui->btnView, otView, &TkxOption::ShowView},        {ui->btnProc, otProcedure, &TkxOption::ShowProc},
        {ui->btnFunc, otFunction, &TkxOption::ShowFunc},    {ui->btnPack, otPackage, &TkxOption::ShowPack},
        {ui->btnType, otType, &TkxOption::ShowType},        {ui->btnTrigger, otTrigger, &TkxOption::ShowTrigger},
        {ui->btnSeq, otSequence, &TkxOption::ShowSeq},      {ui->btnSynonym, otSynonym, &TkxOption::ShowSynonym},
        {ui->btnMView, otMaterializedView, &TkxOption::ShowMView},
        {ui->btnConst, otConstraint, &TkxOption::ShowConst}, {ui->btnRule, otRule, &TkxOption::ShowRule},
        {ui->btnAgrg, otAggregate, &TkxOption::ShowAgrg}};
    // The pointer to member picks the flag belonging to each button, so one loop serves all the
    // object types. StoreOptions uses the same pairs in the other direction.
    for (const auto &[button, code, field] : types) {
        button->setIcon(KxImage(ObjectTypeImage(code)));
        button->setChecked(o.*field);
    }
    // Without a connection the version stays 0, but the tests below check for the missing form
    // first and then show both buttons. With one, 90200 hides both, 90300 shows only the first,
    // and 90400 shows both. Hiding leaves the checked state alone, so StoreOptions writes a hidden
    // type's flag back unchanged.
    const int version = m_ownerForm ? m_ownerForm->Session().DBVer() : 0;
    ui->btnMView->setVisible(!m_ownerForm || version >= 90300);
    ui->btnAgrg->setVisible(!m_ownerForm || version >= 90400);

    ui->pagOption->setCurrentIndex(0);
    ui->chkData->setChecked(o.TreeData);
    ui->chkRowSelect->setChecked(o.RowSelect);
    ui->chkDelErr->setChecked(o.DelErr);
    ui->chkFind->setChecked(o.Find);
    // Set directly because the toggled connection stays silent when the check box already has the
    // loaded state. The two source panels below are handled the same way for the same reason.
    ui->chkFindAuto->setEnabled(o.Find);
    ui->chkFindAuto->setChecked(o.FindAuto);
    ui->chkProgress->setChecked(o.Progress);
    ui->chkUserFirst->setChecked(o.UserFirst);
    SetButtonGroupIndex(m_sort, o.TreeSort);
    // Kept so that OK can tell whether the order was changed in this dialog.
    m_loadedTreeSort = o.TreeSort;

    // Limits the stored mode to the indexes 0 to 2, so 5 selects 2 and -1 selects 0. Without the
    // limit, a negative index would clear the selection.
    ui->cmbOpenMode->setCurrentIndex(qBound(0, int(o.OpenMode), 2));
    ui->chkShowDDL->setChecked(o.ShowDDL);
    ui->chkShowStorageSource->setChecked(o.ShowStorageSource);
    ui->chkShowColumnSource->setChecked(o.ShowColumnSource);
    ui->chkCloseDDL->setChecked(o.CloseDDL);
    ui->chkBeforeSource->setChecked(o.SaveBeforeSrc);
    ui->pnlBeforeSource->setEnabled(o.SaveBeforeSrc);
    ui->chkBeforeSrcDialog->setChecked(o.SaveBeforeSrcDialog);
    ui->chkBeforeSrcRenum->setChecked(o.SaveBeforeSrcRenum);
    ui->chkBeforeSrcHead->setChecked(o.SaveBeforeSrcHead);
    ui->txtBeforeSource->setText(o.SaveBeforeSrcDir);
    ui->chkAfterSource->setChecked(o.SaveAfterSrc);
    ui->pnlAfterSource->setEnabled(o.SaveAfterSrc);
    ui->chkAfterSrcDialog->setChecked(o.SaveAfterSrcDialog);
    ui->chkAfterSrcRenum->setChecked(o.SaveAfterSrcRenum);
    ui->chkAfterSrcHead->setChecked(o.SaveAfterSrcHead);
    ui->txtAfterSource->setText(o.SaveAfterSrcDir);
    ui->chkBackupData->setChecked(o.BackupData);
    ui->chkDefaultAutoQuote->setChecked(o.DefaultAutoQuote);

    LoadFont(FontOf(ui->txtDiagramFontSize), o.DiagramFontName, o.DiagramFontSize);
    LoadFont(FontOf(ui->txtGridFontSize), o.GridFontName, o.GridFontSize);
    ui->txtSQLBuf->setText(QString::number(o.SQLBuf));
    ui->chkUsePartial->setChecked(o.UsePartial);

    ui->txtDefTopRecord->setText(QString::number(o.DefTopRecord));
    ui->txtTestRecord->setText(QString::number(o.TestRecord));
    LoadFont(FontOf(ui->txtDataFontSize), o.DataFontName, o.DataFontSize);
    SetButtonGroupIndex(m_dataShowMode, o.DataShowMode);
    ui->txtDataColWidthH->setText(QString::number(o.DataColWidthH));
    ui->txtDataColWidthV->setText(QString::number(o.DataColWidthV));
    ui->chkShowWhereGrid->setChecked(o.ShowWhereGrid);
    ui->chkWhereAutoQuote->setChecked(o.WhereAutoQuote);
    ui->chkUpdateMode->setChecked(o.UpdateMode);
    // Sets the text rather than an index, so a format that is not among the list's items can be
    // shown and kept. StoreOptions reads the text back the same way.
    ui->cmbDateFormat->setEditText(o.DateFormat);
    ui->cmbTimeFormat->setEditText(o.TimeFormat);
    ui->chkAddStripe->setChecked(o.AddStripe);

    ui->txtExcelDir->setText(o.ExcelDir);
    SetButtonGroupIndex(m_excel, o.ExcelMode);
    ui->chkExcelDialog->setChecked(o.ExcelDialog);
    ui->txtFormMatrix->setText(o.ExcelFormMatrix);
    ui->txtFormSQL->setText(o.ExcelForm);
    // The option counts rows from 0 and the edit from 1: a stored 0 is shown as 1, and
    // StoreOptions subtracts the 1 again. The column list next to it needs no shift, since its
    // index is already zero-based.
    ui->txtSQLTop->setText(QString::number(o.ExcelTop + 1));
    ui->cmbSQLLeft->setCurrentIndex(o.ExcelLeft);
    ui->txtMatrixRow->setText(QString::number(o.ExcelMatrixRow));
    ui->txtMatrixCol->setText(QString::number(o.ExcelMatrixCol));
    ui->chkExcelRefresh->setChecked(o.ExcelRefresh);
    ui->chkExcelHeader->setChecked(o.ExcelHeader);
    SetButtonGroupIndex(m_pasteColumn, o.PasteColumn);
    ui->chkPasteDialog->setChecked(o.PasteDialog);
    ui->chkPasteHeader->setChecked(o.PasteHeader);
    ui->txtFileDir->setText(o.FileDir);
    ui->cmbEncoding->setCurrentIndex(o.Encoding);

    SetButtonGroupIndex(m_csvQuotation, o.CSVQuotation);
    ui->chkCSVRefresh->setChecked(o.CSVRefresh);
    ui->cmbLineBreak->setCurrentIndex(o.CSVLineBreak);
    ui->txtCSVDir->setText(o.CSVDir);
    ui->chkCSVHeader->setChecked(o.CSVHeader);

    ui->txtCrossLevel->setText(QString::number(o.CrossLevel));
    ui->txtTempDir->setText(o.TempDir);
    ui->txtDataGenCommit->setText(QString::number(o.DataGenCommit));
    ui->chkUseUpperName->setChecked(o.UseLowerName);
    ui->chkCodeAssist->setChecked(o.CodeAssist);
    ui->chkUpdateToCommit->setChecked(o.UpdateToCommit);
    ui->chkCheckInternet->setChecked(o.CheckInternet);

    BuildShortcutTree();
}

// Rebuilds the tree and the map from its items to the live actions. Category nodes are left out of
// the map, which is how the key handling tells a command from a heading.
void TfrmOption::BuildShortcutTree()
{
    // Clearing the tree deletes its items, so the map keyed by their addresses has to be emptied
    // with it.
    ui->lstShortCut->clear();
    m_shortcutActions.clear();
    QWidget *main = MainForm();
    for (const auto &category : frmoption_cpp::kShortcutCategories) {
        auto *node = new QTreeWidgetItem(ui->lstShortCut, {QString::fromUtf8(category.caption)});
        for (const char *name : category.actions) {
            // Without a main window each lookup yields null, and the tree shows the category
            // headings alone.
            QAction *action = main ? main->findChild<QAction *>(QLatin1String(name)) : nullptr;
            if (!action)
                continue;
            // A copy of the action's text, because remove works in place. It takes out the
            // mnemonic marks, so "&Open" is listed as "Open" while the menu keeps its text.
            QString caption = action->text();
            auto *item = new QTreeWidgetItem(node, {caption.remove(QLatin1Char('&')), ShortCutToText(action->shortcut())});
            item->setData(0, Qt::UserRole, QLatin1String(name));
            m_shortcutActions.insert(item, action);
        }
    }
    ui->lstShortCut->expandAll();
}

// Changes just the text in the item's second column. The action keeps its old key until
// StoreOptions runs, so Cancel needs no undo.
bool TfrmOption::lstShortCutKey(int key, Qt::KeyboardModifiers modifiers)
{
    QTreeWidgetItem *item = ui->lstShortCut->currentItem();
    // With no current item, or with a category heading selected, there is nothing to assign and
    // the key is left to others.
    if (!item || !m_shortcutActions.contains(item))
        return false;
    if (key == Qt::Key_Space) {
        item->setText(1, QString());
        return true;
    }
    // An empty sequence means the key cannot be assigned, for which the method reports the key as
    // not taken.
    const QKeySequence shortcut = OptionShortcutForKey(key, modifiers);
    if (shortcut.isEmpty())
        return false;
    const QString text = ShortCutToText(shortcut);
    // Compares with the texts shown, not with the actions' current keys, so changes still pending
    // in this dialog count. A key just cleared from one command with Space can be given to another
    // at once. The item itself is skipped, so pressing its present key again raises no warning.
    for (auto it = m_shortcutActions.cbegin(); it != m_shortcutActions.cend(); ++it)
        if (it.key() != item && it.key()->text(1) == text) {
            AppMessageBox(QStringLiteral("同じ%1が既に存在しています。").arg(QStringLiteral("ショートカット")),
                          MB_OK | MB_ICONWARNING);
            // The key was meant for the tree even though it was refused and the old text stays, so
            // it is reported as handled.
            return true;
        }
    item->setText(1, text);
    return true;
}

// Handles two kinds of watched widget: the shortcut tree, whose assignable keys it takes over, and
// the line edits, whose loss of focus refreshes a sample. Whatever it does not consume goes on to
// QDialog, except ShortcutOverride on the tree, which returns directly.
bool TfrmOption::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lstShortCut) {
        // The tree takes its keys before any command's shortcut (F1 included,
        // so it is assigned instead of opening help).
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            QTreeWidgetItem *item = ui->lstShortCut->currentItem();
            // Holds the same conditions under which lstShortCutKey takes a key. Keep the two in
            // step, or a key would be withheld from its command and then not be assigned either.
            const bool ours = item && m_shortcutActions.contains(item)
                              && (key->key() == Qt::Key_Space
                                  || !OptionShortcutForKey(key->key(), key->modifiers()).isEmpty());
            // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it
            // makes Qt deliver the key as an ordinary KeyPress, which arrives here again and does
            // the assignment. Without this step, pressing a key already in use would trigger its
            // command.
            if (event->type() == QEvent::ShortcutOverride) {
                if (ours)
                    event->accept();
                return ours;
            }
            if (ours) {
                // Exceptions must not pass from an event handler into Qt's event loop, so the call
                // goes through RunShowingErrors. The result is not needed, as the test above has
                // already claimed the key.
                RunShowingErrors([&] { lstShortCutKey(key->key(), key->modifiers()); });
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut) {
        // The event is not consumed here, so the edit still gets its own FocusOut and can finish
        // its normal handling.
        if (auto *edit = qobject_cast<QLineEdit *>(watched))
            RunShowingErrors([&] { FontSizeLeft(edit); });
    }
    return QDialog::eventFilter(watched, event);
}

// Finds the list, size edit and sample that belong together. An edit that is neither the diagram
// nor the grid size falls through to the data font, which is how leaving, for example, the column
// width edits refreshes the data sample.
TfrmOption::FontControls TfrmOption::FontOf(QLineEdit *sizeEdit) const
{
    if (sizeEdit == ui->txtDiagramFontSize)
        return {ui->lstDiagramFontName, ui->txtDiagramFontSize, ui->memDiagramSample};
    if (sizeEdit == ui->txtGridFontSize)
        return {ui->lstGridFontName, ui->txtGridFontSize, ui->memGridSample};
    return {ui->lstDataFontName, ui->txtDataFontSize, ui->memDataSample};
}

// Shows a stored font in its three controls. The font for the sample is built from the stored
// name, not from the list, so it is set even when the list has no such entry.
void TfrmOption::LoadFont(const FontControls &font, const QString &name, int size)
{
    // Keeps the selection change from running SampleFontChanged, as the sample's font is set as a
    // whole below.
    const QSignalBlocker block(font.list);
    // The search ignores case. A font not in the list gives index -1, leaving nothing selected,
    // and StoreOptions takes that as a sign to keep the stored name.
    font.list->setCurrentIndex(font.list->findText(name, Qt::MatchFixedString));
    font.size->setText(QString::number(size));
    QFont f(name);
    // QFont accepts only point sizes above zero, so a stored 0 or less is drawn at 1. The edit
    // still shows the stored number.
    f.setPointSize(qMax(1, size));
    f.setFixedPitch(true);
    font.sample->setFont(f);
}

// Changes the family alone and keeps the sample's size. With nothing selected the family stays as
// it was.
void TfrmOption::SampleFontChanged(const FontControls &font)
{
    QFont f = font.sample->font();
    if (font.list->currentIndex() >= 0)
        f.setFamily(font.list->currentText());
    font.sample->setFont(f);
}

// Also runs for edits that are not font sizes; FontOf then leads to the data font, and its size
// edit is read instead of the one just left.
void TfrmOption::FontSizeLeft(QLineEdit *sizeEdit)
{
    const FontControls font = FontOf(sizeEdit);
    QFont f = font.sample->font();
    if (font.size->text().isEmpty()) {
        font.size->setText(QString::number(f.pointSize()));
        return;
    }
    // A size of 12 is used as it is, while 0 or a number too large for int draws the sample at 10.
    // The edit keeps what was typed, so Validate can still refuse it on OK.
    bool ok = false;
    const int size = font.size->text().toInt(&ok);
    f.setPointSize(ok && size > 0 ? size : 10);
    font.sample->setFont(f);
}

// Starts from the folder in the edit. Cancelling or an empty answer leaves the edit unchanged.
void TfrmOption::PickFolder(QLineEdit *edit, const QString &title)
{
    TkxFileRequest request;
    request.mode = TkxFileRequest::Folder;
    request.title = title;
    request.fileName = edit->text();
    if (PromptForFile(request) && !request.fileName.isEmpty())
        edit->setText(request.fileName);
}

// Strips trailing slashes so that the request starts from a plain name: "forms/" becomes "forms".
// The stripped text goes back into the edit before the prompt, so it remains even when the user
// cancels.
void TfrmOption::PickTemplate(QLineEdit *edit)
{
    QString name = edit->text();
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    edit->setText(name);
    TkxFileRequest request;
    request.mode = TkxFileRequest::Open;
    request.fileName = name;
    request.filter = ExcelFileFilter + QStringLiteral("|すべてのファイル(*.*)|*.*");
    if (PromptForFile(request))
        edit->setText(request.fileName);
}

// Checks the table from top to bottom and stops at the first value out of range, so the user sees
// one message at a time. Nothing is stored here, which lets btnOkClick give up with AppOption
// untouched.
bool TfrmOption::Validate()
{
    // One row per checked edit: the tab page it sits on, its inclusive limits and the message to
    // show.
    const struct
    {
        QLineEdit *edit;
        QWidget *page;
        int low;
        int high;
        QString message;
    } checks[] = {
        {ui->txtDataFontSize, ui->tabData, 1, INT_MAX, QStringLiteral("サイズ(pt)は1以上の整数で入力して下さい。")},
        {ui->txtDiagramFontSize, ui->tabSQL, 1, INT_MAX,
         QStringLiteral("ダイアグラム部 サイズ(pt)は1以上の整数で入力して下さい。")},
        {ui->txtGridFontSize, ui->tabSQL, 1, INT_MAX, QStringLiteral("グリッド部 サイズ(pt)は1以上の整数で入力して下さい。")},
        {ui->txtDefTopRecord, ui->tabData, 1, INT_MAX,
         QStringLiteral("件数を指定して開く場合の既定レコード件数は1以上の整数で入力して下さい。")},
        {ui->txtTestRecord, ui->tabData, 1, INT_MAX, ui->lblTestRecord->text() + QStringLiteral("は1以上の整数で入力して下さい。")},
        {ui->txtSQLTop, ui->tabOutput, 1, 65535, QStringLiteral("開始行は1から65535までの整数で入力して下さい。")},
        {ui->txtMatrixRow, ui->tabOutput, 1, 65535, QStringLiteral("頁行数は1から65535までの整数で入力して下さい。")},
        {ui->txtMatrixCol, ui->tabOutput, 1, 255, QStringLiteral("桁数は1から255までの整数で入力して下さい。")},
    };
    for (const auto &check : checks) {
        // Empty or unreadable text converts to 0. Each lower limit is 1, so such input fails the
        // range test without a check of its own.
        const int value = check.edit->text().toInt();
        if (value >= check.low && value <= check.high)
            continue;
        // The page has to come to the front first, because an edit on a hidden tab cannot take the
        // focus. The message comes last, with the edit already visible behind it.
        ui->pagOption->setCurrentWidget(check.page);
        check.edit->setFocus();
        AppMessageBox(check.message, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

// Stores and applies the options, then closes the dialog. An exception in one of these steps skips
// accept(), so the dialog stays open.
void TfrmOption::btnOkClick()
{
    if (!Validate())
        return;
    // Compared with the order remembered at load time, since StoreOptions is about to overwrite
    // the one in AppOption.
    const bool treeOrderChanged = ButtonGroupIndex(m_sort) != m_loadedTreeSort;
    StoreOptions();
    ApplyToConnectionWindows(treeOrderChanged);
    ApplyOptionFormats();
    accept();
}

// Writes the widgets back into AppOption and gives the actions their new keys. It does no range
// checks itself and relies on Validate having passed.
void TfrmOption::StoreOptions()
{
    using namespace frmoption_cpp;
    TkxOption &o = AppOption;
    o.TreeData = ui->chkData->isChecked();
    o.RowSelect = ui->chkRowSelect->isChecked();
    o.DelErr = ui->chkDelErr->isChecked();
    o.Find = ui->chkFind->isChecked();
    o.FindAuto = ui->chkFindAuto->isChecked();
    o.Progress = ui->chkProgress->isChecked();
    o.UserFirst = ui->chkUserFirst->isChecked();
    o.TreeSort = ButtonGroupIndex(m_sort);
    const QList<std::pair<QAbstractButton *, bool TkxOption::*>> types = {
        {ui->btnTable, &TkxOption::ShowTable},   {ui->btnIndex, &TkxOption::ShowIndex},
        {ui->btnView, &TkxOption::ShowView},     {ui->btnProc, &TkxOption::ShowProc},
        {ui->btnFunc, &TkxOption::ShowFunc},     {ui->btnPack, &TkxOption::ShowPack},
        {ui->btnType, &TkxOption::ShowType},     {ui->btnTrigger, &TkxOption::ShowTrigger},
        {ui->btnSeq, &TkxOption::ShowSeq},       {ui->btnSynonym, &TkxOption::ShowSynonym},
        {ui->btnMView, &TkxOption::ShowMView},   {ui->btnConst, &TkxOption::ShowConst},
        {ui->btnRule, &TkxOption::ShowRule},     {ui->btnAgrg, &TkxOption::ShowAgrg}};
    for (const auto &[button, field] : types)
        o.*field = button->isChecked();

    o.OpenMode = TOpenMode(ui->cmbOpenMode->currentIndex());
    o.ShowDDL = ui->chkShowDDL->isChecked();
    o.ShowStorageSource = ui->chkShowStorageSource->isChecked();
    o.ShowColumnSource = ui->chkShowColumnSource->isChecked();
    o.CloseDDL = ui->chkCloseDDL->isChecked();
    o.SaveBeforeSrc = ui->chkBeforeSource->isChecked();
    o.SaveBeforeSrcDialog = ui->chkBeforeSrcDialog->isChecked();
    o.SaveBeforeSrcRenum = ui->chkBeforeSrcRenum->isChecked();
    o.SaveBeforeSrcHead = ui->chkBeforeSrcHead->isChecked();
    o.SaveAfterSrc = ui->chkAfterSource->isChecked();
    o.SaveAfterSrcDialog = ui->chkAfterSrcDialog->isChecked();
    o.SaveAfterSrcRenum = ui->chkAfterSrcRenum->isChecked();
    o.SaveAfterSrcHead = ui->chkAfterSrcHead->isChecked();
    o.BackupData = ui->chkBackupData->isChecked();
    o.DefaultAutoQuote = ui->chkDefaultAutoQuote->isChecked();

    // Index -1 means the stored font was not found in the list, so its name is kept rather than
    // replaced by an empty one. The grid and data fonts follow the same rule.
    if (ui->lstDiagramFontName->currentIndex() >= 0)
        o.DiagramFontName = ui->lstDiagramFontName->currentText();
    o.DiagramFontSize = ui->txtDiagramFontSize->text().toInt();
    if (ui->lstGridFontName->currentIndex() >= 0)
        o.GridFontName = ui->lstGridFontName->currentText();
    o.GridFontSize = ui->txtGridFontSize->text().toInt();
    o.SQLBuf = ui->txtSQLBuf->text().toInt();
    o.UsePartial = ui->chkUsePartial->isChecked();

    o.DefTopRecord = ui->txtDefTopRecord->text().toInt();
    o.TestRecord = ui->txtTestRecord->text().toInt();
    if (ui->lstDataFontName->currentIndex() >= 0)
        o.DataFontName = ui->lstDataFontName->currentText();
    o.DataFontSize = ui->txtDataFontSize->text().toInt();
    o.DataShowMode = ButtonGroupIndex(m_dataShowMode);
    o.DataColWidthH = ui->txtDataColWidthH->text().toInt();
    o.DataColWidthV = ui->txtDataColWidthV->text().toInt();
    o.ShowWhereGrid = ui->chkShowWhereGrid->isChecked();
    o.WhereAutoQuote = ui->chkWhereAutoQuote->isChecked();
    o.UpdateMode = ui->chkUpdateMode->isChecked();
    o.DateFormat = ui->cmbDateFormat->currentText();
    o.TimeFormat = ui->cmbTimeFormat->currentText();
    o.AddStripe = ui->chkAddStripe->isChecked();

    o.ExcelMode = ButtonGroupIndex(m_excel);
    o.ExcelDialog = ui->chkExcelDialog->isChecked();
    o.ExcelFormMatrix = ui->txtFormMatrix->text();
    o.ExcelForm = ui->txtFormSQL->text();
    // Back to the zero-based row: 1 in the edit is stored as 0. Validate has ensured at least 1,
    // so the result is not negative.
    o.ExcelTop = ui->txtSQLTop->text().toInt() - 1;
    o.ExcelLeft = ui->cmbSQLLeft->currentIndex();
    o.ExcelMatrixRow = ui->txtMatrixRow->text().toInt();
    o.ExcelMatrixCol = ui->txtMatrixCol->text().toInt();
    o.ExcelRefresh = ui->chkExcelRefresh->isChecked();
    o.ExcelHeader = ui->chkExcelHeader->isChecked();
    o.PasteColumn = ButtonGroupIndex(m_pasteColumn);
    o.PasteDialog = ui->chkPasteDialog->isChecked();
    o.PasteHeader = ui->chkPasteHeader->isChecked();
    o.Encoding = ui->cmbEncoding->currentIndex();

    o.CSVQuotation = ButtonGroupIndex(m_csvQuotation);
    o.CSVRefresh = ui->chkCSVRefresh->isChecked();
    o.CSVLineBreak = ui->cmbLineBreak->currentIndex();
    o.CSVHeader = ui->chkCSVHeader->isChecked();

    o.CrossLevel = ui->txtCrossLevel->text().toInt();
    o.DataGenCommit = ui->txtDataGenCommit->text().toInt();
    o.UseLowerName = ui->chkUseUpperName->isChecked();
    o.CodeAssist = ui->chkCodeAssist->isChecked();
    o.UpdateToCommit = ui->chkUpdateToCommit->isChecked();
    o.CheckInternet = ui->chkCheckInternet->isChecked();

    // Folders are stored with their separator; the edits show what is stored.
    const QList<std::pair<QLineEdit *, QString TkxOption::*>> folders = {
        {ui->txtBeforeSource, &TkxOption::SaveBeforeSrcDir}, {ui->txtAfterSource, &TkxOption::SaveAfterSrcDir},
        {ui->txtFileDir, &TkxOption::FileDir},               {ui->txtCSVDir, &TkxOption::CSVDir},
        {ui->txtExcelDir, &TkxOption::ExcelDir},             {ui->txtTempDir, &TkxOption::TempDir}};
    // The text goes through OptionFolderText into the edit first and is then read back, so the
    // edit and the option cannot differ.
    for (const auto &[edit, field] : folders) {
        edit->setText(OptionFolderText(edit->text()));
        o.*field = edit->text();
    }
    // Derived from the time format, so it must come after TimeFormat has been stored above.
    o.TimeOracle = TimeFormatToOracle(o.TimeFormat);

    // The second column holds the edited keys as text, and here they reach the actions. The map
    // holds QPointers, which turn null if an action is destroyed while the dialog is open; such
    // entries are skipped.
    for (auto it = m_shortcutActions.cbegin(); it != m_shortcutActions.cend(); ++it)
        if (it.value())
            it.value()->setShortcut(TextToShortCut(it.key()->text(1)));
    // Called after the loop, when the actions already carry their new keys.
    if (frmMain)
        frmMain->SetShortCut();
}

// Runs for each open connection window even when the order is the same, because other list options
// may have changed. The flag tells the window whether the tree order is among them.
void TfrmOption::ApplyToConnectionWindows(bool treeOrderChanged)
{
    for (TfrmObject *form : OpenWindows().Sessions())
        form->ApplyListOptions(treeOrderChanged);
}
