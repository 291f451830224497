// TfrmSession: the sessions connected to the database of one connection,
// the statement of the selected one, and terminating a session.
#pragma once

#include "admin/adminform.h"

#include <memory>

namespace Ui { class TfrmSession; }

class TfrmSession : public TkxAdminForm
{
    Q_OBJECT

public:
    explicit TfrmSession(IKxConnectionWindow *owner);
    ~TfrmSession() override;
    static const TAdminKind &AdminKind();

    void Reload() override;
    // Terminates the selected session after the question.
    void actKillExecute();
    kxadmin::TRowTone RowTone(int row) const;


protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showSelected();
    std::unique_ptr<Ui::TfrmSession> ui;
};
