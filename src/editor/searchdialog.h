// The find dialog "検索": asks for the search text, the options and the
// direction. It keeps its position, option boxes and search history in the
// user's registry (EDITOR\SEARCH), independent of the main settings pass.
#pragma once

#include "textsearch.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace Ui {
class TfrmEditSearch;
}

// What both dialogs share: the key names, the history rule and the position.
namespace searchdialogs {
inline constexpr int HistoryMax = 32;
// The settings key name of the dialogs. The rule that picks it from the program
// file's name gives "KXP24R" for this program (see the notes), so it is fixed.
QString KxVer();
// "\Software\Brellwick\<KxVer>\EDITOR\<area>" (area "SEARCH" or "REPLACE"), with a subkey.
QString Key(const QString &area, const QString &sub = QString());
// A value stored as a registry string; missing or not a number reads 0.
int ReadNumber(const QString &key, const QString &name);
void WriteNumber(const QString &key, const QString &name, int value);
QStringList ReadHistory(const QString &key);
void WriteHistory(const QString &key, const QStringList &items);
// Moves Text to the top of the combo box's list (exact comparison, at most 32 entries).
void AddToHistory(QComboBox *combo, const QString &text);
// Restores the dialog's stored position: centred on the primary screen when
// both are 0, moved back inside the desktop when beyond it.
void RestorePosition(QDialog *dialog, const QString &key);
void SavePosition(const QDialog *dialog, const QString &key);
// Runs a dialog from its stored position and stores the position again,
// however the run ends; gives the run's result.
bool RunAtStoredPosition(QDialog *dialog, const QString &key, const std::function<bool()> &run);

// The option boxes both dialogs show.
struct TOptionBoxes
{
    QCheckBox *matchCase;
    QCheckBox *wholeWord;
    QCheckBox *includeCRLF;
    QCheckBox *notFindMsg;
    QCheckBox *research;
};
// The boxes' stored states: case, word and line breaks under `optionsKey`,
// the message and restart boxes under `sharedKey`.
void ReadOptionBoxes(const TOptionBoxes &boxes, const QString &optionsKey, const QString &sharedKey);
void WriteOptionBoxes(const TOptionBoxes &boxes, const QString &optionsKey, const QString &sharedKey);
// `options` with the word, case and line-break bits the boxes give.
TSearchOptions BoxedOptions(const TOptionBoxes &boxes, TSearchOptions options);
// Fills a history list from its key and shows `text` in its edit field.
void ShowHistory(QComboBox *combo, const QString &key, const QString &text);
void WriteHistory(const QComboBox *combo, const QString &key);
}  // namespace searchdialogs

// What the find and the replace dialog share: the values they are handed and
// hand back, the modal run at the stored position and what a closing button
// takes from the search box and the message and restart boxes.
class TkxSearchDialogBase : public QDialog
{
public:
    // Loads the option boxes and the history and shows the handed-in text.
    virtual void FormShow() = 0;
    // The search buttons: each closes the dialog with its direction.
    virtual void btnFindNextClick() = 0;
    virtual void btnFindPrevClick() = 0;

    QString KX_VER;
    QString L_sSearchText;
    TSearchOptions L_wSearchOptions = 0;
    bool L_bNotFindMsg = false;
    bool L_bResearch = false;

protected:
    using QDialog::QDialog;
    // Wires the buttons both dialogs have (after setupUi).
    void setUpButtons(QPushButton *findNext, QPushButton *findPrev, QPushButton *cancel);
    virtual searchdialogs::TOptionBoxes optionBoxes() const = 0;
    void handIn(const QString &searchText, TSearchOptions options, bool notFindMsg, bool research);
    // Runs the dialog modally through `exec` at the position stored for
    // `area`; true when closed with a search button and a non-empty search
    // text.
    bool runModal(const QString &area, const std::function<int()> &exec);
    // The search text, the options with the boxes' bits, and the message and
    // restart boxes.
    void handOut(QString &searchText, TSearchOptions &options, bool &notFindMsg, bool &research) const;
    // Takes a typed search text (into the history too) and the message and
    // restart boxes' states.
    void takeSearchBoxes(QComboBox *search);
};

class TfrmEditSearch : public TkxSearchDialogBase
{
    Q_OBJECT

public:
    // Shows the dialog modally; true when closed with a search button and a
    // non-empty search text. The arguments then receive the dialog's values
    // and keep the caller's otherwise.
    static bool Execute(QString &io_sSearchText, TSearchOptions &io_wSearchOptions, bool &io_bNotFindMsg,
                        bool &io_bResearch);

    explicit TfrmEditSearch(QWidget *parent = nullptr);
    ~TfrmEditSearch() override;

    void FormShow() override;
    void btnFindNextClick() override;
    void btnFindPrevClick() override;

private:
    void confirm();
    void saveSettings();
    searchdialogs::TOptionBoxes optionBoxes() const override;
    std::unique_ptr<Ui::TfrmEditSearch> m_ui;
};
