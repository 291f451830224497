#include "browser/objectlistview.h"

#include "browser/frmschemaselect.h"
#include "browser/objectlistlayout.h"
#include "browser/objectlistloader.h"
#include "browser/objectlistquery.h"
#include "controls/kximagelist.h"
#include "core/asyncload.h"
#include "core/kxoption.h"
#include "core/wherehistory.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QThreadPool>
#include <QTimer>
#include <memory>
#include <utility>

namespace objectlistview {

// The filter text moves to the top of the box's history, which is stored.
void rememberFilter(QComboBox *box, const QString &text)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    items = ObjectListFilterHistory(items, text);
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(0);
    box->setEditText(text);
    SaveWhereHistory(QStringLiteral("%"), QStringLiteral("%"), items);
}

} // namespace objectlistview

TObjectListView::TObjectListView(QWidget *AOwner)
    : TkxListView(AOwner), FLoads(new TkxLoadState(this)), FShowLater(new QTimer(this))
{
    FShowLater->setSingleShot(true);
    connect(FShowLater, &QTimer::timeout, this, [this] {
        if (!FNested)
            showRows();
    });
    setMultiSelect(true);
    setReadOnly(true);
    setSmallImages(TkxImageList::Main());
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!FChangeDetached)
            emit OnChange();
    });
}

TObjectListView::~TObjectListView()
{
    qApp->removeEventFilter(this);
}

void TObjectListView::SaveColumnWidths(const QString &ViewType) const
{
    QList<int> widths;
    for (int i = 0; i < ColumnCount(); ++i)
        widths << header()->sectionSize(i);
    WriteObjectListWidths(ViewType, widths);
}

void TObjectListView::ShowObject(const TObjectListContext &Context, bool IsGrep)
{
    // A refresh still waiting for its turn is superseded by this one.
    if (std::optional<TPendingRefresh> waiting = std::exchange(FPending, std::nullopt); waiting && waiting->Context.Ended)
        waiting->Context.Ended(false, nullptr);
    if (FNested) {
        // A step with the event loop turning inside it is on the stack: it
        // ends at its next turn and this refresh runs after it.
        FStop = true;
        FPending = TPendingRefresh{Context, IsGrep};
        return;
    }
    if (FFilling) {
        // The statements of the running refresh are still out: they are
        // dropped (cancelled on the server) and this one follows them.
        FLoads->Cancel();
        FLoader.reset();
        endRefresh(false, nullptr);
    }
    FFilling = true;
    FStop = false;
    FContext = Context;
    const quint64 load = FLoads->Begin(Context.Connection);
    qApp->installEventFilter(this);
    std::optional<TObjectListRequest> request;
    std::exception_ptr error;
    nested([&] { request = prepare(IsGrep); }, &error);
    if (error || !request || FStop) {
        endRefresh(false, error);
        return;
    }
    if (FLoopMessage)
        FLoopMessage(0, 0);
    FLoader = std::make_unique<TObjectListLoader>(*Context.Connection);
    FLoader->Read(*request, Context.LoginSchema, this, [this, load](std::exception_ptr error) {
        if (!FLoads->Current(load))
            return;
        if (error) {
            // Escape during the wait cancels the statement: that is a stop,
            // not a failure, and the list is left without rows.
            const bool interrupted = FLoads->Cancelled();
            endRefresh(false, interrupted ? nullptr : error, interrupted);
            return;
        }
        beginFill();
        fillOn(load);
    });
}

void TObjectListView::Abandon()
{
    FPending.reset();
    if (!FFilling || FNested)
        return;
    FLoads->Cancel();
    FLoader.reset();
    endRefresh(false, nullptr);
}

void TObjectListView::nested(const std::function<void()> &step, std::exception_ptr *error)
{
    FNested = true;
    try {
        step();
    } catch (...) {
        *error = std::current_exception();
    }
    FNested = false;
    for (const QPointer<QWidget> &w : std::as_const(FClosePending))
        if (w)
            QTimer::singleShot(0, w.data(), [w] {
                if (w)
                    w->close();
            });
    FClosePending.clear();
    if (FPending)
        QTimer::singleShot(0, this, [this] {
            if (std::optional<TPendingRefresh> waiting = std::exchange(FPending, std::nullopt))
                ShowObject(waiting->Context, waiting->IsGrep);
        });
}

void TObjectListView::endRefresh(bool Completed, std::exception_ptr Error, bool Interrupted)
{
    closeFill();
    qApp->removeEventFilter(this);
    FFilling = false;
    FLoads->Drop();
    FLoopMessage = {};
    const TObjectListContext context = std::exchange(FContext, TObjectListContext());
    if (Interrupted && context.InterruptedMessage)
        context.InterruptedMessage();
    else if (context.DefMessage)
        context.DefMessage();
    if (context.Ended)
        context.Ended(Completed, Error);
}

std::optional<TObjectListRequest> TObjectListView::prepare(bool IsGrep)
{
    using namespace objectlistview;
    const TObjectListContext &Context = FContext;
    if (ColumnCount() > 0 && Context.FViewType)
        SaveColumnWidths(*Context.FViewType);
    FChangeDetached = true;
    BeginUpdate();
    // The previous refresh's items are freed on a pool thread: freeing tens
    // of thousands of them takes longer than reading as many, and the list
    // reads the new ones meanwhile. (Their texts are shared with nothing the
    // window still holds.)
    QThreadPool::globalInstance()->start(
        [items = std::make_shared<std::vector<std::unique_ptr<TkxListItem>>>(Items()->TakeItems())] { items->clear(); });
    ClearColumns();
    EndUpdate();
    FChangeDetached = false;
    // The emptied list is shown in a turn of its own; saving the widths
    // above, reading the settings below and the first rows each get theirs.
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    const std::optional<TObjectListScope> scope =
        ObjectListScope(Context.Level, Context.NodeText, Context.ParentText, Context.SchemaFirst, Context.Disp,
                        Context.LoginSchema, AppOption.ShowLevel0, AppOption.ShowLevel1);
    if (!scope)
        return std::nullopt;

    TObjectListRequest request;
    request.Kind = scope->Kind;
    request.Schema = scope->Schema;
    request.ConfiguredSchemas = ReadConfiguredSchemas(Context.Database);
    request.Disp = Context.Disp;
    request.TreeData = AppOption.TreeData;
    request.ServerVersion = Context.ServerVersion;
    request.AdvancedServer = Context.AdvancedServer;

    const QString findText = Context.FindBox ? Context.FindBox->currentText() : QString();
    if (AppOption.Find && !findText.isEmpty() && !IsGrep)
        rememberFilter(Context.FindBox, findText);
    request.Filter = ObjectListNameFilter(findText, AppOption.Find, AppOption.FindAuto, IsGrep);
    if (Context.TreeDispState)
        *Context.TreeDispState = request.Kind;

    const TObjectListLayout layout = ObjectListLayout(request.Kind, request.TreeData);
    // The header's first showing of Japanese captions loads their fonts, in
    // two weights: the captions are measured first, the loads in turns of
    // their own.
    QStringList captions;
    for (const TObjectListColumn &column : layout.Columns)
        captions << column.Caption;
    MeasureCaptions(captions, [this] { turn(); });
    const QList<int> widths = ReadObjectListWidths(layout);
    // One model reset for all the columns, not one each.
    BeginUpdate();
    for (int i = 0; i < layout.Columns.size(); ++i)
        AddColumn(layout.Columns.at(i).Caption, widths.value(i, layout.Columns.at(i).Width),
                  layout.Columns.at(i).Alignment);
    EndUpdate();
    if (Context.FViewType)
        *Context.FViewType = layout.ViewType;
    FLoopMessage = Context.LoopMessage;
    // The new header is laid out and painted before the statements go.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return request;
}

void TObjectListView::beginFill()
{
    FChangeDetached = true;
    FRows = 0;
    FSincePublish.start();
    FLoader->StopRequested = [this] {
        yield();
        return FStop;
    };
    FLoader->ItemAdded = [this](TObjectListItem &item) {
        TkxListItem row;
        row.Caption = std::move(item.Caption);
        row.SubItems = std::move(item.SubItems);
        row.ImageIndex = item.ImageIndex;
        Items()->Append(std::move(row));
        ++FRows;
    };
}

void TObjectListView::fillOn(quint64 load)
{
    TFill end = TFill::Stopped;
    std::exception_ptr error;
    nested([&] { end = fill(); }, &error);
    if (error || end != TFill::RowsDue) {
        endRefresh(end == TFill::Completed && !error, error);
        return;
    }
    // The rows held are used up: the next ones are read without a local
    // wait, the list showing those made meanwhile. Escape cancels the read
    // (the rows made stay, sorted); a new refresh or the window's close
    // drops it.
    FLoader->ReadOn([this, load](std::exception_ptr error) {
        if (!FLoads->Current(load))
            return;
        if (error && !FLoads->Cancelled()) {
            FLoader.reset();
            endRefresh(false, error);
            return;
        }
        if (error)
            FStop = true;
        fillOn(load);
    });
}

TObjectListView::TFill TObjectListView::fill()
{
    if (!FBracketOpen) {
        BeginUpdate();
        FBracketOpen = true;
    }
    FShowLater->stop();
    // The rows shown before the read that just answered are laid out and
    // painted in a turn of their own, not on top of the next batch.
    turn();
    TObjectListLoader::TLoadEnd end = TObjectListLoader::TLoadEnd::Stopped;
    try {
        if (!FStop) {
            FReading = true;
            end = FLoader->Load();
            FReading = false;
        }
        if (end == TObjectListLoader::TLoadEnd::RowsDue && !FStop) {
            if (FRows > 0 && FLoopMessage)
                FLoopMessage(FRows, 0);
            // Each showing lays the whole list out again: the rows made are
            // shown at most every kPublishMs, now or, while the server keeps
            // the next ones, once that time has passed.
            if (FSincePublish.elapsed() >= kPublishMs)
                showRows();
            else
                FShowLater->start(int(kPublishMs - FSincePublish.elapsed()));
            return TFill::RowsDue;
        }
        // Sorted inside the bracket: the view learns of the rows once, in
        // order. Events run between slices of a long sort as between rows;
        // the reordering of the rows and then their showing each get a turn
        // of their own (on top of the last slice they would exceed a frame).
        CustomSort([this] { yield(); }, [this] { turn(); });
        turn();
    } catch (...) {
        closeFill();
        FLoader.reset();
        throw;
    }
    closeFill();
    // The rows of the list's statement are freed in a turn of their own,
    // after the list is shown.
    turn();
    FLoader.reset();
    return end == TObjectListLoader::TLoadEnd::Done ? TFill::Completed : TFill::Stopped;
}

void TObjectListView::showRows()
{
    if (!FBracketOpen)
        return;
    EndUpdate();
    BeginUpdate();
    FSincePublish.start();
}

void TObjectListView::closeFill()
{
    FShowLater->stop();
    FReading = false;
    if (FBracketOpen) {
        FBracketOpen = false;
        EndUpdate();
    }
    FChangeDetached = false;
}

void TObjectListView::yield()
{
    if (FSinceYield.elapsed() < FBatchMs)
        return;
    // The rows of the batch are sorted into the rows before them while the
    // server sends the next ones, in a turn of their own: on top of the
    // batch that step would be the longest of the fill.
    if (FReading) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        SortAhead();
    }
    bool published = false;
    if (FSincePublish.elapsed() >= kPublishMs) {
        // The rows shown are painted in a turn of their own, not on top of
        // the batch just read.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        publishProgress();
        FSincePublish.start();
        published = true;
    }
    // The next batch's time counts from here: when these events take long
    // (the rows just shown are laid out and painted), fewer rows follow
    // before the next turn.
    FSinceYield.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Rows just shown are laid out in that turn and painted in the next,
    // before the next batch rather than on top of it.
    if (published)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TObjectListView::turn()
{
    FSinceYield.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TObjectListView::publishProgress()
{
    if (FRows > 0 && FLoopMessage)
        FLoopMessage(FRows, 0);
    if (AppOption.Progress)
        showRows(); // rows are painted as they arrive, one batch at a time
}

bool TObjectListView::eventFilter(QObject *watched, QEvent *event)
{
    if (!FFilling)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // The window the list sits in: its sub-window in a work area, or its
    // top-level window.
    QWidget *window = this;
    while (window->parentWidget() && !qobject_cast<QMdiSubWindow *>(window->parentWidget()) && !window->isWindow())
        window = window->parentWidget();
    const bool inWindow = w && (w == window || window->isAncestorOf(w));
    if (inWindow && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Escape in the window stops the rows' making, or cancels the
        // refresh's own statements while they are out (and goes on to the
        // window's other loads).
        FStop = true;
        if (FNested)
            return true;
        FLoads->Cancel();
        return false;
    }
    if (FNested && event->type() == QEvent::Close) {
        // The window cannot go while a step of the refresh turns the event
        // loop: the step stops at its next turn and the close is repeated
        // after it.
        if (w && (w == this || w->isAncestorOf(this))) {
            FStop = true;
            if (!FClosePending.contains(w))
                FClosePending << w;
            event->ignore();
            return true;
        }
    }
    return false;
}
