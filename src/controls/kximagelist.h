// The program's picture set: one small icon per object kind, indexed by the
// kind's object-type code (45 table, 46 index, ...), and one per command,
// indexed by the fixed image numbers that the commands and windows use.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <vector>

class TkxImageList
{
public:
    TkxImageList();

    // imgMain: the one list the main window, the object tree and list, the
    // task bar and every window icon draw from.
    static TkxImageList *Main();

    // The icon of an index; a null icon for -1 and for numbers without a picture.
    QIcon Icon(int index) const;
    // One more than the highest index that has a picture.
    int Count() const;
    // The picture's file name without folder and extension (empty when none).
    static QString ImageName(int index);
    // Square size of the list's images in pixels.
    static constexpr int ImageSize = 16;

private:
    mutable std::vector<QIcon> m_cache;
    mutable std::vector<bool> m_loaded;
};

// Image numbers of the kinds and commands, for code that prefers names.
namespace kximg {
enum : int {
    App = 0,
    Database = 1,
    User = 2,
    CurrentUser = 3,
    Schema = 4,
    Session = 5,
    Lock = 6,
    Export = 7,
    Import = 8,
    Load = 9,
    Sql = 10,
    Script = 11,
    TableBrowser = 12,
    Logon = 13,
    Logoff = 14,
    Commit = 15,
    Rollback = 16,
    Open = 17,
    Save = 18,
    Undo = 19,
    Cut = 20,
    Copy = 21,
    Paste = 22,
    Find = 23,
    Grep = 24,
    Cascade = 25,
    TileHorizontal = 26,
    TileVertical = 27,
    Execute = 28,
    Previous = 29,
    Next = 30,
    AddAll = 31,
    AddOne = 32,
    RemoveOne = 33,
    RemoveAll = 34,
    MoveUp = 35,
    MoveDown = 36,
    RowAdd = 39,
    RowDelete = 40,
    Delete = 41,
    Exit = 42,
    Debug = 43,
    Excel = 44,
    Table = 45,
    Index = 46,
    View = 47,
    Procedure = 51,
    Function = 52,
    Package = 53,
    PackageBody = 54,
    Type = 55,
    Trigger = 57,
    Sequence = 58,
    Synonym = 60,
    MaterializedView = 61,
    Refresh = 63,
    DatabaseLink = 64,
    Constraint = 66,
    Role = 68,
    Tablespace = 69,
    TablePartition = 73,
    IndexPartition = 74,
    TreeSchemaFirst = 75,
    TreeKindFirst = 76,
    ArgResult = 79,
    ArgIn = 80,
    ArgOut = 81,
    ArgInOut = 82,
    History = 86,
    CommentCheck = 88,
    Grant = 91,
    CrossReference = 92,
    Template = 93,
    ObjectList = 94,
    ListLevel = 95,
    Where = 96,
    Job = 97,
    Print = 98,
    Preview = 99,
    ZoomIn = 100,
    ZoomOut = 101,
    ProgramRun = 103,
    SqlCatch = 105,
    TableAccess = 106,
    Performance = 107,
    SqlBuilder = 110,
    DustBox = 111,
    Explain = 112,
    StatsPack = 116,
    WhereClear = 117,
    Described = 118,
    Compare = 119,
    IndexAdviser = 120,
    LoginSchema = 126,
    Rule = 127,
    Aggregate = 128,
    Policy = 129,
    WaitEvent = 130,
    NewInfo = 131,
    Comment = 132,
    DefinitionJump = 133,
    SelectAll = 134,
    BoxSelect = 135,
    FindClear = 136,
    IndentRight = 137,
    IndentLeft = 138,
    MacroRun = 139,
    MacroStop = 140,
    MacroRecord = 141,
    MacroSave = 142,
    MacroLoad = 143,
    Replace = 144,
    JumpLine = 145,
    FormatSql = 146,
    UpperCase = 147,
    LowerCase = 148,
    HalfWidth = 149,
    FullWidth = 150,
    FindNext = 151,
    FindPrevious = 152,
    Redo = 153,
    Column = 154,
    Options = 155,
    EditorOptions = 156,
    SqlTemplate = 157,
};
} // namespace kximg
