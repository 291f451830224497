/*
 * A modal dialog that lists the connection profiles found by ReadOtherVersionProfiles and imports
 * the selected ones. ShowWindow fills the list first and opens the dialog only when there is
 * something to show. The list rows and m_profiles share one order, which is how a selected row
 * leads back to its profile. The layout is read in the constructor and written when the dialog
 * closes.
 */
#include "shell/frmconnection.h"
#include "ui_frmconnection.h"

#include "browser/kxmainwindow.h"
#include "controls/kximagelist.h"
#include "core/exceptiondisplay.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/settingskeys.h"
#include "core/startup.h"
#include "core/windowlayout.h"
#include "platform/rtl/colors.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

namespace frmconnection_cpp {

const int ColumnCount = 8;
// Default widths, used for a column with no stored width. Their order must match the texts given
// to each item in FillList, and ColorColumn is the one left without text there.
const int Widths[ColumnCount] = {90, 100, 80, 120, 100, 100, 60, 150};
const int ColorColumn = 2;

// The identification colour as a framed swatch.
QIcon swatch(int color)
{
    QPixmap pixmap(40, 13);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    QColor fill = ColorToQColor(TColor(color));
    // A colour that does not convert to a valid QColor is shown as light grey.
    painter.setBrush(fill.isValid() ? fill : QColor(Qt::lightGray));
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

} // namespace frmconnection_cpp

TfrmConnection::TfrmConnection(QWidget *parent, const QList<TLogonProfile> &existing)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmConnection>()), m_existing(existing)
{
    ui->setupUi(this);
    TkxImageList *images = TkxImageList::Main();
    setWindowIcon(images->Icon(8));
    ui->actImport->setIcon(images->Icon(28));
    ui->actExit->setIcon(images->Icon(42));
    ui->btnImport->setDefaultAction(ui->actImport);
    ui->btnExit->setDefaultAction(ui->actExit);
    ui->lstUserID->setIconSize(QSize(40, 13));
    connect(ui->actImport, &QAction::triggered, this, ShowingErrors([this](bool) { actImportExecute(); }));
    connect(ui->actExit, &QAction::triggered, this, &QDialog::reject);
    connect(ui->lstUserID, &QTreeWidget::itemSelectionChanged, this, &TfrmConnection::UpdateActions);
    // The filter sits on the list to catch Ctrl+A before the list handles it, and on the dialog
    // for key presses that reach the dialog itself.
    ui->lstUserID->installEventFilter(this);
    installEventFilter(this);
    LoadLayout();
    UpdateActions();
}

TfrmConnection::~TfrmConnection() = default;

bool TfrmConnection::ShowWindow(const QList<TLogonProfile> &existing)
{
    TfrmConnection dialog(MainForm(), existing);
    if (!dialog.FillList()) {
        AppMessageBox(QStringLiteral("取込可能な接続情報が見つかりません。"), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    return ExecModal(dialog) == QDialog::Accepted;
}

bool TfrmConnection::FillList()
{
    ui->lstUserID->clear();
    m_profiles = ReadOtherVersionProfiles();
    // Rows are appended in the order of m_profiles. Sorting or skipping rows here would make
    // actImportExecute pick the wrong profiles.
    for (const TVersionProfile &v : std::as_const(m_profiles)) {
        const TLogonProfile &p = v.Profile;
        auto *item = new QTreeWidgetItem(ui->lstUserID, {v.Version, p.UserID, QString(), p.Host, p.Database, p.Schema,
                                                         p.Port, p.Comment});
        item->setIcon(frmconnection_cpp::ColorColumn, frmconnection_cpp::swatch(p.BackgroundColor));
    }
    UpdateActions();
    return !m_profiles.isEmpty();
}

void TfrmConnection::UpdateActions()
{
    // Import is available only with a selection. This runs on each selection change, and also
    // directly after construction and filling.
    ui->actImport->setEnabled(!ui->lstUserID->selectedItems().isEmpty());
}

void TfrmConnection::actImportExecute()
{
    QList<TLogonProfile> chosen;
    for (int row = 0; row < ui->lstUserID->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = ui->lstUserID->topLevelItem(row);
        // The row number is the index into m_profiles, so the profiles are collected in list
        // order, not in the order they were clicked.
        if (item->isSelected())
            chosen << m_profiles.at(row).Profile;
    }
    if (chosen.isEmpty())
        return;
    // The existing profiles go along with the chosen ones. If the import throws, the lines below
    // are not reached, so the dialog stays open with its selection intact.
    ImportProfiles(chosen, m_existing);
    ui->lstUserID->clearSelection();
    accept();
}

bool TfrmConnection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The modifiers must be exactly Ctrl, so Ctrl+Shift+A passes on to the normal handling.
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
            ui->lstUserID->selectAll();
            ui->lstUserID->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmConnection::LoadLayout()
{
    using namespace frmconnection_cpp;
    TkxWindowLayout layout;
    layout.Read(kxsettings::GuiConnectionImport);
    // A width or height missing from the stored layout falls back to the size the form already
    // has.
    resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
    for (int i = 0; i < ColumnCount; ++i)
        ui->lstUserID->header()->resizeSection(i, kxsettings::ConnectionImportColumn(i, Widths[i]).Read());
}

void TfrmConnection::SaveLayout()
{
    const TkxSettingsWriting writing;
    TkxWindowLayout layout;
    layout.Width = width();
    layout.Height = height();
    // When the window size cannot be written, the column widths are not attempted.
    if (!layout.Write(kxsettings::GuiConnectionImport))
        return;
    for (int i = 0; i < frmconnection_cpp::ColumnCount; ++i)
        kxsettings::ConnectionImportColumn(i, 0).Write(ui->lstUserID->header()->sectionSize(i));
}

void TfrmConnection::done(int result)
{
    // Accepting and rejecting both end in done, so the layout is saved either way, before the base
    // class hides the dialog.
    RunLoggingErrors("saving the import dialog's layout", [this] { SaveLayout(); });
    QDialog::done(result);
}
