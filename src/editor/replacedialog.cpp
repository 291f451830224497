#include "replacedialog.h"

#include "platform/rtl/kxexechook.h"
#include "searchdialog.h"
#include "ui_replacedialog.h"

#include <QApplication>

void TfrmEditReplace::SetExecHook(TExecHook hook)
{
    TkxExecHook<TfrmEditReplace>::Set(std::move(hook));
}

TfrmEditReplace::TfrmEditReplace(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::TfrmEditReplace>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(m_ui->btnFindNext, &QPushButton::clicked, this, &TfrmEditReplace::btnFindNextClick);
    connect(m_ui->btnFindPrev, &QPushButton::clicked, this, &TfrmEditReplace::btnFindPrevClick);
    connect(m_ui->btnReplace, &QPushButton::clicked, this, &TfrmEditReplace::btnReplaceClick);
    connect(m_ui->btnAllReplace, &QPushButton::clicked, this, &TfrmEditReplace::btnAllReplaceClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmEditReplace::~TfrmEditReplace() = default;

bool TfrmEditReplace::Execute(QString &io_sSearchText, QString &io_sReplaceValue, TSearchOptions &io_wSearchOptions,
                              bool &io_bNotFindMsg, bool &io_bResearch)
{
    using namespace searchdialogs;
    TfrmEditReplace dlg(QApplication::activeWindow());
    dlg.KX_VER = KxVer();
    dlg.L_sSearchText = io_sSearchText;
    dlg.L_sReplaceText = io_sReplaceValue;
    dlg.L_wSearchOptions = io_wSearchOptions;
    dlg.L_bNotFindMsg = io_bNotFindMsg;
    dlg.L_bResearch = io_bResearch;
    return RunAtStoredPosition(&dlg, Key(QStringLiteral("REPLACE")), [&] {
        dlg.FormShow();
        const int rc = TkxExecHook<TfrmEditReplace>::Exec(dlg);
        if (rc != QDialog::Accepted || dlg.L_sSearchText.isEmpty())
            return false;
        io_sSearchText = dlg.L_sSearchText;
        io_sReplaceValue = dlg.L_sReplaceText;
        io_wSearchOptions = TSearchOptions(BoxedOptions(dlg.optionBoxes(), dlg.L_wSearchOptions) | sfrReplaceConfirm);
        io_bNotFindMsg = dlg.L_bNotFindMsg;
        io_bResearch = dlg.L_bResearch;
        return true;
    });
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
    const QString text = m_ui->cmbSearch->currentText();
    if (!text.isEmpty()) {
        L_sSearchText = text;
        searchdialogs::AddToHistory(m_ui->cmbSearch, text);
    }
    L_sReplaceText = m_ui->cmbReplace->currentText();
    if (!L_sReplaceText.isEmpty())
        searchdialogs::AddToHistory(m_ui->cmbReplace, L_sReplaceText);
    L_bNotFindMsg = m_ui->chkNotFindMsg->isChecked();
    L_bResearch = m_ui->chkResearch->isChecked();
    saveSettings();
}

void TfrmEditReplace::saveSettings()
{
    using namespace searchdialogs;
    WriteOptionBoxes(optionBoxes(), Key(QStringLiteral("REPLACE"), QStringLiteral("Options")),
                     Key(QStringLiteral("SEARCH"), QStringLiteral("Options")));
    WriteHistory(m_ui->cmbSearch, Key(QStringLiteral("SEARCH"), QStringLiteral("SearchItems")));
    WriteHistory(m_ui->cmbReplace, Key(QStringLiteral("REPLACE"), QStringLiteral("ReplaceItems")));
}

void TfrmEditReplace::btnFindNextClick()
{
    confirm();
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
    L_wSearchOptions = TSearchOptions((L_wSearchOptions | sfrReplace) & ~sfrReplaceAll);
    accept();
}

void TfrmEditReplace::btnAllReplaceClick()
{
    confirm();
    L_wSearchOptions = TSearchOptions((L_wSearchOptions & ~sfrReplace) | sfrReplaceAll | sfrDown);
    accept();
}
