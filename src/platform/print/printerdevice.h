// The printer as the program reaches it: the system's printers by index, the
// selected printer's page metrics in device dots, its job settings (copies,
// collation, colour, scale) as one record, a print job drawn through a
// painter, and the system's printer set-up dialog. Built on Qt's printing
// support, which the module kxprint (platform/rtl/kxmodule.h) holds, so that
// it stays out of every start; a printer chosen as a file in the set-up
// dialog writes PDF. Without the module no printer is listed and making one
// raises Exception.
#pragma once

#include <QPageLayout>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QPainter;
class QWidget;

namespace kxmodule {
class IKxPrinter;
}

// The job settings of the selected printer and which of them its driver
// honours. A driver that cannot say how many copies it makes allows 999.
struct TDeviceMode
{
    bool HasCopies = false;
    bool HasCollate = false;
    bool HasColor = false;
    bool HasScale = false;
    int Copies = 1;
    bool Collate = false;
    int Scale = 100;
    int MaxCopies = 999;
};

class TPrinterDevice
{
public:
    TPrinterDevice();
    ~TPrinterDevice();
    TPrinterDevice(const TPrinterDevice &) = delete;
    TPrinterDevice &operator=(const TPrinterDevice &) = delete;

    // The system's printers, in the order the index counts them.
    static QStringList PrinterNames();

    // The selected printer's index in PrinterNames(); -1 when output goes to
    // a file or the system has no printer.
    int PrinterIndex() const;
    // Selecting another printer starts it with its driver's default settings.
    void SetPrinterIndex(int index);
    QString PrinterName() const;
    QString DriverName() const;

    void SetOrientation(QPageLayout::Orientation orientation);

    // Page metrics of the selected printer, in its dots.
    int DpiX() const;
    int DpiY() const;
    QSize PaperSize() const;
    // The part of the paper the printer can print on, in paper coordinates.
    QRect PrintableRect() const;

    TDeviceMode DeviceMode() const;
    void SetDeviceMode(const TDeviceMode &mode);

    // The PDF file output goes to instead of the printer (empty: the
    // printer), as chosen in the set-up dialog.
    QString OutputFileName() const;

    // A print job. Painter coordinates start at the printable area's top
    // left corner, in dots. BeginJob raises Exception when the printer cannot
    // be opened; AbortJob ends a begun job without finishing it.
    void BeginJob(const QString &title);
    QPainter &JobPainter();
    void NewJobPage();
    void EndJob();
    void AbortJob();
    bool InJob() const;

    // The system's printer set-up dialog on the selected printer, run as
    // every modal dialog is (ExecModal); true when confirmed.
    bool ExecSetupDialog(QWidget *parent);

private:
    std::unique_ptr<kxmodule::IKxPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
};
