/*
 * Runs the print command: a dialog collects the settings, the caller's procedure records pages,
 * and these go to the printer or to the preview. ShowWindow alternates between dialog and preview
 * until the user prints or gives up. Printer, print options and page recorder are shared by the
 * whole program, so the settings must be applied and stored before the procedure runs, because
 * PrintSource lays its text out by them. The procedure calls BeginPrint, then PrintSource for its
 * texts, then EndPrint.
 */
#include "frmprint.h"
#include "ui_frmprint.h"

#include "controls/frmpreview.h"
#include "controls/kxprinter.h"
#include "core/exceptiondisplay.h"
#include "core/helpcontext.h"
#include "core/messagedialogs.h"
#include "core/startup.h"
#include "core/tooloptions.h"
#include "platform/rtl/modaldialog.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

namespace frmprint_cpp {

// Set by BeginPrint and cleared when the run's first page is used: the
// recorder's first page is still empty.
bool &firstPagePending()
{
    // One flag for the whole program, shared by BeginPrint and PrintSource; a run left halfway is
    // put right by the next BeginPrint.
    static bool pending = false;
    return pending;
}

} // namespace frmprint_cpp

TfrmPrint::TfrmPrint(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint),
      ui(std::make_unique<Ui::TfrmPrint>())
{
    ui->setupUi(this);

    grpOrientation = new QButtonGroup(this);
    grpOrientation->setObjectName(QStringLiteral("grpOrientationItems"));
    // The button ids are the orientation values themselves, so checkedId can be cast straight to
    // TPrinterOrientation.
    grpOrientation->addButton(ui->rdoPortrait, poPortrait);
    grpOrientation->addButton(ui->rdoLandscape, poLandscape);

    ui->btnCopies->setMin(1);
    ui->btnCopies->setMax(999);
    ui->btnCopies->setAssociate(ui->txtCopies);
    ui->btnCopies->setPosition(1);
    // These limits and positions are starting values: LoadOptions puts in the stored margins, and
    // PrinterSelect sets the copies limit of the chosen printer.
    for (TkxUpDown *updown : {ui->btnTopMargin, ui->btnBottomMargin, ui->btnLeftMargin, ui->btnRightMargin}) {
        updown->setMin(0);
        updown->setMax(100);
    }
    ui->btnTopMargin->setAssociate(ui->txtTopMargin);
    ui->btnBottomMargin->setAssociate(ui->txtBottomMargin);
    ui->btnLeftMargin->setAssociate(ui->txtLeftMargin);
    ui->btnRightMargin->setAssociate(ui->txtRightMargin);
    for (TkxUpDown *updown : {ui->btnTopMargin, ui->btnBottomMargin, ui->btnLeftMargin, ui->btnRightMargin})
        updown->setPosition(10);
    ui->cmbPrinterName->setEditable(false);
    setProperty("HelpContext", HelpContext);

    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmPrint::btnOkClick);
    connect(ui->btnPreview, &QPushButton::clicked, this, &TfrmPrint::btnPreviewClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmPrint::btnHelpClick);
    // The handlers that reach the printer may fail; the dialog stays open.
    connect(ui->btnProperty, &QPushButton::clicked, this, ShowingErrors([this] { btnPropertyClick(); }));
    connect(ui->cmbPrinterName, &QComboBox::activated, this, ShowingErrors([this] { cmbPrinterNameChange(); }));
    for (TkxNumEdit *edit : {ui->txtCopies, ui->txtTopMargin, ui->txtBottomMargin, ui->txtLeftMargin,
                             ui->txtRightMargin, ui->txtRangeFrom, ui->txtRangeTo})
        connect(edit, &TkxNumEdit::OnChange, this, &TfrmPrint::txtCopiesChange);
    connect(grpOrientation, &QButtonGroup::idClicked, this, ShowingErrors([this] { grpOrientationClick(); }));
    connect(ui->rdoRangeAll, &QRadioButton::clicked, this, &TfrmPrint::rdoRangeClick);
    connect(ui->rdoRangeSelect, &QRadioButton::clicked, this, &TfrmPrint::rdoRangeClick);
    adjustSize();
    setFixedSize(sizeHint());
}

TfrmPrint::~TfrmPrint() = default;

// --- The command ----------------------------------------------------------

void TfrmPrint::ShowWindow(const QString &Title, const TPrintProc &PrintProc)
{
    if (!PrintProc)
        return;
    TPrintMode mode = pmDialog;
    // Each pass is one window. Choosing preview leads from dialog to preview; accepting there
    // leads back to a new dialog, from which the user prints, while closing the preview ends the
    // loop. The procedure runs again on each way through, so the pages follow the latest settings.
    while (mode != pmDone) {
        if (mode == pmDialog) {
            TfrmPrint dialog(MainForm());
            dialog.FTitle = Title;
            dialog.LoadOptions();
            // Only the OK and preview handlers change this, so pmDone stands for neither having
            // been chosen.
            dialog.FMode = pmDone;
            const int result = ExecModal(dialog);
            mode = pmDone;
            if (result == QDialog::Accepted) {
                // Both calls come before PrintProc: the first makes the printer measure its paper
                // as chosen, the second stores the margins and font PrintSource reads.
                dialog.ApplyPrinterSettings();
                dialog.StoreOptions();
                if (dialog.FMode == pmPrint) {
                    PrintProc();
                    // The dialog object is closed but still alive here, as PrintPages reads copies
                    // and page range from its controls.
                    dialog.PrintPages();
                } else if (dialog.FMode == pmPreview) {
                    mode = pmPreview;
                }
            }
        } else {
            PrintProc();
            mode = TfrmPreview::ShowWindow() ? pmDialog : pmDone;
        }
    }
}

void TfrmPrint::BeginPrint()
{
    PrintData().BeginDoc();
    // The document opens with an empty page, which the first output must fill instead of adding
    // another.
    frmprint_cpp::firstPagePending() = true;
}

void TfrmPrint::EndPrint()
{
    PrintData().EndDoc();
}

void TfrmPrint::PrintSource(const QString &Title, const QStringList &Source, bool ResetPageNumber)
{
    TkxPrintdata &recorder = PrintData();
    QPainter *canvas = recorder.Canvas();
    TkxPrinter &printer = AppPrinter();
    const TkxPrintOption &option = PrintOption;
    // At least one dot of width, so that wide margins on narrow paper do not hand the layout zero
    // or a negative width.
    const int width = std::max(1, printer.GetPrintableWidth(option.MMLeftMargin, option.MMRightMargin));
    const int height = printer.GetPrintableHeight(option.MMTopMargin, option.MMBottomMargin);
    const int tabLength = PrintTabLength();
    QFont font(option.FontName);
    font.setPointSize(std::max(1, option.FontSize));
    canvas->setFont(font);
    // The number of pages to subtract when numbering starts anew. With three pages recorded, base
    // is 3 and this text's first page, the fourth, prints as 1. While the first page is still
    // pending nothing precedes this text, so base is 0.
    const int base = ResetPageNumber && !frmprint_cpp::firstPagePending() ? recorder.PageCount() : 0;

    auto outputPage = [&](const QString &text) {
        if (frmprint_cpp::firstPagePending())
            frmprint_cpp::firstPagePending() = false;
        else
            recorder.NewPage();
        // The canvas is fetched and given its font again because NewPage may have put another one
        // in place.
        QPainter &page = *recorder.Canvas();
        page.setFont(font);
        const int th = int(QFontMetricsF(page.font(), page.device()).height());
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        // Title and number lie outside the text area, in bands two text heights tall: the title
        // ends at 0, the number begins at the bottom edge. They therefore take their room from the
        // margins.
        page.drawText(QRect(0, -2 * th, width, 2 * th), flags, Title);
        page.drawText(QRect(0, height, width, 2 * th), flags,
                      QString::number(recorder.PageCount() - base));
        // Built with the same font, width and tab length as in measure, or the lines would wrap
        // differently from what was counted.
        const TkxTextBlock block(text, font, page.device(), width, tabLength);
        block.Draw(page, QPointF(0, 0), block.LineCount());
    };
    auto measure = [&](const QString &text) {
        return TkxTextBlock(text, font, recorder.Canvas()->device(), width, tabLength).Height();
    };

    // Each source line is a paragraph of its own, so the page's height grows
    // by the height of the line added; the page breaks once it reaches the
    // bottom, and text carried over may fill further pages by itself.
    QString pageText;
    double pageHeight = 0;
    for (const QString &line : Source) {
        // An empty pageText means a page is just starting. A blank line leaves it empty and is
        // replaced by the next line, so blank lines at the top of a page are dropped and a text of
        // blank lines alone gives no page.
        if (pageText.isEmpty()) {
            pageText = line;
            pageHeight = pageText.isEmpty() ? 0 : measure(pageText);
        } else {
            pageText += QLatin1Char('\n') + line;
            pageHeight += measure(line);
        }
        // With a height of 1000 and lines of 40, the 24th line brings the sum to 960 and the 25th
        // to 1000, which enters the loop. BreakPageText then has the final say: without overflow
        // the text stays and more lines may follow.
        while (!pageText.isEmpty() && pageHeight >= height) {
            const TkxPageBreak cut =
                BreakPageText(pageText, font, recorder.Canvas()->device(), width, height, tabLength);
            if (!cut.overflow)
                break;
            outputPage(cut.page);
            pageText = cut.carry;
            // The running sum belonged to the page just put out, so the carried text is measured
            // afresh.
            pageHeight = pageText.isEmpty() ? 0 : measure(pageText);
        }
    }
    // What is left did not fill its page and still has to be put out.
    if (!pageText.isEmpty())
        outputPage(pageText);
}

// --- The dialog -----------------------------------------------------------

void TfrmPrint::LoadOptions()
{
    ui->lstFontName->clear();
    ui->lstFontName->addItems(QFontDatabase::families());
    ui->cmbPrinterName->Clear();
    ui->cmbPrinterName->addItems(TPrinterDevice::PrinterNames());
    // PrinterSelect works from the box's current index, so the list must be filled and the index
    // set before it is called.
    ui->cmbPrinterName->setCurrentIndex(AppPrinter().PrinterIndex());
    PrinterSelect();

    const TkxPrintOption &option = PrintOption;
    (option.Orientation == poLandscape ? ui->rdoLandscape : ui->rdoPortrait)->setChecked(true);
    ui->btnTopMargin->setPosition(option.MMTopMargin);
    ui->btnBottomMargin->setPosition(option.MMBottomMargin);
    ui->btnLeftMargin->setPosition(option.MMLeftMargin);
    ui->btnRightMargin->setPosition(option.MMRightMargin);
    // If the stored font is not installed, no item is made current here.
    const QList<QListWidgetItem *> found = ui->lstFontName->findItems(option.FontName, Qt::MatchExactly);
    if (!found.isEmpty()) {
        ui->lstFontName->setCurrentItem(found.first());
        ui->lstFontName->scrollToItem(found.first());
    }
    ui->txtFontSize->setValueInt(option.FontSize);
}

void TfrmPrint::PrinterSelect()
{
    TkxPrinter &printer = AppPrinter();
    printer.SetPrinterIndex(ui->cmbPrinterName->currentIndex());
    printer.Refresh();
    // The index is read back so that the box shows the printer really in use.
    ui->cmbPrinterName->setCurrentIndex(printer.PrinterIndex());
    ui->btnCopies->setMin(1);
    ui->btnCopies->setMax(printer.MaxCopies());
    // A printer limited to one copy leaves nothing to enter.
    ui->txtCopies->setEnabled(printer.MaxCopies() != 1);
}

void TfrmPrint::ApplyPrinterSettings()
{
    PrinterSelect();
    TkxPrinter &printer = AppPrinter();
    // checkedId is -1 when no button is checked; max turns that into 0 before the cast.
    printer.SetOrientation(TPrinterOrientation(std::max(0, grpOrientation->checkedId())));
    // The device settings may be changed only between BeginSetting and EndSetting, so the pair is
    // closed on an exception as well.
    printer.BeginSetting();
    try {
        TDeviceMode &mode = *printer.PDev();
        if (printer.SupportCollate())
            mode.Collate = ui->chkCollate->isChecked();
        // Three collated copies on a printer that cannot collate are sent to the driver as 1, as
        // the driver would otherwise repeat each sheet three times. The full request still reaches
        // PrintRecordedPages through Copies.
        if (printer.SupportCopies())
            mode.Copies = ui->chkCollate->isChecked() && !printer.SupportCollate() ? 1 : ui->btnCopies->Position();
    } catch (...) {
        printer.EndSetting();
        throw;
    }
    printer.EndSetting();
    // The pages are laid out on the paper as it now lies.
    printer.Refresh();
}

void TfrmPrint::StoreOptions()
{
    TkxPrintOption &option = PrintOption;
    option.Orientation = TPrinterOrientation(std::max(0, grpOrientation->checkedId()));
    option.MMTopMargin = ui->btnTopMargin->Position();
    option.MMBottomMargin = ui->btnBottomMargin->Position();
    option.MMLeftMargin = ui->btnLeftMargin->Position();
    option.MMRightMargin = ui->btnRightMargin->Position();
    // A font the list does not hold stays as it was.
    if (QListWidgetItem *item = ui->lstFontName->currentItem())
        option.FontName = item->text();
    option.FontSize = ui->txtFontSize->ValueInt();
}

TkxPrintCopies TfrmPrint::Copies() const
{
    TkxPrinter &printer = AppPrinter();
    TkxPrintCopies copies;
    // The printer's abilities travel with the user's wishes, so that PrintRecordedPages can tell
    // what the device does by itself.
    copies.PrinterCollates = printer.SupportCollate();
    copies.PrinterCopies = printer.SupportCopies();
    copies.Collate = ui->chkCollate->isChecked();
    copies.Copies = ui->btnCopies->Position();
    copies.UseRange = ui->rdoRangeSelect->isChecked();
    copies.RangeFrom = ui->txtRangeFrom->ValueInt();
    copies.RangeTo = ui->txtRangeTo->ValueInt();
    return copies;
}

void TfrmPrint::PrintPages()
{
    PrintRecordedPages(PrintData(), AppPrinter(), FTitle, PrintOption, Copies());
}

void TfrmPrint::btnOkClick()
{
    bool ok = false;
    int copies = ui->txtCopies->text().trimmed().toInt(&ok);
    // A count that is not a number passes this check as 1.
    if (!ok)
        copies = 1;
    if (copies > AppPrinter().MaxCopies()) {
        ui->txtCopies->setFocus();
        AppMessageBox(QStringLiteral("印刷部数の値を小さくして下さい。"), MB_ICONEXCLAMATION);
        // Returning without accept keeps the dialog open, with the focus on the field to correct.
        return;
    }
    // ShowWindow reads FMode once the dialog has closed, to tell printing from preview.
    FMode = pmPrint;
    accept();
}

void TfrmPrint::btnPreviewClick()
{
    FMode = pmPreview;
    accept();
}

void TfrmPrint::btnHelpClick()
{
    AppHelpContext(HelpContext);
}

void TfrmPrint::btnPropertyClick()
{
    // Printer and orientation are handed over first, so that the setup dialog opens on what this
    // dialog shows.
    PrinterSelect();
    TkxPrinter &printer = AppPrinter();
    printer.SetOrientation(TPrinterOrientation(std::max(0, grpOrientation->checkedId())));
    if (printer.Printer().ExecSetupDialog(this)) {
        // The setup dialog may have switched printers. The box must follow before PrinterSelect,
        // which would otherwise set the old one again.
        ui->cmbPrinterName->setCurrentIndex(printer.PrinterIndex());
        PrinterSelect();
    }
}

void TfrmPrint::cmbPrinterNameChange()
{
    PrinterSelect();
}

void TfrmPrint::txtCopiesChange()
{
    // Collation means something only from two copies on. The margin and range fields call this
    // too, which does no harm as only the copies position counts.
    ui->chkCollate->setEnabled(ui->btnCopies->Position() > 1);
}

void TfrmPrint::grpOrientationClick()
{
    TkxPrinter &printer = AppPrinter();
    printer.SetOrientation(TPrinterOrientation(std::max(0, grpOrientation->checkedId())));
    // Turning the paper swaps its measures, so they are read again.
    printer.Refresh();
}

void TfrmPrint::rdoRangeClick()
{
    // Both range buttons end up here, so the state is read from the button rather than taken from
    // the one clicked.
    const bool select = ui->rdoRangeSelect->isChecked();
    ui->txtRangeFrom->setEnabled(select);
    ui->txtRangeTo->setEnabled(select);
    ui->lblRange->setEnabled(select);
}
