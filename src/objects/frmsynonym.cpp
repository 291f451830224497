/*
 * Shows one synonym as fields and as SQL text, and compiles a change of either as a drop followed
 * by a create. A load hands its answer to showRead, which fills the target fields and m_targets;
 * Edited reads the fields back, and createStatement builds the source text from them. The
 * constructor, a page change and a finished compile all go through pagObjectChange, which loads
 * again. A load answers later and is tracked by m_defineLoad; while it runs, Compile is disabled
 * and StartCompile returns at once, since the fields do not yet show the stored synonym.
 */
#include "objects/frmsynonym.h"
#include "ui_frmsynonym.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/objectopener.h"
#include "browser/toolwindowopener.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/definitionrun.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "objects/sessionread.h"
#include "platform/rtl/kxexception.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>

namespace {

// Stands for a public synonym in both directions: the constructor ticks the check box when it is
// given this schema, and ticking the box writes it into the schema field.
const QString PublicSchema = QStringLiteral("public");

} // namespace

TfrmSynonym::TfrmSynonym(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode OpenMode,
                         const QString &TableSchema, const QString &TableName, const QString &ObjectType)
    : TkxDefinitionForm(AOwner, QStringLiteral("SYNONYM"))
{
    // Refused before anything reaches the server.
    if (!AOwner->Session().IsAdvancedServer()) {
        AppMessageBox(QStringLiteral("接続中のサーバではシノニムを使用できません。"), MB_OK | MB_ICONWARNING);
        Abort();
    }
    AbortIfOpen<TfrmSynonym>(ObjectName,
                             QStringLiteral("SYNONYM - ") + ObjectIdentityText(AOwner->Session(), 4, Schema, ObjectName));
    m_loading = true;
    // m_loading is already raised here because setupForm connects the change handlers, and a combo
    // box's editTextChanged also fires for text set by code, as in the lines below.
    setupForm();
    setObject(otSynonym, Schema, ObjectName);
    ui->chkPublic->setChecked(Schema == PublicSchema);
    cmbSchema->setEnabled(!ui->chkPublic->isChecked());
    SetIsNew(ObjectName.isEmpty());
    m_page = openOnPage(pagObject, OpenMode, tabDefine, tabSource, nullptr, nullptr);
    keepLoadingUntilRead();
    // An existing synonym is read without a local wait: one not found is
    // told and its window closes.
    pagObjectChange();
    // For a new synonym pagObjectChange shows an empty read at once, which blanks the target
    // fields. The proposed name and target are therefore written after it; set earlier, the target
    // would be lost.
    if (IsNew()) {
        m_loading = true;
        txtName->setText(TableName);
        ui->cmbTableOwner->setText(TableSchema);
        ui->cmbTableName->setText(TableName);
        // A kind text that is not in the list gives -1 from findText, which leaves no kind chosen.
        ui->cmbType->setCurrentIndex(ui->cmbType->findText(ObjectType));
        m_loading = false;
        if (!TableName.isEmpty())
            SetModified(true);
        UpdateActions();
    }
    CreateTaskButton();
    ShowWindow();
}

TfrmSynonym::~TfrmSynonym() = default;

void TfrmSynonym::setupForm()
{
    buildStandardForm(ui, QStringLiteral("SYNONYM"), [this] { actDeleteExecute(); });
    SetQuerySQL();

    wireControls();
}

// Runs no query in spite of its name. The index is put back to -1 because Qt selects the first
// item when items are added to an empty combo box, and a new synonym must start without a kind.
void TfrmSynonym::SetQuerySQL()
{
    ui->cmbType->addItems(SynonymTargetKinds());
    ui->cmbType->setCurrentIndex(-1);
}

void TfrmSynonym::wireControls()
{
    connect(ui->actOpen, &QAction::triggered, this, ShowingErrors([this] { actOpenExecute(); }));
    // Connected to clicked, not toggled: setChecked in the constructor must not run
    // chkPublicClick, which would overwrite the schema the window was opened with.
    connect(ui->chkPublic, &QCheckBox::clicked, this, [this] { chkPublicClick(); });

    const auto changed = [this] { setModifiedByUser(); };
    connect(txtName, &QLineEdit::textEdited, this, changed);
    for (TkxComboBox *box : {cmbSchema, ui->cmbTableOwner, ui->cmbType, ui->cmbTableName, ui->cmbDBLink})
        connect(box, &QComboBox::editTextChanged, this, changed);
    fraMemo->Memo()->OnChange = [this](TEditor *) { setModifiedByUser(); };

    wireSchemaPicker(cmbSchema);
    wireSchemaPicker(ui->cmbTableOwner);
    // The picker lists objects of the chosen kind in the target's schema, or in the connection's
    // default schema while that field is blank. Both are asked through callbacks, so a later
    // change of either field counts.
    WireObjectPicker(
        ui->cmbTableName, session(),
        [this] {
            return ui->cmbTableOwner->currentText().trimmed().isEmpty() ? connectionWindow().DefaultSchema()
                                                                    : ui->cmbTableOwner->currentText();
        },
        // No kind chosen: nothing is listed.
        [this] { return ui->cmbType->currentIndex() < 0 ? QStringList() : QStringList{ui->cmbType->currentText()}; });
    auto *linkLoad = new TkxLoadState(ui->cmbDBLink);
    ui->cmbDBLink->OnDropDown = [this, linkLoad](TkxComboBox *) {
        RunShowingErrors([this, linkLoad] {
            kxframes::RefillPickList(linkLoad, ui->cmbDBLink, session().Connection(),
                                     QStringLiteral("select lnkname from edb_dblink order by 1"));
        });
    };
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); }});
}

QString TfrmSynonym::identityText() const
{
    return ObjectIdentityText(session(), 4, cmbSchema->currentText(), txtName->text());
}

void TfrmSynonym::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    // The box rewrites the schema field, and StartCompile builds the drop from that field. For an
    // existing synonym the field must go on naming the stored one, so the box is open only for a
    // new synonym.
    ui->chkPublic->setEnabled(IsNew());
    ShowNewState(pnlName, pagObject, {tabSource}, txtName);
}

// Unticking does not bring back the schema that stood there before: with "sales" typed, a tick
// gives "public" and the next click gives the connection's default schema.
void TfrmSynonym::chkPublicClick()
{
    const bool isPublic = ui->chkPublic->isChecked();
    cmbSchema->setEnabled(!isPublic);
    cmbSchema->setText(isPublic ? PublicSchema : connectionWindow().DefaultSchema());
    setModifiedByUser();
}

void TfrmSynonym::UpdateActions()
{
    // Nothing is built from a synonym not (yet) read.
    actCompile->setEnabled((Modified() || pagObject->currentWidget() == tabSource) && !m_defineLoad.Running());
    actDelete->setEnabled(!IsNew());
    actRefresh->setEnabled(true);
    // Opening combines the kinds in m_targets, which come from the last load, with the schema and
    // name in the fields. After an edit the two could speak of different objects.
    ui->actOpen->setEnabled(!Modified() && !IsNew());
}

// The chosen kind is left out on purpose of the record's use: it filters the object picker and
// does not reach the create statement.
TkxSynonymDefinition TfrmSynonym::Edited() const
{
    TkxSynonymDefinition def;
    def.Schema = cmbSchema->currentText();
    def.Name = txtName->text();
    def.Public = ui->chkPublic->isChecked();
    def.TargetSchema = ui->cmbTableOwner->currentText();
    def.TargetName = ui->cmbTableName->currentText();
    def.Link = ui->cmbDBLink->currentText();
    return def;
}

QStringList TfrmSynonym::createStatement() const
{
    const TkxSynonymDefinition def = Edited();
    return SynonymCreateStatement(def, GetSchemaPrefix(def.Schema), GetSchemaPrefixEx(def.TargetSchema, def.Schema));
}

void TfrmSynonym::LoadObject()
{
    if (IsNew()) {
        showRead({});
        return;
    }
    // Read without a local wait; the window shows what it had until the answer.
    TkxSession &db = session();
    m_loading = true;
    // The read gets copies of the schema and name, so it touches no widget and edits made
    // meanwhile do not change what it asks for.
    const QString schema = cmbSchema->currentText();
    const QString name = txtName->text();
    m_defineLoad.StartShowing<TkxSynonymWindowRead>(
        db.Connection(), [&db, schema, name] { return ReadSynonymWindow(db, schema, name); },
        [](const TkxSynonymWindowRead &read) { return read.Found; },
        [this](TkxSynonymWindowRead &read) { showRead(read); });
}

void TfrmSynonym::showRead(const TkxSynonymWindowRead &read)
{
    const TLoading loading(*this, TLoading::NoCursor);
    m_targets = read.Targets;
    ui->cmbTableOwner->setText(read.Definition.TargetSchema);
    ui->cmbTableName->setText(read.Definition.TargetName);
    ui->cmbDBLink->setText(read.Definition.Link);
    ui->cmbType->setCurrentIndex(-1);
    ui->cmbType->setEditText(QString());
    if (read.Found) {
        // Exactly one target selects its entry in the list. With two targets under one name the
        // field shows a text for both instead; the index stays -1, and the object picker then
        // lists nothing.
        if (m_targets.size() == 1)
            ui->cmbType->setCurrentIndex(ui->cmbType->findText(m_targets.first().Kind));
        else
            ui->cmbType->setEditText(SynonymKindText(m_targets));
    }
    // Comes after the fields are filled, because createStatement reads them. The undo history is
    // cleared so that an undo cannot bring back the text of an earlier load.
    if (pagObject->currentWidget() == tabSource || SourceMode == smText) {
        fraMemo->Memo()->SetLines(createStatement());
        fraMemo->Memo()->EditorUndoObj()->Clear();
        fraMemo->Memo()->SetRowCol(0, 0);
    }
}

void TfrmSynonym::pagObjectChange()
{
    LoadObject();
    showSourceInFront();
}

void TfrmSynonym::StartCompile(const TkxCompileEnd &end)
{
    if (m_defineLoad.Running())
        return;
    ExitActiveControl();
    // The name and schema are checked on the source page too, as the drop is built from them. No
    // return follows a refusal, so refuse itself has to end the method.
    if (txtName->text().trimmed().isEmpty())
        refuse(QStringLiteral("名前を入力して下さい。"), txtName);
    if (cmbSchema->currentText().trimmed().isEmpty())
        refuse(QStringLiteral("スキーマ名を入力して下さい。"), cmbSchema);
    const bool onSource = pagObject->currentWidget() == tabSource;
    // On the source page the target comes from the editor's text, so its field is not asked for.
    if (!onSource && ui->cmbTableName->currentText().trimmed().isEmpty())
        refuse(QStringLiteral("オブジェクト名を入力して下さい。"), ui->cmbTableName);

    const TkxSynonymDefinition edited = Edited();
    const QStringList sourceText = fraMemo->Memo()->Lines()->ToStringList();
    QStringList sql;
    // The drop goes first, since the create would otherwise meet the existing name. A new synonym
    // sends the create alone.
    if (!IsNew())
        sql = SynonymDropStatement(edited.Schema, edited.Name);
    sql += onSource ? sourceText : createStatement();

    runDefinitionCompile(
        sql, standardTarget(otSynonym),
        [this] {
            if (ui->chkPublic->isChecked())
                cmbSchema->setText(PublicSchema);
            // Must come before the reload: while the window still counts as new, LoadObject shows
            // an empty read instead of asking the server.
            SetIsNew(false);
            pagObjectChange();
        },
        [this] { pagObjectChange(); }, end, onSource ? &sourceText : nullptr);
}

void TfrmSynonym::actOpenExecute()
{
    if (!ui->cmbDBLink->currentText().isEmpty()) {
        AppMessageBox(QStringLiteral("データベースリンクを使用したシノニムについては、\r\n"
                                     "参照オブジェクトを開くことは出来ません。"),
                      MB_OK | MB_ICONWARNING);
        return;
    }
    // One name can stand for several objects, and a window is asked for each. Kinds opened by OID
    // get the number from the catalogs, such as "16421" as 16421; the others get -1 and are found
    // by schema and name. Without targets nothing opens.
    for (const TkxSynonymTarget &t : m_targets) {
        const int code = GetObjectTypeCode(t.Kind);
        const qint64 oid = ObjectKindSql(code).ByOid ? t.Oid.toLongLong() : -1;
        connectionWindow().OpenObject(code, ui->cmbTableOwner->currentText(), ui->cmbTableName->currentText(),
                                      TOpenMode(AppOption.OpenMode), false, 0, oid);
    }
}

void TfrmSynonym::actDeleteExecute()
{
    if (IsNew() || !askDelete())
        return;
    deleteObject(SynonymDropText(cmbSchema->currentText(), txtName->text()), false);
}

void RegisterSynonymWindow()
{
    RegisterObjectWindow(TObjectWindowKind::Synonym, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmSynonym(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode));
    });
    // The tool window passes an empty object name, which makes the synonym new; the table
    // arguments then become its proposed name and target.
    RegisterToolWindow({.Kind = TToolWindow::Synonym, .Name = QStringLiteral("シノニム作成"),
                        .Open = [](IKxConnectionWindow *owner, const TToolWindowArgs &args) -> QWidget * {
                            return new TfrmSynonym(owner, args.Schema, QString(), omDefine, args.TableSchema,
                                                   args.TableName, args.ObjectTypeName);
                        }});
}
