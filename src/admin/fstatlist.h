// TfrmStatList: the dialog in which the user marks the statistics snapshots
// to delete.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui { class TfrmStatList; }

class TfrmStatList : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmStatList(QWidget *owner);
    ~TfrmStatList() override;

    // Shows the date texts unmarked; true when the user pressed Delete, with
    // the marks in `marked`.
    static bool ShowWindow(QWidget *owner, const QStringList &dates, QList<bool> &marked);

private:
    std::unique_ptr<Ui::TfrmStatList> ui;
};
