/*
 * Lists the SQL history in a modal dialog and hands back the index of the entry the user picks.
 * ShowWindow fills the list, restores the size, runs the dialog and returns what done stored. The
 * whole dialog rests on list row i standing for index i of SQLLogList, so deleting and moving
 * change both together. Select, Enter and a double click set FIsSelect before closing; done reads
 * it to tell a choice from a plain close.
 */
#include "sqlwindow/frmsqllog.h"
#include "ui_frmsqllog.h"

#include "browser/kxforms.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/encodings.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/sqlhistory.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/windowlayout.h"
#include "platform/rtl/datetime.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>

namespace frmsqllog_cpp {

// Loading and saving the size share this key; changing it would leave sizes stored so far unread.
const QString layoutKind = QStringLiteral("SQLLOG");

void setPreview(TkxMemo *memo, const QString &text)
{
    memo->SetReadOnly(false);
    memo->Lines()->SetTextStr(text);
    // Without this, undo could bring back the text of the entry previewed before.
    memo->EmptyUndoBuffer();
    memo->SetRowCol(0, 0);
    memo->SetReadOnly(true);
}

} // namespace frmsqllog_cpp


TfrmSQLLog::TfrmSQLLog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmSQLLog>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    ui->btnSelect->setIcon(TkxImageList::Main()->Icon(15));
    ui->btnExit->setIcon(TkxImageList::Main()->Icon(42));
    ui->btnUp->setIcon(TkxImageList::Main()->Icon(35));
    ui->btnDown->setIcon(TkxImageList::Main()->Icon(36));
    ui->btnDel->setIcon(TkxImageList::Main()->Icon(41));
    ui->btnFind->setIcon(TkxImageList::Main()->Icon(23));
    // Height gained by resizing goes to the list, while the preview keeps its share: a dialog 500
    // high starts with 380 for the list and 120 for the preview.
    ui->splSQL->setStretchFactor(0, 1);
    ui->splSQL->setStretchFactor(1, 0);
    ui->splSQL->setSizes({height() - 120, 120});
    ui->txtFind->setCharCase(ecLowerCase);
    ApplyControlOptions(ui->txtSQL);
    ui->txtSQL->SetReadOnly(true);

    connect(ui->btnSelect, &QToolButton::clicked, this, [this] { btnSelectClick(); });
    connect(ui->btnExit, &QToolButton::clicked, this, [this] { btnExitClick(); });
    connect(ui->btnUp, &QToolButton::clicked, this, [this] { btnUpClick(); });
    connect(ui->btnDown, &QToolButton::clicked, this, [this] { btnDownClick(); });
    connect(ui->btnDel, &QToolButton::clicked, this, [this] { btnDelClick(); });
    connect(ui->btnFind, &QToolButton::clicked, this, [this] { btnFindClick(); });
    connect(ui->lstSQL, &QListWidget::currentRowChanged, this, [this] { lstSQLClick(); });
    // Clicking the row that is already current changes no row, so currentRowChanged alone would
    // not refresh the preview.
    connect(ui->lstSQL, &QListWidget::itemClicked, this, [this] { lstSQLClick(); });
    connect(ui->lstSQL, &QListWidget::itemDoubleClicked, this, [this] { btnSelectClick(); });
    ui->lstSQL->installEventFilter(this);
    ui->txtFind->installEventFilter(this);
}

TfrmSQLLog::~TfrmSQLLog() = default;

QString TfrmSQLLog::EntryText(const QString &fileName)
{
    QString text;
    if (!ReadSqlHistoryEntry(fileName, GetOptionEncoding(), text))
        return QString();
    // The date shown is the file's last modification, so rewriting an entry file changes its row.
    const QDateTime written = QFileInfo(fileName).lastModified().toLocalTime();
    return FormatDateTime(QStringLiteral("c"), written) + QStringLiteral("    ")
           + TextToStringList(text).mid(0, 5).join(QLatin1Char(' '));
}

void TfrmSQLLog::LoadList()
{
    ui->lstSQL->clear();
    for (int i = 0; i < SQLLogList.Count(); ++i)
        ui->lstSQL->addItem(EntryText(SqlLogFileName(i)));
}

void TfrmSQLLog::markFound(int row, bool found)
{
    QListWidgetItem *item = ui->lstSQL->item(row);
    if (!item)
        return;
    if (found)
        item->setForeground(Qt::blue);
    else
        item->setData(Qt::ForegroundRole, QVariant());
}

void TfrmSQLLog::lstSQLClick()
{
    // Cleared first, so that no current row or an unreadable entry leaves an empty preview instead
    // of the previous entry's text.
    frmsqllog_cpp::setPreview(ui->txtSQL, QString());
    const int row = ui->lstSQL->currentRow();
    if (row < 0 || row >= SQLLogList.Count())
        return;
    QString text;
    if (ReadSqlHistoryEntry(SqlLogFileName(row), GetOptionEncoding(), text))
        frmsqllog_cpp::setPreview(ui->txtSQL, text);
}

void TfrmSQLLog::btnSelectClick()
{
    // Must come before accept, which runs done at once; done would otherwise drop the choice.
    FIsSelect = true;
    if (ui->lstSQL->currentRow() >= 0)
        accept();
}

void TfrmSQLLog::btnExitClick()
{
    // done takes its result from the current row, so clearing it here gives -1 whatever FIsSelect
    // holds.
    ui->lstSQL->setCurrentRow(-1);
    reject();
}

// Accepting, rejecting and Escape all end here, so this is the one place where the result is
// fixed. Unless Select was used, the row is cleared before it is read, which makes m_chosen -1.
void TfrmSQLLog::done(int result)
{
    if (!FIsSelect) {
        ui->lstSQL->setCurrentRow(-1);
        ui->lstSQL->clear();
    }
    m_chosen = ui->lstSQL->currentRow();
    FIsSelect = false;
    QDialog::done(result);
}

void TfrmSQLLog::btnDelClick()
{
    // Runs from the bottom up because each removal shifts the rows below it: with rows 1 and 3
    // selected, 3 goes first and 1 keeps its number.
    for (int row = ui->lstSQL->count() - 1; row >= 0; --row) {
        if (!ui->lstSQL->item(row)->isSelected())
            continue;
        if (row < SQLLogList.Count())
            SQLLogList.Delete(row);
        // takeItem gives up the list's ownership, so the item has to be deleted here.
        delete ui->lstSQL->takeItem(row);
    }
}

// Exchange swaps two entries while taking and inserting shifts a row; the two agree only for
// neighbours, so from and to must differ by one. Moving 2 to 3 takes row 2 out, the old row 3
// becomes 2, and the item goes in at 3.
void TfrmSQLLog::moveEntry(int from, int to)
{
    SQLLogList.Exchange(from, to);
    QListWidgetItem *item = ui->lstSQL->takeItem(from);
    ui->lstSQL->insertItem(to, item);
    ui->lstSQL->clearSelection();
    ui->lstSQL->setCurrentRow(to);
    item->setSelected(true);
}

int TfrmSQLLog::rowToMove() const
{
    const QList<QListWidgetItem *> selected = ui->lstSQL->selectedItems();
    if (selected.size() > 1) {
        AppMessageBox(QStringLiteral("同時に複数行を移動する事は出来ません。１行だけ選択して下さい。"), MB_ICONWARNING);
        return -1;
    }
    return selected.size() == 1 ? ui->lstSQL->row(selected.first()) : -1;
}

void TfrmSQLLog::btnUpClick()
{
    const int row = rowToMove();
    // Shuts out both the top row and the -1 that rowToMove returns when there is nothing to move.
    if (row > 0 && row < SQLLogList.Count())
        moveEntry(row, row - 1);
}

void TfrmSQLLog::btnDownClick()
{
    const int row = rowToMove();
    if (row >= 0 && row < ui->lstSQL->count() - 1 && row + 1 < SQLLogList.Count())
        moveEntry(row, row + 1);
}

void TfrmSQLLog::btnFindClick()
{
    const QString find = ui->txtFind->text();
    // Trimming serves only this test. The search uses the text as typed, so blanks around a word
    // must match too.
    if (find.trimmed().isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Both sides are compared in upper case, so the letter case the find box imposes does not
    // affect what is found.
    const QString wanted = find.toUpper();
    for (int row = 0; row < ui->lstSQL->count() && row < SQLLogList.Count(); ++row) {
        QString text;
        if (ReadSqlHistoryEntry(SqlLogFileName(row), GetOptionEncoding(), text))
            markFound(row, text.toUpper().contains(wanted));
    }
    QApplication::restoreOverrideCursor();
    ui->lstSQL->viewport()->update();
}

void TfrmSQLLog::txtFindEnter()
{
    // Read again at each focus, so a changed option takes effect without reopening the dialog.
    ui->txtFind->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
}

bool TfrmSQLLog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (watched == ui->lstSQL && enter) {
            btnSelectClick();
            // Returning true ends the key's handling here, so neither the list nor the dialog acts
            // on it as well.
            return true;
        }
        if (watched == ui->lstSQL && key == Qt::Key_Delete) {
            btnDelClick();
            return true;
        }
        if (watched == ui->txtFind && enter) {
            btnFindClick();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && watched == ui->txtFind) {
        txtFindEnter();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSQLLog::loadLayout()
{
    TkxWindowLayout layout;
    layout.Read(frmsqllog_cpp::layoutKind);
    // A dimension that was not stored keeps its present value.
    resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
}

void TfrmSQLLog::saveLayout()
{
    // A maximized or minimized size is not kept; the size stored earlier stays.
    if (isMaximized() || isMinimized())
        return;
    TkxWindowLayout layout;
    layout.Width = width();
    layout.Height = height();
    layout.Write(frmsqllog_cpp::layoutKind);
}

int TfrmSQLLog::ShowWindow(TkxForm *owner)
{
    TfrmSQLLog dialog(owner);
    if (owner) {
        dialog.setWindowIcon(owner->windowIcon());
        const QPoint origin = owner->mapToGlobal(QPoint(0, 0));
        // Shifted right by one title bar height, level with the owner: an origin of (100, 50) and
        // a bar of 30 give (130, 50).
        dialog.QWidget::move(origin.x() + dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight), origin.y());
    }
    dialog.LoadList();
    dialog.loadLayout();
    // Declared after dialog and so destroyed before it: the size is saved while the dialog still
    // exists, even when ExecModal raises.
    struct LayoutSaver
    {
        TfrmSQLLog &dialog;
        ~LayoutSaver() { dialog.saveLayout(); }
    } saver{dialog};
    ExecModal(dialog);
    return dialog.m_chosen;
}
