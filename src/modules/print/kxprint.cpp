// The printer (see platform/rtl/kxmodule.h): the program's only user of Qt
// Print Support, opened when the program first reaches a printer.
#include "platform/print/printmodule.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>
#include <type_traits>

namespace {

// Wraps one QPrinter and owns it. The paint device and the setup dialog work on that same printer,
// so neither may be used after this object is gone.
class TkxPrinter final : public kxmodule::IKxPrinter
{
public:
    explicit TkxPrinter(const QString &name)
    {
        // A name that matches no printer gives a null info; the printer is then made without one,
        // which leaves the choice to Qt.
        const QPrinterInfo info = QPrinterInfo::printerInfo(name);
        m_printer = info.isNull() ? std::make_unique<QPrinter>(QPrinter::HighResolution)
                                  : std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        // Puts the painter's origin at the corner of the printable area, not of the paper.
        m_printer->setFullPage(false);
    }

    QPaintDevice *Device() override { return m_printer.get(); }
    // Asked anew on each call, since an output file name ending in .pdf moves the printer away
    // from the native format.
    bool Native() const override { return m_printer->outputFormat() == QPrinter::NativeFormat; }
    QString PrinterName() const override { return m_printer->printerName(); }
    QString MakeAndModel() const override { return QPrinterInfo::printerInfo(m_printer->printerName()).makeAndModel(); }
    void SetOrientation(QPageLayout::Orientation orientation) override { m_printer->setPageOrientation(orientation); }
    int DpiX() const override { return m_printer->logicalDpiX(); }
    int DpiY() const override { return m_printer->logicalDpiY(); }
    // Pixels at the printer's resolution, margins included: Letter paper at 600 dpi gives 5100 x
    // 6600, and 6600 x 5100 in landscape. PrintableRect uses the same unit without the margins.
    QSize PaperSize() const override { return m_printer->pageLayout().fullRectPixels(m_printer->resolution()).size(); }
    QRect PrintableRect() const override { return m_printer->pageLayout().paintRectPixels(m_printer->resolution()); }
    bool SupportsCopies() const override { return m_printer->supportsMultipleCopies(); }
    bool SupportsColor() const override
    {
        // Looked up by the current name, so the answer follows a printer chosen in the dialog.
        return QPrinterInfo::printerInfo(m_printer->printerName()).supportedColorModes().contains(QPrinter::Color);
    }
    int Copies() const override { return m_printer->copyCount(); }
    void SetCopies(int copies) override { m_printer->setCopyCount(copies); }
    bool Collate() const override { return m_printer->collateCopies(); }
    void SetCollate(bool collate) override { m_printer->setCollateCopies(collate); }
    QString OutputFileName() const override { return m_printer->outputFileName(); }
    void SetOutputFileName(const QString &fileName) override { m_printer->setOutputFileName(fileName); }
    void SetDocName(const QString &name) override { m_printer->setDocName(name); }
    bool NewPage() override { return m_printer->newPage(); }
    void Abort() override { m_printer->abort(); }
    // The dialog is returned without being shown. It changes m_printer itself, so Copies, Collate
    // and PrinterName give the user's choices afterwards. Range, current page and selection are
    // switched off, which leaves printing the whole document.
    QDialog *SetupDialog(QWidget *parent) override
    {
        auto *dialog = new QPrintDialog(m_printer.get(), parent);
        dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
        return dialog;
    }

private:
    std::unique_ptr<QPrinter> m_printer;
};

} // namespace

extern "C" {

// The caller gets a bare pointer and has to delete the printer itself.
Q_DECL_EXPORT kxmodule::IKxPrinter *kxprint_CreatePrinter(const QString &name)
{
    return new TkxPrinter(name);
}

Q_DECL_EXPORT QStringList kxprint_PrinterNames()
{
    return QPrinterInfo::availablePrinterNames();
}

Q_DECL_EXPORT QString kxprint_DefaultPrinterName()
{
    return QPrinterInfo::defaultPrinterName();
}

} // extern "C"

// The entry points have the types the program calls them by.
static_assert(std::is_same_v<decltype(&kxprint_CreatePrinter), kxmodule::CreatePrinterFn>);
static_assert(std::is_same_v<decltype(&kxprint_PrinterNames), kxmodule::PrinterNamesFn>);
static_assert(std::is_same_v<decltype(&kxprint_DefaultPrinterName), kxmodule::DefaultPrinterNameFn>);
