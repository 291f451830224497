// TfrmLock: the locks held or awaited on objects of one connection's
// database, with the statement of the selected row's session.
#pragma once

#include "admin/adminform.h"

#include <memory>

namespace Ui { class TfrmLock; }

class TfrmLock : public TkxAdminForm
{
    Q_OBJECT

public:
    explicit TfrmLock(IKxConnectionWindow *owner);
    ~TfrmLock() override;
    static const TAdminKind &AdminKind();

    void Reload() override;
    kxadmin::TRowTone RowTone(int row) const;


private:
    // Reads the window's own session and the locks and fills the list
    // (without a local wait: the list is filled, and the load ended, when
    // the answer arrives).
    void ShowLocks();
    void showSelected();
    std::unique_ptr<Ui::TfrmLock> ui;
};
