/*
 * Holds one printer object and, while a job runs, one painter on it, and passes page metrics and
 * settings through to the printer. The printer comes from an entry point of the print module, and
 * selecting another index replaces the whole object. The painter doubles as the job state:
 * BeginJob sets it, JobPainter and NewJobPage need it, EndJob and AbortJob clear it. A missing
 * entry point raises Exception where a printer is to be made, but gives an empty result where
 * names are only asked for.
 */
#include "printerdevice.h"

#include "platform/rtl/kxexception.h"
#include "platform/print/printmodule.h"
#include "platform/rtl/modaldialog.h"

#include <QDialog>
#include <QPainter>

namespace {

// Qt's printing support lives in the module kxprint, opened by the first
// printer the program makes or the first list of printers it reads.
template <typename F>
F entry(const char *name, QString *error = nullptr)
{
    return kxmodule::Entry<F>(kxmodule::PrintModule, name, error);
}

std::unique_ptr<kxmodule::IKxPrinter> printerFor(const QString &name)
{
    QString error;
    const auto create = entry<kxmodule::CreatePrinterFn>(kxmodule::CreatePrinterName, &error);
    if (!create)
        throw Exception(QStringLiteral("プリンタを開けません。") + QStringLiteral("\n") + error);
    return std::unique_ptr<kxmodule::IKxPrinter>(create(name));
}

QString defaultPrinterName()
{
    const auto name = entry<kxmodule::DefaultPrinterNameFn>(kxmodule::DefaultPrinterNameName);
    return name ? name() : QString();
}

} // namespace

TPrinterDevice::TPrinterDevice()
    : m_printer(printerFor(defaultPrinterName()))
{
}

TPrinterDevice::~TPrinterDevice()
{
    // A job still open is aborted here, while the printer its painter draws on still exists.
    if (InJob())
        AbortJob();
}

QStringList TPrinterDevice::PrinterNames()
{
    const auto names = entry<kxmodule::PrinterNamesFn>(kxmodule::PrinterNamesName);
    return names ? names() : QStringList();
}

int TPrinterDevice::PrinterIndex() const
{
    // Output to a file counts as no printer, whatever name the object carries. A name that is not
    // in the list gives -1 from indexOf too.
    if (!m_printer->Native())
        return -1;
    return PrinterNames().indexOf(m_printer->PrinterName());
}

void TPrinterDevice::SetPrinterIndex(int index)
{
    if (index == PrinterIndex())
        return;
    const QStringList names = PrinterNames();
    const QString outputFile = m_printer->OutputFileName();
    // An index outside the list turns into an empty name: with 3 printers, 2 names the last one,
    // while 3 and -1 give the empty name. When printerFor raises, the assignment does not happen
    // and the former printer stays selected.
    m_printer = printerFor(index >= 0 && index < names.size() ? names.at(index) : QString());
    if (index < 0 && !outputFile.isEmpty())
        m_printer->SetOutputFileName(outputFile);
}

QString TPrinterDevice::PrinterName() const
{
    return m_printer->PrinterName();
}

QString TPrinterDevice::DriverName() const
{
    return m_printer->MakeAndModel();
}

void TPrinterDevice::SetOrientation(QPageLayout::Orientation orientation)
{
    m_printer->SetOrientation(orientation);
}

int TPrinterDevice::DpiX() const
{
    return m_printer->DpiX();
}

int TPrinterDevice::DpiY() const
{
    return m_printer->DpiY();
}

QSize TPrinterDevice::PaperSize() const
{
    return m_printer->PaperSize();
}

QRect TPrinterDevice::PrintableRect() const
{
    return m_printer->PrintableRect();
}

TDeviceMode TPrinterDevice::DeviceMode() const
{
    TDeviceMode mode;
    // For output to a file the copies, collate and colour flags all stay false. HasScale and Scale
    // are not set here and keep their defaults, false and 100.
    const bool native = m_printer->Native();
    mode.HasCopies = native && m_printer->SupportsCopies();
    mode.HasCollate = mode.HasCopies;
    if (native)
        mode.HasColor = m_printer->SupportsColor();
    mode.Copies = m_printer->Copies();
    mode.Collate = m_printer->Collate();
    // Neither the driver's copy limit nor a scale is known here.
    mode.MaxCopies = 999;
    return mode;
}

void TPrinterDevice::SetDeviceMode(const TDeviceMode &mode)
{
    const TDeviceMode current = DeviceMode();
    // A setting that is not supported is dropped without an error. The copies are kept within 1 to
    // 999: 0 becomes 1 and 1200 becomes 999.
    if (current.HasCopies)
        m_printer->SetCopies(qBound(1, mode.Copies, current.MaxCopies));
    if (current.HasCollate)
        m_printer->SetCollate(mode.Collate);
}

QString TPrinterDevice::OutputFileName() const
{
    return m_printer->OutputFileName();
}

void TPrinterDevice::BeginJob(const QString &title)
{
    if (InJob())
        throw Exception(QStringLiteral("既に印刷が開始されています。"));
    // Set before the painter begins, since that is what starts the job on the device.
    m_printer->SetDocName(title);
    // Kept local until begin succeeds, so that a failed start leaves InJob false and BeginJob can
    // be tried again.
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(m_printer->Device()))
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
    if (!m_printer->NewPage())
        throw Exception(QStringLiteral("プリンタに出力できません。"));
}

void TPrinterDevice::EndJob()
{
    if (!InJob())
        return;
    // The result is kept and the painter dropped before raising: after a failed end the device is
    // out of the job as well.
    const bool ok = m_painter->end();
    m_painter.reset();
    if (!ok)
        throw Exception(QStringLiteral("プリンタに出力できません。"));
}

void TPrinterDevice::AbortJob()
{
    if (!InJob())
        return;
    // Abort comes before end, which would otherwise complete the job normally.
    m_printer->Abort();
    m_painter->end();
    m_painter.reset();
}

bool TPrinterDevice::InJob() const
{
    return m_painter != nullptr;
}

bool TPrinterDevice::ExecSetupDialog(QWidget *parent)
{
    const std::unique_ptr<QDialog> dialog(m_printer->SetupDialog(parent));
    return ExecModal(*dialog) == QDialog::Accepted;
}
