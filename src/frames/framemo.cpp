/*
 * Runs an SQL editor pane: a memo with a header bar and a tool palette that offers an object tree,
 * a reference search and conversion between SQL and program source text. ShowData binds the pane
 * to the owner's connection window, loads settings and rules and builds the tree; DBChanged
 * repeats the binding for another connection. Tree levels and search results are read
 * asynchronously, so answers are checked against a build number or load number before they touch a
 * node or the list. Names picked in the tree or list reach the memo by menu, Enter key or drag,
 * and eventFilter ties these inputs together.
 */
#include "framemo.h"
#include "ui_framemo.h"

#include "browser/codeassistrequest.h"
#include "browser/frmschemaselect.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "controls/kxmacrolist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/asyncload.h"
#include "core/backgroundrun.h"
#include "core/editorsettings.h"
#include "core/encodings.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/sessionqueries.h"
#include "core/settingskeys.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "editor/editorscreenstrings.h"
#include "frames/memoqueries.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QTimer>
#include <QStyle>
#include <QToolBox>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace framemo {

// Text of the placeholder child that gives an unread node its expand arrow. treeExpanding takes a
// node whose sole child has this text as not yet read.
const QString kDummy = QStringLiteral("dummy");
const QString kPlaceholder = QStringLiteral("(検索)");

// Images of the main image list used by the frame.
constexpr int imgDatabase = 1;
constexpr int imgSaveAs = 18;
constexpr int imgEditorOption = 156;
constexpr int imgSearch = 23;
constexpr int imgRuleAdd = 39;
constexpr int imgRuleDel = 40;
constexpr int imgRuleUpd = 15;

// The opener strip's colour while the mouse is over it (light blue).
const QColor kOpenerHover(200, 216, 255);

// The kind nodes under each schema, in tree order.
const int kKinds[] = {otTable, otView, otMaterializedView, otSynonym, otProcedure, otFunction, otAggregate};

// A node's image index doubles as its object type code, so the image alone tells which kind a tree
// node stands for.
bool isKindImage(int image)
{
    return std::find(std::begin(kKinds), std::end(kKinds), image) != std::end(kKinds);
}

bool hasColumns(int image)
{
    return ObjectKindSql(image).Columns;
}

bool isRoutine(int image)
{
    return ObjectKindSql(image).ByOid;
}

// Counts from 1 for the life of the program. The number goes into the drag data, so a memo can
// tell its own palette's drags from those of another frame.
qint64 nextFrameId()
{
    static qint64 counter = 0;
    return ++counter;
}

// The wait cursor of a catalog step, restored also on failure.
struct WaitCursor
{
    // Qt stacks override cursors, so each set needs exactly one restore. That is why the type
    // cannot be copied: a copy would restore twice.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// One update bracket of the tree.
struct TreeUpdate
{
    TkxTreeView *tree;
    // Bound to a scope, so the tree's EndUpdate also runs on an early return or an exception.
    explicit TreeUpdate(TkxTreeView *t) : tree(t) { tree->BeginUpdate(); }
    ~TreeUpdate() { tree->EndUpdate(); }
    TreeUpdate(const TreeUpdate &) = delete;
    TreeUpdate &operator=(const TreeUpdate &) = delete;
};

// The cast is unchecked: it holds as long as the tree is filled with TkxTreeNode items alone, as
// the code here does.
TkxTreeNode *nodeOf(QTreeWidgetItem *item)
{
    return static_cast<TkxTreeNode *>(item);
}

// Null when there is no main window, when it has no widget yet or when it lacks the action;
// callers must test the result.
QAction *mainWindowAction(const char *name)
{
    IKxMainWindow *main = MainWindow();
    QWidget *widget = main ? main->MainWidget() : nullptr;
    return widget ? widget->findChild<QAction *>(QLatin1String(name)) : nullptr;
}

// The text of a name field of the owner window (combo box or edit).
QString ownerFieldText(QWidget *owner, const char *name)
{
    if (!owner)
        return QString();
    // A missing field leaves w null; both casts then give null and the result is an empty text.
    QWidget *w = owner->findChild<QWidget *>(QLatin1String(name));
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentText();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    return QString();
}

} // namespace framemo

using namespace framemo;

TfraMemo::TfraMemo(QWidget *AOwner)
    : QWidget(AOwner), m_ui(std::make_unique<Ui::TfraMemo>()), m_owner(AOwner), m_dragId(nextFrameId())
{
    m_ui->setupUi(this);
    // Tree, search list and schema dialog have a load state each, so stopping or superseding one
    // kind of read leaves the others running.
    m_treeLoad = new TkxLoadState(m_ui->trvObject);
    m_listLoad = new TkxLoadState(m_ui->lstObject);
    m_askLoad = new TkxLoadState(this);

    // The actions must exist before the steps below, which put them into the header bar and the
    // menus and set their enabled state.
    buildActions();
    buildHeaderBar();
    wirePalette();
    wireObjectTree();
    wireReferenceSearch();
    wireConversion();

    // Box selection does not outlast a switch to another program.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            m_ui->txtSQL->SetSelectionMode(smLine);
            m_ui->txtSQL->KeyDownAltKey = false;
        }
    });

    // No width is remembered yet; actShowPaletteExecute takes its default for a value this small.
    L_wPaletteWidth = 0;
    L_nSchemaDisp = 1;
    L_bShowToolPallete = kxsettings::EditorShowToolPalette().Read();
    L_iToolPalleteIndex = kxsettings::EditorToolPaletteIndex().Read();
}

TfraMemo::~TfraMemo()
{
    // An exception leaving a destructor would end the program, so a failure to save the settings
    // is logged instead.
    RunLoggingErrors("saving the editor palette state", [this] {
        const TkxSettingsWriting writing;
        kxsettings::EditorShowToolPalette().Write(L_bShowToolPallete);
        kxsettings::EditorToolPaletteIndex().Write(L_iToolPalleteIndex);
    });
}

void TfraMemo::buildActions()
{
    TkxImageList *images = TkxImageList::Main();
    // The frame owns the action, and the object name lets findChild reach it.
    auto make = [this](const QString &caption, const char *name) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actSaveNewFile = make(QStringLiteral("名前を付けて保存"), "actSaveNewFile");
    actSaveNewFile->setIcon(images->Icon(imgSaveAs));
    actSaveNewFile->setToolTip(QStringLiteral("名前を付けて保存"));
    actOpenEditOption = make(QStringLiteral("エディタオプション"), "actOpenEditOption");
    actOpenEditOption->setIcon(images->Icon(imgEditorOption));
    actOpenEditOption->setToolTip(QStringLiteral("エディタオプション"));

    actInsertNodeText = make(QStringLiteral("エディタへ挿入する(&A)"), "actInsertNodeText");
    actTreeSelectAllCol = make(QStringLiteral("列をすべて選択"), "actTreeSelectAllCol");
    actTreeExpandAllNode = make(QStringLiteral("ノードをすべて開く"), "actTreeExpandAllNode");
    actTreeCollapseAllNode = make(QStringLiteral("ノードをすべて閉じる"), "actTreeCollapseAllNode");
    actRefreshObjectTree = make(QStringLiteral("ツリーを最新の状態にする(&R)"), "actRefreshObjectTree");
    actOpenDefineForTree = make(QStringLiteral("定義情報を開く(&O)"), "actOpenDefineForTree");
    actInsertListText = make(QStringLiteral("エディタへ挿入する(&A)"), "actInsertListText");
    actOpenDefineforList = make(QStringLiteral("定義情報を開く(&O)"), "actOpenDefineforList");

    // The handlers run inside ShowingErrors because an exception must not escape from a slot into
    // Qt's event loop.
    connect(actSaveNewFile, &QAction::triggered, this, ShowingErrors([this] { actSaveNewFileExecute(); }));
    connect(actOpenEditOption, &QAction::triggered, this, [this] {
        if (QAction *option = mainWindowAction("actToolEditorOption")) {
            option->trigger();
            // The size box shows the memo's size, new or not.
            const QSignalBlocker block(m_ui->spnFontSize);
            m_ui->spnFontSize->setValue(m_ui->txtSQL->font().pointSize());
        }
    });
    connect(actInsertNodeText, &QAction::triggered, this,
            ShowingErrors([this] { InsertTextIntoMemo(GetTreeSelectionText()); }));
    connect(actInsertListText, &QAction::triggered, this,
            ShowingErrors([this] { InsertTextIntoMemo(GetListSelectionText()); }));
    connect(actTreeSelectAllCol, &QAction::triggered, this, ShowingErrors([this] { selectAllColumns(); }));
    connect(actTreeExpandAllNode, &QAction::triggered, this, ShowingErrors([this] { expandAllNodes(); }));
    connect(actTreeCollapseAllNode, &QAction::triggered, this, ShowingErrors([this] { collapseAllNodes(); }));
    connect(actRefreshObjectTree, &QAction::triggered, this, ShowingErrors([this] { BuildObjectTree(); }));
    connect(actOpenDefineForTree, &QAction::triggered, this, ShowingErrors([this] { openDefineForTree(); }));
    connect(actOpenDefineforList, &QAction::triggered, this, ShowingErrors([this] { openDefineForList(); }));
}

// Null entries just pad a group to five. A group of which no action is found gets no separator
// either, so the bar shows no empty sections.
void TfraMemo::buildHeaderBar()
{
    // The main window's edit commands act on the active memo; a command the
    // main window does not offer (yet) is left out.
    static const char *const groups[][5] = {
        {"actEditUndo", "actEditRedo", "actEditFind", nullptr, nullptr},
        {"actEditFindNext", "actEditFindPrev", "actEditReplace", "actEditFindClear", "actEditJump"},
        {"actEditUpperCase", "actEditLowerCase", "actEditHanToZen", "actEditZenToHan", nullptr},
        {"actEditIndentF", "actEditIndentR", "actEditComment", "actEditFormat", nullptr},
        {"actEditMacroRec", "actEditMacroExec", "actEditMacroSave", "actEditMacroLoad", nullptr},
        {"actEditOpen", "actViewField", "actViewTemplate", nullptr, nullptr},
    };
    m_ui->tlbHeader->addAction(actSaveNewFile);
    for (const auto &group : groups) {
        QList<QAction *> found;
        for (const char *name : group)
            if (name)
                if (QAction *a = mainWindowAction(name))
                    found << a;
        if (found.isEmpty())
            continue;
        m_ui->tlbHeader->addSeparator();
        m_ui->tlbHeader->addActions(found);
    }
    m_ui->tlbHeader->addSeparator();
    m_ui->tlbHeader->addAction(actOpenEditOption);
    // The owner window keeps the memo's change event for itself; the state
    // follows the memo's repaints, which every change of the text causes.
    actSaveNewFile->setEnabled(false);
}

void TfraMemo::wirePalette()
{
    m_ui->pnlPaletteOpen->setFixedWidth(26);
    m_ui->pnlPaletteOpen->setVisible(false);
    // The opener strip is a plain panel; its hover colour and its click are handled in
    // eventFilter.
    m_ui->pnlPaletteOpen->installEventFilter(this);
    connect(m_ui->btnToolPaletteClose, &QPushButton::clicked, this, [this] { actHidePaletteExecute(); });
    connect(m_ui->ctgToolPalette, &QToolBox::currentChanged, this, [this](int page) { panelChanged(page); });
    // The size box is the one way the frame changes the font size, Ctrl and wheel included. The
    // second font, where in use, gets the same size, so that both kinds of characters stay in
    // proportion.
    connect(m_ui->spnFontSize, &QSpinBox::valueChanged, this, [this](int size) {
        QFont f = m_ui->txtSQL->font();
        if (f.pointSize() != size) {
            f.setPointSize(size);
            m_ui->txtSQL->SetEditorFont(f);
            if (m_ui->txtSQL->UseMBCSFont()) {
                QFont m = m_ui->txtSQL->MBCSFont();
                m.setPointSize(size);
                m_ui->txtSQL->SetMBCSFont(m);
            }
        }
    });
    // Wheel and drag events can arrive at the memo or at its viewport, so both are watched.
    m_ui->txtSQL->installEventFilter(this);
    m_ui->txtSQL->viewport()->installEventFilter(this);
    m_ui->txtSQL->viewport()->setAcceptDrops(true);
    m_ui->txtSQL->setAcceptDrops(true);
    keepMinimumHeights();
}

void TfraMemo::keepMinimumHeights()
{
    // However small the window, the palette's section captions stay whole,
    // one below the other, and the editor shows a few lines.
    int captions = 0;
    // This is the object name Qt itself gives the caption buttons of a QToolBox. Were it not
    // found, the sum would stay 0 and the minimum height would shrink to the spacing.
    for (const QAbstractButton *b : m_ui->ctgToolPalette->findChildren<QAbstractButton *>(QStringLiteral("qt_toolbox_toolboxbutton")))
        captions += b->sizeHint().height();
    m_ui->ctgToolPalette->setMinimumHeight(captions + m_ui->ctgToolPalette->layout()->spacing() * m_ui->ctgToolPalette->count());
    // Three text lines, the frame on both sides and a horizontal scroll bar. With a line height of
    // 16, a frame of 1 and a bar of 17 that makes 48 + 2 + 17 = 67 pixels.
    m_ui->txtSQL->setMinimumHeight(3 * m_ui->txtSQL->fontMetrics().height() + 2 * m_ui->txtSQL->frameWidth()
                             + m_ui->txtSQL->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// Maps the tool box pages 0, 1 and 2 to the panel numbers 0, 2 and 3, which are what the settings
// store; the number 1 does not occur.
int TfraMemo::PanelIndexOfPage(int page)
{
    return page == 0 ? 0 : page == 1 ? 2 : 3;
}

void TfraMemo::panelChanged(int page)
{
    // The panel group keeps exactly one panel open; the frame records which.
    L_bExpanding = true;
    L_iToolPalleteIndex = PanelIndexOfPage(page);
    L_bExpanding = false;
    recalcPanelHeights();
}

void TfraMemo::recalcPanelHeights()
{
    // The tool box gives the open panel the height left by the headers.
    m_ui->ctgToolPalette->updateGeometry();
}

// Uses the width the palette had when last hidden, unless it is below 100 or wider than the frame;
// then it takes 300.
void TfraMemo::actShowPaletteExecute()
{
    int w = L_wPaletteWidth;
    if (w < 100 || w > width())
        w = 300;
    m_ui->pnlPaletteOpen->setVisible(false);
    m_ui->pnlToolPalette->setVisible(true);
    if (layout())
        layout()->activate(); // the splitter takes the opener strip's room first
    m_ui->splPalette->refresh();
    // The memo's side gets what the palette and the handle leave: a splitter of 1000 with a
    // palette of 300 and a handle of 5 is set to 695 and 300.
    const int total = std::max(m_ui->splPalette->width(), w + 1);
    m_ui->splPalette->setSizes({total - w - m_ui->splPalette->handleWidth(), w});
    L_bShowToolPallete = true;
}

// The width is remembered just while the palette is visible, so hiding it a second time does not
// overwrite the width the user had set.
void TfraMemo::actHidePaletteExecute()
{
    if (m_ui->pnlToolPalette->isVisible())
        L_wPaletteWidth = m_ui->pnlToolPalette->width();
    m_ui->pnlToolPalette->setVisible(false);
    m_ui->pnlPaletteOpen->setVisible(true);
    L_bShowToolPallete = false;
}

TkxMemo *TfraMemo::Memo() const
{
    return m_ui->txtSQL;
}

int TfraMemo::StrByteLength(const QString &i_sText) const
{
    // The leading :: reaches the free function, which the member of the same name hides here. The
    // tab width comes from the memo's caret.
    return ::StrByteLength(i_sText, m_ui->txtSQL->Caret()->TabSpaceCount());
}

// Empty while no connection window is bound; callers compare it with schema names and then find no
// login schema.
QString TfraMemo::loginSchema() const
{
    return L_wOwnerForm ? L_wOwnerForm->Session().Connection()->Params().Values(QStringLiteral("MetaDefSchema")) : QString();
}

void TfraMemo::ShowData()
{
    auto *form = qobject_cast<TkxForm *>(m_owner);
    // An owner that is not a TkxForm has no connection window, so the pane stays an editor with an
    // empty palette.
    if (!form)
        return;
    const WaitCursor wait;
    L_wOwnerForm = form->ConnectionWindow();
    // The memo's code-assist request is answered by the frame on its connection window.
    AttachCodeAssist(m_ui->txtSQL, L_wOwnerForm, this);

    m_ui->ctgToolPalette->setCurrentIndex(0);
    L_iToolPalleteIndex = 0;

    // The rules must be loaded before fillRuleBox lists them, and the box must be filled before
    // the saved index can be selected in it.
    L_wRuleInf.iItemIndex = kxsettings::EditorRuleIndex().Read();
    LoadUserRules(L_wRuleInf.wRuleDtl);
    fillRuleBox();
    {
        const QSignalBlocker block(m_ui->cmbRule);
        // The saved index may point past the end when the box now has fewer rules; -1 then shows
        // none as chosen.
        m_ui->cmbRule->setCurrentIndex(L_wRuleInf.iItemIndex < m_ui->cmbRule->count() ? L_wRuleInf.iItemIndex : -1);
    }
    // The box reports just the user's own choices through activated, so after a choice made by
    // code the fields are filled by this direct call.
    cmbRuleChange();

    // Entry 1 limits the reference search to the login schema; see the choices in readSchemas.
    m_ui->cmbList->setCurrentIndex(1);
    setPlaceholder(true);

    // The program's editor settings, code-assist options and macro list.
    ApplyControlOptions(m_ui->txtSQL);
    // Copied after the options have been applied, so that the default matches the caret setting
    // now in force.
    m_ui->txtSQL->DefaultCaretFreeCaret = m_ui->txtSQL->Caret()->FreeCaret;
    m_ui->txtSQL->CodeAssistCallOfDot = CodeAssistOption.CodeAssistCallOfDot;
    m_ui->txtSQL->CodeAssistDelayShow = CodeAssistOption.CodeAssistDelayShow;
    m_ui->txtSQL->CodeAssistDelayTime = CodeAssistOption.CodeAssistDelayTime;
    SetEditorMacroList(m_ui->txtSQL, MacroList.get());
    m_ui->txtSQL->viewport()->update();

    {
        // Blocked because this only reports the memo's size; the signal would run the font
        // handler.
        const QSignalBlocker block(m_ui->spnFontSize);
        m_ui->spnFontSize->setValue(m_ui->txtSQL->font().pointSize());
    }

    L_nSchemaDisp = kxsettings::EditorSchemaDisplay().Read();
    {
        const QSignalBlocker block(m_ui->cmbTree);
        // A saved value outside the box's entries selects nothing. readSchemas then gives no
        // schemas and the tree shows the database node alone.
        m_ui->cmbTree->setCurrentIndex(L_nSchemaDisp >= 0 && L_nSchemaDisp < m_ui->cmbTree->count() ? L_nSchemaDisp : -1);
    }

    if (L_bShowToolPallete)
        actShowPaletteExecute();
    else
        actHidePaletteExecute();
    recalcPanelHeights();

    // Comes last, since it reads the schema choice from the box set above and needs the connection
    // window.
    BuildObjectTree();
}

// Unlike ShowData this leaves the rules, the editor options and the palette as they are, and
// renews just what belongs to the connection.
void TfraMemo::DBChanged()
{
    auto *form = qobject_cast<TkxForm *>(m_owner);
    if (!form)
        return;
    L_wOwnerForm = form->ConnectionWindow();
    AttachCodeAssist(m_ui->txtSQL, L_wOwnerForm, this);
    BuildObjectTree();
    // A running search belongs to the former connection. It is dropped before the list is emptied,
    // so that its rows do not arrive in the cleared list.
    m_listLoad->Drop();
    m_ui->lstObject->BeginUpdate();
    m_ui->lstObject->Clear();
    m_ui->lstObject->EndUpdate();
    updateListActions();
}

// --- Save As ---------------------------------------------------------------

QString TfraMemo::DefaultSaveFileName() const
{
    auto *form = qobject_cast<TkxForm *>(m_owner);
    QString schema;
    QString name;
    if (form) {
        // Definition windows keep the schema in different fields, "cmbSchema" or "cmbOwner", and
        // some have a name alone. A kind without a name rule, or an owner of another type, passes
        // two empty texts on.
        switch (ObjectKindSql(form->ObjType()).SaveName) {
        case TSaveName::SchemaName:
            schema = ownerFieldText(form, "cmbSchema");
            name = ownerFieldText(form, "txtName");
            break;
        case TSaveName::OwnerName:
            schema = ownerFieldText(form, "cmbOwner");
            name = ownerFieldText(form, "txtName");
            break;
        case TSaveName::Name:
            name = ownerFieldText(form, "txtName");
            break;
        case TSaveName::None:
            break;
        }
    }
    return MemoSaveFileName(schema, name);
}

void TfraMemo::updateSaveAction()
{
    // A memo of one empty line counts as empty, so there is nothing to save in it.
    actSaveNewFile->setEnabled(m_ui->txtSQL->ListCount() > 1 || (m_ui->txtSQL->ListCount() == 1 && !m_ui->txtSQL->ListString(0).isEmpty()));
}

void TfraMemo::actSaveNewFileExecute()
{
    // The enabled state otherwise follows the memo's repaints and may lag behind the text, so it
    // is brought up to date before it is relied on.
    updateSaveAction();
    if (!actSaveNewFile->isEnabled())
        return;
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
    request.title = QStringLiteral("名前を付けて保存");
    request.fileName = DefaultSaveFileName();
    request.filter = QStringList{QStringLiteral("SQLファイル(*.sql)|*.sql"), QStringLiteral("テキストファイル(*.txt)|*.txt"),
                                 QStringLiteral("すべてのファイル(*.*)|*.*")}
                         .join(QLatin1Char('|'));
    request.filterIndex = 1;
    request.overwritePrompt = true;
    if (!PromptForFile(request))
        return;
    const QString fileName = MemoSaveFileWithExt(request.fileName, request.filterIndex);
    // The text is encoded before the background write starts, so typing while the file is being
    // written does not reach the file.
    SaveFileInBackground(this, {fileName, GetOptionEncoding().encode(m_ui->txtSQL->Lines()->Text()), {}},
                         [this, fileName](const TkxFileSaved &saved) {
                             // The exception also skips the step below, so the memo still counts
                             // as modified after a failed write.
                             if (!saved.Saved)
                                 throw Exception(QStringLiteral("ファイルに書き込めません: %1\r\n%2").arg(fileName, saved.Error));
                             m_ui->txtSQL->SetModified(false);
                             AppMessageBox(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
                         });
}

// --- events ------------------------------------------------------------------

void TfraMemo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    recalcPanelHeights();
}

void TfraMemo::wheelEvent(QWheelEvent *event)
{
    // One event moves the size box by one step, whatever the distance turned; the box's change
    // handler then sets the font. An event without vertical movement is accepted but changes
    // nothing.
    if (event->modifiers() & Qt::ControlModifier) {
        const int step = event->angleDelta().y();
        if (step < 0)
            m_ui->spnFontSize->stepDown();
        else if (step > 0)
            m_ui->spnFontSize->stepUp();
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

// Returning true keeps an event from the watched widget; the cases that break only look on and let
// the widget handle it as usual.
bool TfraMemo::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // Each repaint of the memo refreshes the save action, which stands in for a change event here.
    case QEvent::Paint:
        if (watched == m_ui->txtSQL->viewport())
            updateSaveAction();
        break;
    case QEvent::Wheel:
        if ((watched == m_ui->txtSQL || watched == m_ui->txtSQL->viewport())
            && (static_cast<QWheelEvent *>(event)->modifiers() & Qt::ControlModifier)) {
            // Handled by the frame and then swallowed; the memo would otherwise scroll while the
            // font size changes.
            wheelEvent(static_cast<QWheelEvent *>(event));
            return true;
        }
        break;
    case QEvent::Enter:
        if (watched == m_ui->pnlPaletteOpen) {
            QPalette pal = m_ui->pnlPaletteOpen->palette();
            pal.setColor(QPalette::Window, kOpenerHover);
            m_ui->pnlPaletteOpen->setPalette(pal);
        }
        break;
    case QEvent::Leave:
        // An empty palette gives the panel its inherited colours back.
        if (watched == m_ui->pnlPaletteOpen)
            m_ui->pnlPaletteOpen->setPalette(QPalette());
        break;
    case QEvent::MouseButtonRelease:
        if (watched == m_ui->pnlPaletteOpen) {
            actShowPaletteExecute();
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        if (watched == m_ui->txtSQL->viewport() || watched == m_ui->txtSQL)
            return memoDragEvent(event);
        break;
    // Remembers where a possible drag starts. The press itself goes on to the widget, so that
    // selecting still works.
    case QEvent::MouseButtonPress:
        if (watched == m_ui->trvObject->viewport() || watched == m_ui->lstObject->viewport()) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                m_dragStart = mouse->position().toPoint();
        }
        break;
    // A drag starts once the left button is held and the pointer has moved by the system's drag
    // distance, and only if something is selected. A shorter movement stays an ordinary click.
    case QEvent::MouseMove:
        if (watched == m_ui->trvObject->viewport() || watched == m_ui->lstObject->viewport()) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if ((mouse->buttons() & Qt::LeftButton)
                && (mouse->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
                QWidget *source = watched == m_ui->trvObject->viewport() ? static_cast<QWidget *>(m_ui->trvObject)
                                                                    : static_cast<QWidget *>(m_ui->lstObject);
                const bool any = source == m_ui->trvObject ? !m_ui->trvObject->selectedItems().isEmpty() : m_ui->lstObject->SelCount() > 0;
                if (any) {
                    startPaletteDrag(source);
                    return true;
                }
            }
        }
        break;
    case QEvent::KeyPress:
        if (watched == m_ui->trvObject || watched == m_ui->lstObject) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool any = watched == m_ui->trvObject ? !m_ui->trvObject->selectedItems().isEmpty() : m_ui->lstObject->SelCount() > 0;
            if (watched == m_ui->trvObject && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                // Enter in the tree inserts on release, and just when the press was seen here too.
                // Without this flag, an Enter pressed in another window and released after the
                // focus came back would insert text.
                L_bObjRtnKey = true;
                return true;
            }
            if (watched == m_ui->lstObject && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
                return true;
            // The modifiers must be Ctrl alone, so Ctrl+Shift+Z is left to others. Nothing happens
            // without a selection in the tree or list.
            if (any && key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Z || key->key() == Qt::Key_Y)) {
                undoRedoFrom(static_cast<QWidget *>(watched), key->key() == Qt::Key_Y);
                return true;
            }
        }
        break;
    // Accepting this event makes Qt deliver the key as an ordinary key press instead of triggering
    // a shortcut; the KeyPress case above then runs the undo or redo.
    case QEvent::ShortcutOverride:
        if (watched == m_ui->trvObject || watched == m_ui->lstObject) {
            // Undo and redo of the memo are the palette's own keys here.
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Z || key->key() == Qt::Key_Y)) {
                event->accept();
                return true;
            }
        }
        break;
    case QEvent::KeyRelease:
        if (watched == m_ui->trvObject || watched == m_ui->lstObject) {
            auto *key = static_cast<QKeyEvent *>(event);
            // A key held down sends repeated releases marked as auto-repeat. Skipping them gives
            // one insertion per key stroke.
            if (key->isAutoRepeat())
                break;
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (watched == m_ui->trvObject) {
                // The flag is cleared by the release of whichever key comes first, so an old Enter
                // press cannot count later.
                const bool armed = L_bObjRtnKey;
                L_bObjRtnKey = false;
                if (enter && armed && !m_ui->trvObject->selectedItems().isEmpty())
                    RunShowingErrors([this] { InsertTextIntoMemo(GetTreeSelectionText()); });
            } else if (enter && m_ui->lstObject->SelCount() > 0) {
                RunShowingErrors([this] { InsertTextIntoMemo(GetListSelectionText()); });
            }
        }
        break;
    // The hint text leaves the search field when the field gets the focus and comes back when the
    // field loses it empty.
    case QEvent::FocusIn:
        if (watched == m_ui->txtListSearch && showsPlaceholder())
            setPlaceholder(false);
        break;
    case QEvent::FocusOut:
        if (watched == m_ui->txtListSearch && m_ui->txtListSearch->text().isEmpty())
            setPlaceholder(true);
        break;
    case QEvent::Resize:
        if (watched == m_ui->pnlObjListHead) {
            // The search field takes the room beside the combo box and the button, but at least 20
            // pixels: a head of 300 with a combo of 120 and a button of 24 leaves 300 - 120 - 8 -
            // 24 = 148.
            m_ui->txtListSearch->setFixedWidth(std::max(20, m_ui->pnlObjListHead->width() - m_ui->cmbList->width() - 8
                                                          - m_ui->btnListSearch->width()));
        } else if (watched == m_ui->lstObject && m_ui->lstObject->ColumnCount() > 1) {
            // The second column fills what the first leaves. When nothing is left, its width stays
            // as it was.
            const int w = m_ui->lstObject->viewport()->width() - m_ui->lstObject->columnWidth(0) - 8;
            if (w > 0)
                m_ui->lstObject->setColumnWidth(1, w);
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// --- insertion into the memo ------------------------------------------------

void TfraMemo::InsertTextIntoMemo(const QString &text)
{
    if (text.isEmpty())
        return;
    // The memo counts in two ways: rows are what it displays, lines are the logical lines of the
    // text, and one line may take several rows. RowToLines and LinesToRow convert between them.
    TEditorStrings *lines = m_ui->txtSQL->Lines();
    const int row = m_ui->txtSQL->Row();
    const int col = m_ui->txtSQL->Col();
    if (m_ui->txtSQL->Selected()) {
        // The selection is replaced; the memo leaves the caret after the text.
        m_ui->txtSQL->SetSelTextBuf(text);
    } else {
        // The caret may stand on the line after the last one: that line is
        // made first.
        const int line = row < m_ui->txtSQL->ListCount() ? m_ui->txtSQL->RowToLines(row) : lines->Count();
        lines->BeginUpdate();
        // With two lines in the memo and the caret on the row after them, line is 2; the loop adds
        // one empty line and the text goes there.
        while (lines->Count() <= line)
            lines->Add(QString());
        lines->EndUpdate();
        QString s = lines->Strings(line);
        // The caret's character position in its logical line; a column
        // beyond the line's end gives the line's end.
        int at = row < m_ui->txtSQL->ListCount() ? m_ui->txtSQL->ColToChar(row, col) : 0;
        at = qBound(0, at, int(s.size()));
        s.insert(at, text);
        // The line is written back whole, since the insertion was made in a copy of it.
        lines->Put(line, s);
        // The caret goes right after the inserted text by the memo's own
        // measure of the characters.
        m_ui->txtSQL->SetRowColFromCharIndex(m_ui->txtSQL->LinesToRow(line), at + int(text.size()));
    }
    // The focus moves from the palette to the memo, so that typing goes on behind the inserted
    // text.
    m_ui->txtSQL->setFocus();
}

// Inserts at the point of the drop rather than at the caret. A drop inside the selection replaces
// it, one elsewhere cancels it. A drop beyond the text adds empty lines and spaces up to that
// point.
void TfraMemo::DropTextIntoMemo(const QString &text, int row, int col)
{
    if (text.isEmpty() || row < 0)
        return;
    TEditorStrings *lines = m_ui->txtSQL->Lines();
    if (m_ui->txtSQL->Selected()) {
        const TSelectedPosition &sel = m_ui->txtSQL->SelDrawPosition();
        // The edges do not count as inside. For a selection of columns 4 to 9 in one row, columns
        // 5 to 8 are inside. Over several rows, the first counts after its start column, the last
        // before its end column and those between in full.
        const bool inside = sel.Sr == sel.Er ? (row == sel.Sr && sel.Sc < col && col < sel.Ec)
                                             : ((row == sel.Sr && col > sel.Sc) || (sel.Sr < row && row < sel.Er)
                                                || (row == sel.Er && col < sel.Ec));
        if (inside) {
            m_ui->txtSQL->SetSelTextBuf(text);
            return;
        }
    }
    m_ui->txtSQL->CleanSelection();
    lines->BeginUpdate();
    // The second condition ends the loop by the number of lines, even if the row count does not
    // follow while the update bracket is open.
    while (m_ui->txtSQL->ListCount() <= row && lines->Count() < row + 1)
        lines->Add(QString());
    lines->EndUpdate();
    const int line = m_ui->txtSQL->RowToLines(std::min(row, m_ui->txtSQL->ListCount() - 1));
    QString s = lines->Strings(line);
    // The gap beyond the line's end is measured and filled by the memo's own
    // column rules (character widths, tab stops).
    const int width = m_ui->txtSQL->ExpandTabLength(m_ui->txtSQL->ListString(row));
    int at;
    if (width < col) {
        s += QString(col - width, QLatin1Char(' '));
        at = int(s.size());
    } else {
        at = qBound(0, m_ui->txtSQL->ColToChar(row, col), int(s.size()));
    }
    s.insert(at, text);
    lines->Put(line, s);
    m_ui->txtSQL->SetRowColFromCharIndex(m_ui->txtSQL->LinesToRow(line), at + int(text.size()));
}

// --- drag and drop -------------------------------------------------------------

void TfraMemo::startPaletteDrag(QWidget *source)
{
    auto *drag = new QDrag(source);
    drag->setMimeData(CreateDragData(source));
    // Copying is the one action offered, so a drop does not ask the palette to remove its items.
    drag->exec(Qt::CopyAction);
}

// The data names the frame and the source, as in "3:tree", but not the dragged texts. The drop
// reads the selection itself, so the selection must last until then.
QMimeData *TfraMemo::CreateDragData(QWidget *source) const
{
    auto *data = new QMimeData;
    const QString kind = source == m_ui->trvObject ? QStringLiteral("tree") : QStringLiteral("list");
    data->setData(QLatin1String(MemoPaletteMimeType), (QString::number(m_dragId) + QLatin1Char(':') + kind).toUtf8());
    return data;
}

// Accepts drags from this frame's own palette alone. The return value true means the event is
// settled here and does not reach the memo's own handling, which also holds for a drag that is
// refused.
bool TfraMemo::memoDragEvent(QEvent *event)
{
    // Gives the tree or the list the drag came from. Data of another format, without exactly two
    // parts or with another frame's number gives null.
    auto sourceOf = [this](const QMimeData *data) -> QWidget * {
        if (!data || !data->hasFormat(QLatin1String(MemoPaletteMimeType)))
            return nullptr;
        const QList<QByteArray> parts = data->data(QLatin1String(MemoPaletteMimeType)).split(':');
        if (parts.size() != 2 || parts.at(0).toLongLong() != m_dragId)
            return nullptr;
        if (parts.at(1) == "tree")
            return m_ui->trvObject;
        if (parts.at(1) == "list")
            return m_ui->lstObject;
        return nullptr;
    };
    // Puts the two caret settings back after a drag. The flag makes a second call harmless, since
    // both leaving and dropping come here.
    auto restore = [this] {
        if (m_dragging) {
            m_ui->txtSQL->Caret()->FreeCaret = m_savedFreeCaret;
            m_ui->txtSQL->LockScrollCaret = m_savedLockScroll;
            m_dragging = false;
        }
    };
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *move = static_cast<QDragMoveEvent *>(event);
        if (!sourceOf(move->mimeData())) {
            move->ignore();
            return true;
        }
        move->setDropAction(Qt::CopyAction);
        move->accept();
        // Saved on the first event of a drag only; a later move would save the temporary values
        // set below as if they were the user's.
        if (!m_dragging) {
            m_savedFreeCaret = m_ui->txtSQL->Caret()->FreeCaret;
            m_savedLockScroll = m_ui->txtSQL->LockScrollCaret;
            m_dragging = true;
        }
        m_ui->txtSQL->setFocus();
        // During the drag the caret may stand beyond a line's end, which shows the place
        // DropTextIntoMemo will pad with spaces.
        m_ui->txtSQL->Caret()->FreeCaret = true;
        m_ui->txtSQL->LockScrollCaret = true;
        int row = 0;
        int col = 0;
        const QPoint at = move->position().toPoint();
        m_ui->txtSQL->PosToRowCol(at.x(), at.y(), row, col, false);
        const bool selected = m_ui->txtSQL->Selected();
        // With a selection the caret stays where it is, so the selection is still there when the
        // drop is tested against it.
        if (!selected)
            m_ui->txtSQL->SetRowCol(row, col);
        return true;
    }
    case QEvent::DragLeave:
        restore();
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        QWidget *source = sourceOf(drop->mimeData());
        // Runs before the source is tested, so that a refused drop resets the caret settings as
        // well.
        restore();
        if (!source) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        int row = 0;
        int col = 0;
        const QPoint at = drop->position().toPoint();
        m_ui->txtSQL->PosToRowCol(at.x(), at.y(), row, col, false);
        // A failure while dropping is not reported: the drag simply ends.
        RunLoggingErrors("dropping palette names", [&] {
            const QString text = source == m_ui->trvObject ? GetTreeSelectionText() : GetListSelectionText();
            DropTextIntoMemo(text, row, col);
            // After a drop from the tree just the focused node stays selected. The loop walks a
            // copy of the selection, so deselecting does not disturb it.
            if (source == m_ui->trvObject) {
                QTreeWidgetItem *focused = m_ui->trvObject->currentItem();
                for (QTreeWidgetItem *item : m_ui->trvObject->selectedItems())
                    if (item != focused)
                        item->setSelected(false);
            }
        });
        m_ui->txtSQL->setFocus();
        return true;
    }
    default:
        return false;
    }
}

// --- undo and redo from the palette --------------------------------------------

void TfraMemo::undoRedoFrom(QWidget *control, bool redo)
{
    // With nothing to undo or redo the focus stays where it is. Otherwise the memo has the focus
    // while it works, and the palette gets it back, so the key can be pressed again.
    if (redo ? !m_ui->txtSQL->CanRedo() : !m_ui->txtSQL->CanUndo())
        return;
    m_ui->txtSQL->setFocus();
    if (redo)
        m_ui->txtSQL->Redo();
    else
        m_ui->txtSQL->Undo();
    control->setFocus();
}

// --- conversion ------------------------------------------------------------------

void TfraMemo::wireConversion()
{
    TkxImageList *images = TkxImageList::Main();
    m_ui->btnRuleAdd->setIcon(images->Icon(imgRuleAdd));
    m_ui->btnRuleDel->setIcon(images->Icon(imgRuleDel));
    m_ui->btnRuleUpd->setIcon(images->Icon(imgRuleUpd));
    connect(m_ui->cmbRule, &QComboBox::activated, this, ShowingErrors([this] { cmbRuleChange(); }));
    connect(m_ui->btnRuleAdd, &QToolButton::clicked, this, ShowingErrors([this] { btnRuleAddClick(); }));
    connect(m_ui->btnRuleDel, &QToolButton::clicked, this, ShowingErrors([this] { btnRuleDelClick(); }));
    connect(m_ui->btnRuleUpd, &QToolButton::clicked, this, ShowingErrors([this] { btnRuleUpdClick(); }));
    connect(m_ui->btnSource, &QPushButton::clicked, this, ShowingErrors([this] { ConvertToSource(); }));
    connect(m_ui->btnSQL, &QPushButton::clicked, this, ShowingErrors([this] { ConvertToSQL(); }));
    // Shows the preset rules for now; ShowData fills the box again once the user's rules are
    // loaded.
    fillRuleBox();
}

// Presets come first and the user's rules follow in slot order. Free slots are left out: with
// slots 0 and 2 in use, the rule of slot 2 stands at PresetRuleCount + 1. A box position is
// therefore no slot number, and slots are found by name.
void TfraMemo::fillRuleBox()
{
    const QSignalBlocker block(m_ui->cmbRule);
    const int current = m_ui->cmbRule->currentIndex();
    m_ui->cmbRule->clear();
    m_ui->cmbRule->addItems(PresetRuleCaptions());
    for (const TRuleDetails &rule : L_wRuleInf.wRuleDtl)
        if (!rule.IsFree())
            m_ui->cmbRule->addItem(rule.sRuleNm);
    m_ui->cmbRule->setCurrentIndex(current < m_ui->cmbRule->count() ? current : -1);
}

void TfraMemo::setRuleControls(const TRuleDetails &rule)
{
    m_ui->txtRowSt->setText(rule.sRowSt);
    m_ui->txtRowEd->setText(rule.sRowEd);
    m_ui->txtStrChar->setText(rule.sStrChar);
    m_ui->chkHdSpaceOn->setChecked(rule.bHdSpaceOn);
    m_ui->txtBefore1->setText(rule.sBefore1);
    m_ui->txtAfter1->setText(rule.sAfter1);
    m_ui->txtBefore2->setText(rule.sBefore2);
    m_ui->txtAfter2->setText(rule.sAfter2);
    m_ui->txtBefore3->setText(rule.sBefore3);
    m_ui->txtAfter3->setText(rule.sAfter3);
}

// The name is left unset; the callers that store the rule fill it in first, while the conversions
// need no name.
TRuleDetails TfraMemo::ruleFromControls() const
{
    TRuleDetails r;
    r.sRowSt = m_ui->txtRowSt->text();
    r.sRowEd = m_ui->txtRowEd->text();
    r.sStrChar = m_ui->txtStrChar->text();
    r.bHdSpaceOn = m_ui->chkHdSpaceOn->isChecked();
    r.sBefore1 = m_ui->txtBefore1->text();
    r.sAfter1 = m_ui->txtAfter1->text();
    r.sBefore2 = m_ui->txtBefore2->text();
    r.sAfter2 = m_ui->txtAfter2->text();
    r.sBefore3 = m_ui->txtBefore3->text();
    r.sAfter3 = m_ui->txtAfter3->text();
    return r;
}

// Gives the slot, not the box position. Blanks around a name do not count, so " a " and "a" are
// the same rule and cannot both be added.
int TfraMemo::findUserRule(const QString &name) const
{
    const QString wanted = name.trimmed();
    for (int i = 0; i < UserRuleMax; ++i) {
        const TRuleDetails &r = L_wRuleInf.wRuleDtl[size_t(i)];
        if (!r.IsFree() && r.sRuleNm.trimmed() == wanted)
            return i;
    }
    return -1;
}

void TfraMemo::storeItemIndex()
{
    kxsettings::EditorRuleIndex().Write(L_wRuleInf.iItemIndex);
}

// Brings the fields, the buttons and the stored index in line with the box. An index of -1 leaves
// the fields as they are, disables both buttons and is stored like the others.
void TfraMemo::cmbRuleChange()
{
    const int index = m_ui->cmbRule->currentIndex();
    if (index >= 0 && index < PresetRuleCount) {
        setRuleControls(PresetRule(index));
    } else if (index >= PresetRuleCount && !m_ui->cmbRule->currentText().isEmpty()) {
        for (const TRuleDetails &r : L_wRuleInf.wRuleDtl)
            if (!r.IsFree() && r.sRuleNm == m_ui->cmbRule->currentText()) {
                setRuleControls(r);
                break;
            }
    }
    // Entries before PresetRuleCount are built in, so updating and deleting are offered for the
    // later ones alone.
    const bool user = index >= PresetRuleCount;
    m_ui->btnRuleUpd->setEnabled(user);
    m_ui->btnRuleDel->setEnabled(user);
    L_wRuleInf.iItemIndex = index;
    storeItemIndex();
}

void TfraMemo::btnRuleAddClick()
{
    if (m_ui->cmbRule->count() >= PresetRuleCount + UserRuleMax) {
        AppMessageBox(QStringLiteral("ルールの追加は最大30件です。"), MB_ICONWARNING);
        return;
    }
    QString name;
    if (!AppInputQuery(QStringLiteral("ルール名の入力"), QStringLiteral("ルール名を入力して下さい。"), name))
        return;
    // A blank name is refused, and so is one already in use, because the other rule handlers find
    // a rule by its name.
    if (name.trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("ルール名の空白は指定できません。"), MB_ICONWARNING);
        return;
    }
    if (findUserRule(name) >= 0) {
        AppMessageBox(QStringLiteral("ルール名【") + name + QStringLiteral("】は既に登録されています。"), MB_ICONWARNING);
        return;
    }
    // Takes the first free slot, which may be one that a deletion emptied between used ones.
    int slot = -1;
    for (int i = 0; i < UserRuleMax && slot < 0; ++i)
        if (L_wRuleInf.wRuleDtl[size_t(i)].IsFree())
            slot = i;
    if (slot < 0) {
        AppMessageBox(QStringLiteral("ルールの追加は最大30件です。"), MB_ICONWARNING);
        return;
    }
    TRuleDetails rule = ruleFromControls();
    rule.sRuleNm = name;
    L_wRuleInf.wRuleDtl[size_t(slot)] = rule;
    SaveUserRules(L_wRuleInf.wRuleDtl);
    {
        const QSignalBlocker block(m_ui->cmbRule);
        m_ui->cmbRule->addItem(name);
        m_ui->cmbRule->setCurrentIndex(m_ui->cmbRule->count() - 1);
    }
    // Called directly because selecting by code does not emit activated; it enables the update and
    // delete buttons for the new rule.
    cmbRuleChange();
    AppMessageBox(QStringLiteral("ルールを追加しました。"), MB_ICONINFORMATION);
}

void TfraMemo::btnRuleDelClick()
{
    const QString boxText = m_ui->cmbRule->currentText();
    if (AppMessageBox(QStringLiteral("ルール【") + boxText + QStringLiteral("】を削除しますか？"), MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    const int slot = findUserRule(boxText);
    if (slot >= 0) {
        // A default rule marks the slot as free. The slots behind it keep their places, so nothing
        // has to move.
        L_wRuleInf.wRuleDtl[size_t(slot)] = TRuleDetails();
        SaveUserRules(L_wRuleInf.wRuleDtl);
    }
    {
        const QSignalBlocker block(m_ui->cmbRule);
        m_ui->cmbRule->removeItem(m_ui->cmbRule->currentIndex());
        AppMessageBox(QStringLiteral("ルールを削除しました。"), MB_ICONINFORMATION);
        // After a deletion the first preset becomes the choice, and the call below puts its values
        // into the fields.
        m_ui->cmbRule->setCurrentIndex(0);
    }
    cmbRuleChange();
}

void TfraMemo::btnRuleUpdClick()
{
    const QString boxText = m_ui->cmbRule->currentText();
    if (AppMessageBox(QStringLiteral("ルール【") + boxText + QStringLiteral("】を更新しますか？"), MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    const int slot = findUserRule(boxText);
    // Without a stored rule of that name nothing is written and no message is shown.
    if (slot < 0)
        return;
    TRuleDetails rule = ruleFromControls();
    // The fields carry no name, so the old one is put back; without it the rule could not be found
    // again.
    rule.sRuleNm = boxText;
    L_wRuleInf.wRuleDtl[size_t(slot)] = rule;
    SaveUserRules(L_wRuleInf.wRuleDtl);
    AppMessageBox(QStringLiteral("ルールを更新しました。"), MB_ICONINFORMATION);
}

// Returns the lines to convert and their range through the parameters. Without a selection this is
// the whole text from position 0. A selection from the middle of the second line to the middle of
// the fourth gives lines two to four in full.
TConvertLines TfraMemo::convertLines(bool &hasSelection, int &start, int &length)
{
    const QString text = m_ui->txtSQL->Lines()->Text();
    hasSelection = m_ui->txtSQL->Selected();
    if (!hasSelection) {
        start = 0;
        length = int(text.size());
        return SplitConvertLines(text);
    }
    // The selection grows to whole lines, also on the screen.
    start = m_ui->txtSQL->SelStart();
    length = m_ui->txtSQL->SelLength();
    GrowSelectionToLines(text, start, length);
    // The grown range is set in the memo too, since ConvertToSQL replaces the memo's selection and
    // must hit the very lines that were converted.
    m_ui->txtSQL->SetSelStart(start);
    m_ui->txtSQL->SetSelLength(length);
    return SplitConvertLines(text.mid(start, length));
}

void TfraMemo::ConvertToSource()
{
    bool selected = false;
    int start = 0;
    int length = 0;
    const TConvertLines lines = convertLines(selected, start, length);
    // Uses the fields as they stand, so changes to a rule count even before they are stored. The
    // memo's text stays unchanged; the result goes to the clipboard alone.
    QApplication::clipboard()->setText(::ConvertToSource(lines, ruleFromControls()));
    AppMessageBox(QStringLiteral("エディタの文字列をソース化してクリップボードへ転送しました。"), MB_ICONINFORMATION);
}

// Writes the result back into the memo, in place of the selected lines or of the whole text. In
// the second case the new text ends up selected as a whole.
void TfraMemo::ConvertToSQL()
{
    bool selected = false;
    int start = 0;
    int length = 0;
    const TConvertLines lines = convertLines(selected, start, length);
    const QString result = ::ConvertToSQL(lines, ruleFromControls());
    if (selected) {
        m_ui->txtSQL->SetSelText(result);
    } else {
        m_ui->txtSQL->SelectAll();
        m_ui->txtSQL->SetSelText(result);
        m_ui->txtSQL->SelectAll();
    }
}

// --- object tree ---------------------------------------------------------------

void TfraMemo::wireObjectTree()
{
    m_ui->trvObject->setHeaderHidden(true);
    m_ui->trvObject->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ui->trvObject->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui->trvObject->setImages(TkxImageList::Main());
    m_ui->trvObject->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport gets the mouse events that start a drag, the tree itself the keys; eventFilter
    // needs both.
    m_ui->trvObject->viewport()->installEventFilter(this);
    m_ui->trvObject->installEventFilter(this);

    auto *pop = new QMenu(m_ui->trvObject);
    pop->setObjectName(QStringLiteral("popObjTree"));
    pop->addAction(actInsertNodeText);
    pop->addSeparator();
    pop->addActions({actTreeSelectAllCol, actTreeExpandAllNode, actTreeCollapseAllNode, actRefreshObjectTree});
    pop->addSeparator();
    pop->addAction(actOpenDefineForTree);
    connect(m_ui->trvObject, &QWidget::customContextMenuRequested, this, [this, pop](const QPoint &at) {
        // The menu acts on the focused node alone.
        if (QTreeWidgetItem *focused = m_ui->trvObject->currentItem()) {
            // Blocked so that the two selection steps do not update the actions halfway;
            // updateTreeActions runs once after them.
            const QSignalBlocker block(m_ui->trvObject);
            m_ui->trvObject->clearSelection();
            focused->setSelected(true);
        }
        updateTreeActions();
        pop->exec(m_ui->trvObject->viewport()->mapToGlobal(at));
    });
    // The signal comes while setExpanded is still running, which expandSubtree relies on to see at
    // once whether a read has begun.
    connect(m_ui->trvObject, &QTreeWidget::itemExpanded, this,
            ShowingErrors([this](QTreeWidgetItem *item) { treeExpanding(item); }));
    connect(m_ui->trvObject, &QTreeWidget::itemSelectionChanged, this, [this] { updateTreeActions(); });
    // activated reports just the user's choices, so setting the index by code does not build the
    // tree again.
    connect(m_ui->cmbTree, &QComboBox::activated, this, ShowingErrors([this](int index) { treeSchemaChosen(index); }));
    updateTreeActions();
}

// Choice 0 reads the database's schemas, 1 is the login schema, 2 the configured list; another
// value gives none. For 0 the callback comes with the server's answer, for the rest before this
// function returns, so the caller must have its state ready. Choices 0 and 2 need a bound
// connection window, which the callers check.
void TfraMemo::readSchemas(int choice, bool loginFirst, QObject *context,
                           std::function<void(const QStringList &, std::exception_ptr)> then)
{
    const QString login = loginSchema();
    // Puts the login schema in front where the option asks for it: with login "m", the list a, m,
    // z becomes m, a, z. A list without the login schema stays as it is.
    const auto ordered = [login, loginFirst](QStringList schemas) {
        if (loginFirst && AppOption.UserFirst && schemas.size() > 1 && schemas.contains(login)) {
            schemas.removeAll(login);
            schemas.prepend(login);
        }
        return schemas;
    };
    switch (choice) {
    case 0: {
        // The database's schemas are read without a local wait.
        TkxSession &session = L_wOwnerForm->Session();
        const QString sql = KxSchemaListSQL(session.DBVer(), session.IsAdvancedServer(), true);
        session.Connection()->sendAsync(sql, {}, context, [ordered, then](const TkxAsyncResult &r) {
            QStringList schemas;
            for (const QVariantList &row : r.rows)
                schemas << row.value(0).toString();
            // The error is handed on together with whatever rows there are, so the receiver must
            // test it before using the list.
            then(ordered(schemas), r.error);
        });
        return;
    }
    case 1:
        then(ordered({login}), nullptr);
        return;
    case 2:
        then(ordered(ReadConfiguredSchemas(L_wOwnerForm->Session().Database())), nullptr);
        return;
    default:
        then({}, nullptr);
        return;
    }
}

void TfraMemo::BuildObjectTree()
{
    {
        const TreeUpdate update(m_ui->trvObject);
        // Levels still being read belong to the old tree.
        ++m_treeBuild;
        // Both sets hold pointers to nodes that Clear destroys, so they must be emptied along with
        // the tree.
        m_treeLoading.clear();
        m_expandAll.clear();
        m_ui->trvObject->Clear();
    }
    if (!L_wOwnerForm)
        return;
    TkxTreeNode *root = m_ui->trvObject->AddChild(nullptr, L_wOwnerForm->Session().Database());
    root->setImageIndex(imgDatabase);
    root->setSelectedIndex(imgDatabase);
    // The number of this build travels with the request; a later BuildObjectTree changes
    // m_treeBuild and so marks the answer as outdated.
    const quint64 build = m_treeBuild;
    // Comes before readSchemas, whose callback may run at once and ends the part again.
    m_treeLoad->BeginPart(L_wOwnerForm->Session().Connection());
    readSchemas(m_ui->cmbTree->currentIndex(), true, m_ui->trvObject,
                [this, build, root](const QStringList &schemas, std::exception_ptr error) {
        const auto end = qScopeGuard([this] { m_treeLoad->EndPart(); });
        // With another build number, root points to a node that no longer exists, so this test
        // must precede any use of it. An error after Escape is the user's own doing and is not
        // shown.
        if (build != m_treeBuild || (error && m_treeLoad->Cancelled()))
            return;
        RunShowingErrors([&] {
            if (error)
                std::rethrow_exception(error);
            fillSchemaNodes(root, schemas);
        });
    });
}

void TfraMemo::fillSchemaNodes(TkxTreeNode *root, const QStringList &schemas)
{
    const TreeUpdate update(m_ui->trvObject);
    const QString login = loginSchema();
    TkxTreeNode *loginNode = nullptr;
    for (const QString &schema : schemas) {
        TkxTreeNode *node = m_ui->trvObject->AddChild(root, schema);
        const int image = schema == login ? otLoginSchema : otSchema;
        node->setImageIndex(image);
        node->setSelectedIndex(image);
        if (schema == login && !loginNode)
            loginNode = node;
        // The kind nodes start without children. treeExpanding adds their placeholders when the
        // schema is opened, so unopened schemas cost nothing more.
        for (const int kind : kKinds) {
            // Synonyms exist on the Advanced Server alone, so a plain PostgreSQL tree has no node
            // for them.
            if (kind == otSynonym && !L_wOwnerForm->Session().IsAdvancedServer())
                continue;
            TkxTreeNode *kindNode = m_ui->trvObject->AddChild(node, GetObjectTypeName(kind));
            kindNode->setImageIndex(kind);
            kindNode->setSelectedIndex(kind);
        }
    }
    root->setExpanded(true);
    if (loginNode) {
        // Opening the node by code also emits itemExpanded, which gives its kind nodes their
        // placeholders.
        loginNode->setExpanded(true);
        m_ui->trvObject->setCurrentItem(loginNode);
        m_ui->trvObject->scrollToItem(loginNode, QAbstractItemView::PositionAtTop);
    }
}

// Loads one level on demand. The levels are database, schema, kind, object and column, numbered 0
// to 4. A kind node has a schema as parent, while an object node has the same image as its parent;
// comparing the two images tells them apart.
void TfraMemo::treeExpanding(QTreeWidgetItem *item)
{
    TkxTreeNode *node = nodeOf(item);
    const int image = node->ImageIndex();
    TkxTreeNode *parent = node->Parent();
    const int parentImage = parent ? parent->ImageIndex() : -1;
    auto soleDummy = [](TkxTreeNode *n) { return n->Count() == 1 && n->Item(0)->Text() == kDummy; };

    if (IsSchemaKind(image)) {
        // A kind that was read and found empty has no children, so opening its schema again gives
        // it a new placeholder and it can be read once more.
        for (int i = 0; i < node->Count(); ++i)
            if (!node->Item(i)->HasChildren())
                m_ui->trvObject->AddChild(node->Item(i), kDummy);
        return;
    }
    if (isKindImage(image) && image != parentImage && parent) {
        // The placeholder stays until the rows are in, so the second test stops a node that is
        // closed and reopened meanwhile from being read twice.
        if (soleDummy(node) && !m_treeLoading.contains(node))
            LoadObjectNames(node, parent->Text(), image);
        return;
    }
    if (hasColumns(image) && image == parentImage && parent && parent->Parent()) {
        if (soleDummy(node) && !m_treeLoading.contains(node))
            LoadColumnNames(node, parent->Parent()->Text(), node->Text());
    }
}

// Reads the objects of one kind in one schema. A kind without a query on this server just loses
// its placeholder.
void TfraMemo::LoadObjectNames(TkxTreeNode *node, const QString &schemaName, int kindCode)
{
    const TkxSession &session = L_wOwnerForm->Session();
    const QString sql = ObjectTreeNamesSQL(kindCode, session.DBVer(), session.IsAdvancedServer());
    if (sql.isEmpty()) {
        node->DeleteChildren();
        return;
    }
    loadTreeLevel(node, sql, {{QStringLiteral("SCHEMA"), schemaName}},
                  [this, node, kindCode](const TkxAsyncResult &r, qsizetype from) {
        // A long list goes in slices, so that the window paints between them.
        QElapsedTimer slice;
        slice.start();
        const TreeUpdate update(m_ui->trvObject);
        QList<QTreeWidgetItem *> children;
        qsizetype i = from;
        for (; i < r.rows.size(); ++i) {
            // The clock is looked at once per 256 rows, to keep the check cheap. From row 0 the
            // first look is at row 255, so a slice adds at least 255 rows or reaches the end, and
            // the filling moves on each time.
            if ((i - from) % 256 == 255 && slice.elapsed() >= 10)
                break;
            const QVariantList &row = r.rows.at(i);
            auto *child = new TkxTreeNode(row.value(0).toString());
            child->setImageIndex(kindCode);
            child->setSelectedIndex(kindCode);
            // A row without an OID gets -1. openDefineForTree passes the value on for routines,
            // whose names may be overloaded.
            child->setData(row.value(1).isNull() ? qint64(-1) : row.value(1).toLongLong());
            // Gives tables and the like an expand arrow before their columns are known.
            if (hasColumns(kindCode))
                child->addChild(new TkxTreeNode(kDummy));
            children << child;
        }
        // The slice goes in with one call, which costs the tree less than adding the nodes singly.
        node->addChildren(children);
        return i;
    });
}

// The columns of one table are filled in one go: returning the full row count tells fillTreeLevel
// that nothing is left.
void TfraMemo::LoadColumnNames(TkxTreeNode *node, const QString &schemaName, const QString &tableName)
{
    loadTreeLevel(node, ObjectTreeColumnsSQL(),
                  {{QStringLiteral("SCHEMA"), schemaName}, {QStringLiteral("TABLENAME"), tableName}},
                  [this, node](const TkxAsyncResult &r, qsizetype) {
                      for (const QVariantList &row : r.rows) {
                          TkxTreeNode *child = m_ui->trvObject->AddChild(node, row.value(0).toString());
                          child->setImageIndex(otColumn);
                          child->setSelectedIndex(otColumn);
                      }
                      return r.rows.size();
                  });
}

// Sends the query for one node's children and hands the rows to `fill`. The BeginPart here is
// matched by exactly one EndPart, whichever way the read ends, so the tree's busy state is
// released.
void TfraMemo::loadTreeLevel(TkxTreeNode *node, const QString &sql, const QList<QPair<QString, QString>> &params,
                             TTreeFill fill)
{
    TkxConnection *connection = L_wOwnerForm ? L_wOwnerForm->Session().Connection() : nullptr;
    if (!connection)
        return;
    QStringList names;
    QStringList values;
    for (const auto &[name, value] : params) {
        names << name;
        values << value;
    }
    // The level is read without a local wait: the tree shows the busy
    // cursor, Escape there stops the reading, and the node keeps its
    // placeholder until the rows are in.
    const quint64 build = m_treeBuild;
    m_treeLoading.insert(node);
    m_treeLoad->BeginPart(connection);
    connection->sendAsync(sql, KxValuesByName(sql, names, values), m_ui->trvObject,
                          [this, node, build, fill](const TkxAsyncResult &r) {
        // Tested before node is touched, as a rebuilt tree has destroyed it.
        if (build != m_treeBuild) {
            m_treeLoad->EndPart(); // the tree was built anew meanwhile: the node is gone
            return;
        }
        // The placeholder stays in place after an error, so opening the node again repeats the
        // read. The node also leaves m_expandAll, or a later read of it would open its whole
        // subtree.
        if (r.error) {
            m_treeLoading.remove(node);
            m_expandAll.remove(node);
            m_treeLoad->EndPart();
            if (!m_treeLoad->Cancelled())
                RunShowingErrors([&] { r.rethrow(); });
            return;
        }
        node->DeleteChildren();
        // The rows are copied into shared storage, because later slices need them after this
        // callback has returned.
        fillTreeLevel(node, build, std::make_shared<const TkxAsyncResult>(r), 0, fill);
    });
}

// Adds one slice and returns; `fill` gives the index of the next row to add. While rows are left,
// the rest is queued behind the waiting events. The build number is tested anew for each slice,
// since the tree can be rebuilt between two of them.
void TfraMemo::fillTreeLevel(TkxTreeNode *node, quint64 build, std::shared_ptr<const TkxAsyncResult> rows,
                             qsizetype from, TTreeFill fill)
{
    if (build != m_treeBuild) {
        m_treeLoad->EndPart();
        return;
    }
    const qsizetype next = fill(*rows, from);
    if (next < rows->rows.size()) {
        // A zero timer runs after the pending events, so painting and input get their turn. The
        // tree as context drops the timer should the tree be destroyed.
        QTimer::singleShot(0, m_ui->trvObject, [this, node, build, rows, next, fill] {
            fillTreeLevel(node, build, rows, next, fill);
        });
        return;
    }
    // The node leaves the loading set only after its last slice, so expandSubtree does not take a
    // half-filled level for a whole one.
    m_treeLoading.remove(node);
    const bool expandBelow = m_expandAll.remove(node);
    m_treeLoad->EndPart();
    // Resumes an "expand all" that had stopped at this node to wait for its children.
    if (expandBelow)
        for (int i = 0; i < node->Count(); ++i)
            expandSubtree(node->Item(i));
}

// Opens an item and what lies below it. Opening may start a read through treeExpanding, so the
// loading set is looked at after setExpanded, not before; a node being read is noted and
// fillTreeLevel goes on from there.
void TfraMemo::expandSubtree(QTreeWidgetItem *item)
{
    item->setExpanded(true);
    TkxTreeNode *node = nodeOf(item);
    if (m_treeLoading.contains(node)) {
        m_expandAll.insert(node); // goes on once its level is in
        return;
    }
    // Items without children are passed over, which ends the walk at columns and at objects that
    // have none.
    for (int i = 0; i < item->childCount(); ++i)
        if (item->child(i)->childCount() > 0)
            expandSubtree(item->child(i));
}

// Collects position, kind and parent of each selected node and leaves the wording of the text to
// BuildTreeSelectionText.
QString TfraMemo::GetTreeSelectionText() const
{
    QList<TNodeSelInfo> records;
    for (QTreeWidgetItem *item : m_ui->trvObject->selectedItems()) {
        TkxTreeNode *node = nodeOf(item);
        TNodeSelInfo info;
        info.sText = node->Text();
        info.nObjType = node->ImageIndex();
        info.nLevel = node->Level();
        info.nIndex = node->Index();
        TkxTreeNode *parent = node->Parent();
        info.nParentIndex = parent ? parent->Index() : -1;
        // A node without a parent counts as visible, so its parent is reported as expanded.
        info.bParentExpanded = parent ? parent->Expanded() : true;
        // The schema is given just for objects, at level 3, below a schema other than the login
        // schema, whose node has another image. Objects of the login schema are passed on without
        // one.
        if (info.nLevel == 3 && parent && parent->Parent() && parent->Parent()->ImageIndex() == otSchema)
            info.sSchema = parent->Parent()->Text();
        records << info;
    }
    return BuildTreeSelectionText(records);
}

void TfraMemo::updateTreeActions()
{
    const QList<QTreeWidgetItem *> selected = m_ui->trvObject->selectedItems();
    const int count = int(selected.size());
    TkxTreeNode *one = count == 1 ? nodeOf(selected.first()) : nullptr;
    // The level is -1 unless exactly one node is selected, which switches the single-node actions
    // off. Definitions open from an object (3) or one of its columns (4).
    const int level = one ? one->Level() : -1;
    actInsertNodeText->setEnabled(count > 0);
    actOpenDefineForTree->setEnabled(one && (level == 3 || level == 4));
    actTreeSelectAllCol->setEnabled(one && level >= 3 && (hasColumns(one->ImageIndex()) || one->ImageIndex() == otColumn));
    actTreeExpandAllNode->setEnabled(one && one->HasChildren());
    actTreeCollapseAllNode->setEnabled(one && one->Expanded());
}

void TfraMemo::treeSchemaChosen(int index)
{
    if (index == 2 && L_wOwnerForm) {
        // The dialog's schemas are read first, without a local wait.
        TfrmProject::Ask(L_wOwnerForm.data(), *m_askLoad, this, [this](bool confirmed) {
            // A choice made meanwhile stands.
            if (m_ui->cmbTree->currentIndex() != 2)
                return;
            if (!confirmed) {
                const QSignalBlocker block(m_ui->cmbTree);
                // Cancelling puts the box back to the choice the tree shows, with its signals
                // blocked.
                m_ui->cmbTree->setCurrentIndex(L_nSchemaDisp);
                return;
            }
            RunShowingErrors([this] { treeSchemaShown(2); });
        });
        return;
    }
    treeSchemaShown(index);
}

// Builds the tree from the box's current entry, then remembers the choice both for a cancelled
// dialog and in the settings.
void TfraMemo::treeSchemaShown(int index)
{
    BuildObjectTree();
    L_nSchemaDisp = index;
    kxsettings::EditorSchemaDisplay().Write(L_nSchemaDisp);
    m_ui->trvObject->setFocus();
}

// Opens the object's window also when a column is selected, by going up to its table. The schema
// is two levels above the object, beyond the kind node.
void TfraMemo::openDefineForTree()
{
    const QList<QTreeWidgetItem *> selected = m_ui->trvObject->selectedItems();
    if (selected.size() != 1 || !L_wOwnerForm)
        return;
    TkxTreeNode *node = nodeOf(selected.first());
    TkxTreeNode *object = node->Level() == 4 ? node->Parent() : node->Level() == 3 ? node : nullptr;
    if (!object || !object->Parent() || !object->Parent()->Parent())
        return;
    const int kind = object->ImageIndex();
    const QString name = object->Text();
    const QString schema = object->Parent()->Parent()->Text();
    // The OID picks the right one among overloaded routines. Other kinds, and columns, pass -1 and
    // are opened by name.
    const qint64 oid = node->Level() == 3 && isRoutine(kind) ? object->Data().toLongLong() : -1;
    if (name.isEmpty() || kind < 0)
        return;
    L_wOwnerForm->OpenObject(kind, schema, name, omDefine, false, 0, oid, QString());
}

void TfraMemo::selectAllColumns()
{
    auto *tree = qobject_cast<TkxTreeView *>(QApplication::focusWidget());
    if (!tree)
        return;
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    if (selected.size() != 1)
        return;
    const WaitCursor wait;
    TkxTreeNode *node = nodeOf(selected.first());
    if (node->ImageIndex() == otColumn) {
        // From a selected column, the other columns of its table are toggled. As that column is
        // the sole selected node at this point, the toggling selects all the rest.
        TkxTreeNode *object = node->Parent();
        for (int i = 0; object && i < object->Count(); ++i)
            if (object->Item(i) != node)
                object->Item(i)->setSelected(!object->Item(i)->isSelected());
    } else {
        node->setExpanded(true); // loads the columns
        node->setSelected(false);
        for (int i = 0; i < node->Count(); ++i)
            node->Item(i)->setSelected(!node->Item(i)->isSelected());
    }
}

void TfraMemo::expandAllNodes()
{
    const QList<QTreeWidgetItem *> selected = m_ui->trvObject->selectedItems();
    if (selected.size() != 1)
        return;
    // Opening a schema this way can send one query for each kind and one for each table, hence the
    // question first.
    if (AppMessageBox(QStringLiteral("情報を取得するのに時間がかかる可能性があります。\r\nノードをすべて開きますか？"),
                      MB_YESNO | MB_ICONWARNING)
        != IDYES)
        return;
    // Each expansion loads the level below it; the walk goes on below a
    // node once its level is in.
    expandSubtree(selected.first());
}

void TfraMemo::collapseAllNodes()
{
    const QList<QTreeWidgetItem *> selected = m_ui->trvObject->selectedItems();
    if (selected.size() != 1)
        return;
    const WaitCursor wait;
    const TreeUpdate update(m_ui->trvObject);
    // A queue walks the whole subtree, collapsed parts included, so that nothing springs open when
    // a node is opened later. The loaded children stay, and reopening reads nothing again.
    QList<QTreeWidgetItem *> pending{selected.first()};
    while (!pending.isEmpty()) {
        QTreeWidgetItem *item = pending.takeFirst();
        item->setExpanded(false);
        for (int i = 0; i < item->childCount(); ++i)
            pending << item->child(i);
    }
}

// --- reference search ---------------------------------------------------------------

void TfraMemo::wireReferenceSearch()
{
    m_ui->btnListSearch->setIcon(TkxImageList::Main()->Icon(imgSearch));
    // The list has two columns but its rows hold a further value, the schema, which is not shown.
    // GetListSelectionText and openDefineForList read it as sub-item 1.
    m_ui->lstObject->AddColumn(QStringLiteral("親オブジェクト"), 120);
    m_ui->lstObject->AddColumn(QStringLiteral("検索対象"), 120);
    m_ui->lstObject->setSmallImages(TkxImageList::Main());
    m_ui->lstObject->setMultiSelect(true);
    m_ui->lstObject->setRowSelect(true);
    m_ui->lstObject->setReadOnly(true);
    m_ui->lstObject->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ui->lstObject->viewport()->installEventFilter(this);
    m_ui->lstObject->installEventFilter(this);
    m_ui->txtListSearch->installEventFilter(this);
    m_ui->txtListSearch->setWantReturns(false); // Enter searches instead of moving on
    m_ui->pnlObjListHead->installEventFilter(this);

    auto *pop = new QMenu(m_ui->lstObject);
    pop->setObjectName(QStringLiteral("popObjList"));
    pop->addAction(actInsertListText);
    pop->addSeparator();
    pop->addAction(actOpenDefineforList);
    connect(m_ui->lstObject, &QWidget::customContextMenuRequested, this, [this, pop](const QPoint &at) {
        // The focused row joins the selection before the menu opens, so the actions have a row to
        // work on.
        const int focused = m_ui->lstObject->ItemFocused();
        if (focused >= 0)
            m_ui->lstObject->setItemSelected(focused, true);
        updateListActions();
        pop->exec(m_ui->lstObject->viewport()->mapToGlobal(at));
    });
    connect(m_ui->lstObject, &QAbstractItemView::doubleClicked, this, ShowingErrors([this] { openDefineForList(); }));
    connect(m_ui->lstObject->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateListActions(); });
    connect(m_ui->cmbList, &QComboBox::activated, this, ShowingErrors([this](int index) { listSchemaChosen(index); }));
    connect(m_ui->btnListSearch, &QToolButton::clicked, this, ShowingErrors([this] { searchClicked(); }));
    connect(m_ui->txtListSearch, &QLineEdit::returnPressed, this, ShowingErrors([this] { SearchReferences(); }));
    setPlaceholder(true);
    updateListActions();
}

// Turning the hint off empties the field, so this must not be called to do so while the field
// holds text the user typed.
void TfraMemo::setPlaceholder(bool on)
{
    m_placeholder = on;
    QPalette pal = m_ui->txtListSearch->palette();
    pal.setColor(QPalette::Text, on ? QColor(Qt::gray) : QColor(Qt::black));
    m_ui->txtListSearch->setPalette(pal);
    m_ui->txtListSearch->setText(on ? kPlaceholder : QString());
}

// Both the flag and the text must match: a user who types the hint's own words gets a search for
// them.
bool TfraMemo::showsPlaceholder() const
{
    return m_placeholder && m_ui->txtListSearch->text() == kPlaceholder;
}

void TfraMemo::searchClicked()
{
    // A click with just the hint in the field searches for empty text; afterwards the hint
    // returns.
    if (showsPlaceholder()) {
        m_placeholder = false;
        m_ui->txtListSearch->setText(QString());
        SearchReferences();
        setPlaceholder(true);
        return;
    }
    SearchReferences();
}

// Works in two steps: the schemas are read first, then searchIn sends the search itself under the
// same load number. The old rows go before the first step, so an error or a stop leaves the list
// empty.
void TfraMemo::SearchReferences()
{
    m_ui->lstObject->Clear();
    updateListActions();
    if (!L_wOwnerForm)
        return;
    // Read without a local wait: the list shows the busy cursor, Escape
    // there stops the search, and a new search supersedes a running one.
    const quint64 load = m_listLoad->Begin(L_wOwnerForm->Session().Connection());
    readSchemas(m_ui->cmbList->currentIndex(), false, m_ui->lstObject,
                [this, load](const QStringList &schemas, std::exception_ptr error) {
        if (!m_listLoad->Current(load))
            return;
        // Without a schema there is nothing to search, so the load ends here and the list stays
        // empty. The remaining path leaves ending the load to searchIn.
        if (error || schemas.isEmpty()) {
            m_listLoad->End(load);
            if (error && !m_listLoad->Cancelled())
                RunShowingErrors([&] { std::rethrow_exception(error); });
            return;
        }
        searchIn(schemas, load);
    });
}

void TfraMemo::searchIn(const QStringList &schemas, quint64 load)
{
    // The schema read may end after searchClicked has put the hint back, so the hint must count as
    // empty text here as well.
    const QString text = showsPlaceholder() ? QString() : m_ui->txtListSearch->text();
    TkxConnection *connection = L_wOwnerForm->Session().Connection();
    const QString sql = ReferenceSearchSQL(L_wOwnerForm->Session().IsAdvancedServer());
    connection->sendAsync(sql,
                          KxValuesByName(sql, {QStringLiteral("SCHEMAS"), QStringLiteral("TEXT")},
                                         {TextArrayLiteral(schemas), text}),
                          m_ui->lstObject, [this, load](const TkxAsyncResult &r) {
        if (!m_listLoad->Current(load))
            return;
        const auto end = qScopeGuard([this, load] { m_listLoad->End(load); });
        if (r.error && m_listLoad->Cancelled())
            return;
        RunShowingErrors([&] {
            r.rethrow();
            // Columns are found by name without regard to case. A name that is absent gives -1,
            // for which QVariantList::value returns an empty value, so the cell stays blank.
            const auto column = [&r](const char *name) {
                for (qsizetype i = 0; i < r.columns.size(); ++i)
                    if (r.columns.at(i).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                        return int(i);
                return -1;
            };
            const int schemaColumn = column("REF_OBJ_SCHEMA");
            const int typeColumn = column("OBJ_TYPE");
            const int nameColumn = column("OBJ_NAME");
            const int refTypeColumn = column("REF_OBJ_TYPE");
            const int refNameColumn = column("REF_OBJ_NAME");
            m_ui->lstObject->BeginUpdate();
            struct EndUpdate
            {
                TkxListView *list;
                // Closes the update bracket also when a row throws halfway.
                ~EndUpdate() { list->EndUpdate(); }
            } endUpdate{m_ui->lstObject};
            for (const QVariantList &row : r.rows) {
                const QString objType = row.value(typeColumn).toString();
                const QString refType = row.value(refTypeColumn).toString();
                TkxListItem item;
                // The caption is the object that holds the reference, the first sub-item the thing
                // found in it, and the second the schema. The order is fixed by the readers of the
                // list.
                item.Caption = row.value(refNameColumn).toString();
                item.SubItems = QStringList{row.value(nameColumn).toString(), row.value(schemaColumn).toString()};
                // The image doubles as the object's kind. A row without a type gets -1, and
                // openDefineForList refuses to open it.
                item.ImageIndex = refType.isEmpty() ? -1 : GetObjectTypeCode(refType);
                item.SubItemImages = QList<int>{objType.isEmpty() ? -1 : GetObjectTypeCode(objType)};
                m_ui->lstObject->AddItem(std::move(item));
            }
        });
        updateListActions();
    });
}

// The connection's user name goes along with the rows, so that the text can be built with regard
// to whose schema a row is in.
QString TfraMemo::GetListSelectionText() const
{
    QList<TListSelInfo> items;
    for (const int row : m_ui->lstObject->SelectedRows())
        items << TListSelInfo{m_ui->lstObject->Caption(row), m_ui->lstObject->SubItem(row, 1)};
    const QString user =
        L_wOwnerForm ? L_wOwnerForm->Session().Connection()->Params().Values(QStringLiteral("User_Name")) : QString();
    return BuildListSelectionText(items, user);
}

void TfraMemo::updateListActions()
{
    const int count = m_ui->lstObject->SelCount();
    actInsertListText->setEnabled(count > 0);
    actOpenDefineforList->setEnabled(count == 1);
}

void TfraMemo::listSchemaChosen(int index)
{
    if (index == 2 && L_wOwnerForm) {
        // The dialog's schemas are read first, without a local wait.
        TfrmProject::Ask(L_wOwnerForm.data(), *m_askLoad, this, [this](bool confirmed) {
            // A choice made while the dialog was open stands, and cancelling changes nothing;
            // unlike the tree's box, this one is not set back.
            if (confirmed && m_ui->cmbList->currentIndex() == 2)
                RunShowingErrors([this] { listSchemaShown(); });
        });
        return;
    }
    listSchemaShown();
}

void TfraMemo::listSchemaShown()
{
    BuildObjectTree();
    m_ui->cmbList->setFocus();
}

// Takes kind, name and schema from the row itself. The list keeps no OID, so -1 is passed for
// routines too.
void TfraMemo::openDefineForList()
{
    const QList<int> rows = m_ui->lstObject->SelectedRows();
    if (rows.size() != 1 || !L_wOwnerForm)
        return;
    const int row = rows.first();
    const int kind = m_ui->lstObject->ImageIndex(row);
    const QString name = m_ui->lstObject->Caption(row);
    const QString schema = m_ui->lstObject->SubItem(row, 1);
    if (name.isEmpty() || kind < 0)
        return;
    L_wOwnerForm->OpenObject(kind, schema, name, omDefine, false, 0, -1, QString());
}
