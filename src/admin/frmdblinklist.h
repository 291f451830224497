// TfrmDBLinkList: the database links of the server variant (version 11 or
// later), one page per link kind, with the commands to open, create, script
// and drop them. On any other server it refuses to open.
#pragma once

#include "admin/adminform.h"
#include "admin/dblinkstatements.h"

#include <memory>

class QMenu;
namespace Ui {
class TfrmDBLinkList;
}

class TfrmDBLinkList : public TkxAdminForm
{
    Q_OBJECT

public:
    explicit TfrmDBLinkList(IKxConnectionWindow *owner);
    ~TfrmDBLinkList() override;
    static const TAdminKind &AdminKind();
    // Opens the window, or says that the server has no links and ends in a
    // silent abort.
    static TfrmDBLinkList *Open(IKxConnectionWindow *owner);

    // The columns of the list: name, owner, public flag, remote user and
    // connection text; the oid and kind number follow as hidden sub-items.
    enum Column { colName, colOwner, colPublic, colUser, colConnect };

    void Reload() override;
    // The link kind of the active page.
    TDbLinkKind PageKind() const;

    void actNewExecute();
    void actOpenExecute();
    void actScriptExecute();
    void actDeleteExecute();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pagDBLinkListChange();
    void rebuildColumns();
    void fitLastColumn();
    void updateActions();
    bool rowPublic(int row) const;

    std::unique_ptr<Ui::TfrmDBLinkList> ui;
    // The window's menu, shown in the main window's menu bar.
    QMenu *mnuObject = nullptr;
};
