/*
 * Lets one sequence be viewed, edited, created, advanced and dropped, with its fields standing
 * between a catalog record and the SQL built from it. pagObjectChange reads the definition without
 * blocking into m_loaded, showLoaded copies that record to the widgets, and Edited lays the
 * widgets over it again. StartCompile works from both records: it picks a plain CREATE, the
 * grants, a drop and re-create, or an ALTER. m_loaded therefore has to stay as last read while the
 * user types, because the ALTER and the test for a changed last number compare against it.
 * Advancing the sequence ends in the same read, so the window shows fresh numbers.
 */
#include "objects/frmseq.h"
#include "ui_frmseq.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxnumedit.h"
#include "controls/kxstredit.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/definitionrun.h"
#include "frames/fracross.h"
#include "frames/fragrant.h"
#include "frames/framemo.h"
#include "core/asyncload.h"
#include "frames/framesupport.h"
#include "objects/keptobject.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

TfrmSeq::TfrmSeq(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode OpenMode)
    : TkxDefinitionForm(AOwner, QStringLiteral("SEQUENCE"))
{
    // The search for an open window comes before setupForm, so an abort leaves the constructor
    // before this form's controls are built and wired.
    AbortIfOpen<TfrmSeq>(ObjectName,
                         QStringLiteral("SEQUENCE - ") + ObjectIdentityText(AOwner->Session(), 4, Schema, ObjectName));
    // Raised before setupForm connects the signals: the schema and table handlers return early
    // while it is set, so text put in during opening neither empties the dependent lists nor
    // counts as an edit.
    m_loading = true;
    setupForm();
    setObject(otSequence, Schema, ObjectName);
    finishOpening(ObjectName, m_page, OpenMode, tabDefine, false);
}

// Defined here because the header only forward-declares Ui::TfrmSeq, and the unique_ptr needs the
// complete type to delete it.
TfrmSeq::~TfrmSeq() = default;

void TfrmSeq::setupForm()
{
    buildStandardForm(ui, QStringLiteral("SEQ"), [this] { actDeleteExecute(); });
    ui->btnInc->setDefaultAction(ui->actInc);

    wireControls();
}

void TfrmSeq::wireControls()
{
    connect(ui->actInc, &QAction::triggered, this, ShowingErrors([this] { actIncExecute(); }));

    const auto changed = [this] { setModifiedByUser(); };
    // textEdited reports typing only, not setText, so filling these fields from a read does not
    // reach the handler. The combo boxes and check boxes below use signals that programmatic
    // changes raise as well.
    for (QLineEdit *edit : std::initializer_list<QLineEdit *>{txtName, ui->txtLastNo, ui->txtMin, ui->txtMax, ui->txtInc, ui->txtCache})
        connect(edit, &QLineEdit::textEdited, this, changed);
    // Table and column belong to the schema, so a changed schema empties both the lists and the
    // chosen texts. The early return keeps a load from wiping what it is filling in.
    connect(cmbSchema, &QComboBox::editTextChanged, this, [this] {
        if (m_loading)
            return;
        ui->cmbTable->clear();
        ui->cmbTable->setText(QString());
        ui->cmbColumn->clear();
        ui->cmbColumn->setText(QString());
        setModifiedByUser();
    });
    // A column is only meaningful within its table, so another table drops the column and its list
    // but leaves the schema alone.
    connect(ui->cmbTable, &QComboBox::editTextChanged, this, [this] {
        if (m_loading)
            return;
        ui->cmbColumn->clear();
        ui->cmbColumn->setText(QString());
        setModifiedByUser();
    });
    connect(ui->cmbColumn, &QComboBox::editTextChanged, this, changed);
    connect(ui->chkCycle, &QCheckBox::toggled, this, changed);
    for (QCheckBox *box : std::initializer_list<QCheckBox *>{ui->chkNoMin, ui->chkNomax, ui->chkOwned})
        connect(box, &QCheckBox::toggled, this, [this] {
            setBoxStates();
            setModifiedByUser();
        });
    fraMemo->Memo()->OnChange = [this](TEditor *) { setModifiedByUser(); };

    wireSchemaPicker(cmbSchema);
    // The schema is copied out of its box when the list opens, so the read works on plain values
    // and touches no widget.
    ui->cmbTable->OnDropDown = [this](TkxComboBox *) {
        const QString schema = cmbSchema->currentText();
        fillPickList(m_tableLoad, ui->cmbTable, [schema](TkxConnection *connection) { return SequenceTables(connection, schema); });
    };
    ui->cmbColumn->OnDropDown = [this](TkxComboBox *) {
        const QString schema = cmbSchema->currentText();
        const QString table = ui->cmbTable->currentText();
        fillPickList(m_columnLoad, ui->cmbColumn, [schema, table](TkxConnection *connection) {
            return SequenceColumns(connection, schema, table);
        });
    };
    // Leaving a page first asks about compiling, and pagObjectChange then reloads for the page
    // shown. m_askedPage is handed over by address so that StartCompile can tell which page was
    // being asked for.
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); }, {},
                                &m_askedPage});
}

// `state` is a reference to m_tableLoad or m_columnLoad, so the object made at the first drop-down
// lands in that member. PickListLoading and the Escape handling reach the running read through it.
void TfrmSeq::fillPickList(TkxLoadState *&state, TkxComboBox *box,
                           const std::function<QStringList(TkxConnection *)> &read)
{
    RunShowingErrors([this, &state, box, read] {
        TkxConnection *connection = session().Connection();
        if (!state)
            state = new TkxLoadState(box);
        kxframes::RefillPickList(state, box, connection, [connection, read] { return read(connection); });
    });
}

// Both pointers stay null until their list is first opened, which is why each is tested before
// use.
bool TfrmSeq::PickListLoading() const
{
    return (m_tableLoad && m_tableLoad->Running()) || (m_columnLoad && m_columnLoad->Running());
}

QString TfrmSeq::identityText() const
{
    return ObjectIdentityText(session(), 4, cmbSchema->currentText(), txtName->text());
}

// A new sequence has its name open for typing and hides the current value, the advance button and
// the source, grants and cross-reference pages. For an existing one the name panel is locked, as
// the drop, advance and re-creation address the sequence by the names in m_loaded.
void TfrmSeq::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    const bool existing = !IsNew();
    pnlName->setEnabled(IsNew());
    ui->lblLastNo->setText(IsNew() ? QStringLiteral("初 期 値") : QStringLiteral("最終番号"));
    ui->lblCurrent->setVisible(existing);
    ui->pnlCurrent->setVisible(existing);
    ui->btnInc->setVisible(existing);
    for (QWidget *page : {tabSource, tabGrant, tabCross})
        pagObject->setTabVisible(pagObject->indexOf(page), existing);
    if (IsNew() && SourceMode == smShow)
        txtName->setFocus();
}

// A ticked box disables the fields it makes pointless but does not empty them. Edited still copies
// their text next to the flag, so code using the record has to look at NoMin, NoMax and NoOwner
// first.
void TfrmSeq::setBoxStates()
{
    ui->txtMin->setEnabled(!ui->chkNoMin->isChecked());
    ui->txtMax->setEnabled(!ui->chkNomax->isChecked());
    ui->cmbTable->setEnabled(!ui->chkOwned->isChecked());
    ui->cmbColumn->setEnabled(!ui->chkOwned->isChecked());
}

void TfrmSeq::UpdateActions()
{
    // Nothing is built from a definition not (yet) read.
    const bool read = !m_defineLoad.Running() && (IsNew() || m_defineRead);
    // The source page can be compiled without an edit; the other pages need a change first.
    actCompile->setEnabled((Modified() || pagObject->currentWidget() == tabSource) && read && !Compiling());
    actDelete->setEnabled(!IsNew());
    actRefresh->setEnabled(true);
    // Advancing ends in a new read that overwrites the fields, so it is offered only while there
    // are no unsaved edits to lose.
    ui->actInc->setEnabled(!Modified() && !IsNew() && read);
}

// Starts from a copy of m_loaded, so a member without a field on the form keeps its loaded value.
// Numbers are trimmed; schema, name, table and column are taken as they stand.
TkxSequenceDefinition TfrmSeq::Edited() const
{
    TkxSequenceDefinition def = m_loaded;
    def.Schema = cmbSchema->currentText();
    def.Name = txtName->text();
    def.LastNo = ui->txtLastNo->text().trimmed();
    def.Min = ui->txtMin->text().trimmed();
    def.NoMin = ui->chkNoMin->isChecked();
    def.Max = ui->txtMax->text().trimmed();
    def.NoMax = ui->chkNomax->isChecked();
    def.Inc = ui->txtInc->text().trimmed();
    def.Cycle = ui->chkCycle->isChecked();
    def.Cache = ui->txtCache->text().trimmed();
    def.NoOwner = ui->chkOwned->isChecked();
    def.Table = ui->cmbTable->currentText();
    def.Column = ui->cmbColumn->currentText();
    return def;
}

// Shows the "unknown" text first, so that an early return, an error or an empty answer leaves it
// standing. PostgreSQL raises an error for CURRVAL in a session that has not drawn or set a value,
// hence the test of m_nextValRan. The name comes from m_loaded, which must be filled before this
// is called.
void TfrmSeq::showCurrentValue()
{
    ui->pnlCurrent->setText(QStringLiteral("(不明)"));
    if (SourceMode == smText || !m_nextValRan)
        return;
    const QVariantList name{SequenceQualifiedName(m_loaded.Schema, m_loaded.Name)};
    // Keeps DefineLoading true and lets Escape react until the answer arrives.
    m_currentPending = true;
    session().Connection()->sendAsync(SequenceCurrvalSQL(), name, this, [this](const TkxAsyncResult &r) {
        m_currentPending = false;
        // The current value is a courtesy: the window stays usable without it.
        if (!r.error && !r.rows.isEmpty())
            ui->pnlCurrent->setText(r.rows.first().value(0).toString());
    });
}

void TfrmSeq::showLoaded()
{
    // Covers the whole fill, so that values being put in are not taken for edits.
    const TLoading loading(*this);
    ui->txtLastNo->setText(m_loaded.LastNo);
    ui->txtMin->setText(m_loaded.Min);
    ui->chkNoMin->setChecked(m_loaded.NoMin);
    ui->txtMax->setText(m_loaded.Max);
    ui->chkNomax->setChecked(m_loaded.NoMax);
    ui->txtInc->setText(m_loaded.Inc);
    ui->chkCycle->setChecked(m_loaded.Cycle);
    ui->txtCache->setText(m_loaded.Cache);
    ui->chkOwned->setChecked(m_loaded.NoOwner);
    ui->cmbTable->setText(m_loaded.Table);
    ui->cmbColumn->setText(m_loaded.Column);
    // Called explicitly because toggled fires only when a box really changes: a box already in the
    // loaded state would not refresh its fields.
    setBoxStates();

    QWidget *page = pagObject->currentWidget();
    if (page == tabSource) {
        // The text is the same kind of CREATE statement that a compile would build for this
        // sequence. Clearing the undo history afterwards keeps undo from going back to the text of
        // an earlier load.
        fraMemo->Memo()->SetLines(SequenceCreateStatement(
            m_loaded, GetSchemaPrefixEx(m_loaded.Schema, connectionWindow().DefaultSchema()), !IsNew()));
        fraMemo->Memo()->EditorUndoObj()->Clear();
        fraMemo->Memo()->SetRowCol(0, 0);
    } else if (page == tabGrant) {
        // Grants and cross-references are fetched only while their page is in front; switching to
        // the page comes through here again.
        fraGrant->ShowData(m_loaded.Schema, m_loaded.Name, -1, QString(), QString());
    } else if (page == tabCross) {
        fraCross->Load(m_loaded.Schema, m_loaded.Name);
    }
}

void TfrmSeq::pagObjectChange()
{
    // Nothing is in the catalogs yet, so the record is reset to its defaults and only the schema
    // and name already typed are carried over.
    if (IsNew()) {
        m_loaded = TkxSequenceDefinition();
        m_loaded.Schema = cmbSchema->currentText();
        m_loaded.Name = txtName->text();
        showLoaded();
        showSourceInFront();
        return;
    }
    TkxConnection *connection = session().Connection();
    const int version = session().DBVer();
    const QString schema = cmbSchema->currentText();
    const QString name = txtName->text();
    // Schema and name are captured by value, so the read needs no widget. A result without a value
    // means the sequence was not found, and the last callback may therefore dereference it
    // unchecked.
    readDefinition<std::optional<TkxSequenceDefinition>>(
        connection, [connection, version, schema, name] { return ReadSequence(connection, version, schema, name); },
        [](const std::optional<TkxSequenceDefinition> &def) { return def.has_value(); },
        [this](std::optional<TkxSequenceDefinition> &def) {
            // Assigned first, since both calls below work from m_loaded.
            m_loaded = *def;
            showCurrentValue();
            showLoaded();
            showSourceInFront();
        });
}

void TfrmSeq::keyPressEvent(QKeyEvent *event)
{
    // Escape is taken only while something is running; otherwise the base class gets it. The
    // condition itself stops the definition read, the loop stops the pick lists, and the
    // connection call goes to what was sent for this window, such as the current value.
    if (event->key() == Qt::Key_Escape && (m_defineLoad.Cancel() || m_currentPending || PickListLoading())) {
        for (TkxLoadState *pickList : {m_tableLoad, m_columnLoad})
            if (pickList)
                pickList->Cancel();
        session().Connection()->Cancel(this);
        event->accept();
        return;
    }
    TkxDefinitionForm::keyPressEvent(event);
}

// Values are compared as trimmed text, not as numbers. With "10" loaded, " 10 " still counts as
// unchanged, while "25" and also "010" lead to a re-creation.
bool TfrmSeq::IsCreateMode() const
{
    return TkxDefinitionForm::IsCreateMode() || ui->txtLastNo->text().trimmed() != m_loaded.LastNo;
}

void TfrmSeq::StartCompile(const TkxCompileEnd &end)
{
    if (!readyToCompile())
        return;
    refuseBlankIdentity(cmbSchema, txtName);
    // A ticked chkOwned means no owning column, so both checks are skipped; unticked, table and
    // column are both required.
    if (!ui->chkOwned->isChecked() && ui->cmbTable->currentText().isEmpty())
        refuse(QStringLiteral("テーブルを選択して下さい。"), ui->cmbTable);
    if (!ui->chkOwned->isChecked() && ui->cmbColumn->currentText().isEmpty())
        refuse(QStringLiteral("カラムを選択して下さい。"), ui->cmbColumn);

    // Page, fields and editor text are captured now, because the re-creation path runs its
    // statements only after another read has answered.
    QWidget *page = pagObject->currentWidget();
    const TkxSequenceDefinition edited = Edited();
    const QString prefix = GetSchemaPrefixEx(edited.Schema, connectionWindow().DefaultSchema());
    const QStringList sourceText = fraMemo->Memo()->Lines()->ToStringList();
    const bool onSource = page == tabSource;
    // A compile asked for by a page change shows that page once it has run.
    const int pageAfter = m_askedPage;
    const TkxCompileTarget target = standardTarget(otSequence);
    // setsValue says whether the statements contain a setval, which defines CURRVAL for this
    // session. The flag is raised only on success, ahead of the page being shown, so a following
    // read finds it.
    const auto run = [this, target, sourceText, onSource, pageAfter, end](QStringList sql, bool setsValue) {
        runDefinitionCompile(
            sql, target,
            [this, setsValue, pageAfter] {
                if (setsValue)
                    m_nextValRan = true;
                SetIsNew(false);
                RefreshObjectLists();
                showPageAfterCompile(pageAfter);
            },
            [this] { pagObjectChange(); }, end, onSource ? &sourceText : nullptr);
    };
    // The order of the branches matters: a new sequence is created from any page, and the
    // privileges page sends only its grants, even if IsCreateMode would be true.
    if (IsNew()) {
        run(SequenceCreateStatement(edited, prefix, false), false);
    } else if (page == tabGrant) {
        QStringList sql;
        fraGrant->GetSource(sql);
        run(sql, false);
    } else if (IsCreateMode()) {
        // A re-creation keeps owner, comment, every privilege and the
        // position in the same transaction; the source page's text is run
        // as typed, with the position as loaded. What it keeps is read
        // without a local wait; Escape in the window stops that read.
        TkxSequenceDefinition position = m_loaded;
        // With 10 loaded and 25 typed, a compile from the definition page sets the position to 25;
        // one from the source page keeps 10.
        if (!onSource)
            position.LastNo = edited.LastNo;
        const QStringList create = onSource ? sourceText : SequenceCreateStatement(edited, prefix, true);
        TkxSession *db = &session();
        TkxConnection *connection = db->Connection();
        // The read of what to keep counts as a run of its own. It is ended before the statements
        // start, or on its failure.
        m_compileRun.Begin(connection);
        UpdateActions();
        LoadCatalogAsync<TkxKeptObject>(
            connection, this,
            [db, schema = m_loaded.Schema, name = m_loaded.Name] {
                TkxKeptObject keep;
                ReadKeptSequence(*db, schema, name, keep);
                return keep;
            },
            [this, position, create, run, end](TkxKeptObject &keep) {
                m_compileRun.End();
                UpdateActions();
                end.Run([&] {
                    // An empty setval statement means no position is set, so CURRVAL must not be
                    // treated as defined afterwards.
                    run(SequenceRecreateStatements(position, create, keep),
                        !SequenceSetvalStatement(position.Schema, position.Name, position.LastNo).isEmpty());
                });
            },
            [this, end](std::exception_ptr error) {
                m_compileRun.StepOk(error);
                UpdateActions();
                end(TkxCompileResult::Failed);
            });
    } else {
        run(SequenceAlterStatement(m_loaded, edited), false);
    }
}

void TfrmSeq::actIncExecute()
{
    // Repeats the conditions of the action's enabled state, because this method is public and can
    // be called without the action.
    if (Modified() || IsNew() || m_defineLoad.Running() || !m_defineRead)
        return;
    // Sent without a local wait, as the read is; the window reads again once
    // the number is drawn.
    TkxConnection *connection = session().Connection();
    const QString name = SequenceQualifiedName(m_loaded.Schema, m_loaded.Name);
    // Borrowing m_defineLoad gives the draw the same Escape handling as the read and disables
    // compiling meanwhile. The returned true only fills the result type; the drawn number is not
    // used.
    m_defineLoad.Start<bool>(
        connection,
        [connection, name] {
            CatalogRead next(connection, SequenceNextvalSQL(), {QStringLiteral("SEQ")}, {name});
            return true;
        },
        [this](bool &) {
            // Set before the new read, whose showCurrentValue asks for CURRVAL only when this is
            // true.
            m_nextValRan = true;
            RunShowingErrors([this] { pagObjectChange(); });
        });
}

void TfrmSeq::actDeleteExecute()
{
    if (IsNew() || !askDelete())
        return;
    // Uses the names as loaded, not the field contents.
    const QStringList drop = SequenceDropStatement(m_loaded.Schema, m_loaded.Name);
    deleteObject(drop.first(), true);
}

void RegisterSequenceWindow()
{
    RegisterObjectWindow(TObjectWindowKind::Sequence, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmSeq(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode));
    });
}
