/*
 * Offers the users or tables last read from a dump for multiple choice and writes the accepted
 * rows back into the import window. ShowWindow runs the dialog modally and passes the selected
 * texts through the kxdatamove helpers to the owner's user and table lines. The lists stay in the
 * owner: a refresh asks it to read the dump again, and Fill then copies from its fields.
 */
#include "datamove/fimpdplist.h"
#include "ui_fimpdplist.h"

#include "browser/kxforms.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "datamove/datapump.h"
#include "datamove/fimpdp.h"
#include "platform/rtl/modaldialog.h"

#include "core/windowlayout.h"

#include <QStyle>

TfrmImpdpList::TfrmImpdpList(TfrmImpdp *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint), ui(std::make_unique<Ui::TfrmImpdpList>()),
      m_owner(owner)
{
    ui->setupUi(this);
    ui->btnSelect->setIcon(KxImage(15));
    ui->btnRefresh->setIcon(KxImage(16));
    ui->btnExit->setIcon(KxImage(42));
    for (QAction *a : ui->tolCmd->actions())
        if (QWidget *b = ui->tolCmd->widgetForAction(a))
            b->setMinimumWidth(78);
    // Placed over the import window's client area.
    const QPoint origin = owner->mapToGlobal(QPoint(0, 0));
    move(origin.x() + style()->pixelMetric(QStyle::PM_TitleBarHeight), origin.y());
    connect(ui->btnSelect, &QAction::triggered, this, &QDialog::accept);
    connect(ui->lstObject, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(ui->btnExit, &QAction::triggered, this, &QDialog::reject);
    connect(ui->btnRefresh, &QAction::triggered, this, [this] {
        if (AppMessageBox(QStringLiteral("全DBを出力した場合など、Dumpファイルのサイズにより、\r\n一覧表示まで数分～数十分かかる場合があります。よろしいですか？"),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
        // The result flag is ignored: after a failed read too, the list is refilled with whatever
        // the owner now holds.
        m_owner->ReadData([this](bool) { Fill(); });
    });
    Fill();
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TfrmImpdpList::~TfrmImpdpList() = default;

void TfrmImpdpList::Fill()
{
    ui->lstObject->clear();
    ui->lstObject->addItems(m_owner->Mode() == 1 ? m_owner->FUserList : m_owner->FTableList);
}

void TfrmImpdpList::ShowWindow(TfrmImpdp *owner)
{
    const int mode = owner->Mode();
    if (mode != 1 && mode != 2)
        return;
    TfrmImpdpList window(owner);
    const QString sizeKey = QStringLiteral("IMPDPLIST");
    if (TkxWindowLayout layout; layout.Read(sizeKey))
        window.resize(layout.Width.value_or(window.width()), layout.Height.value_or(window.height()));
    const int result = ExecModal(window);
    // The size is kept after a cancel as well, but not from a maximized or minimized window.
    if (window.windowState() == Qt::WindowNoState) {
        TkxWindowLayout layout;
        layout.Width = window.width();
        layout.Height = window.height();
        layout.Write(sizeKey);
    }
    if (result != QDialog::Accepted)
        return;
    QStringList chosen;
    for (int i = 0; i < window.ui->lstObject->count(); ++i)
        if (window.ui->lstObject->item(i)->isSelected())
            chosen << window.ui->lstObject->item(i)->text();
    // Mode 1 replaces the user lines alone; mode 2 derives both users and tables from the chosen
    // rows and replaces both.
    if (mode == 1) {
        owner->SetUserLines(kxdatamove::RemapLinesForUsers(chosen));
        return;
    }
    QStringList users, tables;
    kxdatamove::ChoiceForTables(chosen, &users, &tables);
    owner->SetUserLines(users);
    owner->SetTableLines(tables);
}
