/*
 * Shows a modal check list of date texts and hands back one mark per list row; the caller's list
 * is cleared and refilled only after the dialog was accepted, so cancelling leaves it as it was,
 * and no dates at all give an empty list.
 */
#include "admin/fstatlist.h"
#include "ui_fstatlist.h"

#include "browser/kxmainwindow.h"

TfrmStatList::TfrmStatList(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmStatList>())
{
    ui->setupUi(this);
    setWindowIcon(KxImage(86));
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

TfrmStatList::~TfrmStatList() = default;

bool TfrmStatList::ShowWindow(QWidget *owner, const QStringList &dates, QList<bool> &marked)
{
    TfrmStatList dialog(MainWindow() ? MainWindow()->MainWidget() : owner);
    for (const QString &d : dates) {
        auto *item = new QListWidgetItem(d, dialog.ui->lstLog);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    marked.clear();
    for (int i = 0; i < dialog.ui->lstLog->count(); ++i)
        marked.append(dialog.ui->lstLog->item(i)->checkState() == Qt::Checked);
    return true;
}
