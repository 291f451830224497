// What the definition frames and windows share: the wait cursor around catalog
// reads, the connection of the window a frame belongs to, and the wiring that
// every definition window gives its page control.
#pragma once

#include <QApplication>
#include <QCursor>
#include <QStringList>
#include <functional>

class IKxConnectionWindow;
class QListWidget;
class QTabWidget;
class QToolBar;
class TkxComboBox;
class TkxConnection;
class TkxForm;
class TkxLoadState;
class TkxSession;

namespace kxframes {

// Shows the wait cursor for as long as it lives (restored on every exit).
class TWaitCursorScope
{
public:
    explicit TWaitCursorScope(Qt::CursorShape shape = Qt::WaitCursor) { QApplication::setOverrideCursor(shape); }
    ~TWaitCursorScope() { QApplication::restoreOverrideCursor(); }
    TWaitCursorScope(const TWaitCursorScope &) = delete;
    TWaitCursorScope &operator=(const TWaitCursorScope &) = delete;
};

// The connection window of the frame's owner; raises when the owner is bound
// to none.
IKxConnectionWindow &OwnerConnectionWindow(const TkxForm *owner);
// The session of the frame owner's connection window; raises likewise.
TkxSession &OwnerSession(const TkxForm *owner);
// The same, or nullptr when there is no owner or it is bound to none.
TkxSession *BoundSession(const TkxForm *owner);
TkxConnection *OwnerConnection(const TkxForm *owner);

// The object's definition could not be read: a shown window says so and ends
// quietly; a hidden instance building a script (text mode) raises
// EScriptNotBuilt with the same text, so that the script output names the
// object instead of writing nothing.
[[noreturn]] void DefinitionNotLoaded(const TkxForm *window);

// The texts of a JSON array that a catalog statement returns as one value
// (an array of names, keys or options); none for empty text (SQL null).
QStringList JsonTextArray(const QString &json);

// What a definition window's page control asks before and does after a change
// of page.
struct TPageGuard
{
    // Whether the page may change (the window's compile question); the old page
    // stays when false or when it throws.
    std::function<bool()> changing;
    // Runs once the new page is shown.
    std::function<void()> changed;
    // Changes that pass without a question and without `changed` (while the
    // window loads); none when empty.
    std::function<bool()> passes;
    // When set: the index of the page asked for while `changing` runs, -1
    // otherwise (a compile it starts can show that page once it has run).
    int *asked = nullptr;
};

// Guards the page control of a definition window: `page` is the window's record
// of the page shown (a negative value lets the next change pass and records
// it). A change by the user puts the recorded page back, asks `changing` and
// only then shows the new page, records it and runs `changed`. A change that
// arrives while one is being decided is ignored. Errors are shown.
void GuardPageChanges(QTabWidget *pages, int &page, TPageGuard guard);

// Gives the buttons of a definition window's command bar (the widgets of its
// actions) their common least width.
void WidenCommandButtons(QToolBar *bar);

// The keys and double-clicks of a column picker, a list of the columns to
// choose from beside the list of the chosen ones: a double-click or Enter in
// `from` runs `add`, a double-click in `chosen` or Delete there runs `remove`
// (the keys go no further). Errors are shown.
void WireColumnPicker(QListWidget *from, QListWidget *chosen, std::function<void()> add,
                      std::function<void()> remove);
// A column picker's moves. AddColumns appends the items of `from` (the
// selected ones, or all) that `chosen` lacks; RemoveSelectedColumns takes the
// selected items out of `chosen`. Each is true when the chosen list changed.
bool AddColumns(QListWidget *from, QListWidget *chosen, bool selectedOnly);
bool RemoveSelectedColumns(QListWidget *chosen);

// Gives a drop-down box a new list and keeps the text it shows, without
// signals (the drop-down of a schema, table or function box).
void RefillKeepingText(TkxComboBox *box, const QStringList &items);
// The same once `read` (a loader reading through CatalogRead only) has
// given the items, read without a local wait: the list opens with the items
// it had and takes the answer when it arrives, nothing once the box is gone.
// `state` is the list's load state (owned by the box or its window): the
// busy cursor shows meanwhile, Escape there (or state->Cancel()) stops only
// this read and leaves the list as it was, and a later read supersedes an
// earlier one; another failure is shown.
void RefillPickList(TkxLoadState *state, TkxComboBox *box, TkxConnection *connection,
                    std::function<QStringList()> read);
// One read of a list: its statement and the values of its ":NAME" markers
// by name.
struct TPickRead
{
    QString Sql;
    QStringList Names;
    QStringList Values;
};
// The same with the first column of the reads' rows, one read after the other.
void RefillPickList(TkxLoadState *state, TkxComboBox *box, TkxConnection *connection, const QList<TPickRead> &reads);
// What RefillPickList does for a list of another kind: `show` gets the first
// column of the reads' rows, under `state` likewise; nothing once `context`
// is gone.
void ReadList(TkxLoadState *state, QObject *context, TkxConnection *connection, const QList<TPickRead> &reads,
              std::function<void(const QStringList &)> show);
// The same with the first column of `sql`.
void RefillPickList(TkxLoadState *state, TkxComboBox *box, TkxConnection *connection, const QString &sql);

// A definition window's Print command: the print dialog for `title`, whose
// run prints the source lines that `lines` gives.
void PrintObjectScript(const QString &title, std::function<QStringList()> lines);
// A definition window's Save command: asks for a .sql file (in the last folder
// used, named after `name`), writes the lines `lines` gives in the option
// encoding off the UI thread (`window` off meanwhile), then says so and
// remembers the folder. Nothing happens when the user cancels; a failed write
// is shown as the standard error display shows it, and nothing follows a
// window closed meanwhile.
void SaveObjectScript(QWidget *window, const QString &name, std::function<QStringList()> lines);

} // namespace kxframes
