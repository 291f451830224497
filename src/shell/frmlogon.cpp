/*
 * Lets the user pick or type a PostgreSQL connection, then opens it while the dialog stays up with
 * only Cancel usable. showWindow fills the fields, loads the stored profiles over them and runs
 * the dialog modally; Logon then starts the connection and handles its end in a callback. Success
 * saves the profiles, an abort ends quietly, and another error opens a fresh dialog with the typed
 * values. The list rows carry the complete profiles in their item data, so Profiles() is the
 * working copy that moves, deletions and saving rely on. After showWindow releases the dialog, it
 * deletes itself when the logon has ended.
 */
#include "shell/frmlogon.h"
#include "shell/frmconnection.h"

#include "shell/colorboxex.h"
#include "core/exceptiondisplay.h"
#include "shell/pgpassfile.h"

#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "controls/kximagelist.h"
#include "core/kxregistry.h"
#include "core/windowlayout.h"
#include "core/messagedialogs.h"
#include "core/systeminfo.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/modaldialog.h"

#include "ui_frmlogon.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolButton>
#include <QTreeWidget>

namespace frmlogon {

// Sub-items of a list row (column 0 is the user, the caption).
enum RowData {
    // These are item data roles on column 0, numbered onward from here. Host to comment are also
    // column texts, but RowProfile reads them from the roles.
    rdHost = Qt::UserRole + 1,
    rdDatabase,
    rdSchema,
    rdPort,
    rdComment,
    // Held only as item data; SetRow puts it in no column, so the list does not display it.
    rdPassword,
    rdKeyName,
    rdForeground,
    rdBackground,
    rdLegacy,
};


struct NamedColor
{
    const char *name;
    TColor color;
};

} // namespace frmlogon

// Sets up the form once, independent of a particular connection. The fields and the list are
// filled afterwards by showWindow.
TfrmLogon::TfrmLogon(QWidget *owner) : QDialog(owner), m_ui(std::make_unique<Ui::TfrmLogon>())
{
    m_ui->setupUi(this);
    // Customised hints with only a title leave out the system menu and the close button, so the
    // dialog is left through its own buttons or the keyboard.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_ui->btnUp->setDefaultAction(m_ui->actUp);
    m_ui->btnDown->setDefaultAction(m_ui->actDown);
    m_ui->btnDel->setDefaultAction(m_ui->actDel);
    m_ui->btnImport->setDefaultAction(m_ui->actImport);

    // Limits typing to five digits and also admits an empty field. It does not check the range:
    // 99999 passes here and is refused in actOkExecute.
    m_ui->txtPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_ui->txtPort));

    m_ui->cbxPersonalColor->KeepCustomEntryOnly();
    // A TColor holds blue, green, red from the high byte down, the reverse of the usual notation.
    // 0xE0FFFF is red FF, green FF, blue E0, a light yellow, while 0xFFFFE0 is light cyan.
    static const frmlogon::NamedColor colors[] = {
        {"デフォルト", clBtnFace},          {"ゲインズボロ", TColor(0xDCDCDC)},
        {"ライトイエロー", TColor(0xE0FFFF)}, {"ピーチパフ", TColor(0xB9DAFF)},
        {"マネーグリーン", TColor(0xC0DCC0)}, {"ライトグリーン", TColor(0x90EE90)},
        {"ライトシアン", TColor(0xFFFFE0)},   {"スカイブルー", TColor(0xF0CAA6)},
        {"ライトブルー", TColor(0xE6D8AD)},   {"プラム", TColor(0xDDA0DD)},
    };
    for (const auto &c : colors)
        m_ui->cbxPersonalColor->AddColor(QString::fromUtf8(c.name), c.color);
    m_ui->cbxPersonalColor->DefaultColor = clBtnFace;
    m_ui->cbxPersonalColor->NoneColor = clBtnFace;
    m_ui->cbxPersonalColor->SetSelected(clBtnFace);

    const int widths[] = {100, 120, 100, 100, 59};
    for (int i = 0; i < 5; ++i)
        m_ui->lstUserID->setColumnWidth(i, widths[i]);
    sizeHeaderInItsOwnFont(m_ui->lstUserID);
    m_ui->lstUserID->installEventFilter(this);
    SetActionImages();

    connect(m_ui->btnOk, &QPushButton::clicked, m_ui->actOk, &QAction::trigger);
    connect(m_ui->btnCancel, &QPushButton::clicked, m_ui->actCancel, &QAction::trigger);
    connect(m_ui->actOk, &QAction::triggered, this, ShowingErrors([this](bool) { actOkExecute(); }));
    // reject is virtual, so this runs the override of this class, which abandons a running logon
    // instead of closing.
    connect(m_ui->actCancel, &QAction::triggered, this, &QDialog::reject);
    connect(m_ui->actUp, &QAction::triggered, this, ShowingErrors([this](bool) { actUpExecute(); }));
    connect(m_ui->actDown, &QAction::triggered, this, ShowingErrors([this](bool) { actDownExecute(); }));
    connect(m_ui->actDel, &QAction::triggered, this, ShowingErrors([this](bool) { actDelExecute(); }));
    connect(m_ui->actImport, &QAction::triggered, this, ShowingErrors([this](bool) { actImportExecute(); }));
    // A cleared selection gives row -1. The fields then keep their text, and only the actions are
    // updated.
    connect(m_ui->lstUserID, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (CurrentRow() >= 0)
            SelectProfileRow(CurrentRow());
        UpdateActions();
    });
    connect(m_ui->lstUserID, &QTreeWidget::itemDoubleClicked, this, [this] { m_ui->actOk->trigger(); });
    // OK depends on these five fields, so its state is worked out again at each change, including
    // those made by code.
    for (QLineEdit *e : {m_ui->txtHost, m_ui->txtPort, m_ui->txtDatabase, m_ui->txtUserID, m_ui->txtPassword})
        connect(e, &QLineEdit::textChanged, this, &TfrmLogon::UpdateActions);
    UpdateActions();
}

// Covers a dialog destroyed while its logon is still running, for example together with its owner.
// After a normal end m_logon has been cleared and nothing happens.
TfrmLogon::~TfrmLogon()
{
    if (m_logon)
        m_logon->AbandonLogon();
}

// The header's sections sized in the header's own font. Qt measures header
// captions in bold, which loads the bold face of the Japanese font at the
// program's start for this list alone (the captions are shown in the
// regular face; the columns have their own widths).
void TfrmLogon::sizeHeaderInItsOwnFont(QTreeWidget *tree)
{
    QHeaderView *header = tree->header();
    QTreeWidgetItem *captions = tree->headerItem();
    // Applies the style and its font to the header before they are used for measuring.
    header->ensurePolished();
    QStyleOptionHeader opt;
    opt.initFrom(header);
    opt.orientation = Qt::Horizontal;
    for (int i = 0; i < captions->columnCount(); ++i) {
        opt.section = i;
        opt.text = captions->text(i);
        // QHeaderView takes a size hint stored in the model in place of measuring the caption
        // itself, which is what avoids the bold face.
        captions->setData(i, Qt::SizeHintRole,
                          header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header));
    }
}

void TfrmLogon::SetActionImages()
{
    const struct
    {
        QAction *action;
        int image;
    } images[] = {{m_ui->actUp, 35}, {m_ui->actDown, 36}, {m_ui->actDel, 41}, {m_ui->actImport, 8}};
    for (const auto &i : images)
        i.action->setIcon(TkxImageList::Main()->Icon(i.image));
}

// Gives the list Delete and Enter as shortcuts. They act only while the matching action is
// enabled, so during a logon, when the actions are off, the keys go to the normal handling.
bool TfrmLogon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->lstUserID && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete && m_ui->actDel->isEnabled()) {
            m_ui->actDel->trigger();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_ui->actOk->isEnabled()) {
            m_ui->actOk->trigger();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Returns the texts as they stand, blanks included. On the way through OK, TrimFields has already
// cleaned them before they are used for saving.
TLogonFields TfrmLogon::Fields() const
{
    return {m_ui->txtUserID->text(), m_ui->txtHost->text(), m_ui->txtDatabase->text(), m_ui->txtSchema->text(), m_ui->txtPort->text()};
}

void TfrmLogon::FillFields(const QString &Host, const QString &Port, const QString &DBName,
                           const QString &Schema, const QString &UserID, const QString &Password)
{
    m_ui->txtUserID->setText(UserID.trimmed());
    m_ui->txtDatabase->setText(DBName.trimmed());
    m_ui->txtSchema->setText(Schema.trimmed());
    m_ui->txtPassword->setText(Password); // blanks can be part of a password
    m_ui->txtHost->setText(Host.trimmed());
    m_ui->txtPort->setText(Port.trimmed());
}

// Restores everything but the password, which the last-used record does not supply.
// LoadProfileList fills it in afterwards if a stored profile matches these fields.
void TfrmLogon::FillFromLastUsed()
{
    TLogonFields f;
    QString comment;
    int background = int(clBtnFace);
    if (!LogonProfileStore::ReadLastUsed(f, comment, background))
        return;
    m_ui->txtUserID->setText(f.UserID);
    m_ui->txtDatabase->setText(f.Database);
    m_ui->txtHost->setText(f.Host);
    m_ui->txtPort->setText(f.Port);
    m_ui->txtSchema->setText(f.Schema);
    m_ui->cbxPersonalColor->setCurrentIndex(0);
    m_ui->txtComment->setText(comment);
    m_ui->cbxPersonalColor->SetSelected(TColor(background));
}

// Writes a profile into a row twice: as column text for the user and as roles for RowProfile. A
// new profile member must be added in both methods, or it is lost when the list is read back.
void TfrmLogon::SetRow(QTreeWidgetItem *item, const TLogonProfile &p)
{
    item->setText(0, p.UserID);
    item->setText(1, p.Host);
    item->setText(2, p.Database);
    item->setText(3, p.Schema);
    item->setText(4, p.Port);
    item->setText(5, p.Comment);
    item->setData(0, frmlogon::rdHost, p.Host);
    item->setData(0, frmlogon::rdDatabase, p.Database);
    item->setData(0, frmlogon::rdSchema, p.Schema);
    item->setData(0, frmlogon::rdPort, p.Port);
    item->setData(0, frmlogon::rdComment, p.Comment);
    item->setData(0, frmlogon::rdPassword, p.Password);
    item->setData(0, frmlogon::rdKeyName, p.KeyName);
    item->setData(0, frmlogon::rdForeground, QString::number(p.ForegroundColor));
    item->setData(0, frmlogon::rdBackground, QString::number(p.BackgroundColor));
    item->setData(0, frmlogon::rdLegacy, p.LegacyPassword);
}

// Rebuilds the profile that SetRow stored. A row that does not exist gives a default profile, not
// an error.
TLogonProfile TfrmLogon::RowProfile(int row) const
{
    TLogonProfile p;
    const QTreeWidgetItem *item = m_ui->lstUserID->topLevelItem(row);
    if (!item)
        return p;
    p.UserID = item->text(0);
    p.Host = item->data(0, frmlogon::rdHost).toString();
    p.Database = item->data(0, frmlogon::rdDatabase).toString();
    p.Schema = item->data(0, frmlogon::rdSchema).toString();
    p.Port = item->data(0, frmlogon::rdPort).toString();
    p.Comment = item->data(0, frmlogon::rdComment).toString();
    p.Password = item->data(0, frmlogon::rdPassword).toString();
    p.KeyName = item->data(0, frmlogon::rdKeyName).toString();
    p.ForegroundColor = item->data(0, frmlogon::rdForeground).toString().toInt();
    bool ok = false;
    // Colours are stored as decimal text. One that cannot be read becomes the default button
    // colour; without the check it would be 0, which is black.
    p.BackgroundColor = item->data(0, frmlogon::rdBackground).toString().toInt(&ok);
    if (!ok)
        p.BackgroundColor = int(clBtnFace);
    p.LegacyPassword = item->data(0, frmlogon::rdLegacy).toBool();
    return p;
}

QList<TLogonProfile> TfrmLogon::Profiles() const
{
    QList<TLogonProfile> r;
    for (int i = 0; i < m_ui->lstUserID->topLevelItemCount(); ++i)
        r << RowProfile(i);
    return r;
}

// Goes by the selection and not by the tree's current item, which can exist without being
// selected. Returns -1 when nothing is selected.
int TfrmLogon::CurrentRow() const
{
    const QList<QTreeWidgetItem *> sel = m_ui->lstUserID->selectedItems();
    return sel.isEmpty() ? -1 : m_ui->lstUserID->indexOfTopLevelItem(sel.first());
}

// Replaces the rows with the stored profiles, then brings the fields in line with them. Unsaved
// moves in the list are lost, which is why actImportExecute saves first.
void TfrmLogon::LoadProfileList()
{
    FindPostgreSQLDir(); // the local installation, for the dump and restore windows
    const QList<TLogonProfile> profiles = LogonProfileStore::Load();
    // Keeps clearing and refilling from reaching the selection handler, which would overwrite the
    // fields. The actions are therefore updated explicitly at the end.
    const QSignalBlocker block(m_ui->lstUserID);
    m_ui->lstUserID->clear();
    for (const TLogonProfile &p : profiles)
        SetRow(new QTreeWidgetItem(m_ui->lstUserID), p);
    ApplyMatchingProfiles();
    RebuildSwatches();
    UpdateActions();
}

// Fills in password, comment and colour from a stored profile that matches the fields, replacing
// what was there. The loop does not stop at a hit, so with several matches the last one decides.
void TfrmLogon::ApplyMatchingProfiles()
{
    const TLogonFields f = Fields();
    for (const TLogonProfile &p : Profiles())
        if (ProfileMatches(p, f)) {
            m_ui->txtPassword->setText(p.Password);
            m_ui->txtComment->setText(p.Comment);
            m_ui->cbxPersonalColor->SetSelected(TColor(p.BackgroundColor));
        }
}

// Draws the background colour of each row as its icon, with the same fallback as RowProfile for an
// unreadable value.
void TfrmLogon::RebuildSwatches()
{
    for (int i = 0; i < m_ui->lstUserID->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_ui->lstUserID->topLevelItem(i);
        bool ok = false;
        int color = item->data(0, frmlogon::rdBackground).toString().toInt(&ok);
        if (!ok)
            color = int(clBtnFace);
        item->setIcon(0, TColorBoxEx::SwatchIcon(TColor(color), m_ui->lstUserID->iconSize()));
    }
}

void TfrmLogon::SelectProfileRow(int row)
{
    const TLogonProfile p = RowProfile(row);
    m_ui->txtUserID->setText(p.UserID);
    m_ui->txtDatabase->setText(p.Database);
    m_ui->txtPassword->setText(p.Password);
    m_ui->txtHost->setText(p.Host);
    m_ui->txtPort->setText(p.Port);
    m_ui->txtSchema->setText(p.Schema);
    m_ui->txtComment->setText(p.Comment);
    m_ui->cbxPersonalColor->SetSelected(TColor(p.BackgroundColor));
}

// The typed password comes first, then PGPASSWORD. This only answers whether there is a password;
// Logon passes on the field itself, so an empty one stays empty.
QString TfrmLogon::EffectivePassword() const
{
    if (!m_ui->txtPassword->text().isEmpty())
        return m_ui->txtPassword->text();
    return QString::fromLocal8Bit(qgetenv("PGPASSWORD"));
}

// Decides whether OK makes sense without a typed password. The password file is read only if
// neither the field nor the environment has one, and it is read anew at each call, so changes to
// it are noticed.
bool TfrmLogon::PasswordAvailable() const
{
    if (!EffectivePassword().isEmpty())
        return true;
    // libpq finds a password for these values in its password file.
    TPgPassFile file;
    return file.Load()
        && file.HasEntry(m_ui->txtHost->text().trimmed(), m_ui->txtPort->text().trimmed(),
                         m_ui->txtDatabase->text().trimmed(), m_ui->txtUserID->text().trimmed());
}

void TfrmLogon::UpdateActions()
{
    // The schema is not required; the other four fields are.
    const bool filled = !m_ui->txtUserID->text().isEmpty() && !m_ui->txtHost->text().isEmpty()
                     && !m_ui->txtPort->text().isEmpty() && !m_ui->txtDatabase->text().isEmpty();
    m_ui->actOk->setEnabled(filled && PasswordAvailable());
    // The push button is tied to its action only by the click, so its state is copied by hand. The
    // tool buttons have a default action and follow it on their own.
    m_ui->btnOk->setEnabled(m_ui->actOk->isEnabled());
    const int row = CurrentRow();
    m_ui->actUp->setEnabled(row > 0);
    // With 3 rows, row 0 can only move down, row 2 only up, and -1 switches off all three list
    // actions.
    m_ui->actDown->setEnabled(row >= 0 && row < m_ui->lstUserID->topLevelItemCount() - 1);
    m_ui->actDel->setEnabled(row >= 0);
}

void TfrmLogon::TrimFields()
{
    // Not the password: its blanks are part of it.
    for (QLineEdit *e : {m_ui->txtUserID, m_ui->txtDatabase, m_ui->txtSchema, m_ui->txtHost, m_ui->txtPort})
        e->setText(e->text().trimmed());
}

// Closes the dialog only when the values can be used. The state is worked out afresh first, since
// the password file or the environment may have changed since the last edit.
void TfrmLogon::actOkExecute()
{
    UpdateActions();
    if (!m_ui->actOk->isEnabled())
        return;
    TrimFields();
    bool ok = false;
    const int port = m_ui->txtPort->text().toInt(&ok);
    // Catches what five digits still allow, such as 0 or 65536, as well as text that is not a
    // number.
    if (!ok || port < 1 || port > 65535) {
        AppMessageBox(QStringLiteral("ポートの範囲は1～65535です。"), MB_ICONWARNING);
        return;
    }
    accept();
}

void TfrmLogon::actUpExecute()
{
    const int row = CurrentRow();
    if (row <= 0)
        return;
    // Taking an item out passes its ownership to the caller until it is inserted again. The new
    // order lives only in the list until SaveProfiles writes it.
    QTreeWidgetItem *item = m_ui->lstUserID->takeTopLevelItem(row);
    m_ui->lstUserID->insertTopLevelItem(row - 1, item);
    m_ui->lstUserID->clearSelection();
    // Selecting the row again fires the selection handler, so the fields are reloaded from this
    // profile.
    item->setSelected(true);
    m_ui->lstUserID->setCurrentItem(item);
    UpdateActions();
}

void TfrmLogon::actDownExecute()
{
    const int row = CurrentRow();
    if (row < 0 || row >= m_ui->lstUserID->topLevelItemCount() - 1)
        return;
    QTreeWidgetItem *item = m_ui->lstUserID->takeTopLevelItem(row);
    // The index counts after the removal. From A, B, C with row 0, taking A leaves B, C, and
    // inserting at 1 gives B, A, C.
    m_ui->lstUserID->insertTopLevelItem(row + 1, item);
    m_ui->lstUserID->clearSelection();
    item->setSelected(true);
    m_ui->lstUserID->setCurrentItem(item);
    UpdateActions();
}

// Unlike a move, a deletion reaches the store at once and is not undone by Cancel.
void TfrmLogon::actDelExecute()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    // Copied before the item is deleted, since the store needs the profile afterwards. Profiles()
    // in the call below then holds just the remaining rows.
    const TLogonProfile p = RowProfile(row);
    delete m_ui->lstUserID->takeTopLevelItem(row);
    LogonProfileStore::Delete(p, Profiles());
    UpdateActions();
}

void TfrmLogon::LoadWindowSize()
{
    TkxWindowLayout layout;
    // Width and height fall back separately to the present size if the stored layout lacks one of
    // them.
    if (layout.Read(kxkeys::GuiLogon))
        resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
    m_ui->txtDatabase->deselect();
}

void TfrmLogon::SaveWindowSize()
{
    TkxWindowLayout layout;
    layout.Width = width();
    layout.Height = height();
    layout.Write(kxkeys::GuiLogon);
}

// Writes the order first, then the last-used fields and the profile if asked. writeLastUsed also
// marks a real logon: only then is a profile that is not yet in the list added, while an import
// merely updates an existing one.
void TfrmLogon::SaveProfiles(bool writeLastUsed, bool saveProfile)
{
    QList<TLogonProfile> profiles = Profiles();
    QStringList order;
    for (const TLogonProfile &p : profiles)
        order << p.KeyName;
    LogonProfileStore::WriteOrder(order);
    if (writeLastUsed)
        LogonProfileStore::WriteLastUsed(Fields());
    if (saveProfile) {
        const TLogonFields f = Fields();
        bool found = false;
        // The loop works on references, so the new password and the cleared LegacyPassword flag
        // are also in the list handed to MigrateLegacyPasswords below. Copies would pass on the
        // old values. Only the first match is updated.
        for (TLogonProfile &p : profiles)
            if (ProfileMatches(p, f)) {
                p.Password = m_ui->txtPassword->text();
                p.Comment = m_ui->txtComment->text();
                p.BackgroundColor = int(m_ui->cbxPersonalColor->Selected());
                // The text colour is derived from the chosen background, so the two have to be
                // stored together.
                p.ForegroundColor = int(TkxConnectionManager::GetInvertColor(m_ui->cbxPersonalColor->Selected()));
                p.LegacyPassword = false;
                LogonProfileStore::Update(p);
                found = true;
                break;
            }
        if (!found && writeLastUsed) {
            TLogonProfile p;
            p.UserID = f.UserID;
            p.Host = f.Host;
            p.Database = f.Database;
            p.Schema = f.Schema;
            p.Port = f.Port;
            p.Comment = m_ui->txtComment->text();
            p.Password = m_ui->txtPassword->text();
            p.BackgroundColor = int(m_ui->cbxPersonalColor->Selected());
            p.ForegroundColor = int(TkxConnectionManager::GetInvertColor(m_ui->cbxPersonalColor->Selected()));
            LogonProfileStore::AddNew(p);
        }
    }
    LogonProfileStore::MigrateLegacyPasswords(profiles);
}

void TfrmLogon::actImportExecute()
{
    // The list's order and the profile of the fields are kept first, so the
    // import numbers its profiles after what the user sees.
    SaveProfiles(false, true);
    // Reloaded so that the profiles given to the import are those just stored, with their keys.
    // The second load below then shows the imported ones.
    LoadProfileList();
    if (!TfrmConnection::ShowWindow(Profiles()))
        return;
    LoadProfileList();
    AppMessageBox(QStringLiteral("接続情報を取り込みました。"), MB_OK | MB_ICONINFORMATION);
}

// Starts the connection and returns at once; the rest happens in the callback. Ended is called
// there on success or abort, and after another error it is handed to the new dialog, which takes
// over the duty to call it.
void TfrmLogon::Logon(std::function<void(bool Created)> Ended)
{
    // An empty password leaves libpq's own sources in charge (PGPASSWORD, the
    // password file).
    m_logon = TfrmObject::BeginLogon(
        m_ui->txtHost->text(), m_ui->txtPort->text(), m_ui->txtDatabase->text(), m_ui->txtSchema->text(), m_ui->txtUserID->text(),
        m_ui->txtPassword->text(), m_ui->cbxPersonalColor->Selected(),
        [this, self = QPointer<TfrmLogon>(this), Ended](TfrmObject *form, std::exception_ptr error) {
            // A dialog destroyed with its owner has abandoned its logon.
            if (!self)
                return;
            // Cleared first, so that neither reject nor the destructor tries to abandon a logon
            // that is already over.
            m_logon.clear();
            showLoggingOn(false);
            hide();
            // The dialog goes with the end of its logon.
            const auto done = qScopeGuard([this] { deleteLater(); });
            if (form) {
                // The connection stands; a profile that cannot be saved is
                // reported without offering the logon again, which would open
                // a second connection.
                RunShowingErrors([this] { SaveProfiles(true, m_ui->chkSave->isChecked()); });
                if (Ended)
                    Ended(true);
                return;
            }
            try {
                // Without a form the error pointer carries the reason. Rethrowing it lets the
                // handlers sort by type, and EAbort comes before the general case so that a
                // cancelled logon shows no message and no new dialog.
                std::rethrow_exception(error);
            } catch (const EAbort &) {
                if (Ended)
                    Ended(false);
                return;
            } catch (const std::exception &e) {
                ShowApplicationException(e);
            }
            // Offers the logon again in a new dialog, with AutoPass off so that the user sees it.
            // The extras carry what was typed, because loading the profiles would otherwise put
            // the stored password, comment and colour back.
            showWindow(m_ui->txtHost->text(), m_ui->txtPort->text(), m_ui->txtDatabase->text(), m_ui->txtSchema->text(), m_ui->txtUserID->text(),
                       m_ui->txtPassword->text(), false, Ended,
                       TTypedExtras{m_ui->txtPassword->text(), m_ui->txtComment->text(),
                                    m_ui->cbxPersonalColor->Selected(), m_ui->chkSave->isChecked()});
        });
}

void TfrmLogon::showLoggingOn(bool on)
{
    // Disabling a parent disables its children too, so the containers around Cancel have to stay
    // enabled. isAncestorOf is false for the button itself, hence the separate test.
    for (QWidget *w : findChildren<QWidget *>())
        if (w != m_ui->btnCancel && !w->isAncestorOf(m_ui->btnCancel) && !w->isWindow())
            w->setEnabled(!on);
    // The actions need switching off as well: the list's key handling asks them, not the buttons.
    for (QAction *a : {m_ui->actOk, m_ui->actUp, m_ui->actDown, m_ui->actDel, m_ui->actImport})
        a->setEnabled(!on);
    if (on) {
        setCursor(Qt::BusyCursor);
        m_ui->btnCancel->setCursor(Qt::ArrowCursor);
    } else {
        unsetCursor();
        // Everything was enabled above without distinction, so the real state has to be worked out
        // again.
        UpdateActions();
    }
}

// During a logon Cancel only asks for it to be abandoned. The dialog stays until the callback
// passed to BeginLogon hides and deletes it.
void TfrmLogon::reject()
{
    if (m_logon) {
        m_logon->AbandonLogon();
        return;
    }
    QDialog::reject();
}

void TfrmLogon::ShowWindow(const QString &Host, const QString &Port, const QString &DBName,
                           const QString &Schema, const QString &UserID, const QString &Password,
                           bool AutoPass, std::function<void(bool Created)> Ended)
{
    showWindow(Host, Port, DBName, Schema, UserID, Password, AutoPass, std::move(Ended), std::nullopt);
}

// The common path for a first logon and a repeated one. typed is set only after a failure.
void TfrmLogon::showWindow(const QString &Host, const QString &Port, const QString &DBName,
                           const QString &Schema, const QString &UserID, const QString &Password,
                           bool AutoPass, std::function<void(bool Created)> Ended,
                           const std::optional<TTypedExtras> &typed)
{
    QWidget *owner = MainWindow() ? MainWindow()->MainWidget() : nullptr;
    auto dlg = std::make_unique<TfrmLogon>(owner);
    // The user ID decides the source: if it is empty, the other connection arguments are ignored
    // and the last-used values are taken.
    if (!UserID.isEmpty())
        dlg->FillFields(Host, Port, DBName, Schema, UserID, Password);
    else
        dlg->FillFromLastUsed();
    dlg->LoadProfileList();
    // Must follow LoadProfileList, which overwrites these same fields from a matching profile.
    if (typed) {
        dlg->m_ui->txtPassword->setText(typed->Password);
        dlg->m_ui->txtComment->setText(typed->Comment);
        dlg->m_ui->cbxPersonalColor->SetSelected(typed->Color);
        dlg->m_ui->chkSave->setChecked(typed->Save);
        dlg->UpdateActions();
    }
    dlg->LoadWindowSize();
    // With AutoPass the dialog is never shown at first and only carries the values into the logon.
    // It appears if that fails, as a new dialog.
    if (!AutoPass) {
        const int result = ExecModal(*dlg);
        // On cancel the unique_ptr deletes the dialog, and the caller still gets its answer
        // through Ended.
        if (result != QDialog::Accepted) {
            if (Ended)
                Ended(false);
            return;
        }
        // Up again while the logon runs, holding no other window.
        dlg->setWindowModality(Qt::NonModal);
        dlg->showLoggingOn(true);
        dlg->show();
    }
    // Saved while this function still owns the dialog. A cancelled dialog returns earlier and
    // leaves the stored size as it was.
    dlg->SaveWindowSize();
    // The dialog goes once the logon has ended.
    dlg.release()->Logon(std::move(Ended));
}
