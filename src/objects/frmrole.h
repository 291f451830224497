// TfrmRole: the window of one group role (a role that cannot log in).
#pragma once

#include "objects/rolewindow.h"

#include <memory>

namespace Ui {
class TfrmRole;
}

class TfrmRole : public TkxRoleFormBase
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 40400;

    // Opens the role (a new one when ObjectName is empty) on the source page
    // for omSource, else on the definition page. Ends with a silent abort
    // when its window is open already or the role cannot be read.
    TfrmRole(IKxConnectionWindow *AOwner, const QString &ObjectName, TOpenMode OpenMode);
    ~TfrmRole() override;

private:
    std::unique_ptr<Ui::TfrmRole> ui;
};

// Registers the group-role, login-user and schema windows and their scripts.
void RegisterRoleWindows();
