/*
 * Records what is typed into an editor as a list of Windows-style key records, replays that list,
 * and keeps it in text files. An event filter attached to the editor passes events to the list
 * while it records; key presses and input-method events then go to a router that may swallow them.
 * Playback turns the records back into Qt events and sends them to the editor, so they pass
 * through the same filter. One status value governs the order of calls: recording must end before
 * playback can start, and during playback neither a new recording nor a load is accepted.
 */
#include "kxmacrolist.h"

#include "controls/kxeditorinput.h"

#include "core/replacingfile.h"
#include "editor/editorcontrol.h"
#include "platform/rtl/kxexception.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>

// Qt's own entry for a typed key: offers it to the focused object as a
// shortcut override, then to the shortcuts; true when a shortcut took it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString &text, bool autorep, ushort count);

namespace kxmacrolist_cpp {

struct TKeyPair
{
    int qt;
    int vk;
};

// Qt keys and Windows virtual keys. The first pair of a virtual key is the
// key it replays as; punctuation follows the US layout's key positions (the
// character itself travels in the character record).
const QList<TKeyPair> &keyTable()
{
    // Built once, on the first call. The order matters because the reverse lookup stops at the
    // first match: Key_Semicolon must stand before Key_Colon for 0xBA to replay as the plain key.
    static const QList<TKeyPair> table = [] {
        QList<TKeyPair> t{
            {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Backtab, 0x09},
            {Qt::Key_Clear, 0x0C},     {Qt::Key_Return, 0x0D},   {Qt::Key_Enter, 0x0D},
            {Qt::Key_Shift, 0x10},     {Qt::Key_Control, 0x11},  {Qt::Key_Alt, 0x12},
            {Qt::Key_Pause, 0x13},     {Qt::Key_CapsLock, 0x14}, {Qt::Key_Kana_Shift, 0x15},
            {Qt::Key_Kanji, 0x19},     {Qt::Key_Escape, 0x1B},   {Qt::Key_Henkan, 0x1C},
            {Qt::Key_Muhenkan, 0x1D},  {Qt::Key_Space, 0x20},    {Qt::Key_PageUp, 0x21},
            {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},      {Qt::Key_Home, 0x24},
            {Qt::Key_Left, 0x25},      {Qt::Key_Up, 0x26},       {Qt::Key_Right, 0x27},
            {Qt::Key_Down, 0x28},      {Qt::Key_Select, 0x29},   {Qt::Key_Print, 0x2A},
            {Qt::Key_Execute, 0x2B},   {Qt::Key_SysReq, 0x2C},   {Qt::Key_Insert, 0x2D},
            {Qt::Key_Delete, 0x2E},    {Qt::Key_Help, 0x2F},     {Qt::Key_Meta, 0x5B},
            {Qt::Key_Menu, 0x5D},      {Qt::Key_Sleep, 0x5F},    {Qt::Key_NumLock, 0x90},
            {Qt::Key_ScrollLock, 0x91}, {Qt::Key_Asterisk, 0x6A},
            {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA},    {Qt::Key_Equal, 0xBB},
            {Qt::Key_Plus, 0xBB},      {Qt::Key_Comma, 0xBC},    {Qt::Key_Less, 0xBC},
            {Qt::Key_Minus, 0xBD},     {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},
            {Qt::Key_Greater, 0xBE},   {Qt::Key_Slash, 0xBF},    {Qt::Key_Question, 0xBF},
            {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
            {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},
            {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
            {Qt::Key_QuoteDbl, 0xDE},  {Qt::Key_yen, 0xDC},
            // Shifted digits of the US layout.
            {Qt::Key_Exclam, 0x31},    {Qt::Key_At, 0x32},       {Qt::Key_NumberSign, 0x33},
            {Qt::Key_Dollar, 0x34},    {Qt::Key_Percent, 0x35},  {Qt::Key_AsciiCircum, 0x36},
            {Qt::Key_Ampersand, 0x37}, {Qt::Key_ParenLeft, 0x39}, {Qt::Key_ParenRight, 0x30},
        };
        // Letters, digits and function keys are consecutive in both codings, so an offset is
        // enough: Key_A + 25 pairs with 0x5A, Key_F1 + 23 with 0x87.
        for (int i = 0; i < 26; ++i)
            t.append({Qt::Key_A + i, 0x41 + i});
        for (int i = 0; i < 10; ++i)
            t.append({Qt::Key_0 + i, 0x30 + i});
        for (int i = 0; i < 24; ++i)
            t.append({Qt::Key_F1 + i, 0x70 + i});
        return t;
    }();
    return table;
}

quint8 keyState(bool pressed)
{
    return pressed ? kxmacro::KeyPressed : 0;
}

} // namespace kxmacrolist_cpp

using namespace kxmacrolist_cpp;

// Returns 0 for a key without a table row; Add then stores just the key's characters. Shifted keys
// share the code of their base key, so Key_Exclam gives 0x31, as Key_1 does.
int kxmacro::VirtualKeyOfQtKey(int qtKey)
{
    for (const TKeyPair &p : keyTable())
        if (p.qt == qtKey)
            return p.vk;
    return 0;
}

// Not an exact inverse: keys that share a virtual key come back as the first of them. Key_Enter is
// recorded as 0x0D and returns as Key_Return. A code without a row gives Key_unknown.
int kxmacro::QtKeyOfVirtualKey(int virtualKey)
{
    // The digits come after the shifted punctuation in the table, so look
    // for the unshifted meaning first.
    if (virtualKey >= 0x30 && virtualKey <= 0x39)
        return Qt::Key_0 + (virtualKey - 0x30);
    for (const TKeyPair &p : keyTable())
        if (p.vk == virtualKey)
            return p.qt;
    return Qt::Key_unknown;
}

// Appends the records for one event. A key can arrive twice, as a shortcut override and then as a
// key press. It is recorded at the override, because a shortcut that takes the key leaves no press
// to follow, and the matching press is then skipped.
void TkxMacroList::Add(const QEvent *event)
{
    if (event->type() == QEvent::InputMethod) {
        FOverridden.reset();
        // Input-method text arrives as its characters only; on this platform
        // no character notification follows them, so nothing is counted to
        // be skipped later.
        const QString text = static_cast<const QInputMethodEvent *>(event)->commitString();
        // An input-method event carries no modifiers of its own, so they come from the
        // application's current keyboard state.
        const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
        // One record per UTF-16 unit. An event without committed text, such as a composition still
        // in progress, adds nothing.
        for (QChar c : text) {
            TKeyMacroData d;
            d.Msg = kxmacro::WM_IME_CHAR;
            d.CharCode = c.unicode();
            d.KeyData = 1;
            d.Shift = keyState(mods & Qt::ShiftModifier);
            d.Ctrl = keyState(mods & Qt::ControlModifier);
            d.Alt = keyState(mods & Qt::AltModifier);
            FItems.append(d);
        }
        return;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        // An event of another type breaks the pairing, so a later press is not taken for the echo
        // of an old override.
        FOverridden.reset();
        return;
    }
    const auto *key = static_cast<const QKeyEvent *>(event);
    const PendingKey seen{key->key(), key->modifiers(), key->text(), key->isAutoRepeat()};
    if (event->type() == QEvent::ShortcutOverride) {
        FOverridden = seen;
    } else {
        const bool recorded = FOverridden && FOverridden->key == seen.key && FOverridden->modifiers == seen.modifiers
                              && FOverridden->text == seen.text && FOverridden->autoRepeat == seen.autoRepeat;
        // Forgotten whether or not it matched, so one override suppresses at most one press.
        FOverridden.reset();
        if (recorded)
            return;
    }
    TKeyMacroData d;
    d.Shift = keyState(key->modifiers() & Qt::ShiftModifier);
    d.Ctrl = keyState(key->modifiers() & Qt::ControlModifier);
    d.Alt = keyState(key->modifiers() & Qt::AltModifier);
    // The low bit is a repeat count of 1, bits 16 to 23 hold the scan code, and bit 30 marks
    // auto-repeat. Scan code 0x1E gives 0x001E0001, or 0x401E0001 when repeating.
    d.KeyData = qint32(1 | ((key->nativeScanCode() & 0xFF) << 16) | (key->isAutoRepeat() ? 1 << 30 : 0));
    const int vk = kxmacro::VirtualKeyOfQtKey(key->key());
    if (vk != 0) {
        // The key-down record must come before its characters, because playback takes the
        // character records after a key-down as that key's text. Typing a plain "a" stores 0x41
        // here, then 0x61 below.
        d.Msg = kxmacro::CN_KEYDOWN;
        d.CharCode = quint16(vk);
        FItems.append(d);
    }
    for (QChar c : key->text()) {
        d.Msg = kxmacro::CN_CHAR;
        d.CharCode = c.unicode();
        FItems.append(d);
    }
}

// Ignored while already recording, so a repeated call leaves the recording under way alone.
void TkxMacroList::BeginMacroRec()
{
    if (FStatus == msRecording || FStatus == msRunning)
        return;
    Clear();
    FStatus = msRecording;
}

// Does nothing in other states, so callers need not check the status first.
void TkxMacroList::EndMacroRec()
{
    if (FStatus == msRecording)
        FStatus = msWaiting;
}

// Ends in msNone rather than msWaiting, so ExecuteMacro refuses to run until a new recording has
// ended or a file is loaded.
void TkxMacroList::CancelMacroRec()
{
    if (FStatus != msRecording)
        return;
    EndMacroRec();
    Clear();
    FStatus = msNone;
}

// Changes just the status. ExecuteMacro tests it before each step, so the event being delivered
// finishes and the remaining records are not played.
void TkxMacroList::CancelMacroExec()
{
    if (FStatus == msRunning)
        FStatus = msWaiting;
}

// Replays synchronously, inside one update bracket on the editor's lines. Starting only from
// msWaiting also keeps a handler from launching a second playback inside a running one.
void TkxMacroList::ExecuteMacro(TEditor *memo)
{
    if (!memo || FStatus != msWaiting || FItems.isEmpty())
        return;
    // A replayed key may lead to the editor's deletion. The pointer then turns null, which ends
    // the loop and skips the closing EndUpdate.
    QPointer<TEditor> target(memo);
    const QList<TKeyMacroData> items = FItems; // a handler may load another macro meanwhile
    memo->Lines()->BeginUpdate();
    FStatus = msRunning;
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
    // Called on normal and exceptional exit alike, so that the update bracket is closed. A status
    // that a handler changed during playback is kept.
    auto finish = [&] {
        // The shortcut test takes the recorded modifiers as the keyboard's
        // state; give back the state of before.
        QObject nobody;
        qt_sendShortcutOverrideEvent(&nobody, 0, Qt::Key_unknown, held, QString(), false, 1);
        if (FStatus == msRunning)
            FStatus = msWaiting;
        if (target)
            target->Lines()->EndUpdate();
    };
    try {
        for (qsizetype i = 0; i < items.size() && FStatus == msRunning && target; ++i) {
            const TKeyMacroData &d = items.at(i);
            Qt::KeyboardModifiers mods;
            // Only bit 0x80 of each state byte counts; other bits, which a loaded file may
            // contain, are ignored.
            if (d.Shift & 0x80)
                mods |= Qt::ShiftModifier;
            if (d.Ctrl & 0x80)
                mods |= Qt::ControlModifier;
            if (d.Alt & 0x80)
                mods |= Qt::AltModifier;
            const bool repeat = d.KeyData & (1 << 30);
            if (d.Msg == kxmacro::WM_IME_CHAR) {
                // U+20BB7, for example, was recorded as 0xD842 and 0xDFB7; both go into a single
                // commit, since neither half is a character alone.
                QString text(QChar(d.CharCode));
                // A character outside the basic plane comes as two records.
                if (QChar::isHighSurrogate(d.CharCode) && i + 1 < items.size()
                    && items.at(i + 1).Msg == kxmacro::WM_IME_CHAR && QChar::isLowSurrogate(items.at(i + 1).CharCode))
                    text += QChar(items.at(++i).CharCode);
                QInputMethodEvent ime;
                ime.setCommitString(text);
                QCoreApplication::sendEvent(target, &ime);
                // Delivers what is already queued for the editor before the next record is played.
                QCoreApplication::sendPostedEvents(target);
            } else if (d.Msg == kxmacro::CN_KEYDOWN || d.Msg == kxmacro::WM_KEYDOWN) {
                QString text;
                // The text is gathered before the shortcut test, so a key taken by a shortcut uses
                // up its characters too instead of replaying them as separate presses. Key-down
                // 0x41 followed by character 0x61 becomes one Key_A press with the text "a".
                while (i + 1 < items.size()
                       && (items.at(i + 1).Msg == kxmacro::CN_CHAR || items.at(i + 1).Msg == kxmacro::WM_CHAR))
                    text += QChar(items.at(++i).CharCode);
                const int key = kxmacro::QtKeyOfVirtualKey(d.CharCode);
                if (qt_sendShortcutOverrideEvent(target, 0, key, mods, text, repeat, 1))
                    continue; // a shortcut took it
                // Handling the override or the shortcut may have deleted the editor.
                if (!target)
                    break;
                QKeyEvent press(QEvent::KeyPress, key, mods, text, repeat);
                QCoreApplication::sendEvent(target, &press);
            } else if (d.Msg == kxmacro::CN_CHAR || d.Msg == kxmacro::WM_CHAR) {
                // Reached by character records that no key-down has absorbed; the editor gets the
                // text without a known key code.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, mods, QString(QChar(d.CharCode)), repeat);
                QCoreApplication::sendEvent(target, &press);
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Returns false just when there is nothing to save, in which case a recording goes on. Otherwise
// the recording is ended first, and a failed write throws.
bool TkxMacroList::SaveMacroFile(const QString &filePath)
{
    if (FItems.isEmpty())
        return false;
    EndMacroRec();
    QByteArray bytes;
    // One line per record: six quoted decimal numbers, in the order LoadMacroFile reads them.
    for (const TKeyMacroData &d : FItems)
        bytes += QStringLiteral("\"%1\",\"%2\",\"%3\",\"%4\",\"%5\",\"%6\"\r\n")
                     .arg(d.Msg)
                     .arg(d.CharCode)
                     .arg(d.KeyData)
                     .arg(d.Shift)
                     .arg(d.Ctrl)
                     .arg(d.Alt)
                     .toLatin1();
    TkxReplacingFile file(filePath);
    // A short write counts as failure, and commit is reached only after the full content was
    // written.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("マクロファイルに書き込めません: %1").arg(filePath));
    return true;
}

namespace kxmacrolist_cpp {

// Splits a line of comma-separated fields, each optionally in double quotes
// (a doubled quote inside stands for one).
QStringList splitFields(const QString &line)
{
    // The line "a,b","c""d", gives three fields: a,b then c"d then an empty one, because the last
    // field is added even when nothing follows the comma.
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

} // namespace kxmacrolist_cpp

// Throws when the file cannot be opened, after ending any recording; returns false for content it
// rejects.
bool TkxMacroList::LoadMacroFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        EndMacroRec();
        throw Exception(QStringLiteral("マクロファイルを読み込めません: %1").arg(filePath));
    }
    const QString text = QString::fromLatin1(file.readAll());
    QList<TKeyMacroData> items;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() && n == lines.size() - 1)
            break; // the line break after the last record
        // A blank line before the end yields one field, not six, and so rejects the whole file.
        const QStringList f = splitFields(line);
        if (f.size() != 6)
            return false;
        qint64 v[6];
        for (int k = 0; k < 6; ++k) {
            bool ok = false;
            v[k] = f.at(k).isEmpty() ? 0 : f.at(k).toLongLong(&ok);
            if (!ok)
                return false;
        }
        TKeyMacroData d;
        d.Msg = quint32(v[0]);
        d.CharCode = quint16(v[1]);
        d.KeyData = qint32(v[2]);
        d.Shift = quint8(v[3]);
        d.Ctrl = quint8(v[4]);
        d.Alt = quint8(v[5]);
        items << d;
    }
    // The current macro is replaced only past this point, once the whole file has parsed, so a
    // rejected file leaves it as it was.
    if (items.isEmpty() || FStatus == msRunning)
        return false;
    FItems = items;
    // A successful load also ends a recording in progress.
    FStatus = msWaiting;
    return true;
}

// --- the editor's input hook ---------------------------------------------------

TkxEditorInput::TkxEditorInput(TEditor *editor) : QObject(editor)
{
    // Of finds the hook by this name, so the two strings must stay equal; otherwise each call
    // would install another filter.
    setObjectName(QStringLiteral("kxEditorInput"));
    editor->installEventFilter(this);
}

// The editor owns the hook as its child, so deleting the editor also stops a recording or playback
// on the attached list.
TkxEditorInput::~TkxEditorInput()
{
    if (MacroList) {
        MacroList->EndMacroRec();
        MacroList->CancelMacroExec();
    }
}

// Returns the editor's hook, creating it on first use, so callers share one per editor.
TkxEditorInput *TkxEditorInput::Of(TEditor *editor)
{
    if (auto *hook = editor->findChild<TkxEditorInput *>(QStringLiteral("kxEditorInput"), Qt::FindDirectChildrenOnly))
        return hook;
    return new TkxEditorInput(editor);
}

bool TkxEditorInput::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        if (MacroList && MacroList->Status() == msRecording)
            MacroList->Add(event);
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod) {
        // Recording comes before routing, so keys the router swallows are still in the macro.
        // Replayed keys are not recorded again, because the status is then msRunning.
        if (MacroList && MacroList->Status() == msRecording)
            MacroList->Add(event);
        if (Router) {
            // The router may close the list and so clear itself while it runs.
            const auto router = Router;
            if (router(event))
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SetEditorMacroList(TEditor *editor, TkxMacroList *list)
{
    TkxEditorInput::Of(editor)->MacroList = list;
}

// Even this query installs the hook when the editor has none yet.
TkxMacroList *EditorMacroList(TEditor *editor)
{
    return TkxEditorInput::Of(editor)->MacroList;
}
