// TfrmUserList: the login users, group roles and schemas of one connection,
// a page each. It opens their windows, creates new ones, writes their scripts
// (users' and roles' privileges too), drops them, renames one in place and
// hands the selected schemas to the backup window. Its statements are built
// by userliststatements without a widget.
#pragma once

#include "admin/adminform.h"
#include "admin/userliststatements.h"

#include <memory>

namespace Ui { class TfrmUserList; }

class TfrmUserList : public TkxAdminForm
{
    Q_OBJECT

public:
    explicit TfrmUserList(IKxConnectionWindow *owner);
    ~TfrmUserList() override;
    static const TAdminKind &AdminKind();

    void Reload() override;
    // The kind of the active page, and its object-type code (users 3, roles
    // 68, schemas 4).
    kxadmin::TUserListPage Page() const;
    int PageCode() const;

    void actNewExecute();
    void actOpenExecute();
    void actScriptExecute();
    void actDeleteExecute();
    void actExportExecute();
    // Starts the in-place rename of the selected item.
    void renameSelected();
    // The rename of row to the typed text (S receives what the item shows).
    void lstObjectEdited(int row, QString &S);
    void UpdateActions();


protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pagUsrListChange();
    void buildColumns();
    void fill(const TkxAsyncResult &rows, const QString &currentUser);
    QStringList selectedCaptions() const;

    std::unique_ptr<Ui::TfrmUserList> ui;
};
