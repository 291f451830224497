// The keyboard macro: the key and input-method input recorded from an SQL
// editor, replayed into any editor, saved to and loaded from a macro file
// (.kxmcr). Records keep the message numbers, virtual-key codes and key
// states of the stored format, so files move between machines; a table maps
// the virtual keys to Qt keys both ways.
#pragma once

#include <QList>
#include <QString>
#include <optional>

class QEvent;
class TEditor;

enum TkxMacroStatus { msNone, msRecording, msWaiting, msRunning };

// One recorded input notification.
struct TKeyMacroData
{
    quint32 Msg = 0;      // kxmacro::CN_KEYDOWN, CN_CHAR or WM_IME_CHAR
    quint16 CharCode = 0; // the virtual key of a key-down, the UTF-16 unit of a character
    qint32 KeyData = 0;   // repeat count, scan code and the previous-state bit
    quint8 Shift = 0;     // 128 (or 129) pressed, 0 (or 1) released
    quint8 Ctrl = 0;
    quint8 Alt = 0;

    bool operator==(const TKeyMacroData &o) const = default;
};

namespace kxmacro {
inline constexpr quint32 WM_KEYDOWN = 0x0100;
inline constexpr quint32 WM_CHAR = 0x0102;
inline constexpr quint32 WM_IME_CHAR = 0x0286;
inline constexpr quint32 CN_BASE = 0xBC00;
inline constexpr quint32 CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
inline constexpr quint32 CN_CHAR = CN_BASE + WM_CHAR;
inline constexpr quint8 KeyPressed = 128;

// The virtual-key code of a Qt key (0 when it has none) and back
// (Qt::Key_unknown when none).
int VirtualKeyOfQtKey(int qtKey);
int QtKeyOfVirtualKey(int virtualKey);
} // namespace kxmacro

class TkxMacroList
{
public:
    TkxMacroList() = default;
    TkxMacroList(const TkxMacroList &) = delete;
    TkxMacroList &operator=(const TkxMacroList &) = delete;

    TkxMacroStatus Status() const { return FStatus; }
    int Count() const { return int(FItems.size()); }
    const TKeyMacroData &Items(int index) const { return FItems.at(index); }
    void Clear() { FItems.clear(); }
    void Add(const TKeyMacroData &data) { FItems.append(data); }
    // Records one input event that reached an editor: a key press as its
    // key-down and its characters, an input-method commit as its characters.
    // A key is recorded when the editor is first offered it (the shortcut
    // override that comes before the main window's shortcuts), so keys that
    // a window command then takes are recorded too; the key press that
    // follows an override of the same key is not recorded again.
    void Add(const QEvent *event);

    // Recording and replay (each a no-op in the states the rules exclude).
    void BeginMacroRec();
    void EndMacroRec();
    void CancelMacroRec();
    // Sends the records to Memo as key and input-method events with the
    // recorded Shift, Ctrl and Alt states; a key goes through the shortcuts
    // first, as a typed key does, so a window command's key runs that
    // command. Synchronous, stops after the event in hand when
    // CancelMacroExec is called.
    void ExecuteMacro(TEditor *memo);
    void CancelMacroExec();

    // Writes every record as a line of six quoted decimal fields (CR LF,
    // ASCII) through a temporary file renamed into place. With no record
    // nothing is written (false). Throws Exception when the file cannot be
    // written; the old file is then unchanged.
    bool SaveMacroFile(const QString &filePath);
    // Reads a macro file. A line that is not six quoted whole numbers rejects
    // the whole file (false) and leaves the previous macro in place; a file
    // without records is rejected too. A file that cannot be read throws
    // Exception. Values wider than their field are truncated.
    bool LoadMacroFile(const QString &filePath);

private:
    // The key of the last shortcut override recorded, until its key press.
    struct PendingKey
    {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat = false;
    };

    QList<TKeyMacroData> FItems;
    TkxMacroStatus FStatus = msNone;
    std::optional<PendingKey> FOverridden;
};

// The macro list an editor records into and replays (TkxMemo.MacroList).
void SetEditorMacroList(TEditor *editor, TkxMacroList *list);
TkxMacroList *EditorMacroList(TEditor *editor);
