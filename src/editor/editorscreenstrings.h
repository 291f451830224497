// The whole text of one or more editors as a list of screen rows: every change
// goes through UpdateRows, which rebuilds the affected logical lines, records an
// undo step, refreshes the scanner start states as far as they change and tells
// the editors that show the list which rows to repaint.
#pragma once

#include "editorclient.h"
#include "editorundo.h"
#include "editorwrapoption.h"
#include "highlighterbase.h"
#include "rowstringlist.h"

#include <QList>

// What the last change did, for repainting.
struct TEditorDrawInfo
{
    int Start = 0;
    int Delete = 0;
    int Insert = 0;
    int Invalid = 0;
    bool NeedUpdate = false;
};

class TEditorScreenStrings : public TEditorStringList
{
public:
    // Creates a list of class T and runs its part factories.
    template <class T = TEditorScreenStrings>
    static T *New()
    {
        T *list = new T();
        list->Construct();
        return list;
    }
    ~TEditorScreenStrings() override;
    QString ClassName() const override { return QStringLiteral("TEditorScreenStrings"); }

    void AddClient(IEditorScreenClient *client);
    // When the last client leaves, the list deletes itself.
    void RemoveClient(IEditorScreenClient *client);
    const QList<IEditorScreenClient *> &Clients() const { return m_clients; }
    IEditorScreenClient *Editor() const { return m_clients.isEmpty() ? nullptr : m_clients.first(); }
    IEditorScreenClient *ActiveEditor() const;

    void UpdateRows(int index, int aCount, const QString &s);
    void UpdateList(int index, int aCount, TEditorStringList &list);
    TRowMarks DeleteRows(int index, int n);
    void GetRowsText(int index, int aCount, QString &s, int &rowCount, TRowAttribute &lastAttr) const;
    QString RowsText(int index, int aCount) const;
    // The lengths and attributes of aCount rows from index (as far as they exist).
    std::vector<TUndoRow> RowLayout(int index, int aCount) const;
    void AppendRowEnd(int index, QString &s) const;
    int FirstRowOfLine(int index) const;
    int LastRowOfLine(int index) const;
    // The last row the caret may stand on.
    int MaxRow() const;

    int ScanRows(int index, bool draw);
    void InitBrackets();
    // The scanner start state stored in a row.
    TRowAttributeData RowData(int row) const;

    void SetDrawInfo(int start, int del, int ins, int invalid);
    const TEditorDrawInfo &DrawInfo() const { return m_drawInfo; }
    void Clear() override;
    // Replaces the text: lines at CR LF, CR or LF, every row raCrlf and the last
    // raEof when the text does not end with a line break; no undo step.
    void LoadText(const QString &text);

    virtual void Undo() { m_undoObj->Undo(); }
    virtual void Redo() { m_undoObj->Redo(); }
    virtual void IncludeRowMarks(TRowMarks marks) { m_validRowMarks |= marks; }
    virtual void ExcludeRowMarks(TRowMarks marks) { m_validRowMarks &= TRowMarks(~marks); }
    virtual TRowMarks ValidRowMarks() const { return m_validRowMarks; }

    // Fills List with the rows of S (one empty row for an empty S) and their attributes.
    virtual void StrToWrapList(const QString &s, TEditorStringList &list);
    // The number of rows one logical line takes.
    virtual int WrapCount(const QString &s);

    bool WordWrap() const { return m_wordWrap; }
    // Rewraps (on) or joins (off) every logical line; empties the undo store.
    void SetWordWrap(bool value);
    void WrapLines();
    void UnwrapLines();
    // The cell options of the owner with this list's wrap settings.
    TCellMapOptions CellOptions() const;
    TEditorWrapOption *WrapOption() const { return m_wrapOption.get(); }
    TEditorUndoObj *UndoObj() const { return m_undoObj.get(); }

    void AdjustClients();
    void CleanSelections();
    void ResetCols();
    void RefreshClients();

protected:
    TEditorScreenStrings() = default;
    virtual void Construct();
    virtual std::unique_ptr<TEditorUndoObj> CreateUndoObj();
    virtual std::unique_ptr<TEditorWrapOption> CreateWrapOption();
    void SetUpdateState(bool updating) override;
    virtual void WrapOptionChanged();

private:
    friend class TEditorTextLoad;
    void ListChanged();
    void storeState(int row, const TRowAttributeData &d);
    void resetState(int row);
    void scanRow(THighlighterParser &parser, int row, TRowAttributeData &state) const;
    int rescanLimit(int from) const;
    // The last row a full bracket scan reaches: every row when the editor asks
    // for it, else a few screens below the top row.
    int bracketScanLimit() const;
    THighlighter *highlighter() const;
    // Cuts one logical line into rows (the last raCrlf).
    void cutLine(const QString &line, const TCellMapOptions &o, std::vector<TheStringItem> &rows) const;
    class TWrapCutter;
    void afterWrapChange();
    void rescanAfterRewrap();
    bool wrapUnwrappedInPlace(const TCellMapOptions &o);

    QList<IEditorScreenClient *> m_clients;
    TEditorDrawInfo m_drawInfo;
    TRowMarks m_validRowMarks = 0;
    std::unique_ptr<TEditorUndoObj> m_undoObj;
    bool m_wordWrap = false;
    std::unique_ptr<TEditorWrapOption> m_wrapOption;
    // Filled by the last WrapLines/UnwrapLines: per row, whether it is a
    // line that was one row before and is one row now (its scanner state
    // carried over from before).
    std::vector<char> m_rewrapUnchanged;
};

// Fills a list with a text that arrives in pieces (a file decoded a block at
// a time), so that the whole text is never held: the rows are those LoadText
// makes of the pieces joined. The list is emptied when the load begins and
// gets its last row's attribute and its scanner states when the load ends
// (the destructor); it is in an update bracket meanwhile.
class TEditorTextLoad
{
public:
    // lineHint: about how many lines the text has (room for their rows).
    explicit TEditorTextLoad(TEditorScreenStrings &list, qsizetype lineHint = 0);
    ~TEditorTextLoad();
    TEditorTextLoad(const TEditorTextLoad &) = delete;
    TEditorTextLoad &operator=(const TEditorTextLoad &) = delete;

    void Append(QStringView piece);
    // Ends the text so far with a line break unless it is empty or ends with
    // one; after a CR the next piece's LF is a line break of its own.
    void EndLine();
    // True when the text so far ends with LF (or is empty).
    bool EndsWithLineFeed() const { return m_last.isNull() || m_last == QLatin1Char('\n'); }

private:
    void addRow(QString line);

    TStringsUpdate m_bracket;
    TEditorScreenStrings &m_list;
    std::unique_ptr<TEditorScreenStrings::TWrapCutter> m_cutter;
    TCellMapOptions m_options;
    // The line begun in an earlier piece, and whether that piece ended with CR
    // (an LF at the start of the next one belongs to it).
    QString m_line;
    bool m_afterCr = false;
    QChar m_last; // the last character appended (null: none yet)
};

// The Lines of one editor: the rows presented as logical lines.
class TEditorStrings : public TStrings
{
public:
    TEditorStrings(IEditorScreenClient *editor, TEditorScreenStrings *list) : m_editor(editor), m_list(list) {}
    QString ClassName() const override { return QStringLiteral("TEditorStrings"); }
    // The list the editor now shows (after an exchange).
    void SetList(TEditorScreenStrings *list) { m_list = list; }
    TEditorScreenStrings *List() const { return m_list; }

    int LineToRow(int line) const;
    QString Get(int index) const override;
    int GetCount() const override;
    void Put(int index, const QString &s) override;
    int Add(const QString &s) override;
    void Insert(int index, const QString &s) override;
    void Delete(int index) override;
    void Clear() override;
    QString GetTextStr() const override;
    void SetTextStr(const QString &value) override;
    void Assign(const TPersistent &source) override;
    void AssignStrings(const QStringList &lines);
    // Reads a file's text (its byte-order mark chooses the encoding, UTF-8
    // without one) as the new text; a file that cannot be opened raises.
    void LoadFromFile(const QString &fileName);

protected:
    void SetUpdateState(bool updating) override;

private:
    void update(int row, int count, const QString &text, int caretRow, int caretOffset);

    IEditorScreenClient *m_editor;
    TEditorScreenStrings *m_list;
};
