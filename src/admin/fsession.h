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
    // Reads the window's own session and the server's sessions and fills
    // the list (without a local wait: the list is filled, and the load
    // ended, when the answer arrives).
    void ShowSessions();
    void showSelected();
    std::unique_ptr<Ui::TfrmSession> ui;
};
