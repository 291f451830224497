// The print dialog "印刷" and the print command every window uses: the user
// chooses printer, copies, collation, orientation, margins, page range and
// font; the window's print procedure then records the pages (BeginPrint, one
// PrintSource per text, EndPrint), which are printed or previewed.
#pragma once

#include "controls/printlayout.h"

#include <QDialog>

#include <functional>
#include <memory>

class QButtonGroup;

namespace Ui {
class TfrmPrint;
}

class TfrmPrint : public QDialog
{
    Q_OBJECT

public:
    using TPrintProc = std::function<void()>;

    // The whole print command: the dialog, then printing or the preview (from
    // which the user may come back to the dialog to print). Errors of the
    // print procedure or the printer reach the caller.
    static void ShowWindow(const QString &Title, const TPrintProc &PrintProc);
    // A print procedure's frame: starts and ends the recorded document.
    static void BeginPrint();
    static void EndPrint();
    // Lays Source out as word-wrapped pages with Title above and the page
    // number below each page; ResetPageNumber numbers this text from 1.
    static void PrintSource(const QString &Title, const QStringList &Source, bool ResetPageNumber);

    enum TPrintMode { pmDialog, pmPreview, pmPrint, pmDone };

    explicit TfrmPrint(QWidget *parent = nullptr);
    ~TfrmPrint() override;

    // Fills the font and printer lists, selects the printer and shows the
    // stored options.
    void LoadOptions();
    // Selects the listed printer and follows what it can do.
    void PrinterSelect();
    // Hands orientation, copies and collation to the printer.
    void ApplyPrinterSettings();
    // Writes orientation, margins and font back to the print options.
    void StoreOptions();
    // Copies, collation and page range as the dialog shows them.
    TkxPrintCopies Copies() const;
    // Sends the recorded pages to the printer.
    void PrintPages();

    TPrintMode Mode() const { return FMode; }
    QString Title() const { return FTitle; }

    // Handlers.
    void btnOkClick();
    void btnPreviewClick();
    void btnHelpClick();
    void btnPropertyClick();
    void cmbPrinterNameChange();
    void txtCopiesChange();
    void grpOrientationClick();
    void rdoRangeClick();

    static constexpr int HelpContext = 20400;

private:
    std::unique_ptr<Ui::TfrmPrint> ui;
    QButtonGroup *grpOrientation = nullptr;
    QString FTitle;
    TPrintMode FMode = pmDone;
};
