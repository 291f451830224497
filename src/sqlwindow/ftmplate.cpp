/*
 * Shows the templates of one version file that match a search word and previews the current one.
 * LoadTemplateFile gives the file's lines to m_library and calls ShowTemplateTree, which keeps the
 * filtered nodes in m_shown and stores each node's index in its tree item; lstTemplateChange goes
 * back through that index to the text. Moves of the current item reach the preview through the
 * m_changeDelay timer, except during a rebuild, when m_building holds them off. Leaving the search
 * box with a changed text rebuilds the tree.
 */
#include "sqlwindow/ftmplate.h"
#include "ui_ftmplate.h"

#include "browser/kxmainwindow.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/exceptiondisplay.h"
#include "core/settingskeys.h"
#include "core/windowlayout.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "editor/highlighterbase.h"
#include "editor/editoroptions.h"
#include "frames/framesupport.h"

#include <QCloseEvent>
#include <QTreeWidget>

namespace ftmplate_cpp {

// Item data role that holds the node's index in m_shown.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kGroupImage = 72;
constexpr int kTemplateImage = 93;
constexpr int kWindowImage = 157;

} // namespace ftmplate_cpp

using namespace ftmplate_cpp;

// The window deletes itself when closed, so the returned pointer is good only until then and the
// caller must not delete it.
TfrmTemplate *TfrmTemplate::ShowWindow(const QString &selectWord, const QString &folder)
{
    auto *window = new TfrmTemplate(folder.isEmpty() ? ExeDir : folder,
                                    MainWindow() ? MainWindow()->MainWidget() : nullptr);
    // Set before the load, because ShowTemplateTree reads the box: the first tree is already
    // filtered.
    window->ui->txtFind->setText(selectWord.toUpper().trimmed());
    try {
        window->LoadTemplateFile();
    } catch (...) {
        delete window; // not shown when its file cannot be read
        throw;
    }
    window->ui->txtFind->setFocus();
    // Before show(), so that the window appears at once with its stored size and place.
    window->loadSettings();
    window->show();
    return window;
}

TfrmTemplate::TfrmTemplate(const QString &folder, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), ui(std::make_unique<Ui::TfrmTemplate>()),
      m_folder(folder)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmTemplate"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(KxImage(kWindowImage));
    ui->txtFind->setCharCase(ecUpperCase);
    ui->lstTemplate->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setStretchFactor(1, 2);

    // The preview shows "{ " … " }" placeholders in the comment colours in
    // place of block comments.
    ApplyControlOptions(ui->txtSQL);
    if (TEditorBracketCollection *pairs = ui->txtSQL->View()->Brackets(); pairs && pairs->Count() > 0) {
        pairs->BracketItems(0)->SetLeftBracket(QStringLiteral("{ "));
        pairs->BracketItems(0)->SetRightBracket(QStringLiteral(" }"));
    }
    ui->txtSQL->SetReadOnly(true);

    ui->cmbVersion->addItems(TkxTemplateLibrary::Versions(m_folder));
    // Starts with the last version listed; with none listed the index is -1 and nothing is
    // selected.
    ui->cmbVersion->setCurrentIndex(ui->cmbVersion->count() - 1);

    // Each move restarts the 50 ms, so running through the tree with an arrow key builds one
    // preview: moves at 0, 30 and 60 ms give a single one at about 110 ms.
    m_changeDelay.setSingleShot(true);
    m_changeDelay.setInterval(50);
    connect(&m_changeDelay, &QTimer::timeout, this, [this] { lstTemplateChange(); });
    connect(ui->lstTemplate, &QTreeWidget::currentItemChanged, this, [this] {
        if (!m_building)
            m_changeDelay.start();
    });
    // Reacts to the user's choice only. The setCurrentIndex above loads nothing; ShowWindow makes
    // the first load itself, where an error can still stop the window from opening.
    connect(ui->cmbVersion, &QComboBox::activated, this, ShowingErrors([this] { LoadTemplateFile(); }));
    ui->txtFind->installEventFilter(this);
}

TfrmTemplate::~TfrmTemplate() = default;

void TfrmTemplate::LoadTemplateFile()
{
    const QString version = ui->cmbVersion->currentText();
    // The file is read before SetLines is called, so when reading throws, the library and the tree
    // keep what they had.
    m_library.SetLines(TkxTemplateLibrary::ReadFile(m_folder + QLatin1Char('/') + version + QStringLiteral(".tpl")));
    ShowTemplateTree();
}

void TfrmTemplate::ShowTemplateTree()
{
    const kxframes::TWaitCursorScope wait;
    // Set before clear(), which changes the current item and would start the timer. Stopping the
    // timer drops a preview still due for the old tree.
    m_building = true;
    m_changeDelay.stop();
    ui->lstTemplate->clear();
    const QString find = ui->txtFind->text().trimmed();
    // The indexes stored in the items point into this list, so it may be replaced only together
    // with the tree.
    m_shown = m_library.Filtered(find);
    QTreeWidgetItem *group = nullptr;
    QList<QTreeWidgetItem *> inOrder;
    for (int i = 0; i < m_shown.size(); ++i) {
        const TkxTemplateLibrary::Node &node = m_shown.at(i);
        QTreeWidgetItem *item = nullptr;
        if (node.group) {
            // A group is opened once its templates are in, when the next group begins; the last
            // one is opened after the loop.
            if (group)
                group->setExpanded(true);
            item = new QTreeWidgetItem(ui->lstTemplate, {node.caption});
            item->setIcon(0, KxImage(kGroupImage));
            group = item;
        } else {
            // A template of level 0 stands at the top even after a group. Any other goes under the
            // latest group, so the filtered list must bring a group before such templates.
            item = node.level == 0 ? new QTreeWidgetItem(ui->lstTemplate, {node.caption})
                                   : new QTreeWidgetItem(group, {node.caption});
            item->setIcon(0, KxImage(kTemplateImage));
        }
        item->setData(0, kNodeRole, i);
        inOrder << item;
    }
    if (group)
        group->setExpanded(true);
    if (!inOrder.isEmpty()) {
        ui->lstTemplate->scrollToItem(inOrder.constFirst(), QAbstractItemView::PositionAtTop);
        ui->lstTemplate->setCurrentItem(inOrder.constFirst());
        // Tree order: the groups' children follow their group.
        QList<QTreeWidgetItem *> treeOrder;
        // This can differ from the order of m_shown: for group A, a level 0 template T and a
        // deeper template U, the nodes come as A, T, U but the tree shows A, U, T. Two levels
        // suffice, as only groups get children.
        for (int i = 0; i < ui->lstTemplate->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = ui->lstTemplate->topLevelItem(i);
            treeOrder << top;
            for (int k = 0; k < top->childCount(); ++k)
                treeOrder << top->child(k);
        }
        // An empty search box matches the first caption, so the first item is selected and
        // previewed.
        for (QTreeWidgetItem *item : std::as_const(treeOrder))
            if (item->text(0).contains(ui->txtFind->text())) {
                ui->lstTemplate->setCurrentItem(item);
                ui->lstTemplate->scrollToItem(item);
                // Called directly because m_building keeps the selection change from starting the
                // timer.
                lstTemplateChange();
                break;
            }
    }
    m_building = false;
}

void TfrmTemplate::lstTemplateChange()
{
    QTreeWidgetItem *item = ui->lstTemplate->currentItem();
    if (!item)
        return;
    const int index = item->data(0, kNodeRole).toInt();
    if (index < 0 || index >= m_shown.size())
        return;
    ui->txtSQL->SetReadOnly(false);
    ui->txtSQL->Lines()->SetTextStr(m_library.GetTemplateText(m_shown.at(index)).join(QStringLiteral("\r\n")));
    ui->txtSQL->SetReadOnly(true);
    // A failed jump is only logged, as the text is already in place.
    RunLoggingErrors("moving the template preview to its first line", [this] { ui->txtSQL->Jump(1); });
}

void TfrmTemplate::txtFindExit()
{
    // Passing through the box without a change must not rebuild the tree, which would lose the
    // user's selected node.
    if (ui->txtFind->text() != m_findOnEnter)
        ShowTemplateTree();
}

bool TfrmTemplate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->txtFind) {
        // Focus also comes and goes when the user switches windows, so a changed word is applied
        // then too. The event is passed on below, and the box still handles it.
        if (event->type() == QEvent::FocusIn)
            m_findOnEnter = ui->txtFind->text();
        else if (event->type() == QEvent::FocusOut)
            RunShowingErrors([this] { txtFindExit(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmTemplate::loadSettings()
{
    TkxWindowLayout layout;
    if (!layout.Read(kxsettings::GuiTemplate))
        return;
    // 2 is what saveSettings writes for a maximized window; no size or position is stored with it.
    if (layout.WindowState.value_or(0) == 2) {
        setWindowState(Qt::WindowMaximized);
        return;
    }
    resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
    SetFormPosition(this, layout.Top.value_or(-1), layout.Left.value_or(-1));
}

void TfrmTemplate::saveSettings()
{
    TkxWindowLayout layout;
    // A maximized or minimized window leaves the four geometry fields unset, so its momentary size
    // is not taken for the normal one. A minimized window is stored with state 0.
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    layout.WindowState = (windowState() & Qt::WindowMaximized) ? 2 : 0;
    if (normal) {
        layout.Left = x();
        layout.Top = y();
        layout.Width = width();
        layout.Height = height();
    }
    layout.Write(kxsettings::GuiTemplate);
}

void TfrmTemplate::closeEvent(QCloseEvent *event)
{
    // An error is logged and not thrown, so a failed save cannot keep the window from closing.
    RunLoggingErrors("saving the template browser's position", [this] { saveSettings(); });
    QWidget::closeEvent(event);
}
