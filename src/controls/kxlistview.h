// Report-style list of the program (object list, workspace list, logon
// profiles, tool windows): header click sorts by that column and a second
// click reverses it, copy puts the selected captions on the clipboard, and
// select-all selects every row of a multi-select list.
#pragma once

#include "controls/kxlistmodel.h"

#include <QTreeView>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TkxImageList;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TkxListView : public QTreeView
{
    Q_OBJECT
    Q_PROPERTY(int SortID READ SortID WRITE setSortID)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE setMultiSelect)
    Q_PROPERTY(bool RowSelect READ RowSelect WRITE setRowSelect)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool Checkboxes READ Checkboxes WRITE setCheckboxes)

public:
    explicit TkxListView(QWidget *AOwner = nullptr);
    ~TkxListView() override;

    TkxListModel *Items() const { return FItems; }

    // Update bracket around bulk changes (filling, clearing): the view hears
    // of them once, at the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    // Items. Row numbers are positions in the list's current order.
    int ItemCount() const { return FItems->ItemCount(); }
    const TkxListItem &Item(int row) const { return FItems->Item(row); }
    int AddItem(const QString &caption, const QStringList &subItems = {}, int imageIndex = -1,
                const QVariant &data = {});
    int AddItem(TkxListItem item) { return FItems->Append(std::move(item)); }
    void InsertItem(int row, TkxListItem item) { FItems->Insert(row, std::move(item)); }
    void DeleteItem(int row) { FItems->Remove(row); }
    void Clear() { FItems->ClearItems(); }
    QString Caption(int row) const { return Item(row).Caption; }
    QString SubItem(int row, int subItem) const { return Item(row).SubItems.value(subItem); }
    void setCaption(int row, const QString &text) { FItems->SetCaption(row, text); }
    void setSubItem(int row, int subItem, const QString &text) { FItems->SetSubItem(row, subItem, text); }
    void setSubItems(int row, const QStringList &subItems) { FItems->SetSubItems(row, subItems); }
    int ImageIndex(int row) const { return Item(row).ImageIndex; }
    bool Checked(int row) const { return Item(row).Checked; }
    void setChecked(int row, bool checked) { FItems->SetChecked(row, checked); }
    QVariant ItemData(int row) const { return Item(row).Data; }
    void setItemData(int row, const QVariant &data) { FItems->SetItemData(row, data); }

    // Columns (report style).
    int ColumnCount() const { return FItems->ColumnCount(); }
    int AddColumn(const QString &caption, int width, Qt::Alignment alignment = Qt::AlignLeft);
    void ClearColumns() { FItems->ClearColumns(); }
    TkxListColumn Column(int column) const;
    QString ColumnCaption(int column) const { return FItems->Column(column).Caption; }
    Qt::Alignment ColumnAlignment(int column) const { return FItems->Column(column).Alignment; }
    // Measures column captions ahead of their showing, in the header's font
    // as it paints them and as its size hint measures them (bold). The first
    // caption of a script the process has not shown before loads that
    // script's fonts, several milliseconds for each weight; Between, when
    // given, is called after each caption whose measuring took a millisecond
    // or more, so that a caller can let events run between such loads rather
    // than have the header take them all in its first showing.
    void MeasureCaptions(const QStringList &captions, const std::function<void()> &Between = {}) const;

    // Selection and focus.
    int Selected() const;                  // first selected row, -1 for none
    QList<int> SelectedRows() const;       // ascending; walk these for "each selected item"
    int SelCount() const;
    int NextSelected(int after) const;     // first selected row below `after`, -1 for none
    bool IsSelected(int row) const;
    void setItemSelected(int row, bool selected);
    // A walk that finishes many items quickly notes each done row here and
    // deselects them together: deselecting them one at a time from a
    // selection of many separate ranges reworks every range at each step.
    // A noted row follows its item when items move; a removed one is dropped.
    void DeselectLater(int row);
    void DeselectNoted();
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    int ItemFocused() const;               // -1 for none
    void setItemFocused(int row);
    void MakeVisible(int row);

    // Starts the in-place edit of a caption (the rename command).
    void EditCaption(int row);
    bool IsEditingCaption() const;

    // Sorting: SortID is the sort column's index + 1 (1 = captions), negative
    // for descending, 0 for none.
    int SortID() const { return FSortID; }
    void setSortID(int value) { FSortID = value; }
    // What a click on a column header does: toggles or moves the sort column,
    // sorts, then raises OnColumnClick.
    void ColumnClick(int column);
    // Re-sorts every item by the current sort column and direction. Between,
    // when given, is called between short slices of the work (a few hundred
    // rows each), so a caller that guards against re-entry can let events run
    // while a long list sorts; the items change only at the end.
    // BeforeReorder, when given, is called once the order is known, right
    // before the items move: such a caller can give the reordering of a long
    // list a turn of its own.
    void CustomSort(const std::function<void()> &Between = {}, const std::function<void()> &BeforeReorder = {});
    void AlphaSort() { CustomSort(); }
    // Sorting ahead while a long list fills inside an update bracket: makes
    // the sort keys of the items appended since the last call (a few
    // hundred at most) and sorts them into what was sorted before, so that the CustomSort at the end of the
    // fill has little left to do. The items do not move. Any other change of
    // the items, columns or sort column drops the work done ahead; with an
    // OnCompare handler nothing is done ahead.
    void SortAhead();

    TViewStyle ViewStyle() const { return FViewStyle; }
    void setViewStyle(TViewStyle style);
    bool MultiSelect() const;
    void setMultiSelect(bool on);
    bool RowSelect() const { return FRowSelect; }
    void setRowSelect(bool on);
    bool ReadOnly() const { return FReadOnly; }
    void setReadOnly(bool on);
    bool Checkboxes() const { return FItems->Checkboxes(); }
    void setCheckboxes(bool on) { FItems->SetCheckboxes(on); }
    const TkxImageList *SmallImages() const { return FSmallImages; }
    void setSmallImages(const TkxImageList *images);

    // The window's compare handler: called after the list's own rule with its
    // result, which it may change.
    std::function<void(TkxListView *Sender, int rowA, int rowB, int &Compare)> OnCompare;
    // Called with the typed text before an in-place edit becomes the caption;
    // the handler may change it (set it back to cancel).
    std::function<void(TkxListView *Sender, int row, QString &S)> OnEdited;

public slots:
    // The copy command (the program's Copy reaches a focused list here):
    // selected captions, one a line, to the clipboard.
    void copy();
    // The select-all command: every row of a multi-select list.
    void selectAll() override;

signals:
    // The window's column-click handler, raised after the list has sorted.
    void OnColumnClick(int column);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    // Dragged rows travel without a drag picture.
    void startDrag(Qt::DropActions supportedActions) override;

private:
    struct SortWork;
    bool SortWorkFits(const SortWork &work) const;
    std::unique_ptr<SortWork> NewSortWork() const;
    // Keys and sorted runs for the rows from work.rows to the list's end.
    // Runs of equal length are merged as they come while the merged run
    // stays within maxMerge rows.
    void SortRows(SortWork &work, const std::function<void(int)> &worked, int maxRows = INT_MAX,
                  size_t maxMerge = SIZE_MAX);
    void MergeRuns(SortWork &work, size_t keep, const std::function<void(int)> &worked);
    bool SortLess(const SortWork &work, int a, int b);
    std::unique_ptr<SortWork> FSortWork;

    void ApplyColumnWidths();
    void ApplyHeaderVisibility();

    // The selected rows as ascending, disjoint [first, last] runs, read from
    // the selection once after each change of the selection or the items:
    // Qt merges the selection's ranges anew each time it is asked, a pass
    // over every range per range.
    const std::vector<std::pair<int, int>> &SelectedRuns() const;
    void ForgetSelectedRuns() { FSelectedRunsValid = false; }

    TkxListModel *FItems;
    mutable std::vector<std::pair<int, int>> FSelectedRuns;
    mutable bool FSelectedRunsValid = false;
    QMetaObject::Connection FSelectionWatch;
    std::vector<QPersistentModelIndex> FDeselectNoted;
    const TkxImageList *FSmallImages = nullptr;
    int FSortID = 1;
    TViewStyle FViewStyle = vsReport;
    bool FRowSelect = true;
    bool FReadOnly = false;
};
