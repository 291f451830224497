/*
 * Fills a list with the relations of one schema and returns the picked ones once the modal dialog
 * closes. The constructor restores the switches and sends the schema query; its answer fills the
 * schema box, sets m_schemasRead and starts the first fill. Later fills, after a kind click,
 * another schema or Enter in the search box, also go through ShowTableList, which turns Kinds()
 * into SQL and filters the rows itself. Both reads share m_load. Settings are read in the
 * constructor and written in the destructor.
 */
#include "sqlwindow/ftablelist.h"

#include "ui_ftablelist.h"

#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/sessionqueries.h"
#include "core/settingskeys.h"
#include "core/windowlayout.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/colors.h"

#include <QKeyEvent>

namespace ftablelist_impl {

// The kind switches and the names their states are stored under; synonyms
// only on the server variant that has them.
QList<std::pair<QAbstractButton *, QString>> kindButtons(Ui::TfrmTableList &ui, bool synonyms)
{
    // The names are keys of the stored states: readSettings and writeSettings both pass them to
    // TableListShows, so a renamed one would no longer find what was saved.
    QList<std::pair<QAbstractButton *, QString>> buttons = {
        {ui.btnTable, QStringLiteral("Table")}, {ui.btnView, QStringLiteral("View")}, {ui.btnMView, QStringLiteral("Mview")}};
    // Left out on other servers, the synonym switch is neither read nor written there, so a state
    // saved on the server variant is not overwritten.
    if (synonyms)
        buttons.append({ui.btnSynonym, QStringLiteral("Synonym")});
    return buttons;
}

} // namespace ftablelist_impl

using ftablelist_impl::kindButtons;

TfrmTableList::TfrmTableList(IKxConnectionWindow &owner, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmTableList>()), m_owner(owner), m_load(new TkxLoadState(this))
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("表の選択 - ") + owner.IdentityText());
    setWindowIcon(KxImage(12));
    // Without a connection manager or a valid colour the panel keeps the form's palette.
    if (ConnectionManager) {
        const QColor colour = ColorToQColor(ConnectionManager->GetBackgroundColor(owner.SessionID()));
        if (colour.isValid()) {
            QPalette palette = ui->pnlPersonalColor->palette();
            palette.setColor(QPalette::Window, colour);
            ui->pnlPersonalColor->setPalette(palette);
        }
    }
    ui->btnOk->setIcon(KxImage(28));
    ui->btnExit->setIcon(KxImage(42));
    ui->btnTable->setIcon(KxImage(otTable));
    ui->btnView->setIcon(KxImage(otView));
    ui->btnMView->setIcon(KxImage(otMaterializedView));
    ui->btnSynonym->setIcon(KxImage(otSynonym));
    const TkxSession &session = owner.Session();
    ui->btnMView->setVisible(session.DBVer() >= 90300);
    if (session.DBVer() < 90300)
        ui->btnMView->setChecked(false);
    ui->btnSynonym->setVisible(session.IsAdvancedServer());
    // Hiding the switch is not enough: Kinds() looks at the checked state alone, and a query on
    // pg_synonym fails on a server without that catalog.
    ui->btnSynonym->setChecked(session.IsAdvancedServer());
    // Comes after the server-dependent defaults above, because readSettings takes each button's
    // present state as the default for a value that was never stored.
    readSettings();

    // setChecked does not emit clicked, so restoring the states or pressing a button again from
    // code starts no fill through these connections.
    for (QToolButton *b : {ui->btnTable, ui->btnView, ui->btnMView, ui->btnSynonym})
        connect(b, &QToolButton::clicked, this, [this, b] { chkButtonClick(b); });
    // activated reports the user's choices only; the setCurrentIndex in the schema answer below
    // does not come through here, which is why that answer calls ShowTableList itself.
    connect(ui->cmbSchema, &QComboBox::activated, this, [this] { chkButtonClick(nullptr); });
    connect(ui->txtFindTable, &QLineEdit::returnPressed, this, [this] { ShowTableList(); });
    connect(ui->btnOk, &QToolButton::clicked, this, &QDialog::accept);
    connect(ui->btnExit, &QToolButton::clicked, this, &QDialog::reject);
    connect(ui->lstTable, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // Typed schema and search texts keep their case only when upper-case
    // names are allowed.
    if (!AppOption.UseLowerName)
        connect(ui->txtFindTable, &QLineEdit::textEdited, this, [this](const QString &text) {
            // Setting the text moves the cursor to the end, so it is done only when something
            // changes. textEdited is not emitted for it, so the handler does not call itself.
            if (text != text.toLower())
                ui->txtFindTable->setText(text.toLower());
        });

    // The schemas, then the list of the default one, read without a local
    // wait: another window's statement may hold the session.
    TkxSession &db = owner.Session();
    KxSendLoad(*m_load, *db.Connection(), KxSchemaListSQL(db.DBVer(), db.IsAdvancedServer(), false), {},
               this, [this](const TkxAsyncResult &r) {
                   QStringList schemas;
                   for (const QVariantList &row : r.rows)
                       schemas << row.value(0).toString();
                   schemas.sort();
                   ui->cmbSchema->addItems(schemas);
                   // A default schema missing from the list gives -1, which selects none.
                   ui->cmbSchema->setCurrentIndex(int(schemas.indexOf(m_owner.DefaultSchema())));
                   // Must be set before the call, since ShowTableList returns at once while it is
                   // false.
                   m_schemasRead = true;
                   ShowTableList();
               });
}

TfrmTableList::~TfrmTableList()
{
    // Runs after OK and 終了 alike, so the size and switches are kept even when nothing was chosen.
    // The controls still exist here: ui is destroyed after this body.
    writeSettings();
}

QList<QPair<QString, QString>> TfrmTableList::ShowWindow(IKxConnectionWindow &owner, QWidget *parent)
{
    TfrmTableList form(owner, parent);
    if (ExecModal(form) != QDialog::Accepted)
        return {};
    return form.Chosen();
}

querycatalog::TTableKinds TfrmTableList::Kinds() const
{
    querycatalog::TTableKinds kinds;
    kinds.Tables = ui->btnTable->isChecked();
    kinds.Views = ui->btnView->isChecked();
    kinds.MViews = ui->btnMView->isChecked();
    kinds.Synonyms = ui->btnSynonym->isChecked();
    return kinds;
}

void TfrmTableList::ShowTableList()
{
    if (!m_schemasRead)
        return; // the list follows once the schemas are in
    ui->lstTable->clear();
    const QString sql = querycatalog::TableListSql(Kinds());
    // No kind gives an empty statement. The list stays empty, and a fill sent earlier is dropped
    // so that its rows do not arrive in it.
    if (sql.isEmpty()) {
        m_load->Drop();
        return;
    }
    // A later fill takes the place of one still running.
    TkxConnection *connection = m_owner.Session().Connection();
    // Kept by value for the answer, which comes later: the rows are filtered by the text as it was
    // when the query was sent, even if the user has typed on.
    const QString search = ui->txtFindTable->text();
    KxSendLoad(*m_load, *connection, sql,
               KxValuesByName(sql, {QStringLiteral("OWNER")}, {ui->cmbSchema->currentText()}), this,
               [this, search](const TkxAsyncResult &r) {
                   ui->lstTable->setUpdatesEnabled(false);
                   for (const QVariantList &row : r.rows) {
                       const QString name = row.value(0).toString();
                       if (!querycatalog::MatchesSearch(name, search))
                           continue;
                       // The query's second column, such as 'TABLE' or 'SYNONYM', becomes the type
                       // code, used both as the image number and as the item's data.
                       const int code = GetObjectTypeCode(row.value(1).toString());
                       auto *item = new QListWidgetItem(KxImage(code), name, ui->lstTable);
                       item->setData(Qt::UserRole, code);
                   }
                   ui->lstTable->setUpdatesEnabled(true);
               });
}

void TfrmTableList::chkButtonClick(QToolButton *clicked)
{
    // The button has already toggled when clicked arrives. If Table was the last one pressed and
    // is clicked, all four are off here and Table is pressed again.
    const querycatalog::TTableKinds k = Kinds();
    if (clicked && !k.Tables && !k.Views && !k.MViews && !k.Synonyms)
        clicked->setChecked(true);
    ShowTableList();
}

QList<QPair<QString, QString>> TfrmTableList::Chosen() const
{
    QList<QPair<QString, QString>> chosen;
    // Walks the list by row, so the result follows the list's order and not the order of
    // selection. The schema box speaks for every entry because choosing another schema clears the
    // list.
    for (int i = 0; i < ui->lstTable->count(); ++i)
        if (ui->lstTable->item(i)->isSelected())
            chosen.append({ui->cmbSchema->currentText(), ui->lstTable->item(i)->text()});
    return chosen;
}

void TfrmTableList::readSettings()
{
    TkxWindowLayout layout;
    if (!layout.Read(kxsettings::GuiTableList))
        return;
    resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
    // A kind with no stored value keeps its present state, for instance Synonym on for the server
    // variant.
    for (const auto &[button, kind] : kindButtons(*ui, m_owner.Session().IsAdvancedServer()))
        button->setChecked(kxsettings::TableListShows(kind, button->isChecked()).Read());
    // Stored states can leave nothing pressed: saved with Synonym alone on the server variant,
    // then opened on another server, Table, View and Mview all read as off. Table is pressed so
    // that the list has a kind to show.
    const querycatalog::TTableKinds k = Kinds();
    if (!k.Tables && !k.Views && !k.MViews && !k.Synonyms)
        ui->btnTable->setChecked(true);
}

void TfrmTableList::writeSettings()
{
    const TkxSettingsWriting writing;
    TkxWindowLayout layout;
    layout.Width = width();
    layout.Height = height();
    if (!layout.Write(kxsettings::GuiTableList))
        return;
    // The false is only the default that a read would fall back on; the button's state is what
    // gets stored.
    for (const auto &[button, kind] : kindButtons(*ui, m_owner.Session().IsAdvancedServer()))
        kxsettings::TableListShows(kind, false).Write(button->isChecked());
}
