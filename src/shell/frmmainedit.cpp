// The main window's edit commands: they act on the control that has the
// keyboard focus anywhere in the program. Most of them need an SQL memo; the
// clipboard and undo commands also serve edit fields, combo boxes, the data
// grids, lists and trees, which receive the standard key of the operation;
// each is enabled only where the focused control carries it out.
#include "shell/frmmain.h"

#include "browser/definitionjump.h"
#include "browser/frmobject.h"
#include "browser/objecttreeview.h"
#include "controls/kxdbgrid.h"
#include "controls/kxdbgridh.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "controls/kxmacrolist.h"
#include "controls/kxmemo.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/exceptiondisplay.h"
#include "core/messagedialogs.h"
#include "core/sqlformatter.h"
#include "core/uihelpers.h"
#include "core/widthconversion.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxdataset.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxdatasource.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

TkxMemo *activeMemo()
{
    return qobject_cast<TkxMemo *>(QApplication::focusWidget());
}

bool writableMemo(const TkxMemo *memo)
{
    return memo && !memo->ReadOnly();
}

// Whether any line holds more than blanks; stops at the first that does, so
// the idle state check costs nothing on a long text.
bool hasNonBlankText(const TkxMemo *memo)
{
    const TEditorStrings *lines = memo->Lines();
    for (int i = 0; i < lines->Count(); ++i)
        if (!lines->Get(i).trimmed().isEmpty())
            return true;
    return false;
}

// Lets one key pass the shortcut-override round for the control it is sent
// to, for as long as it lives: a key sent to a widget goes through that round
// first, and there it would meet a window command of the same key, possibly
// the very edit command that is sending it.
class TKeyForTheControl : public QObject
{
public:
    explicit TKeyForTheControl(QKeyCombination key) : m_key(key) { qApp->installEventFilter(this); }
    ~TKeyForTheControl() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride
            || static_cast<QKeyEvent *>(event)->keyCombination() != m_key)
            return false;
        event->accept();
        return true;
    }

private:
    QKeyCombination m_key;
};

// The standard key of an edit operation, given to the focused control as if
// typed there; a control without that operation ignores it.
void sendStandardKey(QKeySequence::StandardKey key)
{
    QWidget *w = QApplication::focusWidget();
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    if (!w || bindings.isEmpty())
        return;
    const QKeyCombination combination = bindings.first()[0];
    const TKeyForTheControl pass(combination);
    const QPointer<QWidget> target(w);
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(w, &press);
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(target, &release);
}

// Marks every record a grid's data set holds selected and leaves the last
// one current. The records go into the selection some thousands at a time;
// about every 50 ms the window is painted and Escape is polled (already
// before the first record), which stops the walk with the records done so far
// selected and the last of them current. Answers whether it went to the end.
bool selectHeldRecords(TkxCustomDBGrid *grid)
{
    QPointer<TkxDataSet> set = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    if (!set || !set->Active())
        return true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    set->DisableControls();
    struct Restore
    {
        QPointer<TkxDataSet> &s;
        ~Restore()
        {
            if (s)
                s->EnableControls();
            QApplication::restoreOverrideCursor();
        }
    } restore{set};
    QPointer<TkxCustomDBGrid> alive(grid);
    const TkxEscapeWatch escape(grid);
    QElapsedTimer sincePoll;
    const auto stopAsked = [&] {
        if (sincePoll.isValid() && sincePoll.elapsed() < 50)
            return false;
        const bool escape = IsEscKeyDown();
        sincePoll.start();
        return escape || !alive || !set || !set->Active();
    };
    if (stopAsked())
        return false;
    constexpr int step = 8192;
    set->First();
    for (int done = 0; done < set->RecordCount();) {
        const int last = qMin(set->RecordCount(), done + step) - 1;
        grid->SelectedRows().SelectRecords(done, last);
        done = last + 1;
        if (stopAsked()) {
            if (set && set->Active())
                set->setRecNo(done);
            return false;
        }
    }
    set->Last();
    return true;
}

// Select all on a grid: every record, and then the whole column (or field)
// range. The rest of a result still streaming is read first without a local
// wait (the grid's own read: busy cursor, Escape in the grid); a read stopped
// there leaves the records read selected and the range as it was.
void selectAllRecords(TkxCustomDBGrid *grid)
{
    const auto selectRange = [](TkxCustomDBGrid *grid) {
        if (auto *v = qobject_cast<TkxDBGridV *>(grid)) {
            v->setColStart(0);
            v->setColEnd(v->Columns().Count());
        } else if (auto *h = qobject_cast<TkxDBGridH *>(grid)) {
            h->setRowStart(0);
            h->setRowEnd(h->Rows().Count());
        }
    };
    TkxDataSet *set = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    if (!set || !set->Active() || set->FetchedAll()) {
        if (selectHeldRecords(grid))
            selectRange(grid);
        return;
    }
    QPointer<TkxCustomDBGrid> target(grid);
    QPointer<TkxDataSet> reading(set);
    grid->ReadToEnd([target, reading, selectRange](std::exception_ptr error) {
        if (!target || !reading || !target->DataSource() || target->DataSource()->DataSet() != reading)
            return;
        // A failure of the read leaves the records read until then selected,
        // as a cancel (Escape) does, and is shown afterwards.
        if (selectHeldRecords(target) && !error)
            selectRange(target);
        if (error && !kxdb::IsCancel(error))
            ShowFailure(error);
    });
}

// Whether a grid's cell editor is missing or already has its whole text selected.
bool wholeEditorSelected(const TkxCustomDBGrid *grid)
{
    const QLineEdit *editor = grid->InplaceEditor();
    if (!editor || !editor->isVisible())
        return true;
    return editor->selectionStart() <= 0 && editor->selectedText().size() == editor->text().size();
}

// The standard edit operations that the focused control carries out.
struct TEditOperations
{
    bool Undo = false;
    bool Redo = false;
    bool Cut = false;
    bool Copy = false;
    bool Paste = false;
    bool Delete = false;
    bool SelectAll = false;
};

// A text control: all of them while it may be changed, else copy and select all.
TEditOperations textOperations(bool readOnly, bool clipboardText)
{
    TEditOperations o;
    o.Copy = o.SelectAll = true;
    o.Undo = o.Redo = o.Cut = o.Delete = !readOnly;
    o.Paste = !readOnly && clipboardText;
    return o;
}

// What a control other than an SQL memo does with the keys the edit
// commands send it; an operation it ignores stays disabled.
TEditOperations editOperationsOf(QWidget *w, bool clipboardText)
{
    TEditOperations o;
    if (!w)
        return o;
    // A data grid or its cell editor: the grid's clipboard text, paste as records.
    for (QWidget *p = w; p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<TkxCustomDBGrid *>(p))
            return textOperations(false, clipboardText);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return textOperations(edit->isReadOnly(), clipboardText);
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->lineEdit() ? textOperations(combo->lineEdit()->isReadOnly(), clipboardText) : o;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
        return textOperations(spin->isReadOnly(), clipboardText);
    if (auto *text = qobject_cast<QTextEdit *>(w))
        return textOperations(text->isReadOnly(), clipboardText);
    if (auto *text = qobject_cast<QPlainTextEdit *>(w))
        return textOperations(text->isReadOnly(), clipboardText);
    if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
        // A list copies its selected rows, another view its current item's
        // text; select all where several items may be selected. No view
        // undoes or cuts, and only the object list pastes: the objects
        // copied. Delete is what the view's window makes of the key (drop,
        // remove, terminate), the object tree having no such meaning.
        auto *list = qobject_cast<TkxListView *>(view);
        o.Copy = list || view->currentIndex().isValid();
        o.SelectAll = view->selectionMode() == QAbstractItemView::MultiSelection
                      || view->selectionMode() == QAbstractItemView::ExtendedSelection;
        o.Delete = !qobject_cast<TObjectTreeView *>(view);
        const TfrmObject *form = nullptr;
        for (QWidget *p = w->parentWidget(); list && p && !form; p = p->parentWidget())
            form = qobject_cast<TfrmObject *>(p);
        o.Paste = form && form->IsObjectList(list) && !CopyObjectList.isEmpty();
        return o;
    }
    return o;
}

} // namespace

void TfrmMain::UpdateEditActions()
{
    TkxMemo *memo = activeMemo();
    const bool writable = writableMemo(memo);
    for (QAction *a : {actEditSelectMode, actEditFind, actEditFindNext, actEditFindPrev, actEditFindClear, actEditJump})
        a->setEnabled(memo);
    if (memo)
        actEditSelectMode->setChecked(memo->SelectionMode() == smBox);
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    const bool clipboardText = clip && clip->hasText();
    const TEditOperations operations = memo ? textOperations(!writable, clipboardText)
                                            : editOperationsOf(QApplication::focusWidget(), clipboardText);
    actEditUndo->setEnabled(operations.Undo);
    actEditRedo->setEnabled(operations.Redo);
    actEditCut->setEnabled(operations.Cut);
    actEditCopy->setEnabled(operations.Copy);
    actEditPaste->setEnabled(operations.Paste);
    actEditDelete->setEnabled(operations.Delete);
    actEditSelectAll->setEnabled(operations.SelectAll);
    const bool selected = writable && memo->Selected();
    for (QAction *a : {actEditOpen, actEditUpperCase, actEditLowerCase, actEditHanToZen, actEditZenToHan})
        a->setEnabled(selected);
    actEditFormat->setEnabled(writable && memo->SelectionMode() == smLine && hasNonBlankText(memo));
    actEditReplace->setEnabled(writable);
    const bool commentable = writable && (memo->SelectionMode() == smLine || memo->Selected());
    for (QAction *a : {actEditIndentF, actEditIndentR, actEditComment})
        a->setEnabled(commentable);
    TkxMacroList *macro = writable ? memo->MacroList() : nullptr;
    const bool recording = macro && macro->Status() == msRecording;
    actEditMacroRec->setEnabled(writable);
    actEditMacroRec->setText(recording ? QStringLiteral("マクロ記録終了") : QStringLiteral("マクロ記録開始"));
    const QString hint = recording ? QStringLiteral("マクロ記録終了|キーボードマクロの記録を終了します。")
                                   : QStringLiteral("マクロ記録開始|キーボードマクロの記録を開始します。");
    actEditMacroRec->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
    actEditMacroRec->setStatusTip(hint.section(QLatin1Char('|'), 1));
    actEditMacroRec->setIcon(KxImage(recording ? kximg::MacroStop : kximg::MacroRecord));
    actEditMacroExec->setEnabled(macro && macro->Status() == msWaiting);
    actEditMacroSave->setEnabled(macro && macro->Status() == msWaiting && macro->Count() > 0);
    actEditMacroLoad->setEnabled(writable);
}

void TfrmMain::actEditOpenExecute()
{
    TkxMemo *memo = activeMemo();
    TfrmObject *form = CurrentForm();
    if (memo && form)
        OpenDefinitionsOfSelection(*form, memo->SelText());
}

void TfrmMain::actEditUndoExecute()
{
    if (TkxMemo *memo = activeMemo())
        memo->WMUndo(0);
    else
        sendStandardKey(QKeySequence::Undo);
}

void TfrmMain::actEditRedoExecute()
{
    if (TkxMemo *memo = activeMemo())
        memo->WMUndo(1);
    else
        sendStandardKey(QKeySequence::Redo);
}

void TfrmMain::actEditCutExecute()
{
    if (TkxMemo *memo = activeMemo())
        memo->CutToClipboard();
    else
        sendStandardKey(QKeySequence::Cut);
}

void TfrmMain::actEditCopyExecute()
{
    if (TkxMemo *memo = activeMemo())
        memo->CopyToClipboard();
    else
        sendStandardKey(QKeySequence::Copy);
}

void TfrmMain::actEditPasteExecute()
{
    if (TkxMemo *memo = activeMemo())
        memo->PasteFromClipboard();
    else
        sendStandardKey(QKeySequence::Paste);
}

void TfrmMain::actEditDeleteExecute()
{
    if (TkxMemo *memo = activeMemo())
        memo->ClearSelection();
    else if (auto *cell = qobject_cast<TDBGridInplaceEdit *>(QApplication::focusWidget()))
        cell->Clear(); // the selected records, once the user agrees; else the editor's selected text
    else
        sendStandardKey(QKeySequence::Delete);
}

void TfrmMain::actEditSelectAllExecute()
{
    // The focused grid, or the grid whose cell editor (on its viewport) has the focus.
    TkxCustomDBGrid *grid = nullptr;
    for (QWidget *w = QApplication::focusWidget(); w && !grid && !w->isWindow(); w = w->parentWidget())
        grid = qobject_cast<TkxCustomDBGrid *>(w);
    if (grid && wholeEditorSelected(grid)) {
        if (!grid->ReadingToEnd()) // a read of the grid's own goes on alone
            selectAllRecords(grid);
        return;
    }
    if (TkxMemo *memo = activeMemo())
        memo->SelectAll();
    else
        sendStandardKey(QKeySequence::SelectAll);
}

void TfrmMain::actEditSelectModeExecute()
{
    TkxMemo *memo = activeMemo();
    if (!memo)
        return;
    const bool box = memo->SelectionMode() != smBox;
    memo->SetSelectionMode(box ? smBox : smLine);
    memo->KeyDownAltKey = box;
    UpdateEditActions();
}

void TfrmMain::actEditFindExecute()
{
    if (TkxMemo *memo = activeMemo())
        memo->ShowSearchDialog();
}

void TfrmMain::actEditFindNextExecute()
{
    if (TkxMemo *memo = activeMemo())
        memo->NextSearch();
}

void TfrmMain::actEditFindPrevExecute()
{
    if (TkxMemo *memo = activeMemo())
        memo->PrevSearch();
}

void TfrmMain::actEditFindClearExecute()
{
    if (TkxMemo *memo = activeMemo())
        memo->ClearSearch(true);
}

void TfrmMain::actEditReplaceExecute()
{
    if (TkxMemo *memo = activeMemo(); writableMemo(memo))
        memo->ShowReplaceDialog();
}

void TfrmMain::actEditFormatExecute()
{
    TkxMemo *memo = activeMemo();
    if (!writableMemo(memo) || memo->SelectionMode() != smLine)
        return;
    const QStringList lines = memo->Lines()->Text().split(QStringLiteral("\r\n"));
    for (const QString &line : lines)
        if (line.size() > 1000) {
            AppMessageBox(QStringLiteral("1行の文字数が1000文字を超えているため、整形できません。"), MB_ICONWARNING);
            return;
        }
    if (memo->Selected()) {
        const QString text = lines.join(QStringLiteral("\r\n"));
        const int start = memo->SelStart();
        // Just after the last line break that ends before the selection.
        const int lineBreak = start >= 2 ? int(text.lastIndexOf(QStringLiteral("\r\n"), start - 2)) : -1;
        const int lineStart = lineBreak < 0 ? 0 : lineBreak + 2;
        const int length = memo->SelLength() + start - lineStart;
        memo->SetSelStart(lineStart);
        memo->SetSelLength(length);
    } else {
        memo->SelectAll();
    }
    memo->SetSelText(FormatSQL(memo->SelText()));
}

void TfrmMain::actEditJumpExecute()
{
    TkxMemo *memo = activeMemo();
    if (!memo)
        return;
    QString value;
    if (!AppInputQuery(QStringLiteral("行ジャンプ"), QStringLiteral("指定行"), value, {}, TInputQueryEdit{true, false}))
        return;
    value = value.trimmed();
    bool ok = false;
    const int line = value.toInt(&ok);
    const int first = memo->Leftbar()->ZeroBase() ? 0 : 1;
    if (ok && line >= first && line <= memo->GetLineNumberCount()) {
        memo->Jump(line);
        return;
    }
    AppMessageBox(QStringLiteral("指定行 ") + value + QStringLiteral(" は見つかりませんでした。"), MB_ICONWARNING);
}

void TfrmMain::ConvertSelection(const std::function<QString(const QString &)> &convert)
{
    TkxMemo *memo = activeMemo();
    if (!writableMemo(memo) || memo->SelectionMode() != smLine)
        return;
    const int start = memo->SelStart();
    const int length = memo->SelLength();
    if (length > 100000) {
        AppMessageBox(QStringLiteral("変換する文字列は100000文字以内にしてください。"), MB_ICONWARNING);
        return;
    }
    QString converted;
    try {
        converted = convert(memo->SelText());
    } catch (const std::exception &) {
        AppMessageBox(QStringLiteral("文字列の変換に失敗しました。"), MB_ICONERROR);
        return;
    }
    memo->SetSelText(converted);
    memo->SetSelStart(start);
    memo->SetSelLength(length);
}

void TfrmMain::actEditUpperCaseExecute()
{
    ConvertSelection([](const QString &s) { return QLocale().toUpper(s); });
}

void TfrmMain::actEditLowerCaseExecute()
{
    ConvertSelection([](const QString &s) { return QLocale().toLower(s); });
}

void TfrmMain::actEditHanToZenExecute()
{
    ConvertSelection(ToFullWidth);
}

void TfrmMain::actEditZenToHanExecute()
{
    ConvertSelection(ToHalfWidth);
}

void TfrmMain::actEditIndentFExecute()
{
    if (TkxMemo *memo = activeMemo(); writableMemo(memo))
        memo->SelTabIndent();
}

void TfrmMain::actEditIndentRExecute()
{
    if (TkxMemo *memo = activeMemo(); writableMemo(memo))
        memo->SelTabUnIndent();
}

void TfrmMain::actEditCommentExecute()
{
    if (TkxMemo *memo = activeMemo(); writableMemo(memo))
        memo->SelCommentOut();
}

void TfrmMain::actEditMacroRecExecute()
{
    TkxMemo *memo = activeMemo();
    TkxMacroList *macro = writableMemo(memo) ? memo->MacroList() : nullptr;
    if (!macro)
        return;
    if (macro->Status() == msRecording)
        macro->EndMacroRec();
    else
        macro->BeginMacroRec();
    UpdateEditActions();
}

void TfrmMain::actEditMacroExecExecute()
{
    TkxMemo *memo = activeMemo();
    TkxMacroList *macro = writableMemo(memo) ? memo->MacroList() : nullptr;
    if (macro && macro->Status() == msWaiting)
        macro->ExecuteMacro(memo);
}

namespace {
const QString kMacroFilter = QStringLiteral("KXマクロファイル(*.kxmcr)|*.kxmcr|すべてのファイル(*.*)|*.*");
}

void TfrmMain::actEditMacroSaveExecute()
{
    TkxMemo *memo = activeMemo();
    TkxMacroList *macro = writableMemo(memo) ? memo->MacroList() : nullptr;
    if (!macro || macro->Status() != msWaiting || macro->Count() == 0)
        return;
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
    request.title = QStringLiteral("名前を付けて保存");
    request.fileName = QStringLiteral("KXマクロ.kxmcr");
    request.filter = kMacroFilter;
    if (!PromptForFile(request))
        return;
    QString name = request.fileName;
    if (!HasKnownFileExt(name))
        name += request.filterIndex == 2 ? QStringLiteral(".txt") : QStringLiteral(".kxmcr");
    memo->SaveMacroFile(name);
    AppMessageBox(QStringLiteral("ファイルを出力しました。"), MB_ICONINFORMATION);
}

void TfrmMain::actEditMacroLoadExecute()
{
    TkxMemo *memo = activeMemo();
    TkxMacroList *macro = writableMemo(memo) ? memo->MacroList() : nullptr;
    if (!macro)
        return;
    if (macro->Status() == msRecording
        && AppMessageBox(QStringLiteral("マクロを記録中ですがマクロファイルを開いてよろしいですか？"),
                         MB_YESNO | MB_ICONWARNING)
               != IDYES)
        return;
    TkxFileRequest request;
    request.mode = TkxFileRequest::Open;
    request.title = QStringLiteral("マクロを開く");
    request.filter = kMacroFilter;
    request.overwritePrompt = false;
    if (!PromptForFile(request))
        return;
    if (!memo->LoadMacroFile(request.fileName))
        AppMessageBox(QStringLiteral("キーマクロファイルを読み込めませんでした。"), MB_ICONWARNING);
}

void TfrmMain::actEditRenameExecute()
{
    auto *list = qobject_cast<TkxListView *>(QApplication::focusWidget());
    if (!list)
        return;
    const int row = list->currentIndex().isValid() ? list->currentIndex().row() : -1;
    if (row >= 0 && list->IsSelected(row))
        list->EditCaption(row);
}
