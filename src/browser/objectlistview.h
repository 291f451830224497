// The connection window's object list (lstObject): one item per object of the
// node selected in the object tree, with the name filter, the layout of the
// kind and the hidden sub-items that later commands read. A refresh reads on
// the window's own connection (so it sees the connection's open transaction)
// without a local wait: its statements queue behind other windows' on the
// session, the list shows its busy cursor meanwhile, and Escape in its
// window cancels only them. Once answered, the rows are added in batches and
// events are processed between batches, so Escape, repaints and clicks are
// served while a large schema fills; the rows past those held are read
// without a local wait too, the list showing what it has meanwhile.
#pragma once

#include "controls/kxlistview.h"

#include "browser/objectlistquery.h"
#include "browser/objecttreeview.h"

#include <QElapsedTimer>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QTimer;
class TkxConnection;
class TkxLoadState;
class TObjectListLoader;

// What one refresh reads of its connection window: what the tree was built
// for (database, login schema, server, display mode and order), and more.
struct TObjectListContext : TObjectTreeContext
{
    TkxConnection *Connection = nullptr;
    // The selected tree node (level -1: none).
    int Level = -1;
    QString NodeText;
    QString ParentText;
    // The name-filter box (cmbFind); nullptr lists without a filter.
    QComboBox *FindBox = nullptr;
    // The window's fields the refresh writes: the layout key and the kind of
    // the content ("%" for all kinds).
    QString *FViewType = nullptr;
    QString *TreeDispState = nullptr;
    // The main window's status line: progress of the fill (SetLoopMessage,
    // (0, 0) before the first row) and the object count at its end
    // (SetDefMessage). Either may be empty.
    std::function<void(int NowCount, int MaxCount)> LoopMessage;
    std::function<void()> DefMessage;
    // In place of DefMessage when Escape ended the refresh before its rows
    // came: the list has none, and that must not read as an empty node.
    std::function<void()> InterruptedMessage;
    // The refresh has ended: Completed when its list was read to the end
    // and shown; Error the failure of its statements (null when none).
    std::function<void(bool Completed, std::exception_ptr Error)> Ended;
};

class TObjectListView : public TkxListView
{
    Q_OBJECT

public:
    explicit TObjectListView(QWidget *AOwner = nullptr);
    ~TObjectListView() override;

    // Starts rebuilding the list for the selected node and returns; Filling()
    // holds until Context.Ended reports. IsGrep ignores the name filter and
    // leaves its history alone. It ends not completed when the node shows no
    // list, or when Escape stopped it (the rows made so far stay, sorted;
    // none when its statements were still out). Asked for while a step of a
    // running refresh turns the event loop, it waits: that one stops and
    // this one runs once it has ended (a later request supersedes it). A
    // refresh whose statements are still out is superseded: they are
    // cancelled and it ends not completed. An error of its statements ends
    // it with the columns shown and no rows.
    void ShowObject(const TObjectListContext &Context, bool IsGrep);
    // The window closes: a refresh whose statements are out is cancelled
    // and ends not completed, and nothing follows their answers.
    void Abandon();

    // Stores the widths of the columns shown under ViewType followed by the
    // column number.
    void SaveColumnWidths(const QString &ViewType) const;

    // A refresh runs, or waits for its turn.
    bool Filling() const { return FFilling || FPending.has_value(); }

    // Longest stretch, in milliseconds, between two turns of the event loop
    // while rows are added and sorted (kept well inside one 16 ms frame).
    int BatchMilliseconds() const { return FBatchMs; }
    void setBatchMilliseconds(int ms) { FBatchMs = ms; }

signals:
    // The selection changed (not raised while the list is rebuilt).
    void OnChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs a step that turns the event loop (FNested holds meanwhile), then
    // repeats the closes and the refresh asked for during it.
    void nested(const std::function<void()> &step, std::exception_ptr *error);
    // The columns of the node's layout; its request (none: no list).
    std::optional<TObjectListRequest> prepare(bool IsGrep);
    enum class TFill {
        Completed, // every row has its item, sorted
        Stopped,   // Escape, a close or a new refresh: the items made, sorted
        RowsDue    // the rows held are used up, more are to come
    };
    // Sets the loader's callbacks for the items of the rows.
    void beginFill();
    // Fills from the rows held and, while more are to come, reads them
    // without a local wait and goes on from their answer.
    void fillOn(quint64 load);
    // Makes the items of the rows held (going on after the last one made).
    TFill fill();
    // Shows the rows made so far, the bracket of the fill staying open.
    void showRows();
    // Ends the bracket of a fill, if one is open.
    void closeFill();
    void endRefresh(bool Completed, std::exception_ptr Error, bool Interrupted = false);
    // Lets the event loop run when the batch time is up; publishes the rows
    // added so far when the Progress option asks for it.
    void yield();
    // Lets the event loop run now, whatever the batch time.
    void turn();
    void publishProgress();

    std::function<void(int, int)> FLoopMessage;

    TkxLoadState *FLoads;
    std::unique_ptr<TObjectListLoader> FLoader;
    TObjectListContext FContext; // of the running refresh
    bool FFilling = false;
    bool FNested = false;
    bool FStop = false;
    // A refresh asked for while a step turned the event loop.
    struct TPendingRefresh
    {
        TObjectListContext Context;
        bool IsGrep = false;
    };
    std::optional<TPendingRefresh> FPending;
    bool FBracketOpen = false;
    bool FChangeDetached = false;
    bool FReading = false; // the loader is reading rows
    int FBatchMs = 8;
    int FRows = 0;
    QElapsedTimer FSinceYield;
    // Rows added are shown (and counted on the status line) at most this
    // often: each showing lays the whole list out again.
    static constexpr int kPublishMs = 100;
    QElapsedTimer FSincePublish;
    // Shows the rows made while the server keeps the next ones.
    QTimer *FShowLater;
    // A close asked for while filling; it is repeated once the refresh ends.
    QList<QPointer<QWidget>> FClosePending;
};
