// TfrmUser: the window of one login user. Beside what it shares with the
// group-role window it holds the password, typed twice, the account's expiry
// and the connection limit. A typed password never reaches the server, the
// preview, the log or the source history as typed: the server gets its
// verifier, computed here, and the preview and the log show a mask.
#pragma once

#include "objects/rolewindow.h"

#include <memory>

namespace Ui {
class TfrmUser;
}

class TfrmUser : public TkxRoleFormBase
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 40200;
    // What a loaded user's password fields hold: no password typed.
    static QString UnchangedPassword();

    // Opens the user (a new one when ObjectName is empty) as TfrmRole does.
    TfrmUser(IKxConnectionWindow *AOwner, const QString &ObjectName, TOpenMode OpenMode);
    ~TfrmUser() override;

    void chkPassClick();

protected:
    void loadLogin(const TkxRoleDefinition &def) override;
    void editedLogin(TkxRoleDefinition &def) const override;
    void enableLogin(const TkxLogonRights &rights, bool createRole) override;
    void validateDefinition() override;
    void validateSource(const QStringList &lines) override;
    void passwordOfDefinition(TkxRoleDefinition &edited, TkxCompileTarget &target) override;
    QStringList sourceStatements(const QStringList &lines, TkxCompileTarget &target) override;
    bool compileReads() const override { return passwordChanged(); }

private:
    bool passwordChanged() const;
    std::unique_ptr<Ui::TfrmUser> ui;
};
