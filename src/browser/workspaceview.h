// The workspace list (lstWorkSpace): the user's favourite objects, dragged in
// from the object lists of the connection windows and opened later with one
// double-click on their own connection. The entries live in the settings
// store (WorkSpaceList); the list shows those whose connection is open.
#pragma once

#include "controls/kxlistview.h"
#include "core/asyncload.h"
#include "core/kxoption.h"

#include <functional>
#include <memory>

class QMenu;
class QAction;
class IKxConnectionWindow;
class TfrmObject;

// The MIME type of rows dragged from a connection window's object list; its
// data is the window's FormID as decimal text.
inline constexpr char ObjectListMimeType[] = "application/x-kestrix-object-list";

// Opens the execution window of a stored program (kinds 51, 52, 53, 54, 128);
// installed by the window that runs programs. Until then Run opens nothing.
using TExecProcOpener = std::function<void(IKxConnectionWindow &form, const QString &schema, const QString &name,
                                           int objectType, qint64 oid)>;
void SetExecProcOpener(TExecProcOpener opener);

class TkxWorkSpaceView : public TkxListView
{
    Q_OBJECT

public:
    explicit TkxWorkSpaceView(QWidget *parent = nullptr);

    // Rebuilds the list from the settings store, leaving out the entries of
    // eraseForm (a connection window that is closing).
    void ShowWorkSpace(TfrmObject *eraseForm);
    // Opens (or with run, runs) every selected entry; askCount asks a record
    // count for data openings. A routine's OIDs are read without a local
    // wait, the entries after it following the answer; Escape in the list
    // ends the reading.
    void OpenWorkSpaceObject(bool run, bool askCount, TOpenMode openMode);
    // A routine's OIDs are being read.
    bool Loading() const { return m_load->Running(); }
    // Adds the selected rows of a connection window's object list; returns
    // the number of entries added.
    int AddObjects(TfrmObject &source);
    // Removes the stored entries of the selected items.
    void DeleteSelected();

    // The list's side of the main window (Qt::TopEdge ... RightEdge); the
    // main window places the list when AlignRequested is raised.
    Qt::Edge Alignment() const { return FAlignment; }
    void setAlignment(Qt::Edge edge) { FAlignment = edge; }

    // Enables and checks the pop-up items for the selection.
    void popWorkSpacePopup();

signals:
    void AlignRequested(Qt::Edge edge);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // One selected entry to open.
    struct TOpenEntry
    {
        int Kind;
        QString Schema, Name, Table, Connect;
        qint64 Oid;
    };
    struct TOpenRun
    {
        QList<TOpenEntry> Entries;
        bool Run, AskCount;
        TOpenMode OpenMode;
        bool FellBack = false;
    };
    // Opens the entries from `next` on.
    void openEntries(std::shared_ptr<TOpenRun> run, qsizetype next);

    // The pop-up menu and its items, built in code.
    QMenu *popWorkSpace = nullptr;
    QAction *mnuWorkSpaceOpenDefine = nullptr;
    QAction *mnuWorkSpaceOpenSource = nullptr;
    QAction *mnuWorkSpaceOpenData = nullptr;
    QAction *mnuWorkSpaceOpenDataTop = nullptr;
    QAction *mnuWorkSpaceExec = nullptr;
    QAction *mnuWorkSpaceRename = nullptr;
    QAction *mnuWorkSpaceDelete = nullptr;
    QMenu *mnuWorkSpaceAlign = nullptr;
    QAction *mnuWorkSpaceTop = nullptr;
    QAction *mnuWorkSpaceBottom = nullptr;
    QAction *mnuWorkSpaceLeft = nullptr;
    QAction *mnuWorkSpaceRight = nullptr;
    QAction *mnuWorkSpaceIcon = nullptr;
    QAction *mnuWorkSpaceList = nullptr;

    TkxLoadState *m_load = nullptr;
    TfrmObject *DragSource(const QDropEvent *event) const;
    void lstWorkSpaceEdited(int row, QString &text);
    void SetViewColumns();

    Qt::Edge FAlignment = Qt::LeftEdge;
};
