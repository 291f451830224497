// TfrmImpdpList: the users or tables a dump holds, for a multiple choice that
// replaces the import window's user (and table) lines.
#pragma once

#include <QDialog>
#include <memory>

class TfrmImpdp;
namespace Ui { class TfrmImpdpList; }

class TfrmImpdpList : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmImpdpList(TfrmImpdp *owner);
    ~TfrmImpdpList() override;

    // Shows the list for the import window's mode (users or tables) and
    // writes an accepted choice into its lists.
    static void ShowWindow(TfrmImpdp *owner);
    void Fill();

private:
    std::unique_ptr<Ui::TfrmImpdpList> ui;
    TfrmImpdp *m_owner;
};
