/*
 * Fills in and reads the login part of a user window built on TkxRoleFormBase: password, expiry,
 * connection limit. loadLogin puts a stored definition into the controls and editedLogin reads
 * them back, while enableLogin and chkPassClick open or close them according to the logged-on
 * user's rights. The password takes its own path: the boxes show a placeholder until someone
 * types, and a new password enters the statements only as a mask, with its verifier beside it in
 * the compile target's Secrets.
 */
#include "objects/frmuser.h"
#include "ui_frmuser.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "controls/kxcheckbox.h"
#include "controls/kxnumedit.h"
#include "controls/kxstredit.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/quoting.h"
#include "frames/definitionrun.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/kxexception.h"

#include <QDateEdit>
#include <QTimeEdit>

QString TfrmUser::UnchangedPassword()
{
    // Ten blanks trim to an empty text, so code testing for an empty password must first check
    // whether the box still holds this placeholder.
    return QString(10, QLatin1Char(' '));
}

TfrmUser::TfrmUser(IKxConnectionWindow *AOwner, const QString &ObjectName, TOpenMode OpenMode)
    : TkxRoleFormBase(AOwner, QStringLiteral("USER"), true)
{
    // Comes before any control is built, so a second window for the same user ends here.
    AbortIfOpen<TfrmUser>(ObjectName,
                          QStringLiteral("USER - ") + ObjectIdentityText(AOwner->Session(), 7, QString(), ObjectName));
    SetWindowSizeKind(QStringLiteral("USER"));
    ui = std::make_unique<Ui::TfrmUser>();
    ui->setupUi(this);
    takeWidgets(*ui);
    ui->txtConRest->setAllowMinus(true);
    // Shown as the options say; read and written with fixed formats of their own.
    ui->dtpLapseDate->setDisplayFormat(FormatSettings().ShortDateFormat);
    // Read once so that date and time belong to the same moment: two reads around midnight could
    // pair the old date with 00:00.
    const QDateTime now = QDateTime::currentDateTime();
    ui->dtpLapseDate->setDate(now.date());
    ui->dtpLapseTime->setTime(now.time());
    ui->txtConRest->setText(QStringLiteral("-1"));
    // Wired after the starting values are set, so that filling them in does not count as a change.
    for (QObject *control : std::initializer_list<QObject *>{ui->txtPassword1, ui->txtPassword2, ui->txtConRest})
        wireChange(control);
    connect(ui->dtpLapseDate, &QDateEdit::dateChanged, this, [this] { setModifiedByUser(); });
    connect(ui->dtpLapseTime, &QTimeEdit::timeChanged, this, [this] { setModifiedByUser(); });
    // Qt emits clicked for a user's action but not for setChecked, so loading a definition does
    // not run chkPassClick.
    connect(ui->chkPass, &QCheckBox::clicked, this, [this] { chkPassClick(); });
    // Every group role is listed: a login user is never one of them.
    openRole(ObjectName, QString(), OpenMode);
}

TfrmUser::~TfrmUser() = default;

void TfrmUser::chkPassClick()
{
    // The same rule as in enableLogin: the expiry boxes open only with the right to create roles
    // and the check box ticked.
    const bool p = m_rights.CreateRole || m_rights.Super;
    ui->dtpLapseDate->setEnabled(p && ui->chkPass->isChecked());
    ui->dtpLapseTime->setEnabled(p && ui->chkPass->isChecked());
    setModifiedByUser();
}

void TfrmUser::loadLogin(const TkxRoleDefinition &def)
{
    ui->txtPassword1->setText(UnchangedPassword());
    ui->txtPassword2->setText(UnchangedPassword());
    // Without an expiry the closed boxes show the current moment, a usable start once the box is
    // ticked.
    const QDateTime shown = def.HasExpiry ? def.Expiry : QDateTime::currentDateTime();
    ui->chkPass->setChecked(def.HasExpiry);
    ui->dtpLapseDate->setDate(shown.date());
    ui->dtpLapseTime->setTime(shown.time());
    ui->txtConRest->setText(def.ConnLimit);
}

void TfrmUser::editedLogin(TkxRoleDefinition &def) const
{
    def.HasExpiry = ui->chkPass->isChecked();
    // Filled in even when the box is not ticked, so Expiry means something only together with
    // HasExpiry.
    def.Expiry = QDateTime(ui->dtpLapseDate->date(), ui->dtpLapseTime->time());
    def.ConnLimit = ui->txtConRest->text();
}

void TfrmUser::enableLogin(const TkxLogonRights &rights, bool createRole)
{
    // A user without these rights may still change his own password.
    const bool own = txtName->text() == rights.Name;
    ui->txtPassword1->setEnabled(createRole || own);
    ui->txtPassword2->setEnabled(createRole || own);
    ui->chkPass->setEnabled(createRole);
    ui->txtConRest->setEnabled(createRole);
    ui->dtpLapseDate->setEnabled(createRole && ui->chkPass->isChecked());
    ui->dtpLapseTime->setEnabled(createRole && ui->chkPass->isChecked());
}

bool TfrmUser::passwordChanged() const
{
    // A new user always counts as changed; for an existing one the first box alone decides.
    return IsNew() || ui->txtPassword1->text() != UnchangedPassword();
}

void TfrmUser::validateDefinition()
{
    // Without these rights the password boxes of a new user stay closed:
    // asking for a password would send the user after a box he cannot use.
    if (IsNew() && !(m_rights.CreateRole || m_rights.Super))
        refuse(QStringLiteral("ログインユーザーにはユーザーを作成する権限がありません。"), nullptr);
    const bool changed1 = ui->txtPassword1->text() != UnchangedPassword();
    const bool changed2 = ui->txtPassword2->text() != UnchangedPassword();
    QString limit = ui->txtConRest->text();
    const QString message = ValidateUserInput(IsNew(), ui->txtPassword1->text(), changed1, ui->txtPassword2->text(), changed2, limit);
    // The check may rewrite the limit; it is written back before the message is looked at, so a
    // refused input shows it too.
    if (limit != ui->txtConRest->text())
        ui->txtConRest->setText(limit);
    if (message.isEmpty())
        return;
    // The box to focus is found from the message's first characters, so rewording the connection
    // message must keep them. With only the second box edited, the first still holds ten blanks
    // but changed1 is false, and focus stays on the second.
    QWidget *focus = ui->txtPassword2;
    if (message.startsWith(QStringLiteral("接続")))
        focus = ui->txtConRest;
    else if ((IsNew() || changed1) && ui->txtPassword1->text().trimmed().isEmpty())
        focus = ui->txtPassword1->isEnabled() ? ui->txtPassword1 : nullptr;
    refuse(message, focus);
}

void TfrmUser::passwordOfDefinition(TkxRoleDefinition &edited, TkxCompileTarget &target)
{
    if (!passwordChanged())
        return;
    edited.Password = PasswordMask();
    // Uses the same mask as edited.Password, which ties the verifier to its place in the
    // definition.
    target.Secrets << qMakePair(QuoteLiteral(PasswordMask()),
                                QuoteLiteral(PasswordVerifier(session(), ui->txtPassword1->text(), edited.Name)));
}

void TfrmUser::validateSource(const QStringList &lines)
{
    // DROP USER takes the password with it: a text without one would
    // re-create a user nobody can log on as.
    if (!HasPasswordClause(lines.join(QLatin1Char('\n'))))
        refuse(QStringLiteral("パスワード（PASSWORD句）を入力してください。"), nullptr);
}

QStringList TfrmUser::sourceStatements(const QStringList &lines, TkxCompileTarget &target)
{
    const QString text = lines.join(QLatin1Char('\n'));
    const QString name = txtName->text();
    const QString masked = EncryptPasswordClauses(text, [&](const QString &clear) {
        // Numbered by the pairs already stored, so two clauses starting from an empty list get
        // masks 0 and 1; take the number before appending.
        const QString mask = PasswordMask(int(target.Secrets.size()));
        target.Secrets << qMakePair(QuoteLiteral(mask), QuoteLiteral(PasswordVerifier(session(), clear, name)));
        return mask;
    });
    return masked.split(QLatin1Char('\n'));
}
