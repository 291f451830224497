// TfrmEventList: the wait events that the wait-state sampling of Advanced
// Server recorded in a period, per database, and the statements that
// collected the samples of a selected event.
#pragma once

#include "admin/adminform.h"

#include <QDateTime>
#include <memory>

namespace Ui { class TfrmEventList; }

class TfrmEventList : public TkxAdminForm
{
    Q_OBJECT

public:
    explicit TfrmEventList(IKxConnectionWindow *owner);
    ~TfrmEventList() override;
    static const TAdminKind &AdminKind();
    // Opens the window once the server's sampling functions are found (read
    // without a local wait; null is returned), or tells why it cannot show
    // this connection (a server without them told then, another at once in
    // a silent abort).
    static TfrmEventList *Open(IKxConnectionWindow *owner);

    void Reload() override;
    // The period of the pickers.
    QDateTime PeriodStart() const;
    QDateTime PeriodEnd() const;
    void SetPeriod(const QDateTime &start, const QDateTime &end);


protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Looks for the server's sampling functions without a local wait; the
    // window opens when the answer finds them, else the user is told why not.
    static void CheckWaitStates(IKxConnectionWindow *owner, const QString &caption);
    void showQueries();
    std::unique_ptr<Ui::TfrmEventList> ui;
};
