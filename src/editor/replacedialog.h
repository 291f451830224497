// The replace dialog "置換": the search text, the replacement, the options and
// whether to find, replace once or replace everywhere. It shares the search
// history and the message and restart boxes with the find dialog and keeps its
// own position, option boxes and replacement history (EDITOR\REPLACE).
#pragma once

#include "searchdialog.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TfrmEditReplace;
}

class TfrmEditReplace : public TkxSearchDialogBase
{
    Q_OBJECT

public:
    // True when closed with a button other than Cancel and a non-empty search
    // text; the arguments then receive the dialog's values (the options always
    // with sfrReplaceConfirm) and keep the caller's otherwise.
    static bool Execute(QString &io_sSearchText, QString &io_sReplaceValue, TSearchOptions &io_wSearchOptions,
                        bool &io_bNotFindMsg, bool &io_bResearch);

    explicit TfrmEditReplace(QWidget *parent = nullptr);
    ~TfrmEditReplace() override;

    void FormShow() override;
    void btnFindNextClick() override;
    void btnFindPrevClick() override;
    void btnReplaceClick();
    void btnAllReplaceClick();

    QString L_sReplaceText;

private:
    void confirm();
    void saveSettings();
    searchdialogs::TOptionBoxes optionBoxes() const override;
    std::unique_ptr<Ui::TfrmEditReplace> m_ui;
};
