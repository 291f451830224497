#include "printerdevice.h"

#include "platform/rtl/kxexception.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

TPrinterDevice::TSetupHook &setupHook()
{
    static TPrinterDevice::TSetupHook hook;
    return hook;
}

std::unique_ptr<QPrinter> printerFor(const QString &name)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    auto printer = info.isNull() ? std::make_unique<QPrinter>(QPrinter::HighResolution)
                                 : std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    printer->setFullPage(false);
    return printer;
}

} // namespace

TPrinterDevice::TPrinterDevice()
    : m_printer(printerFor(QPrinterInfo::defaultPrinterName()))
{
}

TPrinterDevice::~TPrinterDevice()
{
    if (InJob())
        AbortJob();
}

QStringList TPrinterDevice::PrinterNames()
{
    return QPrinterInfo::availablePrinterNames();
}

int TPrinterDevice::PrinterIndex() const
{
    if (m_printer->outputFormat() != QPrinter::NativeFormat)
        return -1;
    return PrinterNames().indexOf(m_printer->printerName());
}

void TPrinterDevice::SetPrinterIndex(int index)
{
    if (index == PrinterIndex())
        return;
    const QStringList names = PrinterNames();
    const QString outputFile = m_printer->outputFileName();
    m_printer = printerFor(index >= 0 && index < names.size() ? names.at(index) : QString());
    if (index < 0 && !outputFile.isEmpty())
        m_printer->setOutputFileName(outputFile);
}

QString TPrinterDevice::PrinterName() const
{
    return m_printer->printerName();
}

QString TPrinterDevice::DriverName() const
{
    return QPrinterInfo::printerInfo(m_printer->printerName()).makeAndModel();
}

QPageLayout::Orientation TPrinterDevice::Orientation() const
{
    return m_printer->pageLayout().orientation();
}

void TPrinterDevice::SetOrientation(QPageLayout::Orientation orientation)
{
    m_printer->setPageOrientation(orientation);
}

int TPrinterDevice::DpiX() const
{
    return m_printer->logicalDpiX();
}

int TPrinterDevice::DpiY() const
{
    return m_printer->logicalDpiY();
}

QSize TPrinterDevice::PaperSize() const
{
    return m_printer->pageLayout().fullRectPixels(m_printer->resolution()).size();
}

QRect TPrinterDevice::PrintableRect() const
{
    return m_printer->pageLayout().paintRectPixels(m_printer->resolution());
}

TDeviceMode TPrinterDevice::DeviceMode() const
{
    TDeviceMode mode;
    const bool native = m_printer->outputFormat() == QPrinter::NativeFormat;
    mode.HasCopies = native && m_printer->supportsMultipleCopies();
    mode.HasCollate = mode.HasCopies;
    if (native) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(m_printer->printerName());
        mode.HasColor = info.supportedColorModes().contains(QPrinter::Color);
    }
    mode.Copies = m_printer->copyCount();
    mode.Collate = m_printer->collateCopies();
    // Neither the driver's copy limit nor a scale is known here.
    mode.MaxCopies = 999;
    return mode;
}

void TPrinterDevice::SetDeviceMode(const TDeviceMode &mode)
{
    const TDeviceMode current = DeviceMode();
    if (current.HasCopies)
        m_printer->setCopyCount(qBound(1, mode.Copies, current.MaxCopies));
    if (current.HasCollate)
        m_printer->setCollateCopies(mode.Collate);
}

void TPrinterDevice::SetOutputFileName(const QString &fileName)
{
    m_printer->setOutputFileName(fileName);
}

QString TPrinterDevice::OutputFileName() const
{
    return m_printer->outputFileName();
}

void TPrinterDevice::BeginJob(const QString &title)
{
    if (InJob())
        throw Exception(QStringLiteral("既に印刷が開始されています。"));
    m_printer->setDocName(title);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(m_printer.get()))
        throw Exception(QStringLiteral("プリンタを開けません。"));
    m_painter = std::move(painter);
}

QPainter &TPrinterDevice::JobPainter()
{
    if (!InJob())
        throw Exception(QStringLiteral("印刷が開始されていません。"));
    return *m_painter;
}

void TPrinterDevice::NewJobPage()
{
    if (!InJob())
        throw Exception(QStringLiteral("印刷が開始されていません。"));
    if (!m_printer->newPage())
        throw Exception(QStringLiteral("プリンタに出力できません。"));
}

void TPrinterDevice::EndJob()
{
    if (!InJob())
        return;
    const bool ok = m_painter->end();
    m_painter.reset();
    if (!ok)
        throw Exception(QStringLiteral("プリンタに出力できません。"));
}

void TPrinterDevice::AbortJob()
{
    if (!InJob())
        return;
    m_printer->abort();
    m_painter->end();
    m_painter.reset();
}

bool TPrinterDevice::InJob() const
{
    return m_painter != nullptr;
}

bool TPrinterDevice::ExecSetupDialog(QWidget *parent)
{
    if (setupHook())
        return setupHook()(*this);
    QPrintDialog dialog(m_printer.get(), parent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    return dialog.exec() == QDialog::Accepted;
}

void TPrinterDevice::SetSetupHook(TSetupHook hook)
{
    setupHook() = std::move(hook);
}
