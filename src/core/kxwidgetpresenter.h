// The presenter that shows real dialogs: the platform's message box for plain
// messages, and small dialogs of our own for messages with check boxes and
// for input prompts.
#pragma once

#include "core/kxdialogpresenter.h"

#include <memory>

class TkxWidgetPresenter : public TkxDialogPresenter
{
public:
    int showMessage(TkxMessageRequest &request) override;
    bool inputQuery(TkxInputRequest &request) override;
    bool fileDialog(TkxFileRequest &request) override;
};

// The file-dialog filter of a "description|patterns|..." text: one entry per
// pair, the patterns added in parentheses unless the description holds them.
QStringList FileDialogFilters(const QString &filter);

class QMessageBox;
class QString;
class QWidget;

// The width a dialog needs to show its caption whole in the title bar.
int CaptionRoom(const QString &caption);
// The message box of a plain message, built but not shown.
std::unique_ptr<QMessageBox> MakeMessageBox(const TkxMessageRequest &request, QWidget *parent = nullptr);

// The input filter of the number edit of the input dialog: digits and the
// last decimal point are kept, and with allowMinus one leading "-" when the
// text held a minus sign anywhere.
QString FilterNumericInput(const QString &text, bool allowMinus);
