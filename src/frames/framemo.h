// TfraMemo: the SQL and source editor frame of the SQL window and of the
// definition windows' source pages. A memo with a header tool bar (Save As,
// the main window's edit commands, the editor options) and a collapsible tool
// palette with one open panel of three: an object tree that loads level by
// level and puts names into the memo, a reverse search of views and columns
// by name, and the conversion between SQL and string-building program text.
//
// The owner window (a TkxForm) fills and reads the memo's text, calls
// ShowData whenever the frame becomes visible and DBChanged after switching
// its connection.
#pragma once

#include "core/kxconnectionwindow.h"
#include "frames/memoconvert.h"
#include "frames/memoinsert.h"

#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QAction;
class QMimeData;
class QTreeWidgetItem;
struct TkxAsyncResult;
class TkxLoadState;
class TkxMemo;
class TkxTreeNode;
namespace Ui {
class TfraMemo;
}

// The MIME type of a drag from the palette's tree or list; the data is the
// frame's own id, so a memo takes only its own frame's drags.
inline constexpr const char *MemoPaletteMimeType = "application/x-kestrix-memo-palette";

class TfraMemo : public QWidget
{
    Q_OBJECT
    // The palette's state as the frame keeps and stores it (the width it comes
    // back at, whether it is shown, the open panel's stored index) and whether
    // the frame is bound to a connection window, reached by name like the
    // controls.
    Q_PROPERTY(int paletteWidth MEMBER L_wPaletteWidth)
    Q_PROPERTY(bool paletteShown READ paletteShown)
    Q_PROPERTY(int palettePanel READ palettePanel)
    Q_PROPERTY(bool bound READ bound)

public:
    // AOwner: the owner window (usually a TkxForm), also the Qt parent.
    explicit TfraMemo(QWidget *AOwner);
    ~TfraMemo() override;

    // Binds the frame to the owner's connection window and sets up memo,
    // palette and object tree; nothing when the owner is not a TkxForm.
    void ShowData();
    // After the owner switched its connection: rebinds, rebuilds the tree and
    // empties the reference list.
    void DBChanged();

    void actShowPaletteExecute();
    void actHidePaletteExecute();

    // Display width of a text in half-width cells with the memo's tab width.
    int StrByteLength(const QString &i_sText) const;

    // --- object tree ---
    void BuildObjectTree();
    QString GetTreeSelectionText() const;
    // --- reference search ---
    // Searches the columns and views whose names hold the search text; the
    // list fills once the server has answered.
    void SearchReferences();
    QString GetListSelectionText() const;
    // Inserts a text at the caret (or over the selection) and puts the caret
    // after it.
    void InsertTextIntoMemo(const QString &text);
    // Drops a text at a memo row and display column.
    void DropTextIntoMemo(const QString &text, int row, int col);
    // The data of a drag from the frame's tree or list (owned by the caller).
    QMimeData *CreateDragData(QWidget *source) const;

    // --- conversion ---
    void cmbRuleChange();
    void btnRuleAddClick();
    void btnRuleDelClick();
    void btnRuleUpdClick();
    void ConvertToSource();
    void ConvertToSQL();

    // --- Save As ---
    QString DefaultSaveFileName() const;
    void actSaveNewFileExecute();
    // Enables Save As while the memo holds text.
    void updateSaveAction();

    // The memo the frame edits.
    TkxMemo *Memo() const;

    // The open palette panel's index as stored: 0 tree, 2 search, 3 conversion.
    static int PanelIndexOfPage(int page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool paletteShown() const { return L_bShowToolPallete; }
    int palettePanel() const { return L_iToolPalleteIndex; }
    bool bound() const { return L_wOwnerForm; }

    void buildActions();
    void buildHeaderBar();
    void wirePalette();
    void keepMinimumHeights();
    void wireObjectTree();
    void wireReferenceSearch();
    void wireConversion();
    void recalcPanelHeights();
    void panelChanged(int page);
    void fillRuleBox();
    void setRuleControls(const TRuleDetails &rule);
    TRuleDetails ruleFromControls() const;
    int findUserRule(const QString &name) const;
    void storeItemIndex();
    TConvertLines convertLines(bool &hasSelection, int &start, int &length);
    // Object tree.
    void treeExpanding(QTreeWidgetItem *item);
    // Read a kind node's object names in a schema, or a relation node's
    // column names, without a local wait; the node's children are in once
    // the rows have come (it keeps its placeholder meanwhile).
    void LoadObjectNames(TkxTreeNode *node, const QString &schemaName, int kindCode);
    void LoadColumnNames(TkxTreeNode *node, const QString &schemaName, const QString &tableName);
    // Fills a node from the rows read, from row `from` on, and returns the
    // row it stopped before (the rows' count when done).
    using TTreeFill = std::function<qsizetype(const TkxAsyncResult &, qsizetype from)>;
    // Reads a node's level (names, or a table's columns) and fills it with
    // `fill` once the rows are in, a slice per turn of the event loop.
    void loadTreeLevel(TkxTreeNode *node, const QString &sql, const QList<QPair<QString, QString>> &params,
                       TTreeFill fill);
    void fillTreeLevel(TkxTreeNode *node, quint64 build, std::shared_ptr<const TkxAsyncResult> rows, qsizetype from,
                       TTreeFill fill);
    // Expands the item and everything below it, levels read as they come.
    void expandSubtree(QTreeWidgetItem *item);
    // The display choice "設定" asks for the schemas first (the read is a
    // part load of the frame: its busy look, Escape in it ends the read).
    void treeSchemaChosen(int index);
    void listSchemaChosen(int index);
    void treeSchemaShown(int index);
    void listSchemaShown();
    // The schemas of a choice of the tree's or the list's box (0 the
    // database's, read without a local wait; 1 the login schema; 2 the
    // configured ones); `then` gets them, or the failure to read them.
    void readSchemas(int choice, bool loginFirst, QObject *context,
                     std::function<void(const QStringList &, std::exception_ptr)> then);
    void fillSchemaNodes(TkxTreeNode *root, const QStringList &schemas);
    void searchIn(const QStringList &schemas, quint64 load);
    void updateTreeActions();
    void updateListActions();
    void openDefineForTree();
    void openDefineForList();
    void selectAllColumns();
    void expandAllNodes();
    void collapseAllNodes();
    void undoRedoFrom(QWidget *control, bool redo);
    void startPaletteDrag(QWidget *source);
    // Drag over and drop onto the memo.
    bool memoDragEvent(QEvent *event);
    void setPlaceholder(bool on);
    bool showsPlaceholder() const;
    void searchClicked();
    QString loginSchema() const;

    TkxConnectionWindowRef L_wOwnerForm;
    TRuleInf L_wRuleInf;
    int L_wPaletteWidth = 0;
    int L_nSchemaDisp = 1;
    bool L_bObjRtnKey = false;
    bool L_bExpanding = false;
    bool L_bShowToolPallete = true;
    int L_iToolPalleteIndex = 0;

    // The form's controls are used through m_ui; the actions are built in code.
    std::unique_ptr<Ui::TfraMemo> m_ui;
    QAction *actSaveNewFile = nullptr;
    QAction *actOpenEditOption = nullptr;
    QAction *actInsertNodeText = nullptr;
    QAction *actTreeSelectAllCol = nullptr;
    QAction *actTreeExpandAllNode = nullptr;
    QAction *actTreeCollapseAllNode = nullptr;
    QAction *actRefreshObjectTree = nullptr;
    QAction *actOpenDefineForTree = nullptr;
    QAction *actInsertListText = nullptr;
    QAction *actOpenDefineforList = nullptr;
    TkxLoadState *m_treeLoad = nullptr;
    TkxLoadState *m_listLoad = nullptr;
    TkxLoadState *m_askLoad = nullptr; // the schema dialog's read
    quint64 m_treeBuild = 0;                // changes when the tree is built anew
    QSet<TkxTreeNode *> m_treeLoading;      // nodes whose level is being read
    QSet<TkxTreeNode *> m_expandAll;        // ... and are to be expanded all the way down
    QWidget *m_owner;
    qint64 m_dragId;
    bool m_dragging = false;
    bool m_savedFreeCaret = true;
    bool m_savedLockScroll = false;
    bool m_placeholder = false;
    QPoint m_dragStart;
};
