#include "replacedialog.h"

#include "searchdialog.h"
#include "ui_replacedialog.h"

#include <QApplication>

namespace replacedialog_cpp {

TfrmEditReplace::TExecHook &execHook()
{
    static TfrmEditReplace::TExecHook hook;
    return hook;
}

}  // namespace replacedialog_cpp

void TfrmEditReplace::SetExecHook(TExecHook hook)
{
    replacedialog_cpp::execHook() = std::move(hook);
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
    const QString key = Key(QStringLiteral("REPLACE"));
    RestorePosition(&dlg, key);
    bool result = false;
    try {
        dlg.FormShow();
        const int rc = replacedialog_cpp::execHook() ? replacedialog_cpp::execHook()(dlg) : dlg.exec();
        if (rc == QDialog::Accepted && !dlg.L_sSearchText.isEmpty()) {
            TSearchOptions o = dlg.L_wSearchOptions;
            auto put = [&o](bool on, TSearchOptions bits) { o = on ? TSearchOptions(o | bits) : TSearchOptions(o & ~bits); };
            put(dlg.m_ui->chkWholeWord->isChecked(), sfrWholeWord);
            put(dlg.m_ui->chkMatchCase->isChecked(), sfrMatchCase);
            put(dlg.m_ui->chkIncludeCRLF->isChecked(), sfrIncludeCRLF | sfrIncludeSpace);
            o |= sfrReplaceConfirm;
            io_sSearchText = dlg.L_sSearchText;
            io_sReplaceValue = dlg.L_sReplaceText;
            io_wSearchOptions = o;
            io_bNotFindMsg = dlg.L_bNotFindMsg;
            io_bResearch = dlg.L_bResearch;
            result = true;
        }
    } catch (...) {
        SavePosition(&dlg, key);
        throw;
    }
    SavePosition(&dlg, key);
    return result;
}

void TfrmEditReplace::FormShow()
{
    using namespace searchdialogs;
    const QString options = Key(QStringLiteral("REPLACE"), QStringLiteral("Options"));
    const QString shared = Key(QStringLiteral("SEARCH"), QStringLiteral("Options"));
    m_ui->chkMatchCase->setChecked(ReadNumber(options, QStringLiteral("MatchCase")) != 0);
    m_ui->chkWholeWord->setChecked(ReadNumber(options, QStringLiteral("WholeWord")) != 0);
    m_ui->chkIncludeCRLF->setChecked(ReadNumber(options, QStringLiteral("IncludeCRLF")) != 0);
    m_ui->chkNotFindMsg->setChecked(ReadNumber(shared, QStringLiteral("NotFindMsg")) != 0);
    m_ui->chkResearch->setChecked(ReadNumber(shared, QStringLiteral("Research")) != 0);
    m_ui->cmbSearch->clear();
    m_ui->cmbSearch->addItems(ReadHistory(Key(QStringLiteral("SEARCH"), QStringLiteral("SearchItems"))));
    m_ui->cmbSearch->setCurrentIndex(-1);
    m_ui->cmbSearch->setEditText(L_sSearchText);
    m_ui->cmbReplace->clear();
    m_ui->cmbReplace->addItems(ReadHistory(Key(QStringLiteral("REPLACE"), QStringLiteral("ReplaceItems"))));
    m_ui->cmbReplace->setCurrentIndex(-1);
    m_ui->cmbReplace->setEditText(L_sReplaceText);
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
    const QString options = Key(QStringLiteral("REPLACE"), QStringLiteral("Options"));
    const QString shared = Key(QStringLiteral("SEARCH"), QStringLiteral("Options"));
    WriteNumber(options, QStringLiteral("MatchCase"), m_ui->chkMatchCase->isChecked());
    WriteNumber(options, QStringLiteral("WholeWord"), m_ui->chkWholeWord->isChecked());
    WriteNumber(options, QStringLiteral("IncludeCRLF"), m_ui->chkIncludeCRLF->isChecked());
    WriteNumber(shared, QStringLiteral("NotFindMsg"), m_ui->chkNotFindMsg->isChecked());
    WriteNumber(shared, QStringLiteral("Research"), m_ui->chkResearch->isChecked());
    QStringList items;
    for (int i = 0; i < m_ui->cmbSearch->count(); ++i)
        items << m_ui->cmbSearch->itemText(i);
    WriteHistory(Key(QStringLiteral("SEARCH"), QStringLiteral("SearchItems")), items);
    items.clear();
    for (int i = 0; i < m_ui->cmbReplace->count(); ++i)
        items << m_ui->cmbReplace->itemText(i);
    WriteHistory(Key(QStringLiteral("REPLACE"), QStringLiteral("ReplaceItems")), items);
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
