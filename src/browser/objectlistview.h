// The connection window's object list (lstObject): one item per object of the
// node selected in the object tree, with the name filter, the layout of the
// kind and the hidden sub-items that later commands read. A refresh reads on
// the window's own connection (so it sees the connection's open transaction)
// and keeps the window responsive: rows arrive in rowsets, are added in
// batches, and events are processed between batches, so Escape, repaints and
// clicks are served while a large schema fills.
#pragma once

#include "controls/kxlistview.h"

#include <QElapsedTimer>
#include <QPointer>
#include <functional>

class QComboBox;
class TkxConnection;

// What one refresh reads of its connection window.
struct TObjectListContext
{
    TkxConnection *Connection = nullptr;
    QString Database;        // the connection's Database parameter
    QString LoginSchema;     // the connection's MetaDefSchema parameter as stored
    int ServerVersion = 0;   // DBVer
    bool AdvancedServer = false;
    int Disp = 0;            // display mode of the tree
    bool SchemaFirst = true; // btnTree1 down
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
};

class TObjectListView : public TkxListView
{
    Q_OBJECT

public:
    explicit TObjectListView(QWidget *AOwner = nullptr);
    ~TObjectListView() override;

    // Rebuilds the list for the selected node. IsGrep ignores the name filter
    // and leaves its history alone. Returns false when the node shows no list,
    // when Escape stopped the reading (the rows read so far stay, sorted), or
    // when a refresh was already running: that one is stopped and
    // RefreshRequested asks for a new one once it has ended. An error of the
    // list statement reaches the caller; the rows read so far stay.
    bool ShowObject(const TObjectListContext &Context, bool IsGrep);

    // Stores the widths of the columns shown under ViewType followed by the
    // column number.
    void SaveColumnWidths(const QString &ViewType) const;

    bool Filling() const { return FFilling; }
    // Stops a running refresh at its next row (what Escape does).
    void Stop() { FStop = true; }

    // Longest stretch, in milliseconds, between two turns of the event loop
    // while rows are added and sorted (kept well inside one 16 ms frame).
    int BatchMilliseconds() const { return FBatchMs; }
    void setBatchMilliseconds(int ms) { FBatchMs = ms; }

signals:
    // The selection changed (not raised while the list is rebuilt).
    void OnChange();
    // A refresh was asked for while another ran; the window runs it now.
    void RefreshRequested(bool IsGrep);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool fill(const TObjectListContext &Context, bool IsGrep);
    // Lets the event loop run when the batch time is up; publishes the rows
    // added so far when the Progress option asks for it.
    void yield();
    // Lets the event loop run now, whatever the batch time.
    void turn();
    void publishProgress();

    std::function<void(int, int)> FLoopMessage;

    bool FFilling = false;
    bool FStop = false;
    bool FPending = false;
    bool FPendingGrep = false;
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
    // A close asked for while filling; it is repeated once the refresh ends.
    QList<QPointer<QWidget>> FClosePending;
};
