/*
 * Runs the completion list of an SQL editor from request to insertion. ShowCodeAssist copies the
 * editor's text and caret, has the candidates collected asynchronously, and on the answer
 * openCodeAssist builds the pop-up, fills its lists and puts it into the editor's input hook. From
 * then on editor events pass through the hook's Router to EditorEvent, which moves the current
 * row, edits the prefix field and refilters, or accepts. Every way of ending goes through
 * closeRequested to CloseCodeAssist, which empties the hook before it schedules the pop-up for
 * deletion. The hook and the size it remembers outlive each pop-up.
 */
#include "kxcodeassist.h"
#include "ui_kxcodeassist.h"

#include "controls/kximagelist.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/codeassist.h"
#include "core/kxoption.h"
#include "core/quoting.h"
#include "core/startup.h"
#include "editor/editorcontrol.h"
#include "editor/editorscreenstrings.h"

#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTreeWidget>

namespace kxcodeassist_cpp {

// The characters that end the word an accepted name replaces: the word
// delimiters without the double quote, so a quoted name is replaced whole.
bool endsWord(QChar c)
{
    // The dot is a delimiter, so with the caret after "public.em" just "em" is replaced and the
    // schema stays.
    static const QString delimiters = QStringLiteral(" ()%;.,+-<>{}[]'\r\n\t");
    return delimiters.contains(c);
}

} // namespace kxcodeassist_cpp

using namespace kxcodeassist_cpp;

// The pop-up watches the editor and its viewport through eventFilter and their scroll bars through
// signals. It doesn't close itself: it emits closeRequested and leaves the cleanup to whoever
// connected to it.
TkxCodeAssist::TkxCodeAssist(TEditor *AEdit, QWidget *AOwner, int X, int Y)
    : QWidget(AOwner ? AOwner : AEdit, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      ui(std::make_unique<Ui::TkxCodeAssist>()), FOwner(AEdit)
{
    ui->setupUi(this);
    Buf = ui->Buf;
    Buf->hide();
    // The focus has to stay in the editor: a FocusOut there asks for the list to be closed, so a
    // pop-up that took the focus on showing would end itself.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    QFont f(QStringLiteral("ＭＳ ゴシック"));
    f.setPointSize(10);
    setFont(f);
    ui->lvwItems->setIconSize(QSize(TkxImageList::ImageSize, TkxImageList::ImageSize));
    // The filter sees wheel turns before the tree handles them, so that rows can be added in time.
    ui->lvwItems->viewport()->installEventFilter(this);
    // A double click counts as Enter. There is no key to pass on, so the result of Accept is
    // dropped.
    connect(ui->lvwItems, &QTreeWidget::itemDoubleClicked, this, [this] { Accept(QChar(13)); });
    connect(ui->lvwItems->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Scrolling to the end of what is shown pages more rows in.
        if (value >= ui->lvwItems->verticalScrollBar()->maximum())
            AddItems(6);
    });

    const TkxCodeAssistExtent &size = CodeAssistExtentOf(AEdit);
    // The remembered size has a floor: a stored 150 by 300 opens as 200 by 300. This must come
    // before place, which starts from the current width and height.
    resize(std::max(size.Width, 200), std::max(size.Height, 100));
    place(X, Y);

    // Whatever moves the editor's view or takes its focus ends the list.
    AEdit->installEventFilter(this);
    FOwnerView = AEdit->viewport();
    FCaret = QPoint(X, Y);
    // Kept so that caretRowInPlace can later tell a resize that moved the editor's view on the
    // screen from one that left it alone.
    FCaretOnScreen = FOwnerView->mapToGlobal(FCaret);
    FOwnerView->installEventFilter(this);
    auto close = [this] { emit closeRequested(); };
    connect(AEdit->verticalScrollBar(), &QScrollBar::valueChanged, this, close);
    connect(AEdit->horizontalScrollBar(), &QScrollBar::valueChanged, this, close);
}

// Defined here because the unique_ptr needs the complete Ui::TkxCodeAssist to delete it, and the
// header just declares that class.
TkxCodeAssist::~TkxCodeAssist() = default;

QTreeWidget *TkxCodeAssist::List() const
{
    return ui->lvwItems;
}

// Fits the list to the editor's width with a margin of 30. With x 500, a list 400 wide and an
// editor 800 wide, the overflow is 500 + 400 - 800 + 30 = 130, so the list shifts left to 370 and
// its height becomes 150. With x 100 the sum is negative, and position and size stay as they are.
void TkxCodeAssist::place(int x, int y)
{
    TEditor *memo = Editor();
    int left = x;
    int width = this->width(), height = this->height();
    int overflow = x + width - memo->width() + 30;
    if (overflow > 0)
        height = std::max(100, height - overflow);
    if (memo->width() < width)
        width = std::max(200, memo->width());
    overflow = x + width - memo->width() + 30;
    if (overflow > 0) {
        left -= overflow;
        height = 150;
    }
    resize(width, height);
    // Under the caret's row, in screen coordinates (the pop-up is a window of its own).
    const QPoint at = memo->viewport()->mapToGlobal(QPoint(left, y + memo->RowHeight()));
    move(at);
}

bool TkxCodeAssist::caretRowInPlace() const
{
    const TEditor *memo = Editor();
    if (!memo)
        return false;
    // The row counts with its full height. With a row height of 16, a caret at y 90 and a view 100
    // high, the row would end at 105, so it is no longer inside and the list has to close.
    const QRect row(FCaret, QSize(1, memo->RowHeight()));
    return FOwnerView->mapToGlobal(FCaret) == FCaretOnScreen && FOwnerView->rect().contains(row);
}

void TkxCodeAssist::SetColumns(const QString &first, const QString &second, int firstWidth, int secondWidth)
{
    ui->lvwItems->setHeaderLabels({first, second});
    ui->lvwItems->setColumnWidth(0, firstWidth);
    ui->lvwItems->setColumnWidth(1, secondWidth);
}

// Call it before ShowItems, which reads the prefix from this field; without it the field is empty
// and every candidate matches.
void TkxCodeAssist::SetBuffer(const QString &buffer)
{
    Buf->setText(buffer);
    Buf->end(false);
}

int TkxCodeAssist::RowCount() const
{
    return ui->lvwItems->topLevelItemCount();
}

QString TkxCodeAssist::RowCaption(int row) const
{
    // A row outside the list gives a null item, hence an empty caption.
    const QTreeWidgetItem *item = ui->lvwItems->topLevelItem(row);
    return item ? item->text(0) : QString();
}

int TkxCodeAssist::CurrentRow() const
{
    const QTreeWidgetItem *item = ui->lvwItems->currentItem();
    return item ? ui->lvwItems->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)) : -1;
}

// Rebuilds the three W lists together, so one index means the same candidate in each of them. The
// tree's rows are the leading part of those lists in the same order, which is why a row number can
// also be used as an index into them.
void TkxCodeAssist::ShowItems()
{
    // The W lists are emptied before the tree, so if clearing the tree moves the scroll bar, its
    // handler finds no rows to add.
    CaptionListW.clear();
    SubItemListW.clear();
    ImageListW.clear();
    ui->lvwItems->clear();
    // The prefix without blanks and control characters at its ends (written back so).
    QString prefix = Buf->text();
    while (!prefix.isEmpty() && prefix.front().unicode() <= 0x20)
        prefix.remove(0, 1);
    while (!prefix.isEmpty() && prefix.back().unicode() <= 0x20)
        prefix.chop(1);
    // The field is rewritten just when trimming changed it, because setText moves its caret. The
    // old position is limited to the new length: "ab " with the caret at 3 becomes "ab" with the
    // caret at 2.
    if (prefix != Buf->text()) {
        const int caret = Buf->cursorPosition();
        Buf->setText(prefix);
        Buf->setCursorPosition(std::min(caret, int(prefix.size())));
    }
    const QString upper = prefix.toUpper();
    // Both sides are compared in upper case: the prefix "em" matches "emp" and "Employee". An
    // empty prefix lets every candidate through.
    for (int i = 0; i < CaptionList.size(); ++i) {
        const QString &name = CaptionList.at(i);
        if (!upper.isEmpty() && !name.toUpper().startsWith(upper))
            continue;
        CaptionListW << name;
        // Candidates without a second text or an image get an empty string and -1, which keeps the
        // W lists equally long.
        SubItemListW << SubItemList.value(i);
        ImageListW << ImageList.value(i, -1);
    }
    AddItems(ItemMax);
    if (QTreeWidgetItem *first = ui->lvwItems->topLevelItem(0))
        ui->lvwItems->setCurrentItem(first);
}

// Continues where the tree ends, since the row count is also the index of the next match. With 250
// matches and 100 rows shown, a count of 8 adds the matches 100 to 107; with 104 matches it stops
// after 103. When all are shown it does nothing, so callers needn't check.
void TkxCodeAssist::AddItems(int count)
{
    const int end = std::min(int(CaptionListW.size()), RowCount() + count);
    for (int i = RowCount(); i < end; ++i) {
        auto *item = new QTreeWidgetItem(ui->lvwItems, {CaptionListW.at(i), SubItemListW.at(i)});
        const int image = ImageListW.value(i, -1);
        if (image >= 0)
            item->setIcon(0, TkxImageList::Main()->Icon(image));
    }
}

QString TkxCodeAssist::InsertText(const QString &name) const
{
    // Catalog names are data: a name that begins with a double quote, holds a
    // dot or a semicolon, starts with a digit or is a keyword is quoted too.
    return QuoteRawName(name, false);
}

QString TkxCodeAssist::RowInsertText(int row) const
{
    const QString name = RowCaption(row);
    // Tested first, because InsertText would put a keyword in double quotes and turn it into a
    // name.
    if (ImageListW.value(row, -1) == CodeAssistKeywordImage)
        return name;
    // The empty second column marks the "*" that stands for the column list. A "*" with a text
    // beside it goes through InsertText like other names.
    if (name == QLatin1String("*") && SubItemListW.value(row).isEmpty())
        return name;
    return InsertText(name);
}

// Replaces the word on both sides of the caret, not just the typed prefix. In "select emp from"
// with the caret at 9, before is 2 and after is 1, so 7 to 10 is selected and overwritten. Without
// a current row nothing is inserted, but the list still closes.
bool TkxCodeAssist::Accept(QChar key)
{
    TEditor *memo = Editor();
    const int row = CurrentRow();
    if (memo && row >= 0) {
        const QString text = memo->ListString(memo->Row());
        // The caret index is limited to the row's length, as the loops below index the text from
        // it.
        const int caret = std::min(memo->CaretCharIndex(), int(text.size()));
        int after = 0, before = 0;
        while (caret + after < text.size() && !endsWord(text[caret + after]))
            ++after;
        while (caret - before > 0 && !endsWord(text[caret - before - 1]))
            ++before;
        // The word at the caret is selected and replaced in one step.
        memo->CleanSelection();
        // With delimiters on both sides there is no word to select, and the name is simply
        // inserted at the caret.
        if (before + after > 0) {
            memo->SetRowColFromCharIndex(memo->Row(), caret - before);
            memo->InitSelection();
            memo->SetRowColFromCharIndex(memo->Row(), caret + after);
            memo->UpdateSelection();
        }
        memo->PutStringToLine(RowInsertText(row));
    }
    emit closeRequested();
    return key.unicode() != 13;
}

bool TkxCodeAssist::EditorEvent(QEvent *event)
{
    if (event->type() == QEvent::InputMethod) {
        // Text still being composed has an empty commit string and leaves the filter alone; the
        // prefix grows once the input method commits.
        const QString commit = static_cast<QInputMethodEvent *>(event)->commitString();
        if (!commit.isEmpty()) {
            Buf->insert(commit);
            ShowItems();
        }
        return false; // the editor takes the text too
    }
    if (event->type() == QEvent::KeyPress)
        return keyEvent(static_cast<QKeyEvent *>(event));
    return false;
}

// True keeps the key from the editor. Keys that move in the list return true, while keys that edit
// or move within the word return false, so the editor and the prefix field make the same change
// side by side.
bool TkxCodeAssist::keyEvent(QKeyEvent *event)
{
    QTreeWidget *list = ui->lvwItems;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int row = CurrentRow();
    auto select = [&](int r) {
        r = std::clamp(r, 0, RowCount() - 1);
        if (QTreeWidgetItem *item = list->topLevelItem(r))
            list->setCurrentItem(item);
    };
    // A page is one row less than fits, so one row stays in sight as a reference: a view 160 high
    // with rows of 16 gives 9. Both lower limits of 1 keep the division valid and the step from
    // being zero.
    const int page = std::max(1, list->viewport()->height() / std::max(1, list->sizeHintForRow(0)) - 1);
    switch (event->key()) {
    case Qt::Key_Up:
        select(row - 1);
        return true;
    case Qt::Key_Down:
        // The row is added before the move, because select stops at the last row in the tree; Down
        // can thus walk past the first ItemMax matches.
        AddItems(1);
        select(row + 1);
        return true;
    case Qt::Key_PageDown:
        AddItems(8);
        select(row + page);
        return true;
    case Qt::Key_End:
        // All remaining matches are loaded first, so End reaches the last match and not just the
        // last row shown so far.
        AddItems(int(CaptionListW.size()));
        select(RowCount() - 1);
        Buf->end(false);
        return true;
    case Qt::Key_PageUp:
        select(row - page);
        return true;
    case Qt::Key_Home:
        select(0);
        Buf->home(false);
        return true;
    case Qt::Key_Left:
        // The prefix caret follows the editor's. At the start of the prefix the next step leaves
        // the word, so the list closes while the editor still moves its caret.
        if (Buf->cursorPosition() > 0)
            Buf->cursorBackward(false);
        else
            emit closeRequested();
        return false;
    case Qt::Key_Right:
        if (Buf->cursorPosition() >= Buf->text().size())
            emit closeRequested();
        else
            Buf->cursorForward(false);
        return false;
    case Qt::Key_Delete:
        Buf->del();
        ShowItems();
        return false;
    case Qt::Key_Escape:
        emit closeRequested();
        return true;
    case Qt::Key_Backspace:
        // With the caret at the start of the prefix, the character to be deleted lies before the
        // word, so the list no longer applies.
        if (Buf->cursorPosition() == 0) {
            emit closeRequested();
        } else {
            Buf->backspace();
            ShowItems();
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accept tells whether the editor still needs the key, the opposite of what is returned
        // here. For 13 it returns false, so Enter is consumed and starts no new line; a tab, space
        // or punctuation mark goes on to the editor after the name.
        return !Accept(QChar(13));
    case Qt::Key_Tab:
        return !Accept(QLatin1Char('\t'));
    case Qt::Key_V:
    case Qt::Key_X:
        // Without Ctrl, v and x leave the switch and extend the prefix like other letters.
        if (ctrl) {
            if (TEditor *memo = Editor()) {
                if (event->key() == Qt::Key_V)
                    memo->PasteFromClipboard();
                else
                    memo->CutToClipboard();
            }
            return true;
        }
        break;
    default:
        break;
    }
    const QString text = event->text();
    if (text.size() == 1) {
        const QChar c = text.front();
        if (c == QLatin1Char(' ')) {
            if (ctrl)
                return true; // Ctrl+Space: the list is already open
            return !Accept(c);
        }
        // These characters finish the name: typing a dot after "em" with emp current leaves "emp."
        // in the editor.
        if (c == QLatin1Char('%') || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char(';'))
            return !Accept(c);
    }
    // Control characters, 0x7F and Ctrl combinations are no typed text and must not get into the
    // prefix, where they would spoil the match.
    if (!text.isEmpty() && !ctrl && text.front().unicode() >= 0x20 && text.front().unicode() != 0x7F) {
        Buf->insert(text);
        ShowItems();
    }
    return false; // the editor receives the key too, so its caret follows
}

// Only observes: every path returns false, so the watched widgets handle their events as usual.
bool TkxCodeAssist::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lvwItems->viewport()) {
        if (event->type() == QEvent::Wheel)
            AddItems(8);
        return false;
    }
    const TEditor *editor = Editor();
    // Editor() is null while the editor is being destroyed, and its late events are then ignored.
    if (editor && (watched == editor || watched == FOwnerView)) {
        switch (event->type()) {
        case QEvent::Resize:
            // A window laying itself out (a pane shown and hidden again
            // below the editor) resizes the editor without moving its text:
            // the list stays while it still stands under the caret's row.
            if (!caretRowInPlace())
                emit closeRequested();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::FocusOut:
            emit closeRequested();
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
                emit closeRequested();
            break;
        default:
            break;
        }
    }
    return false;
}

// --- the editor's pop-up ----------------------------------------------------------

TkxCodeAssist *CodeAssistOf(TEditor *editor)
{
    return editor ? TkxEditorInput::Of(editor)->CodeAssist.data() : nullptr;
}

TkxCodeAssistExtent &CodeAssistExtentOf(TEditor *editor)
{
    // A reference into the editor's input hook, so what CloseCodeAssist stores here sets the size
    // of the next pop-up.
    return TkxEditorInput::Of(editor)->CASize;
}

void CloseCodeAssist(TEditor *editor)
{
    if (!editor)
        return;
    TkxEditorInput *hook = TkxEditorInput::Of(editor);
    TkxCodeAssist *popup = hook->CodeAssist.data();
    if (!popup)
        return;
    // The hook is emptied before the pop-up is hidden and the focus moves. A further close request
    // raised by those steps then finds no pop-up and returns above, and keys are no longer routed
    // to it.
    hook->CodeAssist = nullptr;
    hook->Router = nullptr;
    hook->CASize.Width = popup->width();
    hook->CASize.Height = popup->height();
    hook->CASize.ColumnWidth = {popup->List()->columnWidth(0), popup->List()->columnWidth(1)};
    popup->setEnabled(false);
    popup->hide();
    // Closing may be asked for from inside the pop-up's own handlers.
    popup->deleteLater();
    editor->setFocus();
}

namespace {

// The load state of an editor's code-assist request, a child of the editor
// made on its first request.
const char *const kCodeAssistLoad = "kxCodeAssistLoad";

TkxLoadState *codeAssistLoad(TEditor *editor)
{
    // Finds the state by the object name that ShowCodeAssist gives it; null before the editor's
    // first request.
    return editor->findChild<TkxLoadState *>(QLatin1String(kCodeAssistLoad), Qt::FindDirectChildrenOnly);
}

// The word before the editor's caret and the editor's lines; false when
// there is nothing to ask for.
bool readRequest(TEditor *Memo, TCodeAssistWord &word, QStringList &lines)
{
    if (!Memo || !AppOption.CodeAssist || CodeAssistOf(Memo))
        return false;
    word = GetCodeAssistToken(Memo);
    if (!word.Valid)
        return false;
    // The lines are copied because the candidates are collected later, when the editor's text may
    // have changed.
    for (int i = 0; i < Memo->Lines()->Count(); ++i)
        lines << Memo->Lines()->Get(i);
    return true;
}

void openCodeAssist(TEditor *Memo, QWidget *Owner, const TCodeAssistList &list, int X, int Y)
{
    if (list.Mode == TCodeAssistList::None)
        return;

    auto *popup = new TkxCodeAssist(Memo, Owner, X, Y);
    // The hook and the close connection must be in place before ShowItems and Accept below: a
    // single candidate is accepted at once, and CloseCodeAssist frees the pop-up it finds in the
    // hook.
    TkxEditorInput *hook = TkxEditorInput::Of(Memo);
    hook->CodeAssist = popup;
    QPointer<TEditor> memo(Memo);
    QObject::connect(popup, &TkxCodeAssist::closeRequested, Memo, [memo] { CloseCodeAssist(memo); });
    // Once the pop-up is gone the guarded pointer is null and the result false, so the event stays
    // with the editor.
    hook->Router = [popup = QPointer<TkxCodeAssist>(popup)](QEvent *event) {
        return popup && popup->EditorEvent(event);
    };
    popup->RWTable = &ReserveWordList;
    const TkxCodeAssistExtent &size = hook->CASize;
    const bool objects = list.Mode == TCodeAssistList::Objects;
    // Until a pop-up of this editor has stored its column widths, 125 and 90 apply.
    popup->SetColumns(objects ? QStringLiteral("オブジェクト名") : QStringLiteral("列名"),
                      objects ? QStringLiteral("タイプ") : QStringLiteral("データ型"), size.ColumnWidth.value(0, 125),
                      size.ColumnWidth.value(1, 90));
    popup->CaptionList = list.Captions;
    popup->SubItemList = list.SubItems;
    popup->ImageList = list.Images;
    if (list.PrefixMode)
        popup->SetBuffer(list.Prefix);
    popup->ShowItems();
    // Counted after filtering, so several candidates of which one matches the prefix are also
    // inserted without a list. Accept has then already closed the pop-up, and it must not be
    // shown.
    if (popup->RowCount() == 1) {
        popup->Accept(QChar(13)); // the only candidate goes in at once
        return;
    }
    popup->show();
}

} // namespace

void ShowCodeAssist(TEditor *Memo, QWidget *Owner, TkxConnection *Connection, const QString &DefaultSchema,
                    int ServerVersion, bool IsEDB, int X, int Y, std::function<void(std::exception_ptr)> Failed)
{
    TCodeAssistWord word;
    QStringList lines;
    if (!Connection || !readRequest(Memo, word, lines))
        return;
    // One state serves all requests of an editor; being its child, it is deleted with it.
    TkxLoadState *state = codeAssistLoad(Memo);
    if (!state) {
        state = new TkxLoadState(Memo);
        state->setObjectName(QLatin1String(kCodeAssistLoad));
    }
    // This number ties both callbacks to their request: each returns at once when the state has
    // moved on to another.
    const quint64 load = state->Begin(Connection);
    const auto rowTextOf = [](TEditor *memo, int row) {
        // A row past the last one reads as empty, so the comparison on arrival also works when
        // rows have been removed meanwhile.
        return row < memo->ListCount() ? memo->ListString(row) : QString();
    };
    const int row = Memo->Row();
    const int caret = Memo->CaretCharIndex();
    const QString rowText = rowTextOf(Memo, row);
    // Read here, before the load starts, so that collecting the candidates works on a copy and
    // doesn't touch the editor.
    const QStringList keywords = Memo->ReserveWordList().toStringList();
    QPointer<TEditor> memo(Memo);
    QPointer<QWidget> owner(Owner);
    LoadCatalogAsync<TCodeAssistList>(
        Connection, Memo,
        [word, lines, Connection = QPointer<TkxConnection>(Connection), DefaultSchema, ServerVersion, IsEDB,
         keywords] {
            return CollectCodeAssist(word, lines, Connection.data(), DefaultSchema, ServerVersion, IsEDB, keywords);
        },
        [=](TCodeAssistList &list) {
            if (!state->Current(load))
                return;
            // Ended before the checks below, so the request is finished even when its list is not
            // opened.
            state->End(load);
            // The list belongs where it was asked for: not after the caret
            // has moved, the text changed or the focus gone elsewhere.
            if (memo->Row() != row || memo->CaretCharIndex() != caret || rowTextOf(memo, row) != rowText
                || !memo->hasFocus() || (Owner && !owner) || CodeAssistOf(memo))
                return;
            openCodeAssist(memo, owner, list, X, Y);
        },
        [=](std::exception_ptr error) {
            if (!state->Current(load))
                return;
            const bool cancelled = state->Cancelled();
            state->End(load);
            if (!cancelled && Failed)
                Failed(error);
        });
}


TCodeAssistWord GetCodeAssistToken(TEditor *editor)
{
    // The text up to the caret's row: a comment, literal or routine body
    // begun on an earlier row still holds the caret.
    const int row = editor->Row();
    QString text;
    for (int r = 0; r < row && r < editor->ListCount(); ++r) {
        text += editor->ListString(r);
        // A row marked raWrapped is joined to the next without a line feed, so a line that is
        // broken just for display is read as one.
        if (editor->ListRow(r) != raWrapped)
            text += QLatin1Char('\n');
    }
    const qsizetype rowStart = text.size();
    if (row < editor->ListCount())
        text += editor->ListString(row);
    // The caret becomes an index into the joined text. For the rows "select *" and "from em" with
    // the caret at the end, rowStart is 8 + 1 = 9 and the index 9 + 7 = 16.
    return ReadCodeAssistWord(text, int(rowStart) + editor->CaretCharIndex());
}
