/*
 * Draws one recorded page at a time into an image and lets the user turn pages and zoom before
 * closing the window with a yes or no to printing. The page and zoom handlers change FPage or
 * FRate and call Render, which rebuilds the whole image and then brings the actions up to date
 * through UpdateActions. The pages come from the shared recorder, so they must be recorded before
 * ShowWindow runs. Nothing is printed here; ShowWindow only reports the choice to its caller.
 */
#include "frmpreview.h"
#include "ui_frmpreview.h"

#include "controls/kximagelist.h"
#include "controls/kxprinter.h"
#include "core/exceptiondisplay.h"
#include "core/startup.h"
#include "core/tooloptions.h"
#include "platform/rtl/modaldialog.h"

#include <QPainter>
#include <QToolButton>

namespace frmpreview_cpp {

// Dots of blank around the sheet, and the offset of its shadow.
constexpr int SheetMargin = 50;
constexpr int ShadowOffset = 100;

} // namespace frmpreview_cpp

TfrmPreview::TfrmPreview(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmPreview>())
{
    ui->setupUi(this);

    const TkxImageList *images = TkxImageList::Main();
    setWindowIcon(images->Icon(kximg::Preview));
    ui->actPrint->setIcon(images->Icon(kximg::Print));
    // The page buttons use the list-transfer arrows: back points left.
    ui->actPrevPage->setIcon(images->Icon(kximg::RemoveOne));
    ui->actNextPage->setIcon(images->Icon(kximg::AddOne));
    ui->actZoomUp->setIcon(images->Icon(kximg::ZoomIn));
    ui->actZoomDown->setIcon(images->Icon(kximg::ZoomOut));
    ui->actExit->setIcon(images->Icon(kximg::Exit));

    QPalette pal = ui->scrPreview->palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    ui->scrPreview->setPalette(pal);
    // The gray shows only if the scroll area paints its background with the Window role set in the
    // palette above.
    ui->scrPreview->setBackgroundRole(QPalette::Window);

    connect(ui->actPrint, &QAction::triggered, this, &TfrmPreview::actPrintExecute);
    // Turning and zooming draw again and may fail, so they run inside ShowingErrors; printing and
    // leaving merely close the dialog.
    connect(ui->actPrevPage, &QAction::triggered, this, ShowingErrors([this] { actPrevPageExecute(); }));
    connect(ui->actNextPage, &QAction::triggered, this, ShowingErrors([this] { actNextPageExecute(); }));
    connect(ui->actZoomUp, &QAction::triggered, this, ShowingErrors([this] { actZoomUpExecute(); }));
    connect(ui->actZoomDown, &QAction::triggered, this, ShowingErrors([this] { actZoomDownExecute(); }));
    connect(ui->actExit, &QAction::triggered, this, &TfrmPreview::actExitExecute);
}

TfrmPreview::~TfrmPreview() = default;

bool TfrmPreview::ShowWindow()
{
    QWidget *main = MainForm();
    TfrmPreview preview(main);
    // The page is drawn before the main window is hidden, so an error here leaves that window as
    // it was.
    preview.Render();
    const bool mainVisible = main && main->isVisible();
    if (main) {
        preview.setGeometry(main->geometry());
        preview.setWindowState(main->windowState());
        main->hide();
    }
    int result = QDialog::Rejected;
    try {
        result = ExecModal(preview);
    } catch (...) {
        // The main window must come back on an error too, or the program would be left without it.
        if (mainVisible)
            main->show();
        throw;
    }
    if (mainVisible)
        main->show();
    return result == QDialog::Accepted;
}

void TfrmPreview::Render()
{
    TkxPrinter &printer = AppPrinter();
    printer.Refresh();
    const TkxPrintOption &option = PrintOption;
    // The text starts at the larger of the printer's own margin and the one the user set, since a
    // printer cannot reach its unprintable edge.
    const int x = std::max(printer.LeftMargin(), printer.MMToDPIX(option.MMLeftMargin));
    const int y = std::max(printer.TopMargin(), printer.MMToDPIY(option.MMTopMargin));
    const TSizeI paper = printer.PaperSize();

    // The sheet is drawn in printer dots and shown at screen size times the zoom.
    const double scale = printer.PrinterToScreenRate() * FRate;
    // Three margins make room for 50 dots before the sheet, 50 for the part of the shadow that
    // sticks out and 50 behind it. A sheet 4960 dots wide needs 5110; at a scale of 0.16 that is
    // 817.6, rounded to 818 pixels.
    const int w = std::max(1, int(std::lround((paper.cx + 3 * frmpreview_cpp::SheetMargin) * scale)));
    const int h = std::max(1, int(std::lround((paper.cy + 3 * frmpreview_cpp::SheetMargin) * scale)));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    {
        // The inner block ends the painter before the image is turned into a pixmap.
        QPainter canvas(&image);
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.setRenderHint(QPainter::TextAntialiasing);
        canvas.scale(scale, scale);
        canvas.fillRect(QRect(frmpreview_cpp::ShadowOffset, frmpreview_cpp::ShadowOffset, paper.cx, paper.cy), Qt::gray);
        // A pen of width 0 stays one pixel wide at whatever zoom.
        canvas.setPen(QPen(Qt::black, 0));
        canvas.setBrush(Qt::white);
        canvas.drawRect(QRect(frmpreview_cpp::SheetMargin, frmpreview_cpp::SheetMargin, paper.cx, paper.cy));
        const TkxPrintdata &recorder = PrintData();
        // FPage counts from 1, the recorder's pages from 0. While recording is still open, or with
        // no such page, the sheet stays blank.
        if (!recorder.Printing() && FPage >= 1 && FPage <= recorder.PageCount())
            recorder.Pages(FPage - 1).Draw(canvas, QPointF(x + frmpreview_cpp::SheetMargin, y + frmpreview_cpp::SheetMargin));
    }
    ui->imgPreview->setPixmap(QPixmap::fromImage(image));
    ui->imgPreview->resize(image.size());
    UpdateActions();
}

void TfrmPreview::UpdateActions()
{
    const TkxPrintdata &recorder = PrintData();
    ui->actNextPage->setEnabled(FPage < recorder.PageCount());
    ui->actPrevPage->setEnabled(FPage > 1);
    // Zoom moves in quarters from 0.5 to 2. These are exact in binary, so the limits are met
    // exactly: four steps up from 1.0, two down.
    ui->actZoomUp->setEnabled(FRate < 2);
    ui->actZoomDown->setEnabled(FRate > 0.5);
}

void TfrmPreview::actPrintExecute()
{
    accept();
}

void TfrmPreview::actPrevPageExecute()
{
    if (FPage <= 1)
        return;
    --FPage;
    Render();
}

void TfrmPreview::actNextPageExecute()
{
    if (FPage >= PrintData().PageCount())
        return;
    ++FPage;
    Render();
}

void TfrmPreview::actZoomUpExecute()
{
    if (FRate >= 2)
        return;
    FRate += 0.25;
    Render();
}

void TfrmPreview::actZoomDownExecute()
{
    if (FRate <= 0.5)
        return;
    FRate -= 0.25;
    Render();
}

void TfrmPreview::actExitExecute()
{
    reject();
}

void TfrmPreview::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, but the buttons need their width only the first time.
    if (FShown)
        return;
    FShown = true;
    for (QAction *action : ui->tolCmd->actions()) {
        if (auto *button = qobject_cast<QToolButton *>(ui->tolCmd->widgetForAction(action)))
            button->setFixedWidth(78);
    }
}
