// TfrmStorage: the tablespaces of one connection's server with owner,
// location, size in a chosen unit, privileges and options; find, open, new,
// script output, drop and rename in place. Its statements are in
// storagestatements; the tablespace window opens through the object opener.
#pragma once

#include "admin/adminform.h"

#include <memory>

namespace Ui {
class TfrmStorage;
}

class TfrmStorage : public TkxAdminForm
{
    Q_OBJECT

public:
    explicit TfrmStorage(IKxConnectionWindow *owner);
    ~TfrmStorage() override;
    static const TAdminKind &AdminKind();

    void Reload() override;
    void actRefreshExecute();
    void actFindExecute();
    void actNewExecute();
    void actOpenExecute();
    void actScriptExecute();
    void actDeleteExecute();
    // F2: the caption editor, when the user may rename the tablespace.
    bool StartRename(int row);
    // Whether the connection's user is a superuser, as last read.
    bool SuperUser() const { return m_superUser; }


protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void renamed(int row, QString &text);
    void updateActions();

    std::unique_ptr<Ui::TfrmStorage> ui;
    bool m_superUser = false;
    QString m_user;
};
