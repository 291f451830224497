#include "searchdialog.h"

#include "platform/registry/registry.h"
#include "ui_searchdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace searchdialogs {

QString KxVer()
{
    return QStringLiteral("KXP24R");
}

QString Key(const QString &area, const QString &sub)
{
    QString key = QStringLiteral("\\Software\\Brellwick\\") + KxVer() + QStringLiteral("\\EDITOR\\") + area;
    if (!sub.isEmpty())
        key += QLatin1Char('\\') + sub;
    return key;
}

int ReadNumber(const QString &key, const QString &name)
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name))
        return 0;
    try {
        bool ok = false;
        const int v = reg.ReadString(name).trimmed().toInt(&ok);
        return ok ? v : 0;
    } catch (...) {
        return 0;
    }
}

void WriteNumber(const QString &key, const QString &name, int value)
{
    TRegistry reg;
    if (reg.OpenKey(key, true))
        reg.WriteString(name, QString::number(value));
}

QStringList ReadHistory(const QString &key)
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(QStringLiteral("Text")))
        return {};
    QString text;
    try {
        text = reg.ReadString(QStringLiteral("Text"));
    } catch (...) {
        return {};
    }
    // One entry per line; an entry that held a line break comes back as two.
    QStringList items = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

void WriteHistory(const QString &key, const QStringList &items)
{
    TRegistry reg;
    if (!reg.OpenKey(key, true))
        return;
    QString text;
    for (const QString &item : items)
        text += item + QStringLiteral("\r\n");
    reg.WriteString(QStringLiteral("Text"), text);
}

void AddToHistory(QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text) {
            combo->removeItem(i);
            break;
        }
    }
    combo->insertItem(0, text);
    while (combo->count() > HistoryMax)
        combo->removeItem(combo->count() - 1);
    combo->setCurrentIndex(0);
    combo->setEditText(text);
}

void RestorePosition(QDialog *dialog, const QString &key)
{
    int top = ReadNumber(key, QStringLiteral("Top"));
    int left = ReadNumber(key, QStringLiteral("Left"));
    const QSize size = dialog->frameGeometry().size().expandedTo(dialog->size());
    if (top == 0 && left == 0) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect r = screen->geometry();
            left = (r.width() - size.width()) / 2;
            top = (r.height() - size.height()) / 2;
        }
    }
    QRect desktop;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        desktop = screen->virtualGeometry();
    if (left > desktop.width())
        left = desktop.width() - size.width() - 32;
    if (top > desktop.height())
        top = desktop.height() - size.height() - 32;
    dialog->move(left, top);
}

void SavePosition(const QDialog *dialog, const QString &key)
{
    WriteNumber(key, QStringLiteral("Top"), dialog->y());
    WriteNumber(key, QStringLiteral("Left"), dialog->x());
}

}  // namespace searchdialogs

namespace searchdialog_cpp {

TfrmEditSearch::TExecHook &execHook()
{
    static TfrmEditSearch::TExecHook hook;
    return hook;
}

}  // namespace searchdialog_cpp

void TfrmEditSearch::SetExecHook(TExecHook hook)
{
    searchdialog_cpp::execHook() = std::move(hook);
}

TfrmEditSearch::TfrmEditSearch(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::TfrmEditSearch>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(m_ui->btnFindNext, &QPushButton::clicked, this, &TfrmEditSearch::btnFindNextClick);
    connect(m_ui->btnFindPrev, &QPushButton::clicked, this, &TfrmEditSearch::btnFindPrevClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmEditSearch::~TfrmEditSearch() = default;

bool TfrmEditSearch::Execute(QString &io_sSearchText, TSearchOptions &io_wSearchOptions, bool &io_bNotFindMsg,
                             bool &io_bResearch)
{
    using namespace searchdialogs;
    TfrmEditSearch dlg(QApplication::activeWindow());
    dlg.KX_VER = KxVer();
    dlg.L_sSearchText = io_sSearchText;
    dlg.L_wSearchOptions = io_wSearchOptions;
    dlg.L_bNotFindMsg = io_bNotFindMsg;
    dlg.L_bResearch = io_bResearch;
    RestorePosition(&dlg, Key(QStringLiteral("SEARCH")));
    bool result = false;
    try {
        dlg.FormShow();
        const int rc = searchdialog_cpp::execHook() ? searchdialog_cpp::execHook()(dlg) : dlg.exec();
        if (rc == QDialog::Accepted && !dlg.L_sSearchText.isEmpty()) {
            TSearchOptions o = dlg.L_wSearchOptions;
            auto put = [&o](bool on, TSearchOptions bits) { o = on ? TSearchOptions(o | bits) : TSearchOptions(o & ~bits); };
            put(dlg.m_ui->chkWholeWord->isChecked(), sfrWholeWord);
            put(dlg.m_ui->chkMatchCase->isChecked(), sfrMatchCase);
            put(dlg.m_ui->chkIncludeCRLF->isChecked(), sfrIncludeCRLF | sfrIncludeSpace);
            io_sSearchText = dlg.L_sSearchText;
            io_wSearchOptions = o;
            io_bNotFindMsg = dlg.L_bNotFindMsg;
            io_bResearch = dlg.L_bResearch;
            result = true;
        }
    } catch (...) {
        SavePosition(&dlg, Key(QStringLiteral("SEARCH")));
        throw;
    }
    SavePosition(&dlg, Key(QStringLiteral("SEARCH")));
    return result;
}

void TfrmEditSearch::FormShow()
{
    using namespace searchdialogs;
    const QString options = Key(QStringLiteral("SEARCH"), QStringLiteral("Options"));
    m_ui->chkMatchCase->setChecked(ReadNumber(options, QStringLiteral("MatchCase")) != 0);
    m_ui->chkWholeWord->setChecked(ReadNumber(options, QStringLiteral("WholeWord")) != 0);
    m_ui->chkIncludeCRLF->setChecked(ReadNumber(options, QStringLiteral("IncludeCRLF")) != 0);
    m_ui->chkNotFindMsg->setChecked(ReadNumber(options, QStringLiteral("NotFindMsg")) != 0);
    m_ui->chkResearch->setChecked(ReadNumber(options, QStringLiteral("Research")) != 0);
    m_ui->cmbSearch->clear();
    m_ui->cmbSearch->addItems(ReadHistory(Key(QStringLiteral("SEARCH"), QStringLiteral("SearchItems"))));
    m_ui->cmbSearch->setCurrentIndex(-1);
    m_ui->cmbSearch->setEditText(L_sSearchText);
    m_ui->cmbSearch->setFocus();
}

void TfrmEditSearch::confirm()
{
    const QString text = m_ui->cmbSearch->currentText();
    if (!text.isEmpty()) {
        L_sSearchText = text;
        searchdialogs::AddToHistory(m_ui->cmbSearch, text);
    }
    L_bNotFindMsg = m_ui->chkNotFindMsg->isChecked();
    L_bResearch = m_ui->chkResearch->isChecked();
    saveSettings();
}

void TfrmEditSearch::saveSettings()
{
    using namespace searchdialogs;
    const QString options = Key(QStringLiteral("SEARCH"), QStringLiteral("Options"));
    WriteNumber(options, QStringLiteral("MatchCase"), m_ui->chkMatchCase->isChecked());
    WriteNumber(options, QStringLiteral("WholeWord"), m_ui->chkWholeWord->isChecked());
    WriteNumber(options, QStringLiteral("IncludeCRLF"), m_ui->chkIncludeCRLF->isChecked());
    WriteNumber(options, QStringLiteral("NotFindMsg"), m_ui->chkNotFindMsg->isChecked());
    WriteNumber(options, QStringLiteral("Research"), m_ui->chkResearch->isChecked());
    QStringList items;
    for (int i = 0; i < m_ui->cmbSearch->count(); ++i)
        items << m_ui->cmbSearch->itemText(i);
    WriteHistory(Key(QStringLiteral("SEARCH"), QStringLiteral("SearchItems")), items);
}

void TfrmEditSearch::btnFindNextClick()
{
    confirm();
    L_wSearchOptions |= sfrDown;
    accept();
}

void TfrmEditSearch::btnFindPrevClick()
{
    confirm();
    L_wSearchOptions &= TSearchOptions(~sfrDown);
    accept();
}
