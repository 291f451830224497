/*
 * Opens the window of one role and registers how windows and scripts for roles, login users and
 * schemas are made. The constructor builds only the form; the shared base class takes over its
 * widgets and loads the role. RegisterRoleWindows must run before such a window or script is
 * requested through the registry. Script builders need no window: they read a definition through
 * the session and turn it into statements.
 */
#include "objects/frmrole.h"
#include "ui_frmrole.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/scriptrules.h"
#include "frames/definitionrun.h"
#include "objects/frmschema.h"
#include "objects/frmuser.h"
#include "platform/rtl/kxexception.h"

TfrmRole::TfrmRole(IKxConnectionWindow *AOwner, const QString &ObjectName, TOpenMode OpenMode)
    : TkxRoleFormBase(AOwner, QStringLiteral("ROLE"), false)
{
    // Comes before the form is built, so a second request for an open role ends without creating
    // widgets.
    AbortIfOpen<TfrmRole>(ObjectName,
                          QStringLiteral("ROLE - ") + ObjectIdentityText(AOwner->Session(), 7, QString(), ObjectName));
    SetWindowSizeKind(QStringLiteral("ROLE"));
    ui = std::make_unique<Ui::TfrmRole>();
    ui->setupUi(this);
    takeWidgets(*ui);
    // The role itself is left out of its memberships.
    openRole(ObjectName, ObjectName, OpenMode);
}

// Defined here because the unique_ptr needs the complete Ui::TfrmRole, which the header only
// declares.
TfrmRole::~TfrmRole() = default;

void RegisterRoleWindows()
{
    RegisterObjectWindow(TObjectWindowKind::Role, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmRole(owner, args.ObjectName, TOpenMode(args.OpenMode));
    });
    RegisterObjectWindow(TObjectWindowKind::User, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmUser(owner, args.ObjectName, TOpenMode(args.OpenMode));
    });
    RegisterObjectWindow(TObjectWindowKind::Schema, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmSchema(owner, args.ObjectName, TOpenMode(args.OpenMode));
    });
    // The scripts are the windows' source pages as loaded: no password, and
    // no lines for a role or schema that is gone.
    for (const int code : {otUser, otUser2, otRole})
        RegisterScriptBuilder(code, [code](IKxConnectionWindow &owner, const TkxScriptRequest &request) {
            TkxRoleDefinition def;
            // The flag is true for both user codes and false for otRole, so one builder serves the
            // three.
            if (!ReadRoleDefinition(owner.Session(), request.ObjectName, code != otRole, def))
                return QStringList();
            return EditorLines(RoleCreateStatements(def, {owner.Session().DBVer(), owner.Session().IsAdvancedServer()}));
        });
    RegisterScriptBuilder(otSchema, [](IKxConnectionWindow &owner, const TkxScriptRequest &request) {
        TkxSchemaDefinition def;
        // Both grantee lists are filled first, because ReadSchemaDefinition receives them inside
        // def.
        def.Roles = ReadSchemaGrantees(owner.Session(), false);
        def.Users = ReadSchemaGrantees(owner.Session(), true);
        if (!ReadSchemaDefinition(owner.Session(), request.ObjectName, def))
            return QStringList();
        return EditorLines(SchemaCreateStatements(def));
    });
}
