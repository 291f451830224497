/*
 * Gives the two grids their common ground: scope guards for one input handler, the rules for
 * editing and inserting, the match between items and mapped fields, and the record moves with
 * their range selection. The guards do their work in constructor and destructor, so they undo it
 * on an exception too and must be destroyed in reverse order of creation. Layout goes through
 * FollowFieldMap, which fills the link's map first and then orders the items by it. Record moves
 * and the clipboard copy work on the data set's current record, so each step depends on where the
 * data set stands at that moment.
 */
#include "controls/kxdbgridcommon.h"

#include "controls/kxgridclipboard.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"

#include <QGuiApplication>
#include <QTransform>

namespace kxgrid {

namespace {

// Counts only while g_eventDepth is above 0; at depth 0 heldModifiers ignores it and asks the
// system.
Qt::KeyboardModifiers g_eventModifiers;
int g_eventDepth = 0;

Qt::KeyboardModifiers heldModifiers()
{
    return g_eventDepth > 0 ? g_eventModifiers : QGuiApplication::queryKeyboardModifiers();
}

} // namespace

// A null data set leaves m_conn null, and both constructor and destructor then do nothing.
AutoCommitScope::AutoCommitScope(TkxDataSet *ds) : m_conn(ds ? ds->Connection() : nullptr), m_ds(ds)
{
    if (m_conn)
        m_conn->setAutoCommit(TkxDBGridV::UpdateToCommit()());
}

// The data set is held by a QPointer because the handler may destroy it; the flag is then cleared
// through m_conn, which has to outlive the scope.
AutoCommitScope::~AutoCommitScope()
{
    // A post the handler started without a local wait turns it off at its end.
    if (m_conn && !(m_ds && m_ds->Posting()))
        m_conn->setAutoCommit(false);
}

ControlsOff::ControlsOff(TkxDataSet *ds) : m_ds(ds)
{
    if (m_ds)
        m_ds->DisableControls();
}

ControlsOff::~ControlsOff()
{
    if (m_ds)
        m_ds->EnableControls();
}

WaitCursor::WaitCursor()
{
    // Qt keeps override cursors on a stack, so each one set here needs exactly one restore, and
    // nested scopes work.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

// Saving the outer event's keys lets a handler that runs a nested event get its own keys back
// afterwards.
EventModifiers::EventModifiers(Qt::KeyboardModifiers m) : m_old(g_eventModifiers)
{
    g_eventModifiers = m;
    ++g_eventDepth;
}

EventModifiers::~EventModifiers()
{
    g_eventModifiers = m_old;
    --g_eventDepth;
}

bool ShiftHeld()
{
    return heldModifiers() & Qt::ShiftModifier;
}

bool CtrlHeld()
{
    return heldModifiers() & Qt::ControlModifier;
}

void FollowFieldMap(TGridItems &items, TGridDataLink &link)
{
    // Automatic items go when stored ones follow them.
    bool sawStored = false, mixed = false;
    // Walking from the end, an automatic item counts as mixed only when a stored one comes after
    // it. Automatic, stored sets mixed; stored, automatic does not, and the automatic item stays
    // for now.
    for (int i = items.Count() - 1; i >= 0; --i) {
        if (items.Item(i)->IsStored())
            sawStored = true;
        else if (sawStored)
            mixed = true;
    }
    // Once mixed, all automatic items go, including those behind the last stored one. Deleting
    // from the end keeps the remaining indexes valid.
    if (mixed)
        for (int i = items.Count() - 1; i >= 0; --i)
            if (!items.Item(i)->IsStored())
                items.Delete(i);

    link.ClearMapping();
    const bool active = link.Active();
    TkxDataSet *ds = link.DataSet();
    const bool customised = items.State() == TDBGridColumnsState::csCustomized;
    if (active) {
        link.setSparseMap(customised);
        if (customised) {
            for (int i = 0; i < items.Count(); ++i)
                link.AddMapping(items.Item(i)->FieldName());
        } else {
            for (int i = 0; i < ds->FieldCount(); ++i)
                if (ds->Fields(i).Visible())
                    link.AddMapping(ds->Fields(i).FullName());
        }
    }
    if (customised) {
        for (int i = 0; i < items.Count(); ++i)
            items.Item(i)->ForgetField();
    } else if (!active) {
        items.Clear();
    } else {
        // An item without a field never enters the inner loop, so mapped stays false and it is
        // deleted like one whose field left the map.
        for (int i = items.Count() - 1; i >= 0; --i) {
            TkxField *f = items.Item(i)->Field();
            bool mapped = false;
            for (int k = 0; f && k < link.FieldCount(); ++k)
                mapped = mapped || link.Fields(k) == f;
            if (!mapped)
                items.Delete(i);
        }
        // Positions below k are already settled, so the search starts at k. With items for B, A
        // and a map of A, B, step 0 finds A at 1 and moves it to 0; step 1 then finds B already at
        // 1.
        for (int k = 0; k < link.FieldCount(); ++k) {
            TkxField *f = link.Fields(k);
            int at = -1;
            for (int i = k; i < items.Count(); ++i)
                if (items.Item(i)->Field() == f)
                    at = i;
            if (at < 0) {
                items.AddAutomatic()->setField(f);
                at = items.Count() - 1;
            }
            items.Move(at, k);
        }
    }
    if (link.FieldCount() == 0 && items.Count() == 0)
        items.AddAutomatic();
}

bool CanEditModify(bool gridReadOnly, TGridDataLink &link, TGridItem *item)
{
    if (gridReadOnly || !link.Active() || link.ReadOnly())
        return false;
    TkxField *f = item ? item->Field() : nullptr;
    if (!item || item->ReadOnly() || !f || !f->CanModify() || f->ReadOnly())
        return false;
    switch (f->DataType()) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
    case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftCursor: case ftADT: case ftArray:
    case ftReference: case ftDataSet: case ftOraBlob: case ftOraClob:
        if (!f->OnSetText)
            return false;
        break;
    default:
        break;
    }
    // Comes last because it changes the data set's state; a refusal above must leave the data set
    // untouched.
    return link.Edit();
}

QString EditTextOf(TkxField *f, const TGridDataLink &link, bool nullEmpty)
{
    if (!f || !link.Active() || link.DataSet()->IsEmpty())
        return QString();
    if (nullEmpty && f->IsNull())
        return QString();
    if (f->DataType() == ftBlob) {
        // The first 100 characters of the value as UTF-16LE bytes in hexadecimal.
        const QString v = f->AsString().left(100);
        // The byte count is twice the length because a QString holds 16-bit units. On a
        // little-endian machine "AB" becomes 41004200, and the full 100 characters give 400
        // digits.
        QByteArray bytes(reinterpret_cast<const char *>(v.utf16()), v.size() * 2);
        return QString::fromLatin1(bytes.toHex().toUpper());
    }
    return f->Text();
}

// 0 stands for no limit of its own; SetUpEditor turns it into 32767 * 1024 characters.
int EditLimitOf(TkxField *f)
{
    if (f && (f->DataType() == ftString || f->DataType() == ftWideString))
        return f->Size();
    return 0;
}

// Without an item the editor takes the grid's font and left alignment, and its edit style is left
// as it was.
void SetUpEditor(TDBGridInplaceEdit *e, TGridItem *c, const QFont &gridFont, int limit, const QString &text)
{
    e->setFont(c ? c->Font() : gridFont);
    e->setAlignment((c ? c->Alignment() : Qt::AlignLeft) | Qt::AlignVCenter);
    e->setMaxLength(limit > 0 ? limit : 32767 * 1024);
    // The item's input method (the grid's while the item has none of its own).
    ApplyImeMode(e, c ? c->ImeMode() : imDontCare);
    e->setText(text);
    e->selectAll();
    if (!c)
        return;
    // Edit style by the item's button style.
    TDBGridInplaceEdit::EditStyle style = TDBGridInplaceEdit::esSimple;
    TkxField *f = c->Field();
    switch (c->ButtonStyle()) {
    case cbsEllipsis: style = TDBGridInplaceEdit::esEllipsis; break;
    case cbsNone: break;
    // A pick list wins over the field type. On a read-only item the list is passed over, so a
    // reference or data set field there still gets the ellipsis.
    case cbsAuto:
        if (!c->PickList().isEmpty() && !c->ReadOnly())
            style = TDBGridInplaceEdit::esPickList;
        else if (f && (f->DataType() == ftReference || f->DataType() == ftDataSet))
            style = TDBGridInplaceEdit::esEllipsis;
        break;
    }
    e->SetStyle(style, c->PickList(), c->DropDownRows());
}

TIndicatorGlyph IndicatorGlyphOf(const TGridDataLink &link, const TBookmarkList &selected, int record)
{
    if (record < 0 || !link.Active())
        return igNone;
    TkxDataSet *ds = link.DataSet();
    const bool current = record == link.ActiveRecord();
    bool isSelected = false;
    // Bookmarks are fetched only when something is selected, which spares the lookup on each
    // painted cell otherwise.
    if (selected.Count() > 0)
        isSelected = selected.IndexOf(ds->BookmarkAt(record)) >= 0;
    if (!current && !isSelected)
        return igNone;
    // The edit and insert states are tested before the arrow and the dot, so they take precedence
    // over both.
    switch (ds->State()) {
    case dsEdit: return igEdit;
    case dsInsert: return igInsert;
    default: break;
    }
    if (current)
        return isSelected ? igMultiArrow : igArrow;
    return igMultiDot;
}

QPixmap TransposedIndicatorPixmap(TIndicatorGlyph glyph)
{
    // The record grid's glyph mirrored on its diagonal: the right-pointing
    // arrow points down, the I-beam lies on its side.
    const QImage img = TkxDBGridV::IndicatorPixmap(glyph).toImage();
    // The matrix swaps x and y: the pixel at (5, 2) lands on (2, 5), and width and height change
    // places.
    return QPixmap::fromImage(img.transformed(QTransform(0, 1, 1, 0, 0, 0)));
}

// Must run before the data set moves, since it judges the record being left. With the anchor at 5
// and the selection run down to 7, a step up has direction -1 and a positive comparison, so 7 is
// dropped. At the anchor the comparison is 0 and the record stays selected. The selecting flag and
// the anchor are references, so they outlast this object.
void RecordMover::StepSelection(int direction)
{
    TkxDataSet *ds = link.DataSet();
    const TkxBookmark here = ds->Bookmark();
    if (!selecting) {
        selecting = true;
        anchor = here;
        selected.setCurrentRowSelected(true);
    } else if (direction * ds->CompareBookmarks(here, anchor) < 0) {
        selected.setCurrentRowSelected(false);
    }
}

void RecordMover::Prior(bool shift)
{
    TkxDataSet *ds = link.DataSet();
    // Only an unmodified new record in last position is cancelled, and the cancel replaces the
    // move.
    if (ds->State() == dsInsert && !ds->Modified() && !link.Modified() && ds->RecNo() == ds->RecordCount()) {
        ds->Cancel();
        return;
    }
    if (shift && multiSelect) {
        StepSelection(-1);
        ds->Prior();
        selected.setCurrentRowSelected(true);
        return;
    }
    ds->Prior();
}

void RecordMover::Next(bool shift)
{
    TkxDataSet *ds = link.DataSet();
    if (ds->State() == dsInsert && !ds->Modified() && !link.Modified())
        return; // an untouched new record: nothing to move to
    if (shift && multiSelect) {
        StepSelection(1);
        ds->Next();
        // At the end there is no further record to select, and a Shift move does not append one.
        if (!ds->Eof())
            selected.setCurrentRowSelected(true);
        return;
    }
    ds->Next();
    if (ds->Eof() && canInsert)
        ds->Append();
}

bool CanInsert(const TGridDataLink &link, bool gridReadOnly, const TDBGridOptions &options)
{
    TkxDataSet *ds = link.DataSet();
    return ds && ds->CanModify() && !gridReadOnly && options.contains(dgEditing);
}

void MoveBy(TkxDataSet *ds, int distance)
{
    // The controls stay off until the whole distance is covered and come back on even if the move
    // throws.
    ControlsOff off(ds);
    ds->MoveBy(distance);
}

bool ConfirmDeleteRecords(TGridDataLink &link, const TBookmarkList &selected, bool gridReadOnly, bool confirm,
                          const std::function<bool(const QString &)> &confirmHook)
{
    TkxDataSet *ds = link.DataSet();
    if (gridReadOnly || ds->IsEmpty() || !ds->CanModify())
        return false;
    if (!confirm)
        return true;
    // None and one selected record both get the singular question, as with none selected the
    // current record is meant.
    const QString q = selected.Count() < 2 ? QStringLiteral("レコードを削除しますか？")
                                           : QStringLiteral("選択されたレコードをすべて削除してよいですか？");
    return confirmHook ? confirmHook(q) : AppMessageBox(q, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

QString SelectionText(TGridDataLink &link, TBookmarkList &selected, TkxField *current, int lo, int hi, bool whole)
{
    TkxDataSet *ds = link.DataSet();
    // A single field is copied as its plain string, without the conversion that valueOf applies to
    // selected records.
    if (selected.Count() == 0)
        return current ? current->AsString() : QString();
    WaitCursor wait;
    ControlsOff off(ds);
    const TkxBookmark back = ds->Bookmark();
    // Declared after the controls guard and therefore destroyed before it, so the return to the
    // old record happens while the controls are still off. Exceptions are swallowed because one
    // leaving a destructor would end the program.
    struct Back
    {
        TkxDataSet *ds;
        const TkxBookmark &b;
        ~Back()
        {
            try {
                if (ds->BookmarkValid(b))
                    ds->GotoBookmark(b);
            } catch (...) {
            }
        }
    } restore{ds, back};
    if (whole) {
        lo = 0;
        hi = ds->FieldCount() - 1;
    } else if (lo > hi) {
        std::swap(lo, hi);
    }
    const bool many = selected.Count() > 1;
    // These two types give an empty text but keep their place, so the columns still line up.
    auto valueOf = [&](const TkxField &f) {
        if (f.DataType() == ftOraBlob || f.DataType() == ftOraClob)
            return QString();
        return KxGridClipboardValue(f.AsString());
    };
    // First pass: the length, as an upper bound for the buffer.
    qsizetype length = 0;
    // Counts every visible field, even outside lo to hi, plus one for a tab. Two records with two
    // 3-character fields reserve 2 * (4 + 4 + 2) = 20, while the text takes 18.
    for (int i = 0; i < selected.Count(); ++i) {
        ds->GotoBookmark(selected.Items(i));
        for (int k = 0; k < ds->FieldCount(); ++k)
            if (ds->Fields(k).Visible())
                length += valueOf(ds->Fields(k)).size() + 1;
        if (many)
            length += 2;
    }
    QString text;
    text.reserve(length);
    for (int i = 0; i < selected.Count(); ++i) {
        ds->GotoBookmark(selected.Items(i));
        for (int k = 0; k < ds->FieldCount(); ++k) {
            const TkxField &f = ds->Fields(k);
            if (!f.Visible() || k < lo || k > hi)
                continue;
            if (k > lo)
                text += QLatin1Char('\t');
            text += valueOf(f);
        }
        // With several records each line is ended, the last one included; a single record gets no
        // line break.
        if (many)
            text += QLatin1String("\r\n");
    }
    return text;
}

} // namespace kxgrid
