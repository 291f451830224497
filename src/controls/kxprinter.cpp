/*
 * Caches the selected printer's resolution, page sizes and abilities, converts between millimetres
 * and dots, and records documents as pages that can be played onto another painter. Recording
 * starts with BeginDoc, draws through Canvas, adds pages with NewPage and finishes with EndDoc,
 * after which Pages may be read. A new page takes its resolution and size from AppPrinter, so the
 * cached values must be current before recording. PrintData hands out the installed recorder or a
 * static fallback.
 */
#include "kxprinter.h"

#include "platform/rtl/stringlist.h"

#include <QCoreApplication>
#include <QPainter>

#include <cmath>

namespace kxprinter_cpp {

constexpr double MMPerInch = 25.4;

TkxPrinter *&appPrinter()
{
    static TkxPrinter *printer = nullptr;
    return printer;
}

void freeAppPrinter()
{
    // The pointer is cleared as well as deleted, so a later AppPrinter call creates a new object
    // instead of returning a freed one.
    delete std::exchange(appPrinter(), nullptr);
}

TkxPrintdata *&installedRecorder()
{
    static TkxPrintdata *recorder = nullptr;
    return recorder;
}

// Qt scales a played picture by the target's resolution against this one.
int pictureBaseDpiX()
{
    static const int dpi = QPicture().logicalDpiX();
    return dpi;
}

int pictureBaseDpiY()
{
    static const int dpi = QPicture().logicalDpiY();
    return dpi;
}

} // namespace kxprinter_cpp

// --- TkxPrinter -----------------------------------------------------------

TkxPrinter::TkxPrinter()
{
    Refresh();
}

int TkxPrinter::PrinterIndex() const
{
    return FPrinter.PrinterIndex();
}

void TkxPrinter::SetPrinterIndex(int index)
{
    // This changes the device alone. Names, resolution, margins and abilities keep their cached
    // values until Refresh is called; the same holds for SetOrientation and EndSetting.
    FPrinter.SetPrinterIndex(index);
}

void TkxPrinter::SetOrientation(TPrinterOrientation orientation)
{
    FPrinter.SetOrientation(orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

void TkxPrinter::Refresh()
{
    FDevice = FPrinter.PrinterName();
    FDriver = FPrinter.DriverName();
    FPort = FPrinter.OutputFileName();

    // The resolution is read before the page is converted, since DPIXToMM and DPIYToMM divide by
    // FDPI.
    FDPI = {FPrinter.DpiX(), FPrinter.DpiY()};
    const QRect printable = FPrinter.PrintableRect();
    const QSize paper = FPrinter.PaperSize();
    FDots.PrintableSize = {printable.width(), printable.height()};
    FDots.PaperSize = {paper.width(), paper.height()};
    FDots.LeftMargin = printable.left();
    FDots.TopMargin = printable.top();
    // The far margins are what the paper has left: paper 4960, printable width 4720 and left
    // margin 120 give a right margin of 120 dots.
    FDots.RightMargin = FDots.PaperSize.cx - FDots.PrintableSize.cx - FDots.LeftMargin;
    FDots.BottomMargin = FDots.PaperSize.cy - FDots.PrintableSize.cy - FDots.TopMargin;

    FMM = FDots.Converted<double>([this](int dots) { return DPIXToMM(dots); },
                                  [this](int dots) { return DPIYToMM(dots); });

    const TDeviceMode mode = FPrinter.DeviceMode();
    // The scale is a percentage, 100 when the device reports none; at 50 a paper width of 210 mm
    // becomes 105 in FScaled.
    FScaleFactor = mode.HasScale ? mode.Scale : 100;
    const double scale = FScaleFactor / 100.0;
    const auto scaled = [scale](double mm) { return mm * scale; };
    FScaled = FMM.Converted<double>(scaled, scaled);

    FSupportColor = mode.HasColor;
    FSupportCollate = mode.HasCollate;
    FSupportCopies = mode.HasCopies;
    FMaxCopies = mode.HasCopies ? mode.MaxCopies : 999;
}

void TkxPrinter::BeginSetting()
{
    FPDev = std::make_unique<TDeviceMode>(FPrinter.DeviceMode());
}

void TkxPrinter::EndSetting()
{
    if (!FPDev)
        return;
    // Moving the record out leaves PDev null, so a second EndSetting without a new BeginSetting
    // does nothing.
    const std::unique_ptr<TDeviceMode> mode = std::move(FPDev);
    FPrinter.SetDeviceMode(*mode);
}

int TkxPrinter::MMToDPIX(double MMValue) const
{
    // Rounded to the nearest dot: 10 mm at 600 dpi is 236.2, so 236. Converting back gives about
    // 9.99 mm, not exactly 10.
    return int(std::lround(MMValue * FDPI.cx / kxprinter_cpp::MMPerInch));
}

int TkxPrinter::MMToDPIY(double MMValue) const
{
    return int(std::lround(MMValue * FDPI.cy / kxprinter_cpp::MMPerInch));
}

double TkxPrinter::DPIXToMM(int DPIValue) const
{
    return FDPI.cx ? double(DPIValue) / FDPI.cx * kxprinter_cpp::MMPerInch : 0.0;
}

double TkxPrinter::DPIYToMM(int DPIValue) const
{
    return FDPI.cy ? double(DPIValue) / FDPI.cy * kxprinter_cpp::MMPerInch : 0.0;
}

double TkxPrinter::ScreenToPrinterRate() const
{
    return FDPI.cy / 96.0;
}

double TkxPrinter::PrinterToScreenRate() const
{
    return FDPI.cy ? 96.0 / FDPI.cy : 1.0;
}

int TkxPrinter::GetPrintableWidth(int MMLeftMargin, int MMRightMargin) const
{
    // Each side loses the larger of the requested margin and the printer's border. At 600 dpi with
    // paper 4960 and borders of 120, margins of 10 and 3 mm are 236 and 71 dots, leaving 4960 -
    // 236 - 120 = 4604.
    return FDots.PaperSize.cx - std::max(MMToDPIX(MMLeftMargin), FDots.LeftMargin)
           - std::max(MMToDPIX(MMRightMargin), FDots.RightMargin);
}

int TkxPrinter::GetPrintableHeight(int MMTopMargin, int MMBottomMargin) const
{
    return FDots.PaperSize.cy - std::max(MMToDPIY(MMTopMargin), FDots.TopMargin)
           - std::max(MMToDPIY(MMBottomMargin), FDots.BottomMargin);
}

TkxPrinter &AppPrinter()
{
    // The post routine is registered together with the creation; Qt runs it while the application
    // object is being destroyed.
    if (!kxprinter_cpp::appPrinter()) {
        kxprinter_cpp::appPrinter() = new TkxPrinter;
        qAddPostRoutine(kxprinter_cpp::freeAppPrinter);
    }
    return *kxprinter_cpp::appPrinter();
}

// --- TMetafileEx ----------------------------------------------------------

TMetafileEx::TMetafileEx(TSizeI dpi, TSizeI size)
    : FDPI{std::max(1, dpi.cx), std::max(1, dpi.cy)}, FSize(size)
{
}

// A painter opened on the page asks these values, so point sizes become printer dots: 9 pt at 600
// dpi is 75 dots high. The constructor keeps FDPI at 1 or more, which the divisions rely on.
int TMetafileEx::metric(PaintDeviceMetric m) const
{
    switch (m) {
    case PdmWidth:
        return FSize.cx;
    case PdmHeight:
        return FSize.cy;
    case PdmWidthMM:
        return int(std::lround(FSize.cx * kxprinter_cpp::MMPerInch / FDPI.cx));
    case PdmHeightMM:
        return int(std::lround(FSize.cy * kxprinter_cpp::MMPerInch / FDPI.cy));
    case PdmDpiX:
    case PdmPhysicalDpiX:
        return FDPI.cx;
    case PdmDpiY:
    case PdmPhysicalDpiY:
        return FDPI.cy;
    default:
        return QPicture::metric(m);
    }
}

void TMetafileEx::Draw(QPainter &Canvas, QPointF Pos) const
{
    Canvas.save();
    Canvas.setClipping(false);
    // Moved before scaling, so Pos stays in target dots. On a 600 dpi target with a picture base
    // of 96, playback enlarges by 6.25 and the scale of 0.16 below cancels it.
    Canvas.translate(Pos);
    // Playing a picture scales it by the target's resolution; the page is
    // already in the target's dots.
    QPaintDevice *device = Canvas.device();
    if (device && device->logicalDpiX() > 0 && device->logicalDpiY() > 0)
        Canvas.scale(double(kxprinter_cpp::pictureBaseDpiX()) / device->logicalDpiX(),
                     double(kxprinter_cpp::pictureBaseDpiY()) / device->logicalDpiY());
    Canvas.drawPicture(0, 0, *this);
    Canvas.restore();
}

// --- TkxPrintdata ---------------------------------------------------------

TkxPrintdata::TkxPrintdata(QObject *AOwner) : QObject(AOwner) {}

TkxPrintdata::~TkxPrintdata()
{
    // The painter must end before its page is destroyed, as a QPainter may not outlive the device
    // it is active on.
    if (FCanvas)
        FCanvas->end();
    FCanvas.reset();
    FPages.clear();
    // PrintData would otherwise return a reference to a destroyed recorder.
    if (kxprinter_cpp::installedRecorder() == this)
        kxprinter_cpp::installedRecorder() = nullptr;
}

void TkxPrintdata::BeginDoc()
{
    if (FPrinting)
        throw TkxPrintdataError(QStringLiteral("既に印刷が開始されています。"));
    FPages.clear();
    // Set before NewPage, which throws unless printing is on. Pages of the previous document are
    // dropped at this point, not in EndDoc.
    FPrinting = true;
    NewPage();
}

void TkxPrintdata::NewPage()
{
    if (!FPrinting)
        throw TkxPrintdataError(QStringLiteral("印刷が開始されていません。"));
    TkxPrinter &printer = AppPrinter();
    FPages.push_back(std::make_unique<TMetafileEx>(printer.DPI(), printer.PaperSize()));
    auto canvas = std::make_unique<QPainter>(FPages.back().get());
    // Drawing settings carry over from the previous page, but the transformation and clipping do
    // not. The first page has no predecessor and starts with a 9 pt font.
    if (FCanvas) {
        canvas->setFont(FCanvas->font());
        canvas->setPen(FCanvas->pen());
        canvas->setBrush(FCanvas->brush());
        canvas->setCompositionMode(FCanvas->compositionMode());
        canvas->setBackground(FCanvas->background());
        canvas->setBackgroundMode(FCanvas->backgroundMode());
        FCanvas->end();
    } else {
        QFont font = canvas->font();
        font.setPointSize(9);
        canvas->setFont(font);
    }
    // This destroys the previous painter, so a pointer obtained from Canvas before NewPage must be
    // fetched again.
    FCanvas = std::move(canvas);
}

void TkxPrintdata::EndDoc()
{
    if (!FPrinting)
        throw TkxPrintdataError(QStringLiteral("印刷が開始されていません。"));
    if (FCanvas)
        FCanvas->end();
    FCanvas.reset();
    FPrinting = false;
}

QPainter *TkxPrintdata::Canvas() const
{
    if (!FPrinting)
        throw TkxPrintdataError(QStringLiteral("印刷が開始されていません。"));
    return FCanvas.get();
}

const TMetafileEx &TkxPrintdata::Pages(int Index) const
{
    if (FPrinting)
        throw TkxPrintdataError(QStringLiteral("印刷が完了していません。"));
    if (Index < 0 || Index >= PageCount())
        throw EStringListError(QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(Index));
    return *FPages[size_t(Index)];
}

TkxPrintdata &PrintData()
{
    if (kxprinter_cpp::installedRecorder())
        return *kxprinter_cpp::installedRecorder();
    static TkxPrintdata own;
    return own;
}

void InstallPrintData(TkxPrintdata *recorder)
{
    // The recorder stays owned by the caller; null makes PrintData return its own static one
    // again.
    kxprinter_cpp::installedRecorder() = recorder;
}
