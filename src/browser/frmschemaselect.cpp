/*
 * Lets the user tick which schemas of a database are to be shown and keeps the choice in the
 * settings. Ask reads the schema names in the background, and its callback then opens the modal
 * dialog, whose ticks come from the stored choice. Confirming writes the new choice before the
 * dialog closes, so a caller told true can already read it with ReadConfiguredSchemas. A failed or
 * cancelled read answers false without opening the dialog.
 */
#include "frmschemaselect.h"

#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxsession.h"
#include "platform/rtl/modaldialog.h"
#include "core/sessionqueries.h"
#include "core/settingskeys.h"
#include "frmobject.h"
#include "platform/db/kxconnection.h"
#include "core/messagedialogs.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

QStringList ReadConfiguredSchemas(const QString &Database)
{
    return kxsettings::ObjectTreeSchemas(Database).Read();
}

void WriteConfiguredSchemas(const QString &Database, const QStringList &Schemas)
{
    kxsettings::ObjectTreeSchemas(Database).Write(Schemas);
}

// The window serves as connection owner, load state and callback context at once. It must not be
// null, as its load state is taken here.
void TfrmProject::Ask(TfrmObject *AOwner, std::function<void(bool Confirmed)> Answered)
{
    Ask(AOwner, AOwner->Loads(), AOwner, std::move(Answered));
}

void TfrmProject::Ask(IKxConnectionWindow *AOwner, TkxLoadState &Loads, QWidget *Context,
                      std::function<void(bool Confirmed)> Answered)
{
    TkxSession &session = AOwner->Session();
    // Copied before the read starts, so the callback does not need the session to name the
    // database.
    const QString database = session.Database();
    Loads.BeginPart(session.Connection());
    // Loads is captured by reference and must live as long as Context, which bounds the callback's
    // life. Answered is copied and must hold a function, since each way through the callback calls
    // it.
    session.Connection()->sendAsync(KxSchemaListSQL(session.DBVer(), session.IsAdvancedServer(), true), {}, Context,
                               [&Loads, Context, database, Answered](const TkxAsyncResult &result) {
                                   // Ended before the dialog opens, so the load does not stay open
                                   // while the user is choosing.
                                   Loads.EndPart();
                                   if (result.error) {
                                       // Cancelling also arrives as an error; it gets no message
                                       // but is still answered.
                                       if (!Loads.Cancelled())
                                           ShowFailure(result.error);
                                       Answered(false);
                                       return;
                                   }
                                   QStringList schemas;
                                   for (const QVariantList &row : result.rows)
                                       schemas << row.value(0).toString();
                                   Answered(ShowWindow(Context, database, schemas));
                               });
}

bool TfrmProject::ShowWindow(QWidget *AOwner, const QString &Database, const QStringList &Schemas)
{
    TfrmProject dialog(AOwner, Database, Schemas);
    return ExecModal(dialog) == QDialog::Accepted;
}

TfrmProject::TfrmProject(QWidget *AOwner, const QString &Database, const QStringList &Schemas)
    : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint
                          | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint),
      m_database(Database)
{
    setObjectName(QStringLiteral("frmProject"));
    setWindowTitle(QStringLiteral("表示スキーマ設定"));
    setFixedSize(352, 304);

    m_lblUserList = new QLabel(QStringLiteral("表示するスキーマ"), this);
    m_lblUserList->setObjectName(QStringLiteral("lblUserList"));
    m_lblUserList->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_lblUserList->setGeometry(8, 12, 108, 16);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("chkUserList"));
    m_list->setGeometry(124, 8, 217, 257);
    // The style hint lets Qt pick another fixed-width font where this one is not installed.
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setStyleHint(QFont::Monospace);
    m_list->setFont(font);
    m_lblUserList->setBuddy(m_list);

    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnOk->setGeometry(184, 272, 75, 25);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setGeometry(266, 272, 75, 25);
    // Connected to the override below, so the OK button passes the check for an empty choice.
    // Cancel goes to reject, which stores nothing.
    connect(m_btnOk, &QPushButton::clicked, this, &TfrmProject::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmProject::reject);

    // Names no longer in the database are dropped silently; the comparison
    // ignores case.
    const QStringList configured = ReadConfiguredSchemas(m_database);
    // Rows follow the order of Schemas and take its spelling. With SALES and OLD stored and sales
    // and hr read, sales is ticked, hr is not and OLD gets no row; OK then stores just sales. When
    // nothing is stored, every row starts unticked.
    for (const QString &schema : Schemas) {
        auto *item = new QListWidgetItem(schema, m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(configured.contains(schema, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList TfrmProject::CheckedSchemas() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked)
            out << m_list->item(i)->text();
    return out;
}

// Returning without calling the base accept keeps the dialog open and the stored choice untouched,
// so an empty list is never written from here.
void TfrmProject::accept()
{
    const QStringList checked = CheckedSchemas();
    if (checked.isEmpty()) {
        AppMessageBox(QStringLiteral("所属するスキーマを最低一つは選択して下さい。"), MB_ICONWARNING);
        m_list->setFocus();
        return;
    }
    // Written before the base call closes the dialog, because ShowWindow returns true on the
    // strength of that result.
    WriteConfiguredSchemas(m_database, checked);
    QDialog::accept();
}
