/*
 * Runs the find dialog and provides what it shares with the replace dialog: the stored position,
 * the option boxes, the search history and the exchange of values with the caller. Execute passes
 * the caller's values to handIn, and runModal restores the position, fills the boxes and shows the
 * dialog. A find button takes over the boxes, saves them, sets the direction and accepts; handOut
 * then copies the result back. Cancelling leaves the caller's values and the stored options and
 * histories unchanged, but the position is still saved.
 */
#include "searchdialog.h"

#include "platform/registry/setting.h"
#include "platform/rtl/modaldialog.h"
#include "ui_searchdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace searchdialogs {

QString KxVer()
{
    return QStringLiteral("KXP24R");
}

// With area SEARCH and sub Options the key ends in EDITOR\SEARCH\Options. Without a sub it is the
// area's own key, which holds the dialog's position.
QString Key(const QString &area, const QString &sub)
{
    QString key = QStringLiteral("\\Software\\Brellwick\\") + KxVer() + QStringLiteral("\\EDITOR\\") + area;
    if (!sub.isEmpty())
        key += QLatin1Char('\\') + sub;
    return key;
}

// The dialogs keep their numbers as texts, as the files of earlier versions hold them.
int ReadNumber(const QString &key, const QString &name)
{
    bool ok = false;
    const int v = TkxSetting<QString>{key, name}.Read().trimmed().toInt(&ok);
    // An absent or unreadable number counts as 0, so an option box never stored starts unchecked
    // and a position never stored is centred.
    return ok ? v : 0;
}

void WriteNumber(const QString &key, const QString &name, int value)
{
    TkxSetting<QString>{key, name}.Write(QString::number(value));
}

QStringList ReadHistory(const QString &key)
{
    // One entry per line; an entry that held a line break comes back as two.
    QStringList items = TkxSetting<QString>{key, QStringLiteral("Text")}.Read().split(
        QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Every entry is written with a break after it, so "a" and "b" split into "a", "b" and an
    // empty piece, which is dropped here. An empty text splits into one empty piece and so gives
    // an empty list.
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

void WriteHistory(const QString &key, const QStringList &items)
{
    QString text;
    for (const QString &item : items)
        text += item + QStringLiteral("\r\n");
    TkxSetting<QString>{key, QStringLiteral("Text")}.Write(text);
}

// Puts the text at the top as the newest entry. An equal entry is removed first, so it moves up
// instead of appearing twice; the comparison is case-sensitive. Entries beyond HistoryMax fall off
// the old end.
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
    // Removing and inserting items can change what the edit field shows, so the text is set again
    // last.
    combo->setEditText(text);
}

void RestorePosition(QDialog *dialog, const QString &key)
{
    int top = ReadNumber(key, QStringLiteral("Top"));
    int left = ReadNumber(key, QStringLiteral("Left"));
    // Before the dialog is first shown its frame may not be known yet, so the larger of the frame
    // and the plain size is used in each direction.
    const QSize size = dialog->frameGeometry().size().expandedTo(dialog->size());
    // Both values at 0 mean that nothing is stored. On a 1920 x 1080 screen a 400 x 200 dialog
    // then goes to left 760, top 440.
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
    // Brings back a dialog stored beyond the desktop, for example after a monitor was removed.
    // With a desktop 1920 wide and a dialog 400 wide, a left of 2500 becomes 1920 - 400 - 32 =
    // 1488.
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

// The position is saved however the run ends, even when it throws; the exception then goes on to
// the caller.
bool RunAtStoredPosition(QDialog *dialog, const QString &key, const std::function<bool()> &run)
{
    RestorePosition(dialog, key);
    bool result = false;
    try {
        result = run();
    } catch (...) {
        SavePosition(dialog, key);
        throw;
    }
    SavePosition(dialog, key);
    return result;
}

// The two keys let dialogs keep separate matching options while sharing the message and restart
// boxes. The find dialog passes the same key twice.
void ReadOptionBoxes(const TOptionBoxes &boxes, const QString &optionsKey, const QString &sharedKey)
{
    boxes.matchCase->setChecked(ReadNumber(optionsKey, QStringLiteral("MatchCase")) != 0);
    boxes.wholeWord->setChecked(ReadNumber(optionsKey, QStringLiteral("WholeWord")) != 0);
    boxes.includeCRLF->setChecked(ReadNumber(optionsKey, QStringLiteral("IncludeCRLF")) != 0);
    boxes.notFindMsg->setChecked(ReadNumber(sharedKey, QStringLiteral("NotFindMsg")) != 0);
    boxes.research->setChecked(ReadNumber(sharedKey, QStringLiteral("Research")) != 0);
}

void WriteOptionBoxes(const TOptionBoxes &boxes, const QString &optionsKey, const QString &sharedKey)
{
    WriteNumber(optionsKey, QStringLiteral("MatchCase"), boxes.matchCase->isChecked());
    WriteNumber(optionsKey, QStringLiteral("WholeWord"), boxes.wholeWord->isChecked());
    WriteNumber(optionsKey, QStringLiteral("IncludeCRLF"), boxes.includeCRLF->isChecked());
    WriteNumber(sharedKey, QStringLiteral("NotFindMsg"), boxes.notFindMsg->isChecked());
    WriteNumber(sharedKey, QStringLiteral("Research"), boxes.research->isChecked());
}

TSearchOptions BoxedOptions(const TOptionBoxes &boxes, TSearchOptions options)
{
    // Clears as well as sets, so an unchecked box removes a bit that the caller passed in. Bits
    // without a box, such as the direction, pass through unchanged.
    auto put = [&options](bool on, TSearchOptions bits) {
        options = on ? TSearchOptions(options | bits) : TSearchOptions(options & ~bits);
    };
    put(boxes.wholeWord->isChecked(), sfrWholeWord);
    put(boxes.matchCase->isChecked(), sfrMatchCase);
    // One box drives both bits, so they are switched together.
    put(boxes.includeCRLF->isChecked(), sfrIncludeCRLF | sfrIncludeSpace);
    return options;
}

void ShowHistory(QComboBox *combo, const QString &key, const QString &text)
{
    combo->clear();
    combo->addItems(ReadHistory(key));
    // Adding items to an empty combo selects the first one. Deselecting it lets the field show the
    // caller's text rather than the newest history entry.
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

void WriteHistory(const QComboBox *combo, const QString &key)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    WriteHistory(key, items);
}

}  // namespace searchdialogs

void TkxSearchDialogBase::handIn(const QString &searchText, TSearchOptions options, bool notFindMsg, bool research)
{
    KX_VER = searchdialogs::KxVer();
    L_sSearchText = searchText;
    L_wSearchOptions = options;
    L_bNotFindMsg = notFindMsg;
    L_bResearch = research;
}

bool TkxSearchDialogBase::runModal(const QString &area, const std::function<int()> &exec)
{
    return searchdialogs::RunAtStoredPosition(this, searchdialogs::Key(area), [&] {
        // Runs after the position is restored and before the dialog opens, and needs the values
        // that handIn stored.
        FormShow();
        // Accepting is not enough: with no search text the result is false and the caller's values
        // stay as they were.
        return exec() == QDialog::Accepted && !L_sSearchText.isEmpty();
    });
}

void TkxSearchDialogBase::handOut(QString &searchText, TSearchOptions &options, bool &notFindMsg, bool &research) const
{
    searchText = L_sSearchText;
    // The boxes are read from the widgets, so this has to run while the dialog still exists.
    // L_wSearchOptions already carries the bits set by the button pressed.
    options = searchdialogs::BoxedOptions(optionBoxes(), L_wSearchOptions);
    notFindMsg = L_bNotFindMsg;
    research = L_bResearch;
}

void TkxSearchDialogBase::takeSearchBoxes(QComboBox *search)
{
    // Copied before the history is touched, since changing the combo's items can alter its current
    // text.
    const QString text = search->currentText();
    // An empty box keeps the search text that was handed in and leaves the history alone.
    if (!text.isEmpty()) {
        L_sSearchText = text;
        searchdialogs::AddToHistory(search, text);
    }
    const searchdialogs::TOptionBoxes boxes = optionBoxes();
    L_bNotFindMsg = boxes.notFindMsg->isChecked();
    L_bResearch = boxes.research->isChecked();
}

// Needs the buttons that setupUi creates, so derived constructors call it after that. The lambdas
// make virtual calls, so each dialog's own find handlers run.
void TkxSearchDialogBase::setUpButtons(QPushButton *findNext, QPushButton *findPrev, QPushButton *cancel)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(findNext, &QPushButton::clicked, this, [this] { btnFindNextClick(); });
    connect(findPrev, &QPushButton::clicked, this, [this] { btnFindPrevClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmEditSearch::TfrmEditSearch(QWidget *parent) : TkxSearchDialogBase(parent), m_ui(std::make_unique<Ui::TfrmEditSearch>())
{
    m_ui->setupUi(this);
    setUpButtons(m_ui->btnFindNext, m_ui->btnFindPrev, m_ui->btnCancel);
}

TfrmEditSearch::~TfrmEditSearch() = default;

bool TfrmEditSearch::Execute(QString &io_sSearchText, TSearchOptions &io_wSearchOptions, bool &io_bNotFindMsg,
                             bool &io_bResearch)
{
    TfrmEditSearch dlg(QApplication::activeWindow());
    dlg.handIn(io_sSearchText, io_wSearchOptions, io_bNotFindMsg, io_bResearch);
    if (!dlg.runModal(QStringLiteral("SEARCH"), [&dlg] { return ExecModal(dlg); }))
        return false;
    dlg.handOut(io_sSearchText, io_wSearchOptions, io_bNotFindMsg, io_bResearch);
    return true;
}

searchdialogs::TOptionBoxes TfrmEditSearch::optionBoxes() const
{
    return {m_ui->chkMatchCase, m_ui->chkWholeWord, m_ui->chkIncludeCRLF, m_ui->chkNotFindMsg, m_ui->chkResearch};
}

void TfrmEditSearch::FormShow()
{
    using namespace searchdialogs;
    const QString options = Key(QStringLiteral("SEARCH"), QStringLiteral("Options"));
    ReadOptionBoxes(optionBoxes(), options, options);
    ShowHistory(m_ui->cmbSearch, Key(QStringLiteral("SEARCH"), QStringLiteral("SearchItems")), L_sSearchText);
    m_ui->cmbSearch->setFocus();
}

void TfrmEditSearch::confirm()
{
    takeSearchBoxes(m_ui->cmbSearch);
    saveSettings();
}

void TfrmEditSearch::saveSettings()
{
    using namespace searchdialogs;
    const QString options = Key(QStringLiteral("SEARCH"), QStringLiteral("Options"));
    WriteOptionBoxes(optionBoxes(), options, options);
    WriteHistory(m_ui->cmbSearch, Key(QStringLiteral("SEARCH"), QStringLiteral("SearchItems")));
}

void TfrmEditSearch::btnFindNextClick()
{
    // Runs before accept, so the settings are stored while the dialog is still open and a
    // cancelled dialog stores none.
    confirm();
    L_wSearchOptions |= sfrDown;
    accept();
}

void TfrmEditSearch::btnFindPrevClick()
{
    confirm();
    // Only the direction changes; other bits from the caller, such as the replace bits, are left
    // as they are.
    L_wSearchOptions &= TSearchOptions(~sfrDown);
    accept();
}
