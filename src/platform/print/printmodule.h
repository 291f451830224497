// The entry points of the module kxprint (platform/rtl/kxmodule.h), which
// holds Qt Print Support for the program: the printer as TPrinterDevice
// (printerdevice.h), its one user, reaches it.
#pragma once

#include "platform/rtl/kxmodule.h"

#include <QPageLayout>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QPaintDevice;
class QDialog;
class QWidget;

namespace kxmodule {

// Qt's printer as TPrinterDevice (print/printerdevice.h) uses it: one of the
// system's printers in high resolution, not printing the full page, or its
// output going to a PDF file.
class IKxPrinter
{
public:
    virtual ~IKxPrinter() = default;
    // What a print job's painter draws on.
    virtual QPaintDevice *Device() = 0;
    // Whether output goes to the printer rather than a file.
    virtual bool Native() const = 0;
    virtual QString PrinterName() const = 0;
    virtual QString MakeAndModel() const = 0;
    virtual void SetOrientation(QPageLayout::Orientation orientation) = 0;
    virtual int DpiX() const = 0;
    virtual int DpiY() const = 0;
    virtual QSize PaperSize() const = 0;
    virtual QRect PrintableRect() const = 0;
    virtual bool SupportsCopies() const = 0;
    virtual bool SupportsColor() const = 0;
    virtual int Copies() const = 0;
    virtual void SetCopies(int copies) = 0;
    virtual bool Collate() const = 0;
    virtual void SetCollate(bool collate) = 0;
    virtual QString OutputFileName() const = 0;
    virtual void SetOutputFileName(const QString &fileName) = 0;
    virtual void SetDocName(const QString &name) = 0;
    virtual bool NewPage() = 0;
    virtual void Abort() = 0;
    // The system's set-up dialog on this printer, not yet shown; the caller
    // owns it and runs it.
    virtual QDialog *SetupDialog(QWidget *parent) = 0;
};
// The printer of that name with its driver's defaults (Qt's default printer
// when the system has none of that name); the caller owns it.
using CreatePrinterFn = IKxPrinter *(*)(const QString &name);
constexpr char CreatePrinterName[] = "kxprint_CreatePrinter";
// The system's printers, and the name of its default one.
using PrinterNamesFn = QStringList (*)();
constexpr char PrinterNamesName[] = "kxprint_PrinterNames";
using DefaultPrinterNameFn = QString (*)();
constexpr char DefaultPrinterNameName[] = "kxprint_DefaultPrinterName";

} // namespace kxmodule
