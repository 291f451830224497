/*
 * Builds the statements that unload tables, columns or a query to files, or load a file into one
 * table, and passes them to the DDL execution dialog. Reload tests the user's right on the first
 * load and reads the schemas; the mode buttons and combo boxes then clear and refill the lists
 * with further queries. Answers arrive later, so generation counters discard those a newer choice
 * has overtaken. Pressing the execute button checks the visible page, stores its settings in
 * LoadOption, then builds and runs the statements. The unload and load sides share their helpers
 * through two sets of controls, m_to and m_from.
 */
#include "datamove/floader.h"
#include "ui_floader.h"

#include "browser/codeassistrequest.h"
#include "browser/kxmainwindow.h"
#include "browser/toolwindowopener.h"
#include "controls/frmddlexec.h"
#include "controls/kxmemo.h"
#include "core/kxconnectionwindow.h"
#include "core/messagethenclose.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/tooloptions.h"
#include "datamove/dumparguments.h"
#include "datamove/listhelpers.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QToolButton>

#include <tuple>

const TAdminKind &TfrmLoader::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("ロード"), QStringLiteral("LOADER"), 9, false};
    return kind;
}

TfrmLoader *TfrmLoader::Open(IKxConnectionWindow *owner, const TToolWindowArgs &args)
{
    return OpenAdminWindow<TfrmLoader>(owner, args.SchemaText, args.NameText);
}

TfrmLoader::TfrmLoader(IKxConnectionWindow *owner, const QString &schemas, const QString &tables)
    : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmLoader>())
{
    ui->setupUi(this);
    resize(743, height());
    ui->btnExec->setIcon(KxImage(28));
    ui->btnExit->setIcon(KxImage(42));
    // Button names are put together from prefix and side, such as btnInsAll and To for
    // btnInsAllTo. The result of findChild is used at once, so the form must hold all eight
    // buttons under exactly these names.
    for (const char *sfx : {"To", "From"}) {
        const QString s = QLatin1String(sfx);
        const std::pair<const char *, int> images[] = {{"btnInsAll", 31}, {"btnIns", 32}, {"btnDel", 33}, {"btnDelAll", 34}};
        for (const auto &[name, image] : images)
            findChild<QToolButton *>(QLatin1String(name) + s)->setIcon(KxImage(image));
    }
    ui->cmbEncodingTo->addItems(kxdatamove::EncodingChoices());
    ui->cmbEncodingFrom->addItems(kxdatamove::EncodingChoices());

    // Ids count up from 0 in the order given, and the rest of the code compares checkedId() with
    // them: output 0 is tables, 1 columns, 2 a query; format 0 is text, 1 CSV, 2 binary.
    // Reordering a list here changes the meaning of those tests and of the stored options.
    const auto group = [this](std::initializer_list<QAbstractButton *> buttons) {
        auto *g = new QButtonGroup(this);
        int id = 0;
        for (QAbstractButton *b : buttons)
            g->addButton(b, id++);
        return g;
    };
    m_output = group({ui->rdoOutputTable, ui->rdoOutputColumn, ui->rdoOutputQuery});
    m_input = group({ui->rdoInputTable, ui->rdoInputColumn});
    m_to = {group({ui->rdoTextTo, ui->rdoCsvTo, ui->rdoBinaryTo}), ui->grpCSVTo, ui->cmbEncodingTo,
            ui->txtDelimiterTo, ui->txtNullTo, ui->chkOidTo, ui->chkHeaderTo, ui->chkForceQuote, ui->txtQuoteTo,
            ui->txtEscapeTo};
    m_from = {group({ui->rdoTextFrom, ui->rdoCsvFrom, ui->rdoBinaryFrom}), ui->grpCSVFrom, ui->cmbEncodingFrom,
              ui->txtDelimiterFrom, ui->txtNullFrom, ui->chkOidFrom, ui->chkHeaderFrom, ui->chkForceNotNull,
              ui->txtQuoteFrom, ui->txtEscapeFrom};

    // The two texts run in parallel, line i of one giving the schema for line i of the other. A
    // missing table line becomes an empty name: schemas "a", "b" with the single table "t" give
    // (a, t) and (b, empty).
    const QStringList schemaLines = schemas.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList tableLines = tables.split(QStringLiteral("\r\n"));
    for (int i = 0; i < schemaLines.size(); ++i)
        m_preselect.append({schemaLines[i], tableLines.value(i)});

    loadOptions();

    // Wraps a method so that it runs inside RunShowingErrors; an exception it throws is then
    // handled there and does not travel up through Qt's event loop.
    const auto guarded = [this](void (TfrmLoader::*step)()) {
        return [this, step] { RunShowingErrors([this, step] { (this->*step)(); }); };
    };
    connect(ui->btnExec, &QAction::triggered, this, guarded(&TfrmLoader::btnExecClick));
    connect(ui->btnExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(m_output, &QButtonGroup::idClicked, this, [this] { rdoOutputClick(); });
    connect(m_input, &QButtonGroup::idClicked, this, [this] { rdoInputClick(); });
    // The CSV box is captured by its own pointer, since c is only the loop's variable. The box
    // shows for format id 1 alone.
    for (const TCopyControls *c : {&m_to, &m_from})
        connect(c->Format, &QButtonGroup::idClicked, this, [csv = c->Csv](int id) { csv->setVisible(id == 1); });
    // A new schema makes the table name, both lists and any column read still under way obsolete,
    // so all are dropped before the new table names are requested. Blanking the table fires its
    // own handler, which ignores an empty name.
    connect(ui->cmbSchemaTo, &QComboBox::currentTextChanged, this, [this] {
        ui->cmbTableTo->setCurrentText(QString());
        ui->lstSelectTo->clear();
        ui->lstAllTo->clear();
        forgetColumnRead(false);
        fillTables(ui->cmbSchemaTo, ui->cmbTableTo);
    });
    connect(ui->cmbSchemaFrom, &QComboBox::currentTextChanged, this, [this] {
        ui->cmbTableFrom->setCurrentText(QString());
        ui->lstSelectFrom->clear();
        ui->lstAllFrom->clear();
        m_loadTableColumns.clear();
        forgetColumnRead(true);
        fillTables(ui->cmbSchemaFrom, ui->cmbTableFrom);
    });
    // Columns are read here in column mode only: in table mode the same two lists hold schema and
    // table rows, which a column read would wipe out.
    connect(ui->cmbTableTo, &QComboBox::currentTextChanged, this, [this] {
        if (!ui->cmbTableTo->currentText().isEmpty() && m_output->checkedId() == 1)
            FillColumnLists(false);
    });
    // Unlike the unload side, this reads the columns in both modes, because loading a whole table
    // also passes on its column names, kept in m_loadTableColumns.
    connect(ui->cmbTableFrom, &QComboBox::currentTextChanged, this, [this] {
        if (!ui->cmbTableFrom->currentText().isEmpty())
            FillColumnLists(true);
    });
    const std::pair<QTreeWidget *, QTreeWidget *> pairs[] = {{ui->lstAllTo, ui->lstSelectTo},
                                                            {ui->lstAllFrom, ui->lstSelectFrom}};
    // Both sides get the same wiring. The Ins buttons move from the full list to the chosen one
    // and the Del buttons back; the last argument is true for the All buttons and false for single
    // moves and double clicks.
    for (const auto &[all, chosen] : pairs) {
        const QString sfx = all == ui->lstAllTo ? QStringLiteral("To") : QStringLiteral("From");
        connect(findChild<QToolButton *>(QStringLiteral("btnIns") + sfx), &QToolButton::clicked, this,
                [all, chosen] { kxdatamove::MoveListItems(all, chosen, false); });
        connect(findChild<QToolButton *>(QStringLiteral("btnInsAll") + sfx), &QToolButton::clicked, this,
                [all, chosen] { kxdatamove::MoveListItems(all, chosen, true); });
        connect(findChild<QToolButton *>(QStringLiteral("btnDel") + sfx), &QToolButton::clicked, this,
                [all, chosen] { kxdatamove::MoveListItems(chosen, all, false); });
        connect(findChild<QToolButton *>(QStringLiteral("btnDelAll") + sfx), &QToolButton::clicked, this,
                [all, chosen] { kxdatamove::MoveListItems(chosen, all, true); });
        connect(all, &QTreeWidget::itemDoubleClicked, this, [all, chosen] { kxdatamove::MoveListItems(all, chosen, false); });
        connect(chosen, &QTreeWidget::itemDoubleClicked, this,
                [all, chosen] { kxdatamove::MoveListItems(chosen, all, false); });
    }
    connect(ui->btnExpFile, &QToolButton::clicked, this, [this] {
        TkxFileRequest request;
        request.mode = TkxFileRequest::Folder;
        request.title = QStringLiteral("出力先を選択して下さい。");
        if (PromptForFile(request))
            ui->txtSaveDir->setText(request.fileName);
    });
    connect(ui->btnDataFile, &QToolButton::clicked, this, [this] {
        TkxFileRequest request;
        request.mode = TkxFileRequest::Open;
        request.fileName = ui->txtDataFile->text();
        request.filter = QStringLiteral("データファイル(*.DAT)|*.DAT|すべてのファイル(*.*)|*.*");
        if (PromptForFile(request))
            ui->txtDataFile->setText(request.fileName);
    });

    ui->pagLoader->setCurrentWidget(ui->tabUnload);
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

void TfrmLoader::ConnectionSwitched()
{
    // The query editor offers the SQL window's code assist on the window's
    // connection (also at the first load).
    AttachCodeAssist(ui->txtQuery, ConnectionWindow(), this);
}

TfrmLoader::~TfrmLoader() = default;

// References to one side's fields inside a TLoadOption, so that one pair of functions reads and
// stores either direction. It must not outlive that object. Values are matched by position here,
// in TCopyOptions and in the two functions below; Oid, Header and Force are all bool, so swapping
// them would still compile.
struct TfrmLoader::TCopyFields
{
    int &Format;
    QString &Encoding;
    QString &Delimiter;
    QString &Null;
    bool &Oid;
    bool &Header;
    bool &Force;
    QString &Quote;
    QString &Escape;

    TCopyOptions Options() const { return {Format, Encoding, Delimiter, Null, Oid, Header, Force, Quote, Escape}; }
    void Store(const TCopyOptions &o) const
    {
        std::tie(Format, Encoding, Delimiter, Null, Oid, Header, Force, Quote, Escape) =
            std::tie(o.Format, o.Encoding, o.Delimiter, o.Null, o.Oid, o.Header, o.Force, o.Quote, o.Escape);
    }
};

// The Force place holds ForceQuote when unloading and ForceNotNull when loading; the other fields
// are the To and From twins of each other.
TfrmLoader::TCopyFields TfrmLoader::unloadFields(TLoadOption &o)
{
    return {o.FormatTo, o.EncodingTo, o.DelimiterTo, o.NullTo, o.OidTo,
            o.HeaderTo, o.ForceQuote, o.QuoteTo, o.EscapeTo};
}

TfrmLoader::TCopyFields TfrmLoader::loadFields(TLoadOption &o)
{
    return {o.FormatFrom, o.EncodingFrom, o.DelimiterFrom, o.NullFrom, o.OidFrom,
            o.HeaderFrom, o.ForceNotNull, o.QuoteFrom, o.EscapeFrom};
}

void TfrmLoader::showCopyOptions(const TCopyControls &c, const TCopyOptions &o)
{
    // A stored format outside 0 to 2 is pulled to the nearest end, 5 to 2 for example, because
    // button() returns null for an unknown id.
    c.Format->button(std::clamp(o.Format, 0, 2))->setChecked(true);
    // Set by hand, as checking a button from code does not emit idClicked and the handler that
    // shows the box stays silent.
    c.Csv->setVisible(o.Format == 1);
    c.Encoding->setCurrentText(o.Encoding);
    c.Delimiter->setText(o.Delimiter);
    c.Null->setText(o.Null);
    c.Oid->setChecked(o.Oid);
    c.Header->setChecked(o.Header);
    c.Force->setChecked(o.Force);
    c.Quote->setText(o.Quote);
    c.Escape->setText(o.Escape);
}

TCopyOptions TfrmLoader::controlOptions(const TCopyControls &c)
{
    return {c.Format->checkedId(), c.Encoding->currentText(), c.Delimiter->text(), c.Null->text(), c.Oid->isChecked(),
            c.Header->isChecked(), c.Force->isChecked(), c.Quote->text(), c.Escape->text()};
}

// Restores paths and copy settings but no mode: resetForConnection selects table mode on both
// sides at each load.
void TfrmLoader::loadOptions()
{
    TLoadOption &o = LoadOption;
    ui->txtSaveDir->setText(o.SaveDir);
    showCopyOptions(m_to, unloadFields(o).Options());
    ui->txtDataFile->setText(o.DataFile);
    showCopyOptions(m_from, loadFields(o).Options());
}

// Adapts the form to the connected server and returns both sides to table mode. PostgreSQL's COPY
// knows an encoding option from 9.1 (90100), and OIDs of table rows are gone from 12 (120000).
// Without a session the version counts as 0, which hides the encodings and shows the OID boxes.
void TfrmLoader::resetForConnection()
{
    const qint32 version = Session() ? Session()->DBVer() : 0;
    for (QWidget *w : {static_cast<QWidget *>(ui->lblEncodingTo), static_cast<QWidget *>(ui->cmbEncodingTo),
                       static_cast<QWidget *>(ui->lblEncodingFrom), static_cast<QWidget *>(ui->cmbEncodingFrom)})
        w->setVisible(version >= 90100);
    ui->chkOidTo->setVisible(version < 120000);
    ui->chkOidFrom->setVisible(version < 120000);
    // setChecked does not emit idClicked, so the two click handlers are called directly. The first
    // of them also starts the read of the table list.
    ui->rdoOutputTable->setChecked(true);
    rdoOutputClick();
    ui->rdoInputTable->setChecked(true);
    rdoInputClick();
}

void TfrmLoader::Reload()
{
    TkxSession *session = Session();
    if (!session || !BeginLoad())
        return;
    // The member is lowered before any answer arrives; the copy goes into the closure, which may
    // run only after the rights query and still has to know that this is the first load.
    const bool first = m_firstLoad;
    m_firstLoad = false;
    const auto lists = [this, first] {
        // Must precede resetForConnection, whose table read consumes this flag when its answer
        // comes. On later loads it is false, so the tables the window was opened for are not
        // chosen again.
        m_preselectPending = first;
        resetForConnection(); // table mode: the table lists come
        Query(QStringLiteral("SELECT nspname FROM pg_namespace ORDER BY 1"), {}, [this](const TkxAsyncResult &r) {
            for (QComboBox *combo : {ui->cmbSchemaTo, ui->cmbSchemaFrom}) {
                // Without the blocker, the first addItem would make that schema current and its
                // change handler would start reading tables. The text is blanked afterwards so
                // that no schema is preselected.
                QSignalBlocker block(combo);
                combo->clear();
                for (const QVariantList &row : r.rows)
                    combo->addItem(row.value(0).toString().trimmed());
                combo->setCurrentText(QString());
            }
            EndLoad();
            emit Loaded();
        });
    };
    if (!first)
        return lists();
    // The right is tested once, for the user named at logon.
    const QString user = session->Connection() ? session->Connection()->Params().Values(QStringLiteral("User_Name")) : QString();
    HasServerFileRole(user, [this, lists](bool right) {
        if (!right) {
            // A refusal ends the load and reports Loaded as well, so nobody is left waiting for
            // it. The schema and table lists are never requested on this path.
            m_refused = true;
            EndLoad();
            emit Loaded();
            AppMessageThenClose(FrameWidget(), QStringLiteral("ロードを実行する権限がありません。"), MB_ICONWARNING);
            return;
        }
        lists();
    });
}

// Asks the server through a query and passes on the first value of the first row. An answer
// without rows counts as no right.
void TfrmLoader::HasServerFileRole(const QString &userName, std::function<void(bool right)> answered)
{
    Query(kxloader::ServerFileRightSql(), {userName}, [answered = std::move(answered)](const TkxAsyncResult &r) {
        answered(!r.rows.isEmpty() && r.rows.first().value(0).toBool());
    });
}

// Gives both lists the two columns of table mode, since column mode leaves them with one, and
// requests all tables. The rows are added when the answer comes, not before this method returns.
void TfrmLoader::fillTableLists()
{
    for (QTreeWidget *list : {ui->lstSelectTo, ui->lstAllTo}) {
        list->clear();
        list->setColumnCount(2);
        list->setHeaderLabels({QStringLiteral("スキーマ"), QStringLiteral("テーブル")});
        list->setColumnWidth(0, 200);
        list->setColumnWidth(1, 200);
    }
    const quint64 generation = ++m_listGeneration;
    m_tableListPending = true;
    Query(QStringLiteral("SELECT schemaname, tablename FROM pg_tables ORDER BY 1,2"), {},
          [this, generation](const TkxAsyncResult &tables) {
              // Going from tables to columns and back quickly leaves two reads under way, say 1
              // and 2. Answer 1 finds the counter at 2 and leaves without touching the pending
              // flag, which now belongs to read 2.
              if (generation != m_listGeneration)
                  return;
              m_tableListPending = false;
              // The user has left table mode meanwhile, and the lists may be in use for columns.
              // The preselection stays pending, so the next table read can still apply it.
              if (m_output->checkedId() != 0)
                  return;
              for (const QVariantList &row : tables.rows)
                  ui->lstAllTo->addTopLevelItem(new QTreeWidgetItem({row.value(0).toString(), row.value(1).toString()}));
              if (m_preselectPending) {
                  // The tables the window was opened for, where they are tables.
                  for (const TDumpObject &object : std::as_const(m_preselect))
                      for (int i = 0; i < ui->lstAllTo->topLevelItemCount(); ++i) {
                          QTreeWidgetItem *item = ui->lstAllTo->topLevelItem(i);
                          if (item->text(0) == object.Schema && item->text(1) == object.Table) {
                              // An item belongs to one tree at a time, so it is taken out of the
                              // full list before the chosen list gets it. Taking it shifts the
                              // later indexes, hence the break straight after.
                              ui->lstSelectTo->addTopLevelItem(ui->lstAllTo->takeTopLevelItem(i));
                              break;
                          }
                      }
              }
              m_preselectPending = false;
          },
          [this](const std::exception &e) {
              m_tableListPending = false;
              ShowApplicationException(e);
          });
}

// Requests the table names of the schema shown in one combo box and fills the other with them.
// With an empty schema or no session it does nothing, so the old names stay.
void TfrmLoader::fillTables(QComboBox *schema, QComboBox *table)
{
    if (schema->currentText().isEmpty() || !Session())
        return;
    Query(QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = :SCHEMA ORDER BY 1"), {schema->currentText()},
          [table](const TkxAsyncResult &r) {
              // A table name typed while the query ran is saved and put back after the refill.
              // Signals are blocked meanwhile, because clearing and adding items change the
              // current text and could start a column read for a table nobody chose.
              QSignalBlocker block(table);
              const QString text = table->currentText();
              table->clear();
              for (const QVariantList &row : r.rows)
                  table->addItem(row.value(0).toString().trimmed());
              table->setCurrentText(text);
          });
}

// Empties one side's column lists at once and fills the full list when the server answers; the
// chosen list starts out empty. The load side also notes every column name in m_loadTableColumns,
// which moving rows between the lists does not alter.
void TfrmLoader::FillColumnLists(bool load)
{
    QTreeWidget *chosen = load ? ui->lstSelectFrom : ui->lstSelectTo;
    QTreeWidget *all = load ? ui->lstAllFrom : ui->lstAllTo;
    const QString schema = (load ? ui->cmbSchemaFrom : ui->cmbSchemaTo)->currentText();
    const QString table = (load ? ui->cmbTableFrom : ui->cmbTableTo)->currentText();
    chosen->clear();
    all->clear();
    if (load)
        m_loadTableColumns.clear();
    // Only the answer for the table named last fills the lists: a name typed
    // letter by letter may name other tables on the way.
    TColumnRead &read = m_columnRead[load ? 1 : 0];
    const quint64 generation = ++read.Generation;
    read.Pending = true;
    Query(
        kxloader::ColumnListSql(Session() ? Session()->DBVer() : 0), {schema, table},
        [this, load, all, generation](const TkxAsyncResult &r) {
            TColumnRead &read = m_columnRead[load ? 1 : 0];
            if (generation != read.Generation)
                return;
            read.Pending = false;
            for (const QVariantList &row : r.rows) {
                all->addTopLevelItem(new QTreeWidgetItem({row.value(0).toString(), row.value(1).toString()}));
                if (load)
                    m_loadTableColumns << row.value(0).toString();
            }
        },
        [this, load, generation](const std::exception &) {
            TColumnRead &read = m_columnRead[load ? 1 : 0];
            // A failed read that has been overtaken leaves the flag alone, since a newer read may
            // still be under way.
            if (generation == read.Generation)
                read.Pending = false;
            // A bare throw passes on the exception being handled, so this callback has to be
            // called from within a catch block; elsewhere it would end the program.
            throw; // shown as any failed read of the window
        });
}

// Raising the counter without a new query makes an answer still on its way stale: it was sent as
// 4, finds 5 and is dropped. That answer returns before it resets Pending, so the flag is cleared
// here.
void TfrmLoader::forgetColumnRead(bool load)
{
    TColumnRead &read = m_columnRead[load ? 1 : 0];
    ++read.Generation;
    read.Pending = false;
}

// Lays out the unload page for the chosen mode and empties what the previous mode left behind.
// Column answers are disowned first, as they would otherwise land in lists that may now show
// tables.
void TfrmLoader::rdoOutputClick()
{
    forgetColumnRead(false);
    const int mode = m_output->checkedId();
    const qint32 version = Session() ? Session()->DBVer() : 0;
    ui->grpColumnTo->setVisible(mode == 1);
    // COPY can add OIDs to the rows of a table but not to the result of a query, so query mode
    // hides the box on every server version.
    ui->chkOidTo->setVisible(mode != 2 && version < 120000);
    if (mode == 2) {
        ui->txtQuery->Lines()->SetText(QString());
        ui->pagOutput->setCurrentWidget(ui->tabQuery);
        return;
    }
    ui->pagOutput->setCurrentWidget(ui->tabNormalTo);
    if (mode == 1) {
        // The schema names stay and only their text is blanked, while the table names are removed,
        // since they belong to the schema chosen before.
        for (QComboBox *combo : {ui->cmbSchemaTo, ui->cmbTableTo}) {
            QSignalBlocker block(combo);
            combo->setCurrentText(QString());
        }
        ui->cmbTableTo->clear();
        for (QTreeWidget *list : {ui->lstSelectTo, ui->lstAllTo}) {
            list->clear();
            list->setColumnCount(1);
            list->setHeaderLabels({QStringLiteral("カラム")});
            list->setColumnWidth(0, 400);
        }
    } else {
        fillTableLists();
    }
}

// Blanks schema and table in either mode, so the table has to be named again, which also reads its
// columns afresh.
void TfrmLoader::rdoInputClick()
{
    const bool columns = m_input->checkedId() == 1;
    {
        QSignalBlocker a(ui->cmbSchemaFrom), b(ui->cmbTableFrom);
        ui->cmbSchemaFrom->setCurrentText(QString());
        ui->cmbTableFrom->setCurrentText(QString());
    }
    // The blocked signals kept the combo boxes' handlers from running, so their clearing is
    // repeated here, along with dropping a column read still under way.
    m_loadTableColumns.clear();
    forgetColumnRead(true);
    ui->lstSelectFrom->clear();
    ui->lstAllFrom->clear();
    ui->pagInput->setVisible(columns);
    ui->grpColumnFrom->setTitle(columns ? QStringLiteral("カラム指定") : QStringLiteral("テーブル指定"));
}

// The settings as the statements need them. An encoding box that resetForConnection has hidden
// still holds its text, which an older server must not get, so it is emptied here. isVisibleTo
// asks about hiding below this window and does not depend on the window itself being on screen.
TCopyOptions TfrmLoader::copyOptions(const TCopyControls &c) const
{
    TCopyOptions o = controlOptions(c);
    if (!c.Encoding->isVisibleTo(this))
        o.Encoding.clear();
    return o;
}

// Takes the first column of every row, selected or not, from top to bottom; the names reach the
// statements in that order.
static QStringList captions(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// Turns the unload page into statements for the current mode without checking it; checkUnload has
// to have passed before.
QStringList TfrmLoader::UnloadStatements()
{
    const qint32 version = Session() ? Session()->DBVer() : 0;
    const QString folder = ui->txtSaveDir->text();
    switch (m_output->checkedId()) {
    case 1:
        return kxloader::UnloadColumns(ui->cmbSchemaTo->currentText(), ui->cmbTableTo->currentText(),
                                       captions(ui->lstSelectTo), folder, copyOptions(m_to), version);
    case 2:
        // The file name is appended without a separator, so the folder must already end in one:
        // "/tmp/" gives "/tmp/query.dat". btnExecClick puts the normalised folder into the field
        // before this is called.
        return kxloader::UnloadQuery(ui->txtQuery->Lines()->Text(), GetUniqueFileName(folder + QStringLiteral("query.dat")),
                                     copyOptions(m_to), version);
    default: {
        QList<TDumpObject> tables;
        for (int i = 0; i < ui->lstSelectTo->topLevelItemCount(); ++i)
            tables.append({ui->lstSelectTo->topLevelItem(i)->text(0), ui->lstSelectTo->topLevelItem(i)->text(1)});
        return kxloader::UnloadTables(tables, folder, copyOptions(m_to), version);
    }
    }
}

// In table mode the chosen list is passed empty and the last argument carries all the table's
// columns, as read by FillColumnLists. In column mode both arguments are the chosen columns.
QStringList TfrmLoader::LoadStatements()
{
    const qint32 version = Session() ? Session()->DBVer() : 0;
    const bool columns = m_input->checkedId() == 1;
    const QStringList chosen = columns ? captions(ui->lstSelectFrom) : QStringList();
    return kxloader::LoadTable(ui->cmbSchemaFrom->currentText(), ui->cmbTableFrom->currentText(), chosen,
                               ui->txtDataFile->text(), copyOptions(m_from), version,
                               columns ? chosen : m_loadTableColumns);
}

// Shows the warning, brings forward the page that holds the field and only then sets the focus,
// which a widget on a hidden page would not get. It returns false in every case, so a check can
// report and fail in one return statement.
bool TfrmLoader::refuse(const QString &message, QWidget *field)
{
    AppMessageBox(message, MB_ICONWARNING);
    ui->pagLoader->setCurrentWidget(field->isAncestorOf(ui->tabLoad) || ui->tabLoad->isAncestorOf(field) ? ui->tabLoad
                                                                                                         : ui->tabUnload);
    field->setFocus();
    return false;
}

// Blank fields pass, including those made of spaces alone; any other text is tested untrimmed, so
// a comma followed by a space counts as two characters. Quote and escape characters apply to CSV
// only and are not looked at for the other formats.
bool TfrmLoader::checkCopyCharacters(const TCopyControls &c)
{
    const bool csv = c.Format->checkedId() == 1;
    if (!c.Delimiter->text().trimmed().isEmpty() && !kxloader::IsOneByte(c.Delimiter->text()))
        return refuse(QStringLiteral("列の区切り文字は1バイト文字を入力して下さい。"), c.Delimiter);
    if (csv && !c.Quote->text().trimmed().isEmpty() && !kxloader::IsOneByte(c.Quote->text()))
        return refuse(QStringLiteral("引用符用文字は1バイト文字を入力して下さい。"), c.Quote);
    if (csv && !c.Escape->text().trimmed().isEmpty() && !kxloader::IsOneByte(c.Escape->text()))
        return refuse(QStringLiteral("引用符の前の文字は1バイト文字を入力して下さい。"), c.Escape);
    return true;
}

// Stops at the first gap, and asks for confirmation last, so that the question comes only with
// complete input. A missing table or column choice puts the focus on the full list, where the
// choice is made. MB_DEFBUTTON2 makes No the default answer.
bool TfrmLoader::checkUnload()
{
    const int mode = m_output->checkedId();
    if (ui->txtSaveDir->text().trimmed().isEmpty())
        return refuse(QStringLiteral("保存先ディレクトリ名を入力して下さい。"), ui->txtSaveDir);
    if (mode == 0 && ui->lstSelectTo->topLevelItemCount() == 0)
        return refuse(QStringLiteral("オブジェクトを選択して下さい。"), ui->lstAllTo);
    if (mode == 1 && ui->cmbSchemaTo->currentText().isEmpty())
        return refuse(QStringLiteral("スキーマを選択して下さい。"), ui->cmbSchemaTo);
    if (mode == 1 && ui->cmbTableTo->currentText().isEmpty())
        return refuse(QStringLiteral("テーブルを選択して下さい。"), ui->cmbTableTo);
    if (mode == 1 && ui->lstSelectTo->topLevelItemCount() == 0)
        return refuse(QStringLiteral("カラムを選択して下さい。"), ui->lstAllTo);
    if (mode == 2 && ui->txtQuery->Lines()->Text().trimmed().isEmpty())
        return refuse(QStringLiteral("クエリを入力して下さい。"), ui->txtQuery);
    if (!checkCopyCharacters(m_to))
        return false;
    return AppMessageBox(QStringLiteral("データベースの内容をファイルに書き込みます。よろしいですか？"),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Schema and table are required in both modes, since a load goes into a single table; chosen
// columns are required in column mode only.
bool TfrmLoader::checkLoad()
{
    if (ui->txtDataFile->text().trimmed().isEmpty())
        return refuse(QStringLiteral("データファイルを選択して下さい。"), ui->txtDataFile);
    if (ui->cmbSchemaFrom->currentText().isEmpty())
        return refuse(QStringLiteral("スキーマを選択して下さい。"), ui->cmbSchemaFrom);
    if (ui->cmbTableFrom->currentText().isEmpty())
        return refuse(QStringLiteral("テーブルを選択して下さい。"), ui->cmbTableFrom);
    if (m_input->checkedId() == 1 && ui->lstSelectFrom->topLevelItemCount() == 0)
        return refuse(QStringLiteral("カラムを選択して下さい。"), ui->lstAllFrom);
    if (!checkCopyCharacters(m_from))
        return false;
    return AppMessageBox(QStringLiteral("ファイルの内容をデータベースに読み込みます。よろしいですか？"),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// The page in front decides the direction. Nothing is stored before the checks and the
// confirmation have passed, so a refused or declined run leaves LoadOption as it was.
void TfrmLoader::btnExecClick()
{
    TkxSession *session = Session();
    if (!session || Busy())
        return;
    TLoadOption &o = LoadOption;
    if (ui->pagLoader->currentWidget() == ui->tabUnload) {
        if (!checkUnload())
            return;
        // Written back into the field first, because both the stored option and UnloadStatements
        // read the folder from there.
        ui->txtSaveDir->setText(kxloader::NormaliseFolder(ui->txtSaveDir->text(), session->IsLinuxServer(), session->DBVer()));
        o.SaveDir = ui->txtSaveDir->text();
        o.Output = m_output->checkedId();
        // Stores the controls as they stand, not the result of copyOptions, so an encoding hidden
        // for this server is kept for a connection that offers it.
        unloadFields(o).Store(controlOptions(m_to));
        ExecuteUnload();
    } else {
        if (!checkLoad())
            return;
        o.DataFile = ui->txtDataFile->text();
        o.Input = m_input->checkedId();
        loadFields(o).Store(controlOptions(m_from));
        ExecuteLoad();
    }
}

void TfrmLoader::ExecuteUnload()
{
    execute(UnloadStatements());
}

void TfrmLoader::ExecuteLoad()
{
    execute(LoadStatements());
}

// Takes its own copy of the lines, as the dialog receives a pointer to them. A stopped run goes on
// to the closing message; any other exception skips it and reaches the wrapper around the execute
// button.
void TfrmLoader::execute(QStringList lines)
{
    try {
        TfrmDDLExec::ShowWindow(Session(), &lines);
    } catch (const EAbort &) {
        // A stopped run: the execution dialog has shown each statement's result.
    }
    TfrmDDLExec::WaitProc();
    AppMessageBox(QStringLiteral("処理を完了しました。"), MB_ICONINFORMATION);
}
