/*
 * Shared plumbing for the definition windows: it finds the connection behind a form, gates page
 * changes, moves columns between two lists, fills lists from the catalog, and prints or saves
 * script lines. The list reads meet in readItems, which begins a load on the caller's
 * TkxLoadState, reads asynchronously and shows the answer only while that load is still the
 * current one. Picker commands and page decisions run inside RunShowingErrors, so their exceptions
 * end as a message instead of escaping into Qt's event dispatch. No state is kept here: the page
 * index and load state belong to the caller, the last used folder to AppOption.
 */
#include "frames/framesupport.h"

#include "browser/kxforms.h"
#include "browser/objectscript.h"
#include "controls/frmprint.h"
#include "controls/kxcombobox.h"
#include "core/asyncload.h"
#include "core/backgroundrun.h"
#include "core/catalogread.h"
#include "core/encodings.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QListWidget>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolBar>
#include <memory>

namespace kxframes {

namespace {

// Runs a column picker's command for one key of one list.
class TPickerKeys : public QObject
{
public:
    // The list becomes the QObject parent, so the filter is deleted together with the list and the
    // creator need not keep the pointer.
    TPickerKeys(QListWidget *list, std::function<bool(int)> isKey, std::function<void()> command)
        : QObject(list), m_isKey(std::move(isKey)), m_command(std::move(command))
    {
        list->installEventFilter(this);
    }

protected:
    // The event type is tested before the cast, which is valid for key events only. Just the press
    // is swallowed; the matching release still reaches the list.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && m_isKey(static_cast<QKeyEvent *>(event)->key())) {
            RunShowingErrors(m_command);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(int)> m_isKey;
    std::function<void()> m_command;
};

} // namespace

IKxConnectionWindow &OwnerConnectionWindow(const TkxForm *owner)
{
    IKxConnectionWindow *form = owner ? owner->ConnectionWindow() : nullptr;
    if (!form)
        throw Exception(QStringLiteral("ウィンドウが接続に結び付いていません。"));
    return *form;
}

TkxSession &OwnerSession(const TkxForm *owner)
{
    return OwnerConnectionWindow(owner).Session();
}

TkxSession *BoundSession(const TkxForm *owner)
{
    IKxConnectionWindow *window = owner ? owner->ConnectionWindow() : nullptr;
    return window ? &window->Session() : nullptr;
}

TkxConnection *OwnerConnection(const TkxForm *owner)
{
    return OwnerSession(owner).Connection();
}

// Neither branch returns, as the [[noreturn]] declaration demands, so a caller may go on to use
// the definition without another check. `window` must not be null.
void DefinitionNotLoaded(const TkxForm *window)
{
    const QString text = QStringLiteral("定義情報を読み込めませんでした。");
    if (window->SourceMode == smText)
        throw EScriptNotBuilt(text);
    AppMessageBox(text, MB_OK | MB_ICONERROR);
    Abort();
}

// Text that does not parse, or is no array, gives an empty list. An element that is not a string
// becomes an empty text but keeps its place: ["a",null,"b"] gives three texts, so parallel arrays
// can still be matched by index.
QStringList JsonTextArray(const QString &json)
{
    QStringList texts;
    if (json.isEmpty())
        return texts;
    for (const QJsonValue &value : QJsonDocument::fromJson(json.toUtf8()).array())
        texts.append(value.toString());
    return texts;
}

// `page` is captured by reference and written on later signals, so the variable must live as long
// as `pages` can emit.
void GuardPageChanges(QTabWidget *pages, int &page, TPageGuard guard)
{
    // Held through a pointer because the lambda is not mutable: it could not change a plain bool
    // it had captured by value.
    auto deciding = std::make_shared<bool>(false);
    QObject::connect(pages, &QTabWidget::currentChanged, pages,
                     [pages, &page, guard = std::move(guard), deciding](int index) {
                         if (*deciding)
                             return;
                         // With `page` at -1 a change to 2 is simply recorded as 2. A change to
                         // the recorded page needs no question either.
                         if ((guard.passes && guard.passes()) || index == page || page < 0) {
                             page = index;
                             return;
                         }
                         *deciding = true;
                         // The signal arrives after the control has switched. Going from page 0 to
                         // 2, the control already shows 2, is put back to 0 for the question, and
                         // returns to 2 only if `changing` agrees; otherwise 0 stays shown and
                         // recorded.
                         RunShowingErrors([&] {
                             {
                                 // Without the blocker, putting the page back would announce
                                 // another page change to every listener of the control.
                                 const QSignalBlocker block(pages);
                                 pages->setCurrentIndex(page);
                             }
                             bool passed = false;
                             {
                                 if (guard.asked)
                                     *guard.asked = index;
                                 // Resets the index when `changing` throws as well, so no stale
                                 // page request is left behind.
                                 const auto answered = qScopeGuard([&guard] {
                                     if (guard.asked)
                                         *guard.asked = -1;
                                 });
                                 passed = guard.changing();
                             }
                             if (!passed)
                                 return;
                             {
                                 const QSignalBlocker block(pages);
                                 pages->setCurrentIndex(index);
                             }
                             // Recorded before `changed` runs, so that callback sees the new
                             // index, and the record still matches the shown page if it throws.
                             page = index;
                             if (guard.changed)
                                 guard.changed();
                         });
                         *deciding = false;
                     });
}

// An action without a widget in this bar is skipped. Buttons added after the call keep their own
// width, so the bar must be filled first.
void WidenCommandButtons(QToolBar *bar)
{
    for (QAction *action : bar->actions())
        if (QWidget *button = bar->widgetForAction(action))
            button->setMinimumWidth(78);
}

void WireColumnPicker(QListWidget *from, QListWidget *chosen, std::function<void()> add,
                      std::function<void()> remove)
{
    QObject::connect(from, &QListWidget::itemDoubleClicked, from, [add] { RunShowingErrors(add); });
    QObject::connect(chosen, &QListWidget::itemDoubleClicked, chosen, [remove] { RunShowingErrors(remove); });
    // The commands are moved only here, after the double-click handlers above have taken their
    // copies. Return is the main key, Enter the one on the keypad.
    new TPickerKeys(from, [](int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }, std::move(add));
    new TPickerKeys(chosen, [](int key) { return key == Qt::Key_Delete; }, std::move(remove));
}

// Compares by text and looks at `chosen` as it grows, so a name that stands twice in `from` is
// added once. With a, b, c in `from` and b in `chosen`, adding all gives b, a, c; `from` keeps its
// items.
bool AddColumns(QListWidget *from, QListWidget *chosen, bool selectedOnly)
{
    bool added = false;
    for (int i = 0; i < from->count(); ++i) {
        const QListWidgetItem *item = from->item(i);
        if ((selectedOnly && !item->isSelected()) || !chosen->findItems(item->text(), Qt::MatchExactly).isEmpty())
            continue;
        chosen->addItem(item->text());
        added = true;
    }
    return added;
}

bool RemoveSelectedColumns(QListWidget *chosen)
{
    bool removed = false;
    // Runs backwards because taking a row shifts those below it: with rows 1 and 2 selected,
    // removing 2 first leaves 1 where it was.
    for (int i = chosen->count() - 1; i >= 0; --i)
        if (chosen->item(i)->isSelected()) {
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete chosen->takeItem(i);
            removed = true;
        }
    return removed;
}

// The text is saved first and set last, since clearing and refilling the box changes its current
// entry.
void RefillKeepingText(TkxComboBox *box, const QStringList &items)
{
    const QString text = box->currentText();
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(items);
    box->setText(text);
}

namespace {

void readItems(TkxLoadState *state, QObject *context, TkxConnection *connection, std::function<QStringList()> read,
               std::function<void(const QStringList &)> show)
{
    const quint64 load = state->Begin(connection);
    LoadCatalogAsync<QStringList>(
        connection, context, std::move(read),
        [state, load, show](QStringList &items) {
            // If a later Begin came before this answer, the answer belongs to an outdated request
            // and must not overwrite the newer one.
            if (!state->Current(load))
                return;
            // Ended before `show`, so an exception there cannot leave the load open.
            state->End(load);
            show(items);
        },
        KxLoadFailure(state, load));
}

} // namespace

void RefillPickList(TkxLoadState *state, TkxComboBox *box, TkxConnection *connection,
                    std::function<QStringList()> read)
{
    readItems(state, box, connection, std::move(read), [box](const QStringList &items) { RefillKeepingText(box, items); });
}

void ReadList(TkxLoadState *state, QObject *context, TkxConnection *connection, const QList<TPickRead> &reads,
              std::function<void(const QStringList &)> show)
{
    // The reads are copied into the loader, because it can run after the caller's list is gone.
    // Rows keep the order of the reads, with no sorting and no removal of duplicates.
    readItems(state, context, connection,
              [connection, reads] {
                  QStringList items;
                  for (const TPickRead &read : reads)
                      for (CatalogRead row(connection, read.Sql, read.Names, read.Values); !row.Eof(); row.Next())
                          items << row.Text(0);
                  return items;
              },
              std::move(show));
}

void RefillPickList(TkxLoadState *state, TkxComboBox *box, TkxConnection *connection, const QList<TPickRead> &reads)
{
    ReadList(state, box, connection, reads, [box](const QStringList &items) { RefillKeepingText(box, items); });
}

void RefillPickList(TkxLoadState *state, TkxComboBox *box, TkxConnection *connection, const QString &sql)
{
    RefillPickList(state, box, connection, QList<TPickRead>{{sql, {}, {}}});
}

void PrintObjectScript(const QString &title, std::function<QStringList()> lines)
{
    // `lines` is called inside the run, so the script is not built until the dialog prints.
    TfrmPrint::ShowWindow(title, [title, lines = std::move(lines)] {
        TfrmPrint::BeginPrint();
        // Pairs EndPrint with BeginPrint even when building or printing the lines throws.
        const auto end = qScopeGuard([] { TfrmPrint::EndPrint(); });
        TfrmPrint::PrintSource(title, lines(), true);
    });
}

void SaveObjectScript(QWidget *window, const QString &name, std::function<QStringList()> lines)
{
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
    QString folder = AppOption.FileDir;
    // Adds the separator that absolutePath() leaves off when the folder is stored below; an empty
    // folder stays empty and gives a bare file name.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    request.fileName = folder + ValidFileName(name) + QStringLiteral(".sql");
    request.filter = QStringLiteral("SQLファイル(*.sql)|*.sql|すべてのファイル(*.*)|*.*");
    request.overwritePrompt = true;
    if (!PromptForFile(request))
        return;
    QString text;
    // The script is built only after a file was chosen, so cancelling costs nothing. The last line
    // gets its line end too.
    for (const QString &line : lines())
        text += line + QStringLiteral("\r\n");
    const QString fileName = request.fileName;
    SaveFileInBackground(window, {fileName, GetOptionEncoding().encode(text), {}}, [fileName](const TkxFileSaved &saved) {
        // Throwing here skips the success message and keeps the previously remembered folder.
        if (!saved.Saved)
            throw Exception(saved.Error);
        AppMessageBox(QStringLiteral("スクリプトが出力されました。"), MB_OK | MB_ICONINFORMATION);
        AppOption.FileDir = QFileInfo(fileName).absolutePath();
    });
}

} // namespace kxframes
