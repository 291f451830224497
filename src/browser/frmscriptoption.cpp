/*
 * Shows the ScriptOption record in a dialog and takes the changes back when the user confirms. The
 * constructor wires the controls and fills them through LoadOptions; OK runs btnOkClick, which
 * ends in finishOk, where the controls are stored and the dialog is accepted. With a name table
 * entered for a bound connection window, OK first sends a query on that table and goes on in the
 * reply. The drop-down's list and this check share the load state m_load, and m_check tells which
 * load is the check's.
 */
#include "browser/frmscriptoption.h"
#include "ui_frmscriptoption.h"

#include "browser/frmobject.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/helpcontext.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/quoting.h"
#include "core/sessionqueries.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/tooloptions.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace frmscriptoption {
TNameTableEditor &nameTableEditor()
{
    static TNameTableEditor editor;
    return editor;
}

void setGroupEnabled(QWidget *box, bool enabled)
{
    box->setEnabled(enabled);
}

const int helpContext = 20300;
} // namespace frmscriptoption

void SetNameTableEditor(TNameTableEditor editor)
{
    frmscriptoption::nameTableEditor() = std::move(editor);
}

TfrmScriptOption::TfrmScriptOption(QWidget *parent, TfrmObject *ownerForm)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmScriptOption>()), OwnerForm(ownerForm)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // The drop-down's read and the OK check wait without holding other
    // windows: the dialog shows the busy cursor, Escape cancels the read.
    m_load = new TkxLoadState(this);
    using namespace frmscriptoption;
    FOwner = MakeButtonGroup(this, {ui->rdoOwner0, ui->rdoOwner1, ui->rdoOwner2});
    FInsert = MakeButtonGroup(this, {ui->rdoInsert0, ui->rdoInsert1, ui->rdoInsert2});
    FGrant = MakeButtonGroup(this, {ui->rdoGrant0, ui->rdoGrant1, ui->rdoGrant2});

    // clicked comes from the user and not from setChecked, so LoadOptions has to call these three
    // handlers itself.
    connect(ui->chkOneScript, &QCheckBox::clicked, this, ShowingErrors([this] { chkOneScriptClick(); }));
    connect(ui->chkInsert, &QCheckBox::clicked, this, ShowingErrors([this] { chkInsertClick(); }));
    connect(ui->chkGrant, &QCheckBox::clicked, this, ShowingErrors([this] { chkGrantClick(); }));
    connect(ui->cmbNameTable, &QComboBox::editTextChanged, this, ShowingErrors([this] { cmbNameTableChange(); }));
    connect(ui->btnNameTable, &QPushButton::clicked, this, ShowingErrors([this] { btnNameTableClick(); }));
    connect(ui->btnDialog, &QToolButton::clicked, this, ShowingErrors([this] { btnDialogClick(); }));
    connect(ui->btnOk, &QPushButton::clicked, this, ShowingErrors([this] { btnOkClick(); }));
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnHelp, &QPushButton::clicked, this, [] { AppHelpContext(frmscriptoption::helpContext); });
    // The drop-down lists the tables of the connection's default schema.
    ui->cmbNameTable->installEventFilter(this);
    // Last, because it sets the radio buttons through the groups made above, which are null until
    // then.
    LoadOptions();
}

TfrmScriptOption::~TfrmScriptOption() = default;

// Starts the table read on the events that open a combo box's list: a mouse press, F4, or Alt with
// Up or Down. The event itself is passed on, so the combo box still opens its list in its own way.
bool TfrmScriptOption::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->cmbNameTable && ui->cmbNameTable->isEnabled()) {
        bool opens = event->type() == QEvent::MouseButtonPress;
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            opens = key->key() == Qt::Key_F4
                    || ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && (key->modifiers() & Qt::AltModifier));
        }
        if (opens)
            RunShowingErrors([this] { cmbNameTableDropDown(); });
    }
    return QDialog::eventFilter(watched, event);
}

// Finds the entry of the window's database. The prefix ends in "=", so for the database ORCL the
// entry "ORCL=NAMES" gives "NAMES", while "ORCL2=NAMES" does not match. Without a window or an
// entry the result is empty.
QString TfrmScriptOption::NameTableValue() const
{
    if (!OwnerForm)
        return QString();
    const QString prefix = OwnerForm->Session().Database() + QLatin1Char('=');
    for (const QString &entry : std::as_const(ScriptOption.NameTable))
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return QString();
}

// Replaces the database's entry, removes it when the value is empty, or appends one if there was
// none. An empty value is thus stored as no entry, which NameTableValue reads back as empty.
void TfrmScriptOption::SetNameTableValue(const QString &value)
{
    if (!OwnerForm)
        return;
    const QString prefix = OwnerForm->Session().Database() + QLatin1Char('=');
    for (qsizetype i = 0; i < ScriptOption.NameTable.size(); ++i) {
        if (ScriptOption.NameTable.at(i).startsWith(prefix)) {
            if (value.isEmpty())
                ScriptOption.NameTable.removeAt(i);
            else
                ScriptOption.NameTable[i] = prefix + value;
            // The loop must end here: after removeAt the later entries have moved down by one.
            return;
        }
    }
    if (!value.isEmpty())
        ScriptOption.NameTable.append(prefix + value);
}

void TfrmScriptOption::LoadOptions()
{
    using namespace frmscriptoption;
    const TScriptOption &o = ScriptOption;
    ui->chkOneScript->setChecked(o.OneScript);
    // Run before chkDir and the two modes are loaded, because with one script chosen it resets
    // them and would undo the stored values.
    chkOneScriptClick();
    ui->chkDir->setChecked(o.Dir);
    ui->txtDir->setText(o.Path);
    ui->chkSameName->setChecked(o.SameName);
    if (OwnerForm)
        ui->cmbNameTable->setEditText(NameTableValue());
    SetButtonGroupIndex(FOwner, o.Owner);
    ui->chkIndex->setChecked(o.Index);
    ui->chkInsert->setChecked(o.Insert);
    chkInsertClick();
    SetButtonGroupIndex(FInsert, o.InsertMode);
    ui->chkStorage->setChecked(o.Storage);
    ui->chkListViewCol->setChecked(o.ViewCol);
    ui->chkGrant->setChecked(o.Grant);
    chkGrantClick();
    SetButtonGroupIndex(FGrant, o.GrantMode);
    ui->chkNullLine->setChecked(o.NullLine);
    cmbNameTableChange();
}

void TfrmScriptOption::StoreOptions()
{
    using namespace frmscriptoption;
    TScriptOption &o = ScriptOption;
    o.OneScript = ui->chkOneScript->isChecked();
    o.Dir = ui->chkDir->isChecked();
    o.Path = ui->txtDir->text();
    o.SameName = ui->chkSameName->isChecked();
    // The text is stored even while the combo box is disabled, so choosing one script does not
    // lose the name.
    if (OwnerForm)
        SetNameTableValue(ui->cmbNameTable->currentText());
    o.Owner = ButtonGroupIndex(FOwner);
    o.Index = ui->chkIndex->isChecked();
    o.Insert = ui->chkInsert->isChecked();
    o.InsertMode = ButtonGroupIndex(FInsert);
    o.Storage = ui->chkStorage->isChecked();
    o.ViewCol = ui->chkListViewCol->isChecked();
    o.Grant = ui->chkGrant->isChecked();
    o.GrantMode = ButtonGroupIndex(FGrant);
    o.NullLine = ui->chkNullLine->isChecked();
}

// One script rules out the folder option, the name table and the insert and grant modes, which go
// to 0. Turning it off brings back the enabled states from chkInsert and chkGrant, but not the
// earlier modes or the chkDir tick.
void TfrmScriptOption::chkOneScriptClick()
{
    using namespace frmscriptoption;
    const bool one = ui->chkOneScript->isChecked();
    ui->chkDir->setEnabled(!one);
    const bool nameTable = !one && OwnerForm;
    ui->cmbNameTable->setEnabled(nameTable);
    ui->lblNameTable->setEnabled(nameTable);
    if (one) {
        ui->chkDir->setChecked(false);
        setGroupEnabled(ui->rdoInsert, false);
        setGroupEnabled(ui->rdoGrant, false);
        SetButtonGroupIndex(FInsert, 0);
        SetButtonGroupIndex(FGrant, 0);
    } else {
        setGroupEnabled(ui->rdoInsert, ui->chkInsert->isChecked());
        setGroupEnabled(ui->rdoGrant, ui->chkGrant->isChecked());
    }
    cmbNameTableChange();
}

void TfrmScriptOption::chkInsertClick()
{
    // With one script the group stays disabled whatever the tick says; chkOneScriptClick catches
    // up when that option is turned off.
    if (!ui->chkOneScript->isChecked())
        frmscriptoption::setGroupEnabled(ui->rdoInsert, ui->chkInsert->isChecked());
}

void TfrmScriptOption::chkGrantClick()
{
    if (!ui->chkOneScript->isChecked())
        frmscriptoption::setGroupEnabled(ui->rdoGrant, ui->chkGrant->isChecked());
}

void TfrmScriptOption::cmbNameTableChange()
{
    ui->btnNameTable->setEnabled(!ui->cmbNameTable->currentText().isEmpty() && OwnerForm
                                 && ui->cmbNameTable->isEnabled());
}

void TfrmScriptOption::cmbNameTableDropDown()
{
    // The list read and the OK check use the same load state, so no list is read while a check is
    // out: the check's reply counts only as long as its load is current.
    if (!OwnerForm || Checking())
        return;
    TkxSession &session = OwnerForm->Session();
    const QString sql = KxObjectListSQL(session.DBVer(), session.IsAdvancedServer(), QStringLiteral("TABLE"));
    if (sql.isEmpty())
        return;
    const QVariantList values =
        KxValuesByName(sql, {QStringLiteral("SCHEMA")}, {KxObjectListSchema(OwnerForm->DefaultSchema())});
    KxSendLoad(*m_load, *session.Connection(), sql, values, this, [this](const TkxAsyncResult &result) {
        QStringList tables;
        for (const QVariantList &row : result.rows)
            tables << row.value(0).toString();
        // The list changes under the text typed meanwhile, which stays.
        const QString text = ui->cmbNameTable->currentText();
        // clear and addItems both change the edit text, so it is put back last; with the signals
        // blocked, the button does not react to the values in between.
        const QSignalBlocker block(ui->cmbNameTable);
        ui->cmbNameTable->clear();
        ui->cmbNameTable->addItems(tables);
        ui->cmbNameTable->setEditText(text);
    });
}

void TfrmScriptOption::btnNameTableClick()
{
    if (!OwnerForm)
        return;
    // Stored first, so the editor finds the typed name in ScriptOption, and read back afterwards
    // because the editor may change it. Cancel does not take this back.
    SetNameTableValue(ui->cmbNameTable->currentText());
    if (frmscriptoption::nameTableEditor())
        frmscriptoption::nameTableEditor()(*OwnerForm);
    ui->cmbNameTable->setEditText(NameTableValue());
}

void TfrmScriptOption::btnDialogClick()
{
    TkxFileRequest request;
    if (ui->chkOneScript->isChecked()) {
        QString name = ui->txtDir->text();
        // In folder mode finishOk ends the path in a slash. For a file name that slash has to go:
        // "/tmp/out/" is proposed as "/tmp/out".
        while (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))
            name.chop(1);
        request.mode = TkxFileRequest::Save;
        request.fileName = name;
        request.filter = QStringLiteral("SQLファイル(*.sql)|*.sql|すべてのファイル(*.*)|*.*");
    } else {
        request.mode = TkxFileRequest::Folder;
        request.title = QStringLiteral("出力先を選択して下さい。");
        request.fileName = ui->txtDir->text();
    }
    if (PromptForFile(request))
        ui->txtDir->setText(request.fileName);
}

void TfrmScriptOption::btnOkClick()
{
    if (Checking())
        return;
    // An output needs somewhere to go: an empty folder would mean the root
    // of the file system.
    if (OwnerForm && ui->txtDir->text().trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("出力先を指定して下さい。"), MB_OK | MB_ICONWARNING);
        ui->txtDir->setFocus();
        return;
    }
    const QString table = ui->cmbNameTable->currentText().trimmed();
    if (!ui->cmbNameTable->isEnabled() || table.isEmpty() || !OwnerForm) {
        finishOk();
        return;
    }
    const auto invalid = [this](const QString &message) {
        AppMessageBox(QStringLiteral("名前TBL名が無効です。\r\n") + message, MB_OK | MB_ICONWARNING);
        ui->cmbNameTable->setFocus();
    };
    // The typed name is quoted part by part: a name, never a statement.
    QString quoted;
    try {
        quoted = QuoteTypedName(table);
        if (quoted.isEmpty())
            throw Exception(QStringLiteral("名前が空です。"));
    } catch (const Exception &e) {
        invalid(e.message());
        return;
    }
    TkxConnection *connection = OwnerForm->Session().Connection();
    // Copied into the callback as load, so that a late reply is compared with its own number and
    // not with a newer check's.
    m_check = m_load->Begin(connection);
    // The rows are not looked at. A query that runs shows that the table can be read and has these
    // four columns; otherwise the error's message reaches the user.
    connection->sendAsync(QStringLiteral("SELECT owner,\n       object_name,\n"
                                         "       object_type,\n       script_name\n"
                                         "FROM   %1")
                              .arg(quoted),
                          {}, this, [this, invalid, load = m_check](const TkxAsyncResult &result) {
                              // A reply whose load was replaced must not end the newer one.
                              if (!m_load->Current(load))
                                  return;
                              const bool cancelled = m_load->Cancelled();
                              // Ended before a message or finishOk, so that Checking is false
                              // again and OK can be pressed once the user has answered.
                              m_load->End(load);
                              if (cancelled)
                                  return; // Escape: the dialog stays as it was
                              try {
                                  result.rethrow();
                              } catch (const Exception &e) {
                                  invalid(e.message());
                                  return;
                              }
                              RunShowingErrors([this] { finishOk(); });
                          });
}

bool TfrmScriptOption::Checking() const
{
    // m_check keeps its number after the check ends; Current is what tells that it is over. 0
    // means that no check was started yet.
    return m_check != 0 && m_load->Current(m_check);
}

void TfrmScriptOption::finishOk()
{
    // A folder gets a closing slash, "/tmp/out" becoming "/tmp/out/", and a file path for one
    // script is left as typed. The result goes back into the control, because StoreOptions and
    // ShowWindow both read it from there.
    if (!ui->chkOneScript->isChecked()) {
        QString dir = ui->txtDir->text().trimmed();
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        ui->txtDir->setText(dir);
    }
    StoreOptions();
    accept();
}

// The out parameters are set only after acceptance, from the controls, which outlive the modal
// loop with the local dialog. An owner that is not a TfrmObject counts as no window at all.
bool TfrmScriptOption::ShowWindow(IKxConnectionWindow *AOwner, QString &ScriptPath, QString &NameTable)
{
    TfrmScriptOption dialog(AOwner ? AOwner->Widget() : MainForm(), qobject_cast<TfrmObject *>(ConnectionWidget(AOwner)));
    dialog.setWindowTitle(QStringLiteral("スクリプト出力"));
    dialog.ui->btnOk->setText(QStringLiteral("開始"));
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    ScriptPath = dialog.ui->txtDir->text();
    NameTable = dialog.ui->cmbNameTable->currentText();
    return true;
}

bool TfrmScriptOption::ShowWindow()
{
    TfrmScriptOption dialog(MainForm(), nullptr);
    dialog.setWindowTitle(QStringLiteral("スクリプト出力オプション"));
    dialog.ui->btnOk->setText(QStringLiteral("OK"));
    dialog.ui->btnNameTable->setEnabled(false);
    return ExecModal(dialog) == QDialog::Accepted;
}
