// Printing in two stages: the text is first recorded page by page, drawn
// against the printer's metrics so that fonts and sizes are the printer's,
// and the recorded pages are then shown in the preview or played back onto
// the printer. TkxPrinter reads the selected printer and converts between
// millimetres and printer dots; TkxPrintdata records the pages.
#pragma once

#include "core/tooloptions.h"
#include "platform/print/printerdevice.h"
#include "platform/rtl/kxexception.h"

#include <QObject>
#include <QPicture>

#include <memory>
#include <vector>

class QPainter;

template <class T>
struct TSizeOf
{
    T cx = 0;
    T cy = 0;
};
using TSizeI = TSizeOf<int>;
using TSizeD = TSizeOf<double>;

// A page in one unit: the paper, the part of it the printer can print on and
// the four margins around that part.
template <class T>
struct TPageMetrics
{
    TSizeOf<T> PrintableSize;
    TSizeOf<T> PaperSize;
    T LeftMargin = 0;
    T TopMargin = 0;
    T RightMargin = 0;
    T BottomMargin = 0;

    // The same page in another unit: horizontal lengths through toX,
    // vertical ones through toY.
    template <class U, class ToX, class ToY>
    TPageMetrics<U> Converted(ToX toX, ToY toY) const
    {
        return {{toX(PrintableSize.cx), toY(PrintableSize.cy)},
                {toX(PaperSize.cx), toY(PaperSize.cy)},
                toX(LeftMargin),
                toY(TopMargin),
                toX(RightMargin),
                toY(BottomMargin)};
    }
};

class TkxPrintdataError : public Exception
{
public:
    using Exception::Exception;
};

// The selected printer and what it can do, read by Refresh.
class TkxPrinter
{
public:
    TkxPrinter();

    int PrinterIndex() const;
    void SetPrinterIndex(int index);
    void SetOrientation(TPrinterOrientation orientation);

    // Reads everything below from the selected printer.
    void Refresh();
    // Job settings: BeginSetting gives the record to change (PDev), EndSetting
    // hands it back to the printer.
    void BeginSetting();
    void EndSetting();
    TDeviceMode *PDev() { return FPDev.get(); }

    int MMToDPIX(double MMValue) const;
    int MMToDPIY(double MMValue) const;
    double DPIXToMM(int DPIValue) const;
    double DPIYToMM(int DPIValue) const;
    double ScreenToPrinterRate() const;
    double PrinterToScreenRate() const;
    // The paper less the margins, each margin at least the printer's border.
    int GetPrintableWidth(int MMLeftMargin, int MMRightMargin) const;
    int GetPrintableHeight(int MMTopMargin, int MMBottomMargin) const;

    QString Device() const { return FDevice; }
    QString Driver() const { return FDriver; }
    QString Port() const { return FPort; }
    TSizeI DPI() const { return FDPI; }
    // The page in printer dots.
    TSizeI PrintableSize() const { return FDots.PrintableSize; }
    TSizeI PaperSize() const { return FDots.PaperSize; }
    int LeftMargin() const { return FDots.LeftMargin; }
    int TopMargin() const { return FDots.TopMargin; }
    int RightMargin() const { return FDots.RightMargin; }
    int BottomMargin() const { return FDots.BottomMargin; }
    // The page in millimetres, and in millimetres times the scale factor.
    const TPageMetrics<double> &MM() const { return FMM; }
    TSizeD MMPaperSize() const { return FMM.PaperSize; }
    int ScaleFactor() const { return FScaleFactor; }
    const TPageMetrics<double> &Scaled() const { return FScaled; }
    bool SupportColor() const { return FSupportColor; }
    bool SupportCollate() const { return FSupportCollate; }
    bool SupportCopies() const { return FSupportCopies; }
    int MaxCopies() const { return FMaxCopies; }

    // The printer itself, for jobs and the set-up dialog.
    TPrinterDevice &Printer() { return FPrinter; }

private:
    TPrinterDevice FPrinter;
    QString FDevice;
    QString FDriver;
    QString FPort;
    TSizeI FDPI;
    TPageMetrics<int> FDots;
    TPageMetrics<double> FMM;
    int FScaleFactor = 100;
    TPageMetrics<double> FScaled;
    bool FSupportColor = false;
    bool FSupportCollate = false;
    bool FSupportCopies = false;
    int FMaxCopies = 999;
    std::unique_ptr<TDeviceMode> FPDev;
};

// The program's printer, created on first use and freed when the
// application ends.
TkxPrinter &AppPrinter();

// One recorded page: drawing commands in printer dots, with the printer's
// resolution and paper size as its own metrics.
class TMetafileEx : public QPicture
{
public:
    TMetafileEx(TSizeI dpi, TSizeI size);

    TSizeI DPI() const { return FDPI; }
    TSizeI Size() const { return FSize; }
    // Plays the page at Pos in dots of the target, unclipped by the target's
    // clipping, whatever the target's resolution.
    void Draw(QPainter &Canvas, QPointF Pos) const;

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    TSizeI FDPI;
    TSizeI FSize;
};

// The page recorder: a document is a list of recorded pages; the canvas draws
// on the last one.
class TkxPrintdata : public QObject
{
    Q_OBJECT

public:
    explicit TkxPrintdata(QObject *AOwner = nullptr);
    ~TkxPrintdata() override;

    void BeginDoc();
    void NewPage();
    void EndDoc();
    QPainter *Canvas() const;
    const TMetafileEx &Pages(int Index) const;
    int PageCount() const { return int(FPages.size()); }
    bool Printing() const { return FPrinting; }

private:
    bool FPrinting = false;
    std::vector<std::unique_ptr<TMetafileEx>> FPages;
    std::unique_ptr<QPainter> FCanvas;
};

// The recorder that printing uses: the installed one (the main window's
// prtData), else one of its own.
TkxPrintdata &PrintData();
void InstallPrintData(TkxPrintdata *recorder);
