/*
 * Holds the grids' items, one per field, where each attribute is a value plus a flag in
 * m_assigned: a getter gives the item's own value when the flag is set, else a default taken from
 * the field or the grid. Setters report through Changed() to the collection, which passes the
 * notice to the grid or, between BeginUpdate() and EndUpdate(), folds all notices into one. Stored
 * items keep their settings themselves, while automatic ones hand several of them to their field.
 * Collections are saved as JSON holding the assigned and non-default values, and are loaded into a
 * separate collection before they replace the current items.
 */
#include "controls/kxgridcolumns.h"

#include "controls/kxgriddatalink.h"
#include "core/replacingfile.h"
#include "platform/db/kxdataset.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <unordered_map>

namespace {

// The advance of a text (or of its one character, `oneChar`) in a font, as
// QFontMetrics measures it on the screen. A layout asks each column for its
// default width several times and every measure shapes the text again: the
// results are kept (GUI thread only), per font, screen resolution and text.
int keptAdvance(const QFont &font, const QString &text, bool oneChar = false)
{
    // Every member takes part in both the comparison and the hash, so a change of font or screen
    // resolution leads to a new measure rather than an old result.
    struct Key
    {
        QFont font;
        qreal dpi;
        QString text;
        bool oneChar;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash
    {
        size_t operator()(const Key &k) const { return qHashMulti(0, k.font, k.dpi, k.text, k.oneChar); }
    };
    static std::unordered_map<Key, int, KeyHash> kept;
    const QScreen *screen = QGuiApplication::primaryScreen();
    Key key{font, screen ? screen->logicalDotsPerInch() : 0.0, text, oneChar};
    const auto it = kept.find(key);
    if (it != kept.end())
        return it->second;
    // The store is emptied as a whole when it reaches 1024 entries; this bounds its size without
    // tracking which entries are in use.
    if (kept.size() >= 1024)
        kept.clear();
    const QFontMetrics fm(font);
    // With oneChar the text must not be empty, since its first character is read.
    const int advance = oneChar ? fm.horizontalAdvance(text.at(0)) : fm.horizontalAdvance(text);
    kept.emplace(std::move(key), advance);
    return advance;
}

} // namespace

// ---------------------------------------------------------------- title

QString TGridItemTitle::Caption() const
{
    return m_item->AssignedValues().contains(cvTitleCaption) ? m_caption : DefaultCaption();
}

void TGridItemTitle::setCaption(const QString &value)
{
    TGridItem *item = m_item;
    // The caption of an automatic item lives in its field's display label, so cvTitleCaption is
    // not set here. Without an active link or a field the value is ignored.
    if (!item->IsStored()) {
        // An automatic column names its field instead.
        if (item->m_collection->LinkActive() && item->Field())
            item->Field()->setDisplayLabel(value);
        else
            return;
        item->Changed(false);
        return;
    }
    // The comparison counts only when the flag is set: assigning a caption that equals the current
    // default must still pin it, so that it no longer follows the field.
    if (item->m_assigned.contains(cvTitleCaption) && value == m_caption)
        return;
    m_caption = value;
    item->m_assigned.include(cvTitleCaption);
    item->Changed(false);
}

QColor TGridItemTitle::Color() const
{
    return m_item->AssignedValues().contains(cvTitleColor) ? m_color : DefaultColor();
}

void TGridItemTitle::setColor(const QColor &value)
{
    if (m_item->m_assigned.contains(cvTitleColor) && value == m_color)
        return;
    m_color = value;
    m_item->m_assigned.include(cvTitleColor);
    m_item->Changed(false);
}

QFont TGridItemTitle::Font() const
{
    return m_item->AssignedValues().contains(cvTitleFont) ? m_font : DefaultFont();
}

void TGridItemTitle::setFont(const QFont &value)
{
    m_font = value;
    m_item->m_assigned.include(cvTitleFont);
    // Title heights may change for every item.
    m_item->Changed(true);
}

Qt::Alignment TGridItemTitle::Alignment() const
{
    return m_item->AssignedValues().contains(cvTitleAlignment) ? m_alignment : DefaultAlignment();
}

void TGridItemTitle::setAlignment(Qt::Alignment value)
{
    if (m_item->m_assigned.contains(cvTitleAlignment) && value == m_alignment)
        return;
    m_alignment = value;
    m_item->m_assigned.include(cvTitleAlignment);
    m_item->Changed(false);
}

void TGridItemTitle::Assign(const TGridItemTitle &source)
{
    // Only values assigned in the source are copied; others keep what this title has.
    // TGridItem::Assign() therefore restores the defaults first, to get a full copy.
    const TColumnValues sv = source.m_item->AssignedValues();
    if (sv.contains(cvTitleCaption))
        setCaption(source.m_caption);
    if (sv.contains(cvTitleColor))
        setColor(source.m_color);
    if (sv.contains(cvTitleFont))
        setFont(source.m_font);
    if (sv.contains(cvTitleAlignment))
        setAlignment(source.m_alignment);
}

void TGridItemTitle::RestoreDefaults()
{
    // The flags of the title are kept in the item's set, so they are removed one by one to leave
    // the item's own flags alone. No notice is sent from here; TGridItem::RestoreDefaults() sends
    // it.
    m_item->m_assigned.exclude(cvTitleCaption);
    m_item->m_assigned.exclude(cvTitleColor);
    m_item->m_assigned.exclude(cvTitleFont);
    m_item->m_assigned.exclude(cvTitleAlignment);
    m_caption.clear();
}

QString TGridItemTitle::DefaultCaption() const
{
    if (TkxField *f = m_item->Field())
        return f->DisplayName();
    return m_item->FieldName();
}

QColor TGridItemTitle::DefaultColor() const
{
    if (IKxDBGridHost *g = m_item->Grid())
        return g->GridFixedColor();
    return QApplication::palette().color(QPalette::Button);
}

QFont TGridItemTitle::DefaultFont() const
{
    if (IKxDBGridHost *g = m_item->Grid())
        return g->GridTitleFont();
    return m_item->Font();
}

// ---------------------------------------------------------------- item

TGridItem::TGridItem(TGridItems *collection, bool stored)
    : m_collection(collection), m_title(this), m_stored(stored)
{
}

TGridItem::~TGridItem() = default;

IKxDBGridHost *TGridItem::Grid() const
{
    return m_collection ? m_collection->Grid() : nullptr;
}

int TGridItem::Index() const
{
    return m_collection ? m_collection->IndexOf(this) : -1;
}

TkxField *TGridItem::Field() const
{
    // The field is looked up by name on first need and then kept. While m_field is null each call
    // tries again, so an item made before the data set was opened finds its field later.
    if (!m_field && !m_fieldName.isEmpty() && m_collection) {
        TkxDataSet *ds = m_collection->DataSet();
        if (ds && ds->Active())
            m_field = ds->FindField(m_fieldName);
    }
    return m_field;
}

void TGridItem::setField(TkxField *value)
{
    // A null value is a real change while a field name remains, even when m_field is null already:
    // an automatic item must then still drop its name.
    if (m_field == value && (value || m_fieldName.isEmpty()))
        return;
    m_field = value;
    if (value) {
        m_fieldName = value->FullName();
    } else if (!m_stored) {
        // An automatic item stands for its field and loses name and settings with it. A stored
        // item keeps its name, by which Field() can find the field again.
        m_fieldName.clear();
        RestoreDefaults();
    }
    Changed(true);
}

void TGridItem::setFieldName(const QString &value)
{
    // The old field is dropped before the lookup, because it belongs to the old name. While the
    // grid is loading no lookup is made here; Field() does it on demand.
    m_fieldName = value;
    m_field = nullptr;
    if (!value.isEmpty() && m_collection && !(Grid() && Grid()->GridLoading())) {
        TkxDataSet *ds = m_collection->DataSet();
        if (ds && ds->Active())
            m_field = ds->FindField(value);
    }
    Changed(true);
}

QColor TGridItem::Color() const
{
    return m_assigned.contains(cvColor) ? m_color : DefaultColor();
}

void TGridItem::setColor(const QColor &value)
{
    if (m_assigned.contains(cvColor) && value == m_color)
        return;
    m_color = value;
    m_assigned.include(cvColor);
    Changed(false);
}

QFont TGridItem::Font() const
{
    return m_assigned.contains(cvFont) ? m_font : DefaultFont();
}

void TGridItem::setFont(const QFont &value)
{
    // Fonts are not compared with the old value, so each call sends a notice, even for an equal
    // font.
    m_font = value;
    m_assigned.include(cvFont);
    // The title's default font follows the column's only without a grid,
    // which Font() above already gives.
    Changed(false);
}

Qt::Alignment TGridItem::Alignment() const
{
    return m_assigned.contains(cvAlignment) ? m_alignment : DefaultAlignment();
}

void TGridItem::setAlignment(Qt::Alignment value)
{
    // Nothing is kept in the item in this branch, so an automatic item without a field or an
    // active link ignores the call.
    if (!m_stored) {
        // An automatic column aligns its field instead.
        if (m_collection && m_collection->LinkActive() && Field()) {
            Field()->setAlignment(value);
            Changed(false);
        }
        return;
    }
    if (m_assigned.contains(cvAlignment) && value == m_alignment)
        return;
    m_alignment = value;
    m_assigned.include(cvAlignment);
    Changed(false);
}

bool TGridItem::ReadOnly() const
{
    return m_assigned.contains(cvReadOnly) ? m_readOnly : DefaultReadOnly();
}

void TGridItem::setReadOnly(bool value)
{
    // Unlike setAlignment(), an automatic item that has no field at hand falls through and keeps
    // the value itself.
    if (!m_stored && m_collection && m_collection->LinkActive() && Field()) {
        Field()->setReadOnly(value);
        Changed(false);
        return;
    }
    if (m_assigned.contains(cvReadOnly) && value == m_readOnly)
        return;
    m_readOnly = value;
    m_assigned.include(cvReadOnly);
    Changed(false);
}

TImeMode TGridItem::ImeMode() const
{
    return m_assigned.contains(cvImeMode) ? m_imeMode : DefaultImeMode();
}

void TGridItem::setImeMode(TImeMode value)
{
    m_imeMode = value;
    m_assigned.include(cvImeMode);
    Changed(false);
}

QString TGridItem::ImeName() const
{
    return m_assigned.contains(cvImeName) ? m_imeName : DefaultImeName();
}

void TGridItem::setImeName(const QString &value)
{
    m_imeName = value;
    m_assigned.include(cvImeName);
    Changed(false);
}

void TGridItem::setVisible(bool value)
{
    if (value == m_visible)
        return;
    m_visible = value;
    Changed(true);
}

bool TGridItem::Expanded() const
{
    // The stored wish alone is not enough: an item whose field is not of a composite type reports
    // false even when m_expanded is true.
    return m_expanded && Expandable();
}

void TGridItem::setExpanded(bool value)
{
    if (value == m_expanded)
        return;
    m_expanded = value;
    // The general notice goes first and may be held back by an update in progress; the call to the
    // grid below is made at once in either case.
    Changed(true);
    if (IKxDBGridHost *g = Grid())
        g->ItemExpandedChanged(this, value);
}

bool TGridItem::Expandable() const
{
    TkxField *f = Field();
    return f && (f->DataType() == ftADT || f->DataType() == ftArray);
}

TGridItem *TGridItem::ParentItem() const
{
    // Results of the data-access layer have no nested fields: no field has
    // a parent field, so no item has a parent item.
    return nullptr;
}

int TGridItem::Depth() const
{
    const TGridItem *p = ParentItem();
    return p ? p->Depth() + 1 : 0;
}

bool TGridItem::IsVisible() const
{
    for (const TGridItem *i = this; i; i = i->ParentItem())
        if (!i->m_visible)
            return false;
    return true;
}

bool TGridItem::Showing() const
{
    // An expanded item does not show itself, as its place belongs to its children; a child shows
    // only while every ancestor is expanded.
    if (!IsVisible() || Expanded())
        return false;
    for (const TGridItem *p = ParentItem(); p; p = p->ParentItem())
        if (!p->Expanded())
            return false;
    return true;
}

void TGridItem::Assign(const TGridItem &source)
{
    if (m_collection)
        m_collection->BeginUpdate();
    // Defaults come first because the steps below copy only what the source has assigned. The
    // field is reset to null so that Field() resolves the name against this collection's own data
    // set, not the source's.
    RestoreDefaults();
    m_fieldName = source.m_fieldName;
    m_field = nullptr;
    const TColumnValues sv = source.m_assigned;
    if (sv.contains(cvColor))
        setColor(source.m_color);
    if (sv.contains(cvFont))
        setFont(source.m_font);
    if (sv.contains(cvImeMode))
        setImeMode(source.m_imeMode);
    if (sv.contains(cvImeName))
        setImeName(source.m_imeName);
    if (sv.contains(cvAlignment)) {
        // Alignment and, below, the read-only flag are written directly: for an automatic item
        // their setters would change the field instead of the item.
        m_alignment = source.m_alignment;
        m_assigned.include(cvAlignment);
    }
    if (sv.contains(cvReadOnly)) {
        m_readOnly = source.m_readOnly;
        m_assigned.include(cvReadOnly);
    }
    m_title.Assign(source.m_title);
    m_dropDownRows = source.m_dropDownRows;
    m_buttonStyle = source.m_buttonStyle;
    m_pickList = source.m_pickList;
    m_popupMenu = source.m_popupMenu;
    m_visible = source.m_visible;
    m_expanded = source.m_expanded;
    // Visibility and expansion were set without their setters, so one notice for all items covers
    // them. Inside the update it only marks the collection as changed, and EndUpdate() reports it.
    Changed(true);
    if (m_collection)
        m_collection->EndUpdate();
}

void TGridItem::RestoreDefaults()
{
    // Clearing the whole set also drops a column's assigned width and the title's flags. The field
    // name, visibility, expansion, drop-down rows and pop-up menu stay as they are.
    m_assigned.clear();
    m_pickList.clear();
    m_buttonStyle = cbsAuto;
    m_title.RestoreDefaults();
    Changed(false);
}

Qt::Alignment TGridItem::DefaultAlignment() const
{
    if (TkxField *f = Field())
        return f->Alignment();
    return Qt::AlignLeft;
}

QColor TGridItem::DefaultColor() const
{
    if (IKxDBGridHost *g = Grid())
        return g->GridColor();
    return QApplication::palette().color(QPalette::Base);
}

QFont TGridItem::DefaultFont() const
{
    if (IKxDBGridHost *g = Grid())
        return g->GridFont();
    return m_font;
}

TImeMode TGridItem::DefaultImeMode() const
{
    if (IKxDBGridHost *g = Grid())
        return g->GridImeMode();
    return m_imeMode;
}

QString TGridItem::DefaultImeName() const
{
    if (IKxDBGridHost *g = Grid())
        return g->GridImeName();
    return m_imeName;
}

bool TGridItem::DefaultReadOnly() const
{
    IKxDBGridHost *g = Grid();
    TkxField *f = Field();
    // Either the grid or the field can make the default read-only. A value assigned to the item
    // replaces both, since ReadOnly() asks for this default only when the flag is not set.
    return (g && g->GridReadOnly()) || (f && f->ReadOnly());
}

void TGridItem::Changed(bool allItems)
{
    // A null item means that all items are affected, which the collection passes on as
    // ItemsChanged() instead of ItemChanged().
    if (m_collection)
        m_collection->ItemChanged(allItems ? nullptr : this);
}

void TGridItem::setIndex(int value)
{
    if (!m_collection)
        return;
    const int from = Index();
    // A target out of range is moved to the nearest end: with 5 items, 9 becomes 4 and -2 becomes
    // 0.
    value = qBound(0, value, m_collection->Count() - 1);
    if (from == value)
        return;
    IKxDBGridHost *g = Grid();
    if (!m_stored && g && m_collection->LinkActive() && Field()) {
        // The field moves first, to the place of the field shown at the target.
        // The data-access layer keeps its field order fixed, so only the items
        // move; the grid's layout follows the items in a customised grid and
        // the map in a default one.
        g->BeginLayout();
        m_collection->Move(from, value);
        g->EndLayout();
        return;
    }
    // A stored item moves together with the items of its child fields; no
    // field of a result has children, so that is the item alone.
    m_collection->Move(from, value);
}

// ---------------------------------------------------------------- column

int TColumn::Width() const
{
    // -1 stands for an item that does not show; setWidth() ignores the same value, so a width read
    // from a hidden column can be written back without harm to the one it holds.
    if (!Showing())
        return -1;
    return m_assigned.contains(cvWidth) ? m_width : DefaultWidth();
}

void TColumn::setWidth(int value)
{
    IKxDBGridHost *g = Grid();
    if (value == -1)
        return; // "not showing" is never stored
    if (!m_stored && g && g->UpdateFieldsEnabled() && m_collection->LinkActive() && Field()) {
        // The field takes the width in characters.
        const QFontMetrics fm(Font());
        const int avg = qMax(1, fm.averageCharWidth());
        // This reverses DefaultWidth(), with its 4 pixels of margin, and rounds. For an average
        // width of 7, 60 pixels give (60 + 3 - 3) / 7 = 8 characters, and 8 * 7 + 4 is 60 again if
        // "0" is 7 wide too. A result of 0 or less leaves the field alone.
        const int chars = (value + avg / 2 - 3) / avg;
        if (chars > 0)
            Field()->setDisplayWidth(chars);
    }
    const bool layingOut = g && g->LayingOutFromDataSet();
    // A width that comes from laying out the data set is not a choice of the user's, so it must
    // not pin an automatic column that has none assigned.
    if ((!m_stored && layingOut && !m_assigned.contains(cvWidth)))
        return;
    // The field's display width was set above, so the default already reflects it. If both agree
    // nothing is stored and the column keeps following its field; if rounding leaves a difference,
    // the exact pixel width is stored below.
    if (value == DefaultWidth() && !m_assigned.contains(cvWidth))
        return;
    if (m_assigned.contains(cvWidth) && value == m_width)
        return;
    m_width = value;
    m_assigned.include(cvWidth);
    Changed(false);
}

int TColumn::DefaultWidth() const
{
    IKxDBGridHost *g = Grid();
    if (!g)
        return 64;
    TkxField *f = Field();
    if (!f)
        return g->DefaultItemWidth();
    // Qt's metrics carry no overhang: the advance of "0" is the whole cell.
    int w = f->DisplayWidth() * keptAdvance(Font(), QStringLiteral("0"), true) + 4;
    // The title widens the column when it needs more room: a display width of 10 with a "0" of 7
    // pixels gives 74, and a caption of 90 pixels raises that to 94.
    if (g->ShowsTitles())
        w = qMax(w, keptAdvance(m_title.Font(), m_title.Caption()) + 4);
    return w;
}

void TColumn::Assign(const TGridItem &source)
{
    // Updates nest, so the EndUpdate() inside TGridItem::Assign() does not report yet and the grid
    // hears of the change only after the width is in place.
    if (m_collection)
        m_collection->BeginUpdate();
    TGridItem::Assign(source);
    // A source that is not a column has no width to give. The value is written directly because
    // setWidth() could change the field's display width.
    if (const auto *c = dynamic_cast<const TColumn *>(&source); c && c->m_assigned.contains(cvWidth)) {
        m_width = c->m_width;
        m_assigned.include(cvWidth);
    }
    if (m_collection)
        m_collection->EndUpdate();
}

void TColumn::RestoreDefaults()
{
    // The inherited method clears the whole set of flags, cvWidth included, so the width needs no
    // step of its own; the old m_width is not read while its flag is off.
    TGridItem::RestoreDefaults();
}

void TColumn::writeExtra(QJsonObject &o) const
{
    if (m_assigned.contains(cvWidth))
        o.insert(QStringLiteral("Width"), m_width);
}

void TColumn::readExtra(const QJsonObject &o)
{
    if (o.contains(QStringLiteral("Width"))) {
        m_width = o.value(QStringLiteral("Width")).toInt();
        m_assigned.include(cvWidth);
    }
}

// ---------------------------------------------------------------- collection

TGridItems::TGridItems(IKxDBGridHost *grid, bool columns) : m_grid(grid), m_columns(columns) {}

TGridItems::~TGridItems() = default;

std::unique_ptr<TGridItem> TGridItems::make(bool stored)
{
    // The class of the items is fixed for the whole collection, so items copied from a collection
    // of the other kind are made anew in this one's class.
    if (m_columns)
        return std::make_unique<TColumn>(this, stored);
    return std::make_unique<TRow>(this, stored);
}

TGridItem *TGridItems::Add()
{
    m_items.push_back(make(true));
    ItemChanged(nullptr);
    return m_items.back().get();
}

TGridItem *TGridItems::AddAutomatic()
{
    // The item is marked as not stored, which makes setters such as setAlignment() write to the
    // field, and State() report csDefault when it is the first item.
    m_items.push_back(make(false));
    ItemChanged(nullptr);
    return m_items.back().get();
}

void TGridItems::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
    ItemChanged(nullptr);
}

void TGridItems::Clear()
{
    if (m_items.empty())
        return;
    BeginUpdate();
    m_items.clear();
    // No single notice is raised by the erasing itself, so the mark is set by hand for EndUpdate()
    // to report. An empty collection returned above without a notice.
    m_changedWhileUpdating = true;
    EndUpdate();
}

void TGridItems::Move(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= Count() || to >= Count())
        return;
    std::unique_ptr<TGridItem> item = std::move(m_items[size_t(from)]);
    m_items.erase(m_items.begin() + from);
    // The target counts positions after the removal, so the item ends up exactly at `to`: moving 0
    // to 2 in A B C D leaves B C D, then gives B C A D.
    m_items.insert(m_items.begin() + to, std::move(item));
    ItemChanged(nullptr);
}

int TGridItems::IndexOf(const TGridItem *item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item)
            return int(i);
    return -1;
}

void TGridItems::BeginUpdate()
{
    ++m_updateCount;
}

void TGridItems::EndUpdate()
{
    // A call without a matching BeginUpdate() is ignored, and only the outermost one reports.
    if (m_updateCount == 0 || --m_updateCount > 0)
        return;
    if (m_changedWhileUpdating) {
        // The mark is cleared before the report, so that an update begun by the grid in answer to
        // it starts with a clear mark.
        m_changedWhileUpdating = false;
        ItemChanged(nullptr);
    }
}

void TGridItems::ItemChanged(TGridItem *item)
{
    // Which item changed is not remembered during an update; the single report at its end stands
    // for all items. This test comes before the one for loading, so that test is applied when the
    // report is made.
    if (m_updateCount > 0) {
        m_changedWhileUpdating = true;
        return;
    }
    if (!m_grid || m_grid->GridLoading())
        return;
    if (item)
        m_grid->ItemChanged(item);
    else
        m_grid->ItemsChanged();
}

TDBGridColumnsState TGridItems::State() const
{
    // The first item decides for all of them, and an empty collection counts as default.
    return !m_items.empty() && m_items.front()->IsStored() ? TDBGridColumnsState::csCustomized : TDBGridColumnsState::csDefault;
}

void TGridItems::setState(TDBGridColumnsState value)
{
    if (value == State())
        return;
    if (value == TDBGridColumnsState::csCustomized)
        RebuildItems();
    else
        Clear();
}

void TGridItems::RebuildItems()
{
    TkxDataSet *ds = DataSet();
    if (!ds || !m_grid) {
        // Without a data set or a grid there are no fields to build from; the collection ends up
        // empty, and so in the default state even when setState() asked for csCustomized.
        Clear();
        return;
    }
    // The layout bracket encloses the update, so the notice sent by EndUpdate() reaches the grid
    // while its layout is still held.
    m_grid->BeginLayout();
    BeginUpdate();
    m_items.clear();
    for (int i = 0; i < ds->FieldCount(); ++i) {
        m_items.push_back(make(true));
        // The name is written directly, which spares a lookup and a notice per item; Field()
        // resolves it when it is needed.
        m_items.back()->m_fieldName = ds->Fields(i).FullName();
    }
    m_changedWhileUpdating = true;
    EndUpdate();
    m_grid->EndLayout();
}

void TGridItems::RestoreDefaults()
{
    BeginUpdate();
    for (auto &i : m_items)
        i->RestoreDefaults();
    EndUpdate();
}

void TGridItems::Assign(const TGridItems &source)
{
    BeginUpdate();
    m_items.clear();
    for (const auto &s : source.m_items) {
        // Each copy is made with the stored mark of its source before the values go in, because
        // that mark decides where setters put them.
        m_items.push_back(make(s->IsStored()));
        m_items.back()->Assign(*s);
    }
    m_changedWhileUpdating = true;
    EndUpdate();
}

static QString colorText(const QColor &c)
{
    // The form with alpha keeps transparency, and QColor reads it back from the string: opaque red
    // is written as #ffff0000.
    return c.name(QColor::HexArgb);
}

QJsonArray TGridItems::writeItems() const
{
    QJsonArray items;
    for (const auto &up : m_items) {
        const TGridItem &i = *up;
        const TColumnValues a = i.m_assigned;
        QJsonObject o;
        // The name is written even when empty. Other values appear only when assigned or different
        // from their default, so each default tested here must match the one readItems() uses for
        // a missing key, such as 7 for DropDownRows.
        o.insert(QStringLiteral("FieldName"), i.m_fieldName);
        if (a.contains(cvColor))
            o.insert(QStringLiteral("Color"), colorText(i.m_color));
        if (a.contains(cvFont))
            o.insert(QStringLiteral("Font"), i.m_font.toString());
        // Alignment, input mode and button style are saved as their numbers, so changing the
        // values of those enumerations changes the meaning of files already saved.
        if (a.contains(cvAlignment))
            o.insert(QStringLiteral("Alignment"), int(i.m_alignment));
        if (a.contains(cvReadOnly))
            o.insert(QStringLiteral("ReadOnly"), i.m_readOnly);
        if (a.contains(cvImeMode))
            o.insert(QStringLiteral("ImeMode"), int(i.m_imeMode));
        if (a.contains(cvImeName))
            o.insert(QStringLiteral("ImeName"), i.m_imeName);
        i.writeExtra(o);
        QJsonObject t;
        if (a.contains(cvTitleCaption))
            t.insert(QStringLiteral("Caption"), i.m_title.m_caption);
        if (a.contains(cvTitleColor))
            t.insert(QStringLiteral("Color"), colorText(i.m_title.m_color));
        if (a.contains(cvTitleFont))
            t.insert(QStringLiteral("Font"), i.m_title.m_font.toString());
        if (a.contains(cvTitleAlignment))
            t.insert(QStringLiteral("Alignment"), int(i.m_title.m_alignment));
        if (!t.isEmpty())
            o.insert(QStringLiteral("Title"), t);
        if (i.m_dropDownRows != 7)
            o.insert(QStringLiteral("DropDownRows"), i.m_dropDownRows);
        if (i.m_buttonStyle != cbsAuto)
            o.insert(QStringLiteral("ButtonStyle"), int(i.m_buttonStyle));
        if (!i.m_pickList.isEmpty())
            o.insert(QStringLiteral("PickList"), QJsonArray::fromStringList(i.m_pickList));
        if (!i.m_visible)
            o.insert(QStringLiteral("Visible"), false);
        if (!i.m_expanded)
            o.insert(QStringLiteral("Expanded"), false);
        if (!i.m_stored)
            o.insert(QStringLiteral("Stored"), false);
        items.append(o);
    }
    return items;
}

void TGridItems::readItems(const QJsonArray &items)
{
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        // Items are appended to those present, and a missing mark means stored. Values go straight
        // into the members with their flags: setters would send notices and could write to a
        // field. Announcing the new items is left to the caller.
        m_items.push_back(make(o.value(QStringLiteral("Stored")).toBool(true)));
        TGridItem &i = *m_items.back();
        i.m_fieldName = o.value(QStringLiteral("FieldName")).toString();
        if (o.contains(QStringLiteral("Color"))) {
            i.m_color = QColor(o.value(QStringLiteral("Color")).toString());
            i.m_assigned.include(cvColor);
        }
        if (o.contains(QStringLiteral("Font"))) {
            i.m_font.fromString(o.value(QStringLiteral("Font")).toString());
            i.m_assigned.include(cvFont);
        }
        if (o.contains(QStringLiteral("Alignment"))) {
            i.m_alignment = Qt::Alignment(o.value(QStringLiteral("Alignment")).toInt());
            i.m_assigned.include(cvAlignment);
        }
        if (o.contains(QStringLiteral("ReadOnly"))) {
            i.m_readOnly = o.value(QStringLiteral("ReadOnly")).toBool();
            i.m_assigned.include(cvReadOnly);
        }
        if (o.contains(QStringLiteral("ImeMode"))) {
            i.m_imeMode = TImeMode(o.value(QStringLiteral("ImeMode")).toInt());
            i.m_assigned.include(cvImeMode);
        }
        if (o.contains(QStringLiteral("ImeName"))) {
            i.m_imeName = o.value(QStringLiteral("ImeName")).toString();
            i.m_assigned.include(cvImeName);
        }
        i.readExtra(o);
        const QJsonObject t = o.value(QStringLiteral("Title")).toObject();
        if (t.contains(QStringLiteral("Caption"))) {
            i.m_title.m_caption = t.value(QStringLiteral("Caption")).toString();
            i.m_assigned.include(cvTitleCaption);
        }
        if (t.contains(QStringLiteral("Color"))) {
            i.m_title.m_color = QColor(t.value(QStringLiteral("Color")).toString());
            i.m_assigned.include(cvTitleColor);
        }
        if (t.contains(QStringLiteral("Font"))) {
            i.m_title.m_font.fromString(t.value(QStringLiteral("Font")).toString());
            i.m_assigned.include(cvTitleFont);
        }
        if (t.contains(QStringLiteral("Alignment"))) {
            i.m_title.m_alignment = Qt::Alignment(t.value(QStringLiteral("Alignment")).toInt());
            i.m_assigned.include(cvTitleAlignment);
        }
        // A missing key gives the same value that writeItems() leaves out.
        i.m_dropDownRows = o.value(QStringLiteral("DropDownRows")).toInt(7);
        i.m_buttonStyle = TColumnButtonStyle(o.value(QStringLiteral("ButtonStyle")).toInt(cbsAuto));
        for (const QJsonValue &p : o.value(QStringLiteral("PickList")).toArray())
            i.m_pickList.append(p.toString());
        i.m_visible = o.value(QStringLiteral("Visible")).toBool(true);
        i.m_expanded = o.value(QStringLiteral("Expanded")).toBool(true);
    }
}

void TGridItems::SaveToStream(QIODevice &stream) const
{
    auto *self = const_cast<TGridItems *>(this); // the wrapper only reads it here
    if (m_columns)
        TColumnsWrapper(self).WriteComponent(stream);
    else
        TRowsWrapper(self).WriteComponent(stream);
}

void TGridItems::LoadFromStream(QIODevice &stream)
{
    // Read into a wrapper holding a fresh collection of this grid's item
    // class, then take that collection over.
    TGridItems fresh(nullptr, m_columns);
    // The fresh collection has no grid, so reading sends no notices. A text that cannot be read
    // throws before Assign(), and the current items stay as they were.
    if (m_columns)
        TColumnsWrapper(&fresh).ReadComponent(stream);
    else
        TRowsWrapper(&fresh).ReadComponent(stream);
    Assign(fresh);
}

void TGridItemsWrapper::WriteComponent(QIODevice &stream) const
{
    QJsonObject root;
    root.insert(m_property, m_items->writeItems());
    const QByteArray text = QJsonDocument(root).toJson();
    // A short write counts as a failure too, not only an error result.
    if (stream.write(text) != text.size())
        throw Exception(stream.errorString());
}

void TGridItemsWrapper::ReadComponent(QIODevice &stream)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(stream.readAll(), &err);
    // The text must hold an array under this wrapper's property name. The check comes before
    // Clear(), so a text that fails it leaves the items untouched.
    if (err.error != QJsonParseError::NoError || !doc.object().value(m_property).isArray())
        throw Exception(QStringLiteral("列の定義を読み込めません: %1").arg(err.errorString()));
    m_items->Clear();
    m_items->readItems(doc.object().value(m_property).toArray());
}

void TGridItems::SaveToFile(const QString &fileName) const
{
    // Replaced whole; a run killed meanwhile leaves the old file, and its work
    // file goes with the next write there.
    TkxReplacingFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("ファイルを作成できません: %1 (%2)").arg(fileName, f.errorString()));
    // An exception from the writing leaves this method before commit() is reached.
    SaveToStream(f);
    if (!f.commit())
        throw Exception(QStringLiteral("ファイルを書き込めません: %1 (%2)").arg(fileName, f.errorString()));
}

void TGridItems::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("ファイルを開けません: %1 (%2)").arg(fileName, f.errorString()));
    LoadFromStream(f);
}

TkxDataSet *TGridItems::DataSet() const
{
    // A collection without a grid, such as the one LoadFromStream() reads into, has no data set;
    // its items then find no field and use their other defaults.
    TGridDataLink *link = m_grid ? m_grid->DataLink() : nullptr;
    return link ? link->DataSet() : nullptr;
}

bool TGridItems::LinkActive() const
{
    TGridDataLink *link = m_grid ? m_grid->DataLink() : nullptr;
    return link && link->Active();
}
