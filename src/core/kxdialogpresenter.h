// The one place where messages, questions and input prompts meet the screen.
// Every message dialog and input prompt of the program goes through the
// current presenter; the widget presenter shows real dialogs, tests install
// one of their own that records what would have been shown and gives the answer.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Message flags, kept as the program's own constants with the values and
// names that the windows use: the button group in the low bits, the icon in
// bits 4 and 5, the default button in bits 8 and 9.
inline constexpr int MB_OK = 0x0000;
inline constexpr int MB_OKCANCEL = 0x0001;
inline constexpr int MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr int MB_YESNOCANCEL = 0x0003;
inline constexpr int MB_YESNO = 0x0004;
inline constexpr int MB_RETRYCANCEL = 0x0005;
inline constexpr int MB_TYPEMASK = 0x000F;

inline constexpr int MB_ICONHAND = 0x0010;
inline constexpr int MB_ICONSTOP = MB_ICONHAND;
inline constexpr int MB_ICONERROR = MB_ICONHAND;
inline constexpr int MB_ICONQUESTION = 0x0020;
inline constexpr int MB_ICONEXCLAMATION = 0x0030;
inline constexpr int MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr int MB_ICONASTERISK = 0x0040;
inline constexpr int MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr int MB_ICONMASK = 0x00F0;

inline constexpr int MB_DEFBUTTON1 = 0x0000;
inline constexpr int MB_DEFBUTTON2 = 0x0100;
inline constexpr int MB_DEFBUTTON3 = 0x0200;
inline constexpr int MB_DEFBUTTON4 = 0x0300;
inline constexpr int MB_DEFMASK = 0x0F00;

// Button results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
// AppMessageBoxCheck's result for a dialog closed in any other way.
inline constexpr int IDCLOSE = 8;

// The kind of message dialog, chosen from the icon bits.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The icon that the icon bits ask for (the plain message box shows what the
// flags say; the check-box dialog maps them to its dialog type).
enum class TkxMessageIcon { None, Stop, Question, Exclamation, Information };

// One check box of a message or input dialog: its caption and the caller's
// Boolean, which sets the box and receives its final state.
struct TkxCheckItem
{
    QString caption;
    bool *value = nullptr;
};
using TkxCheckList = QList<TkxCheckItem>;

// What a message dialog shows. The presenter answers with a button result and,
// for the check-box form, leaves the final states in checkStates.
struct TkxMessageRequest
{
    enum Kind { MessageBox, CheckDialog };
    Kind kind = MessageBox;
    QString text;      // cleaned text as the user reads it
    QString caption;   // the application title
    int flags = 0;     // the caller's flags, unchanged
    TkxMessageIcon icon = TkxMessageIcon::None;
    TMsgDlgType dialogType = mtInformation; // check-box form only
    QList<int> buttons;     // button results in display order
    int defaultButton = 0;  // the result of the default button
    QStringList checkCaptions;
    QList<bool> checkStates;
};

// What an input prompt shows. The presenter returns true for OK and then
// leaves the entered text in value and the final box states in checkStates.
struct TkxInputRequest
{
    QString caption;
    QString prompt;
    QString value;
    bool numeric = false;
    bool allowMinus = false;
    int maxLength = 255;
    QStringList checkCaptions;
    QList<bool> checkStates;
};

// What a file dialog shows. The filter has the form
// "description|patterns|description|patterns" (patterns separated by ";").
// The presenter returns true for OK and leaves the chosen file in fileName and
// the chosen filter's number (from 1) in filterIndex.
struct TkxFileRequest
{
    enum Mode { Open, Save, Folder }; // Folder: pick a folder (fileName starts there)
    Mode mode = Save;
    QString title;
    QString fileName;        // initial file, full path or name only
    QString filter;
    int filterIndex = 1;
    QString defaultExt;      // added to a typed name without extension
    bool overwritePrompt = true;
    // Open only: several files may be chosen; they come back in fileNames
    // (fileName holds the first).
    bool multiple = false;
    QStringList fileNames;
};

class TkxDialogPresenter
{
public:
    virtual ~TkxDialogPresenter() = default;
    virtual int showMessage(TkxMessageRequest &request) = 0;
    virtual bool inputQuery(TkxInputRequest &request) = 0;
    virtual bool fileDialog(TkxFileRequest &request) = 0;
};

// Shows a file dialog through the presenter in use.
bool PromptForFile(TkxFileRequest &request);

// The presenter in use: the installed one, else the widget presenter.
TkxDialogPresenter &DialogPresenter();
// Installs a presenter (not owned; nullptr restores the widget presenter) and
// returns the one installed before.
TkxDialogPresenter *SetDialogPresenter(TkxDialogPresenter *presenter);

// Installs a presenter for as long as the object lives.
class TkxPresenterScope
{
public:
    explicit TkxPresenterScope(TkxDialogPresenter *presenter)
        : m_previous(SetDialogPresenter(presenter)) {}
    ~TkxPresenterScope() { SetDialogPresenter(m_previous); }
    TkxPresenterScope(const TkxPresenterScope &) = delete;
    TkxPresenterScope &operator=(const TkxPresenterScope &) = delete;

private:
    TkxDialogPresenter *m_previous;
};
