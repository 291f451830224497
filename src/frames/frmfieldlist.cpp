/*
 * Reads a table's column names from the catalog and lets the user choose among them in a modal
 * two-list picker. ShowWindow sends the query and returns at once; its reply handler collects the
 * names, calls pick to run the dialog, and passes the resulting list to the closed callback. Items
 * are moved between the two lists, not copied, so a column stands in one list at a time. The
 * callback also runs after the dialog is cancelled, then with the caller's original list, but not
 * when the read was cancelled or failed.
 */
#include "frames/frmfieldlist.h"
#include "ui_frmfieldlist.h"

#include "controls/kximagelist.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "platform/rtl/modaldialog.h"
#include "core/quoting.h"
#include "core/recparam.h"
#include "core/windowlayout.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QPointer>
#include <QStyle>

namespace {

const QString fieldListKind = QStringLiteral("FIELDLIST");

} // namespace

TfrmFieldList::TfrmFieldList(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmFieldList>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowIcon(TkxImageList::Main()->Icon(kximg::TableBrowser));
    ui->btnInsAll->setIcon(TkxImageList::Main()->Icon(31));
    ui->btnIns->setIcon(TkxImageList::Main()->Icon(32));
    ui->btnDel->setIcon(TkxImageList::Main()->Icon(33));
    ui->btnDelAll->setIcon(TkxImageList::Main()->Icon(34));
    connect(ui->btnInsAll, &QToolButton::clicked, this, [this] { btnInsAllClick(); });
    connect(ui->btnIns, &QToolButton::clicked, this, [this] { btnInsClick(); });
    connect(ui->btnDel, &QToolButton::clicked, this, [this] { btnDelClick(); });
    connect(ui->btnDelAll, &QToolButton::clicked, this, [this] { btnDelAllClick(); });
    kxframes::WireColumnPicker(ui->lstAll, ui->lstSelect, [this] { btnInsClick(); }, [this] { btnDelClick(); });
    connect(ui->btnSelect, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnExit, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmFieldList::~TfrmFieldList() = default;

// Returns the names in the current order of the right-hand list, which need not be the table's
// order. They are the plain catalog names, without added quoting.
QStringList TfrmFieldList::Chosen() const
{
    QStringList names;
    for (int i = 0; i < ui->lstSelect->count(); ++i)
        names.append(ui->lstSelect->item(i)->text());
    return names;
}

// The index advances only past items that stay, because taking one slides the next into its place.
// With A, B and C listed and A and B selected, both are taken at index 0, then C is skipped and
// the loop ends. takeItem hands over ownership, and addItem gives it to the target list.
void TfrmFieldList::moveSelected(QListWidget *from, QListWidget *to)
{
    for (int i = 0; i < from->count();) {
        if (from->item(i)->isSelected()) {
            QListWidgetItem *item = from->takeItem(i);
            item->setSelected(false);
            to->addItem(item);
        } else {
            ++i;
        }
    }
}

// Taking from the front keeps the items' order, and they land behind whatever the target already
// holds.
void TfrmFieldList::moveAll(QListWidget *from, QListWidget *to)
{
    while (from->count() > 0)
        to->addItem(from->takeItem(0));
}

void TfrmFieldList::btnInsAllClick()
{
    moveAll(ui->lstAll, ui->lstSelect);
}

void TfrmFieldList::btnInsClick()
{
    moveSelected(ui->lstAll, ui->lstSelect);
}

void TfrmFieldList::btnDelClick()
{
    moveSelected(ui->lstSelect, ui->lstAll);
}

void TfrmFieldList::btnDelAllClick()
{
    moveAll(ui->lstSelect, ui->lstAll);
}

// The version is the server's numeric form. 90224 stays below the middle limit and leaves out
// materialized views ('m'), 90300 includes them, and 100000 adds 'p' as well.
QString TfrmFieldList::FieldSQL(int serverVersion)
{
    // Partitioned tables (relkind 'p') exist from version 10 on.
    const QString kinds = serverVersion >= 100000 ? QStringLiteral("('r', 'v', 't', 'f', 'm', 'p')")
                          : serverVersion > 90299 ? QStringLiteral("('r', 'v', 't', 'f', 'm')")
                                                  : QStringLiteral("('r', 'v', 't', 'f')");
    // Dropped columns keep their pg_attribute row and system columns have numbers below 1, so both
    // need filtering out. Ordering by attnum gives the table's column order.
    return QStringLiteral("SELECT A.attname FROM pg_class C LEFT JOIN pg_namespace N ON C.relnamespace = N.oid "
                          "LEFT JOIN pg_attribute A ON C.oid = A.attrelid WHERE A.attisdropped = 'false' "
                          "AND C.relkind IN %1 AND N.nspname = :SCHEMA AND C.relname = :TBLNAME "
                          "AND A.attnum > 0 ORDER BY A.attnum")
        .arg(kinds);
}

void TfrmFieldList::loadLayout()
{
    TkxWindowLayout layout;
    // A maximised layout returns before any resize. In the other cases a missing width or height
    // falls back to the dialog's present size.
    layout.Read(fieldListKind);
    // A window closed minimised opens normal.
    if (layout.WindowState.value_or(0) == 2) {
        setWindowState(Qt::WindowMaximized);
        return;
    }
    resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
}

void TfrmFieldList::saveLayout()
{
    TkxWindowLayout layout;
    layout.WindowState = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    // The size is left unset for a maximised or minimised window, whose current dimensions are not
    // those of its normal state.
    if (!isMaximized() && !isMinimized()) {
        layout.Width = width();
        layout.Height = height();
    }
    layout.Write(fieldListKind);
}

// Throws if either pointer is null. Otherwise the result arrives only through closed, after this
// call has returned, so callers must not expect a changed list on return.
void TfrmFieldList::ShowWindow(IKxConnectionWindow *owner, QWidget *caller, const QString &schema, const QString &tableName,
                               const QStringList &fieldList, std::function<void(const QStringList &)> closed)
{
    if (!owner || !caller)
        throw Exception(QStringLiteral("ウィンドウが接続に結び付いていません。"));
    // The columns are read without a local wait; the picker opens once they
    // have come. The caller shows the read's busy look and Escape there ends
    // it without the picker.
    TkxConnection *connection = owner->Session().Connection();
    auto *load = new TkxLoadState(caller);
    const quint64 read = load->Begin(connection);
    connection->sendAsync(
        FieldSQL(owner->Session().DBVer()),
        KxValuesByName(FieldSQL(owner->Session().DBVer()), {QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")},
                       {schema, tableName}),
        caller,
        [owner = TkxConnectionWindowRef(owner), load, read, schema, tableName, fieldList,
         closed](const TkxAsyncResult &result) {
            load->End(read);
            // The flag is copied out before the load state is scheduled for deletion. The owner is
            // tested as well, because the connection window may have gone while the query ran.
            const bool cancelled = load->Cancelled();
            load->deleteLater();
            if (cancelled || !owner)
                return;
            RunShowingErrors([&] {
                // A failed query leaves here as an exception, before any row is used, so neither
                // the picker nor the callback runs.
                result.rethrow();
                QStringList columns;
                for (const QVariantList &row : result.rows)
                    columns << row.value(0).toString();
                // pick changes its list in place, so it gets a copy of the captured one.
                QStringList fields = fieldList;
                pick(owner, schema, tableName, columns, fields);
                if (closed)
                    closed(fields);
            });
        });
}

// Replaces fieldList only when the dialog is accepted with at least one column chosen; otherwise
// the list keeps its incoming names and quoting.
void TfrmFieldList::pick(IKxConnectionWindow *owner, const QString &schema, const QString &tableName, const QStringList &columns,
                         QStringList &fieldList)
{
    TfrmFieldList dialog(owner->Widget());
    // Declared after the dialog and so destroyed before it, this stores the layout while the
    // dialog still exists, on accept, cancel or an exception alike.
    struct LayoutSaver
    {
        TfrmFieldList &dialog;
        ~LayoutSaver() { dialog.saveLayout(); }
    } saver{dialog};
    const TkxConnectionParams &params = owner->Session().Connection()->Params();
    dialog.setWindowTitle(
        QStringLiteral("項目一覧 - ")
        + FormatRecParam(MakeRecParam(params.Values(QStringLiteral("Server")), params.Values(QStringLiteral("Database")),
                                      schema, params.Values(QStringLiteral("Port")),
                                      params.Values(QStringLiteral("User_Name")), QString(), tableName, QString(),
                                      QString()),
                         4, false));
    const QPoint origin = owner->Widget()->mapToGlobal(QPoint(0, 0));
    // Shifts the dialog right by one title-bar height: an owner origin of (100, 80) and a height
    // of 30 give (130, 80).
    dialog.move(origin.x() + dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight), origin.y());

    dialog.ui->lstAll->clear();
    for (const QString &name : columns) {
        // The caller's list may hold plain or quoted names, so both forms are compared. Chosen
        // columns appear in table order, not in the order of fieldList, and names the table lacks
        // are dropped.
        const bool chosen = fieldList.contains(name) || fieldList.contains(QuoteIdentifier(name));
        (chosen ? dialog.ui->lstSelect : dialog.ui->lstAll)->addItem(name);
    }
    // Also true for a table that returned no columns, where the move does nothing.
    if (dialog.ui->lstAll->count() == 0)
        dialog.btnDelAllClick(); // every column was chosen: start from none

    dialog.loadLayout();
    // Accepting with an empty right-hand list counts as no choice. If every column was chosen
    // beforehand, accepting without moving anything therefore keeps the full original list.
    if (ExecModal(dialog) == QDialog::Accepted && dialog.ui->lstSelect->count() > 0)
        fieldList = dialog.Chosen();
}
