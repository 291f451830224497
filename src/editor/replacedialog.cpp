/*
 * Lets the user find, replace once or replace everywhere, and returns the choice to the caller as
 * option bits. Execute hands the values in, and the base class's runModal places the dialog, fills
 * it through FormShow and runs it. Each action button calls confirm first, which takes over the
 * boxes and stores the settings, then sets its own bits and accepts. Values go back only when
 * runModal reports success.
 */
#include "replacedialog.h"

#include "platform/rtl/modaldialog.h"
#include "searchdialog.h"
#include "ui_replacedialog.h"

#include <QApplication>

TfrmEditReplace::TfrmEditReplace(QWidget *parent) : TkxSearchDialogBase(parent), m_ui(std::make_unique<Ui::TfrmEditReplace>())
{
    m_ui->setupUi(this);
    setUpButtons(m_ui->btnFindNext, m_ui->btnFindPrev, m_ui->btnCancel);
    connect(m_ui->btnReplace, &QPushButton::clicked, this, &TfrmEditReplace::btnReplaceClick);
    connect(m_ui->btnAllReplace, &QPushButton::clicked, this, &TfrmEditReplace::btnAllReplaceClick);
}

// Defined here because the Ui class is incomplete in the header, and the unique_ptr needs its full
// type to delete it.
TfrmEditReplace::~TfrmEditReplace() = default;

bool TfrmEditReplace::Execute(QString &io_sSearchText, QString &io_sReplaceValue, TSearchOptions &io_wSearchOptions,
                              bool &io_bNotFindMsg, bool &io_bResearch)
{
    TfrmEditReplace dlg(QApplication::activeWindow());
    dlg.handIn(io_sSearchText, io_wSearchOptions, io_bNotFindMsg, io_bResearch);
    dlg.L_sReplaceText = io_sReplaceValue;
    if (!dlg.runModal(QStringLiteral("REPLACE"), [&dlg] { return ExecModal(dlg); }))
        return false;
    dlg.handOut(io_sSearchText, io_wSearchOptions, io_bNotFindMsg, io_bResearch);
    io_sReplaceValue = dlg.L_sReplaceText;
    // Has to follow handOut, which overwrites the caller's options as a whole.
    io_wSearchOptions = TSearchOptions(io_wSearchOptions | sfrReplaceConfirm);
    return true;
}

searchdialogs::TOptionBoxes TfrmEditReplace::optionBoxes() const
{
    return {m_ui->chkMatchCase, m_ui->chkWholeWord, m_ui->chkIncludeCRLF, m_ui->chkNotFindMsg, m_ui->chkResearch};
}

void TfrmEditReplace::FormShow()
{
    using namespace searchdialogs;
    ReadOptionBoxes(optionBoxes(), Key(QStringLiteral("REPLACE"), QStringLiteral("Options")),
                    Key(QStringLiteral("SEARCH"), QStringLiteral("Options")));
    ShowHistory(m_ui->cmbSearch, Key(QStringLiteral("SEARCH"), QStringLiteral("SearchItems")), L_sSearchText);
    ShowHistory(m_ui->cmbReplace, Key(QStringLiteral("REPLACE"), QStringLiteral("ReplaceItems")), L_sReplaceText);
    m_ui->cmbSearch->setFocus();
}

void TfrmEditReplace::confirm()
{
    takeSearchBoxes(m_ui->cmbSearch);
    // Unlike an empty search box, an empty replacement is taken over, so that matches can be
    // deleted; it is just not added to the history.
    L_sReplaceText = m_ui->cmbReplace->currentText();
    if (!L_sReplaceText.isEmpty())
        searchdialogs::AddToHistory(m_ui->cmbReplace, L_sReplaceText);
    saveSettings();
}

void TfrmEditReplace::saveSettings()
{
    using namespace searchdialogs;
    // The first three boxes go to the dialog's own key, the last two to the key of the find
    // dialog, so a change to those shows up there as well.
    WriteOptionBoxes(optionBoxes(), Key(QStringLiteral("REPLACE"), QStringLiteral("Options")),
                     Key(QStringLiteral("SEARCH"), QStringLiteral("Options")));
    WriteHistory(m_ui->cmbSearch, Key(QStringLiteral("SEARCH"), QStringLiteral("SearchItems")));
    WriteHistory(m_ui->cmbReplace, Key(QStringLiteral("REPLACE"), QStringLiteral("ReplaceItems")));
}

void TfrmEditReplace::btnFindNextClick()
{
    confirm();
    // Both replace bits are cleared because the caller's options may still carry one from an
    // earlier run.
    L_wSearchOptions = TSearchOptions((L_wSearchOptions & ~(sfrReplace | sfrReplaceAll)) | sfrDown);
    accept();
}

void TfrmEditReplace::btnFindPrevClick()
{
    confirm();
    L_wSearchOptions = TSearchOptions(L_wSearchOptions & ~(sfrReplace | sfrReplaceAll | sfrDown));
    accept();
}

void TfrmEditReplace::btnReplaceClick()
{
    confirm();
    // The direction bit stays as the caller passed it, whereas replacing everywhere sets it to
    // forward.
    L_wSearchOptions = TSearchOptions((L_wSearchOptions | sfrReplace) & ~sfrReplaceAll);
    accept();
}

void TfrmEditReplace::btnAllReplaceClick()
{
    confirm();
    L_wSearchOptions = TSearchOptions((L_wSearchOptions & ~sfrReplace) | sfrReplaceAll | sfrDown);
    accept();
}
