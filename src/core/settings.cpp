/*
 * Moves the program's settings between the registry store and the live objects, one area at a
 * time. Each area has its own key; a few areas are handled here and the others by the reader and
 * writer passed to RegisterSettingsArea, and where an area has both, the built-in one runs first.
 * ReadSettings and WriteSettings walk the areas through the shared AppRegistry inside one store
 * update, closing the key after each area. Reserved words must be read before the editor settings,
 * because the editor is handed the word list while its own area is read.
 */
#include "settings.h"

#include "editor/editorprop.h"
#include "editorservices.h"
#include "editorsettings.h"
#include "kxoption.h"
#include "kxregistry.h"
#include "platform/rtl/shortcuts.h"
#include "reservewords.h"
#include "startup.h"

#include <QAction>
#include <QWidget>

// Pairs the stored value name with the object name of the action on the main form. The two can
// differ in more than the prefix, as with ObjectNew and actNew, so neither can be derived from the
// other. The order here is also the order of writing, apart from two entries that writeShortcuts
// moves.
const std::array<TkxShortcutName, ShortcutCount> ShortcutNames = {{
    {"DBCommit", "actDBCommit"},
    {"DBRollback", "actDBRollback"},
    {"DBLogon", "actDBLogon"},
    {"DBLogoff", "actDBLogoff"},
    {"FileExit", "actFileExit"},
    {"EditUndo", "actEditUndo"},
    {"EditRedo", "actEditRedo"},
    {"EditCut", "actEditCut"},
    {"EditCopy", "actEditCopy"},
    {"EditPaste", "actEditPaste"},
    {"EditDelete", "actEditDelete"},
    {"EditRename", "actEditRename"},
    {"EditSelectAll", "actEditSelectAll"},
    {"EditSelectMode", "actEditSelectMode"},
    {"EditFind", "actEditFind"},
    {"EditFindNext", "actEditFindNext"},
    {"EditFindPrev", "actEditFindPrev"},
    {"EditFindClear", "actEditFindClear"},
    {"EditReplace", "actEditReplace"},
    {"EditJump", "actEditJump"},
    {"EditFormat", "actEditFormat"},
    {"EditComment", "actEditComment"},
    {"EditUpperCase", "actEditUpperCase"},
    {"EditLowerCase", "actEditLowerCase"},
    {"EditHanToZen", "actEditHanToZen"},
    {"EditZenToHan", "actEditZenToHan"},
    {"EditIndentF", "actEditIndentF"},
    {"EditIndentR", "actEditIndentR"},
    {"EditMacroRec", "actEditMacroRec"},
    {"EditMacroExec", "actEditMacroExec"},
    {"EditMacroSave", "actEditMacroSave"},
    {"EditMacroLoad", "actEditMacroLoad"},
    {"EditOpen", "actEditOpen"},
    {"ObjectNew", "actNew"},
    {"ObjectOpen", "actOpen"},
    {"ObjectOpenDefine", "actOpenDefine"},
    {"ObjectOpenSource", "actOpenSource"},
    {"ObjectOpenData", "actOpenData"},
    {"ObjectOpenDataTop", "actOpenDataTop"},
    {"ObjectExec", "actExec"},
    {"ObjectScript", "actScript"},
    {"ObjectPrint", "actPrint"},
    {"ObjectCross", "actCross"},
    {"ObjectMatrix", "actMatrix"},
    {"ObjectGrant", "actGrant"},
    {"ObjectAnalyze", "actAnalyze"},
    {"ObjectDelete", "actDelete"},
    {"ObjectGrep", "actGrep"},
    {"ObjectExport", "actExport"},
    {"ObjectLoad", "actLoad"},
    {"ViewSQL", "actViewSQL"},
    {"ViewScript", "actViewScript"},
    {"ViewField", "actViewField"},
    {"ViewTemplate", "actViewTemplate"},
    {"ViewSQLCatch", "actViewSQLCatch"},
    {"ViewSQLCRUD", "actViewSQLCRUD"},
    {"AdminUser", "actAdminUser"},
    {"AdminStorage", "actAdminStorage"},
    {"AdminSession", "actAdminSession"},
    {"AdminLock", "actAdminLock"},
    {"AdminDatabase", "actAdminDatabase"},
    {"AdminPerform", "actAdminPerform"},
    {"AdminExport", "actAdminExport"},
    {"AdminImport", "actAdminImport"},
    {"AdminLoad", "actAdminLoad"},
    {"ToolCommandSetup", "actToolCommandSetup"},
    {"ToolReportSetup", "actToolReportSetup"},
    {"ToolOption", "actToolOption"},
    {"ViewComp", "actViewComp"},
    {"ToolIndexAdviser", "actToolIndexAdviser"},
    {"ToolEditorOption", "actToolEditorOption"},
    {"ToolScriptOption", "actToolScriptOption"},
}};

namespace settings_cpp {

struct Handlers
{
    TkxSettingsReader read;
    TkxSettingsWriter write;
};

// A static inside the function is built on first use, so an area can be registered during static
// initialisation, whatever the order of the source files.
std::array<Handlers, SettingsAreaCount> &handlers()
{
    static std::array<Handlers, SettingsAreaCount> h;
    return h;
}

// Indexed by the number of the TkxSettingsArea value, so the order must follow the enum.
// ReadSettings walks the same numbers, which puts RESERVE ahead of EDITOR.
const char *const kKeyNames[SettingsAreaCount] = {
    "",        "PRINTOPTION", "SHORTCUT", "TEXTOUT", "EXPORT", "IMPORT", "EXPORT_DP",
    "IMPORT_DP", "LOADER",    "STATSPACK", "TRACE",  "COMP",   "PERFORM", "LOCK",
    "FORMAT",  "DBTEST",      "DB",       "RESERVE", "EDITOR",
};

QString areaPath(TkxSettingsArea area)
{
    const QString name = SettingsAreaKeyName(area);
    return kxkeys::Area(name);
}

// Null when there is no main form yet or it has no such action; both shortcut functions then skip
// the entry, and a value already stored stays as it is.
QAction *findAction(const char *name)
{
    QWidget *form = MainForm();
    return form ? form->findChild<QAction *>(QLatin1String(name)) : nullptr;
}

void readShortcuts(TkxRegistry &reg)
{
    for (const TkxShortcutName &n : ShortcutNames) {
        QAction *action = findAction(n.actionName);
        if (!action)
            continue;
        // The action's present shortcut is the default, so an entry without a stored value keeps
        // its built-in key.
        const QString text = reg.GetString(QLatin1String(n.valueName), ShortCutToText(action->shortcut()));
        // The value is the first key; a second built-in key of the action stays.
        QList<QKeySequence> keys = action->shortcuts();
        // An action without keys gets an empty one, so that first() below has an element to
        // replace. With keys F5 and Ctrl+R and a stored F9, the action ends with F9 and Ctrl+R.
        if (keys.isEmpty())
            keys << QKeySequence();
        keys.first() = TextToShortCut(text);
        action->setShortcuts(keys);
    }
}

void writeShortcuts(TkxRegistry &reg)
{
    auto writeOne = [&reg](const TkxShortcutName &n) {
        if (QAction *action = findAction(n.actionName))
            reg.WriteString(QLatin1String(n.valueName), ShortCutToText(action->shortcut()));
    };
    const QLatin1String toolOption("ToolOption");
    const QLatin1String viewComp("ViewComp");
    const QLatin1String indexAdviser("ToolIndexAdviser");
    // Follows the table, except that ViewComp and ToolIndexAdviser are skipped at their own places
    // and written just before ToolOption. The tail thus comes out as ToolReportSetup, ViewComp,
    // ToolIndexAdviser, ToolOption, ToolEditorOption, ToolScriptOption.
    for (const TkxShortcutName &n : ShortcutNames) {
        const QLatin1String name(n.valueName);
        if (name == viewComp || name == indexAdviser)
            continue;
        if (name == toolOption) {
            for (const TkxShortcutName &m : ShortcutNames) {
                if (QLatin1String(m.valueName) == viewComp || QLatin1String(m.valueName) == indexAdviser)
                    writeOne(m);
            }
        }
        writeOne(n);
    }
}

// The words are the names of the key's values; their data is not used. A key without values counts
// as unset, so a list saved empty comes back as the default words.
void readReserve(TkxRegistry &reg)
{
    const QStringList names = reg.GetValueNames();
    ReserveWordList.BeginUpdate();
    ReserveWordList.Clear();
    if (names.isEmpty())
        AddDefaultReserveWords(ReserveWordList);
    else
        ReserveWordList.AddStrings(names);
    // Sorted inside the bracket, so listeners learn of the cleared, refilled and sorted list as
    // one change.
    ReserveWordList.Sort();
    ReserveWordList.EndUpdate();
}

// Deletes the whole key and writes it anew, because writing values alone would leave words the
// user has removed. The key is left open at the end, and the callers close it.
void writeReserve(TkxRegistry &reg)
{
    // When WriteSettings calls, the open key is RESERVE itself, so it is closed before it is
    // deleted through the root.
    reg.CloseKey();
    if (!reg.OpenKey(RegistryRoot, true))
        throw ERegistryException(QStringLiteral("RESERVE を書き込めません"));
    reg.DeleteKey(QStringLiteral("RESERVE"));
    if (!reg.OpenKey(areaPath(TkxSettingsArea::Reserve), true))
        throw ERegistryException(QStringLiteral("RESERVE を書き込めません"));
    for (const QString &word : ReserveWordList)
        reg.WriteString(word, QString());
}

// True when the stored editor settings were dropped (the file must then be
// written).
bool readEditor(TkxRegistry &reg)
{
    // A key without this value was written by something older or is damaged:
    // start the editor settings (and the find and replace histories) afresh.
    const bool reset = !reg.ValueExists(QStringLiteral("CodeAssistCallOfDot"));
    // Has to be worked out before the key is deleted below. A key that was empty anyway has lost
    // nothing, so a first start does not force a write to the file.
    const bool dropped = reset && (reg.HasSubKeys() || !reg.GetValueNames().isEmpty());
    if (reset) {
        reg.CloseKey();
        reg.DeleteKey(areaPath(TkxSettingsArea::Editor));
        reg.OpenKey(areaPath(TkxSettingsArea::Editor), true);
    }
    // The reserved words go in before the settings are read. Without a shared editor only the code
    // assist settings are read.
    TEditorProp *prop = SharedEditorProp();
    if (prop) {
        prop->SetReserveWordList(ReserveWordList);
        ReadEditorSettings(reg, *prop);
    } else {
        ReadCodeAssistSettings(reg);
    }
    return dropped;
}

// Makes the same choice as readEditor, so without a shared editor only the code assist settings
// are written.
void writeEditor(TkxRegistry &reg)
{
    if (const TEditorProp *prop = SharedEditorProp())
        WriteEditorSettings(reg, *prop);
    else
        WriteCodeAssistSettings(reg);
}

// The areas this file reads and writes itself, before the area's registered
// handler. A reader returns true when it dropped stored settings (they are
// then written back at once).
struct BuiltInArea
{
    TkxSettingsArea area;
    bool (*read)(TkxRegistry &);
    void (*write)(TkxRegistry &);
};

// The lambdas that return false wrap readers that drop nothing; readEditor alone can ask for a
// write.
const BuiltInArea kBuiltInAreas[] = {
    {TkxSettingsArea::Root, [](TkxRegistry &reg) { ReadOptionValues(reg, AppOption); return false; },
     [](TkxRegistry &reg) { WriteOptionValues(reg, AppOption); }},
    {TkxSettingsArea::Shortcut, [](TkxRegistry &reg) { readShortcuts(reg); return false; }, writeShortcuts},
    {TkxSettingsArea::Reserve, [](TkxRegistry &reg) { readReserve(reg); return false; }, writeReserve},
    {TkxSettingsArea::Editor, readEditor, writeEditor},
};

// Null means the area is left to its registered handler alone.
const BuiltInArea *builtInArea(TkxSettingsArea area)
{
    for (const BuiltInArea &b : kBuiltInAreas)
        if (b.area == area)
            return &b;
    return nullptr;
}

} // namespace settings_cpp

QString SettingsAreaKeyName(TkxSettingsArea area)
{
    const int i = int(area);
    if (i < 0 || i >= SettingsAreaCount)
        return {};
    return QLatin1String(settings_cpp::kKeyNames[i]);
}

// A second registration replaces both functions of the first. Either may be empty and is then
// skipped. An area registered after ReadSettings has run is not read until ReadSettings runs
// again.
void RegisterSettingsArea(TkxSettingsArea area, TkxSettingsReader read, TkxSettingsWriter write)
{
    const int i = int(area);
    if (i < 0 || i >= SettingsAreaCount)
        return;
    settings_cpp::handlers()[i] = {std::move(read), std::move(write)};
}

void ReadSettings()
{
    using namespace settings_cpp;
    TkxRegistry &reg = AppRegistry;
    reg.CloseKey();
    // Reading writes nothing itself unless it dropped stored settings: the
    // keys made for missing areas go with the next write of the settings, so
    // that the start-up does not wait for the disk.
    TkxStoreUpdate bracket(reg.Store(), false);
    for (int i = 0; i < SettingsAreaCount; ++i) {
        const auto area = TkxSettingsArea(i);
        // Closes the area's key at the end of each pass, also on continue or an exception, so the
        // next area starts without an open key.
        TkxKeyCloser closer{reg};
        if (!reg.OpenKey(areaPath(area), true))
            continue;
        // The reader stands left of the || so that it runs even when an earlier area has already
        // set flush; the other way round it would be skipped.
        if (const BuiltInArea *builtIn = builtInArea(area))
            bracket.flush = builtIn->read(reg) || bracket.flush;
        // A built-in reader may close and reopen the key, as readEditor does, so the handler runs
        // only if one is still open.
        if (handlers()[i].read && reg.HasOpenKey())
            handlers()[i].read(reg);
    }
}

void WriteReserveWords()
{
    // A registry object of its own leaves alone whatever key AppRegistry has open.
    TkxRegistry reg;
    TkxStoreUpdate bracket(reg.Store()); // its end hands the words to the file's writer
    settings_cpp::writeReserve(reg);
    reg.CloseKey();
}

void WriteSettings(TkxSettingsWrite how)
{
    using namespace settings_cpp;
    TkxRegistry &reg = AppRegistry;
    reg.CloseKey();
    auto store = reg.Store();
    TkxStoreUpdate bracket(store);
    std::vector<TkxSettingsArea> order;
    // Reserve is held back and written last; the others keep their enum order.
    for (int i = 0; i < SettingsAreaCount; ++i) {
        if (TkxSettingsArea(i) != TkxSettingsArea::Reserve)
            order.push_back(TkxSettingsArea(i));
    }
    order.push_back(TkxSettingsArea::Reserve);
    for (const TkxSettingsArea area : order) {
        const int i = int(area);
        const BuiltInArea *builtIn = builtInArea(area);
        // Tested before the key is opened, so an area nobody writes does not get a key made for
        // it.
        if (!builtIn && !handlers()[i].write)
            continue;
        TkxKeyCloser closer{reg};
        // The exception ends the loop, so the areas after this one are not written.
        if (!reg.OpenKey(areaPath(area), true))
            throw ERegistryException(QStringLiteral("%1 を書き込めません").arg(areaPath(area)));
        if (builtIn)
            builtIn->write(reg);
        if (handlers()[i].write)
            handlers()[i].write(reg);
    }
    if (!store)
        return;
    // Wait flushes here, before the function returns. Otherwise the lock wait is set first, since
    // the values go to the writer when the bracket ends.
    if (how == TkxSettingsWrite::Wait) {
        store->Flush();
        return;
    }
    store->setLockWait(TkxSettingsStore::DefaultLockWaitMs, TkxSettingsStore::LastWriteLockAttempts);
    // The bracket's end hands the values to the writer.
}
