/*
 * Turns the edited state of a table into SQL text: a full CREATE, a run of ALTERs or a DROP,
 * appended to a list in which a lone semicolon entry ends a statement. NeedsRecreate tells whether
 * the edits fit ALTERs; BuildCreate and BuildAlter work from the same TTableEditState, whose Rows
 * point into Loaded through the 1-based Slot. A re-creation names renamed columns by their loaded
 * names, and RenamesAfterCreate supplies the renames that must follow. TableScripts reads many
 * stored tables with shared catalog queries, fills such a state for each table found and sends it
 * through BuildCreate.
 */
#include "relations/tablestatements.h"

#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/kxwidgetpresenter.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/scriptrules.h"
#include "core/tooloptions.h"
#include "core/widthconversion.h"
#include "frames/framesupport.h"
#include "frames/frastorage.h"
#include "core/catalogloadturns.h"
#include "core/catalogread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

namespace tablesql {

namespace {

// Goes into the list as an entry of its own, so a statement is the run of entries up to the next
// one.
const QLatin1String endStatement(";");

QString quoted(const TTableEditState &state, const QString &name)
{
    return QuoteRawName(name, state.UseLowerName);
}

// schema.table, both quoted as needed.
QString tableReference(const TTableEditState &state)
{
    return quoted(state, state.Schema) + QLatin1Char('.') + quoted(state, state.Name);
}

// The table as BuildCreate names it: Prefix is put in front as it stands, so it has to bring its
// own dot, and a temporary table goes without it. tableReference, in contrast, writes the schema
// in every case.
QString prefixedTable(const TTableEditState &state)
{
    return (state.Temporary ? QString() : state.Prefix) + quoted(state, state.Name);
}

// The clause of a default cell: an identity or generation clause as it
// stands, anything else after DEFAULT.
QString defaultClause(const QString &cell)
{
    // The result starts with its own blank, so callers append it straight after the type. An empty
    // cell gives an empty string and therefore no clause.
    if (cell.trimmed().isEmpty())
        return QString();
    if (IsGeneratedClause(cell))
        return QLatin1Char(' ') + cell.trimmed();
    return QStringLiteral(" DEFAULT ") + cell;
}

// The sequence options of a loaded identity column, kept while its cell is
// an identity clause without options of its own.
QString identityOptions(const TTableEditState &state, const TTableEditRow &row)
{
    // Slot 0 is a new row and has no loaded sequence. A parenthesis in the cell means it already
    // spells out its options; adding the loaded ones would write a second list.
    if (row.Slot <= 0 || row.Slot > state.Loaded.size() || !IsIdentityClause(row.Cell(tgcDefault))
        || row.Cell(tgcDefault).contains(QLatin1Char('(')))
        return QString();
    const TTableColumn &column = state.Loaded.at(row.Slot - 1);
    const QString options = tabledef::IdentityOptionsText(column.Sequence, state.Schema, state.Name, column.Name,
                                                          !state.CopyMode(), state.UseLowerName);
    return options.isEmpty() ? QString() : QStringLiteral(" (") + options + QLatin1Char(')');
}

// The collation a loaded column keeps while its type is unchanged.
QString collationClause(const TTableEditState &state, const TTableEditRow &row)
{
    if (row.Slot <= 0 || row.Slot > state.Loaded.size())
        return QString();
    const TTableColumn &column = state.Loaded.at(row.Slot - 1);
    // The length counts as part of the type here: both cells must still equal the loaded texts for
    // the clause to be written.
    if (column.CollationName.isEmpty() || row.Cell(tgcType) != column.TypeText
        || row.Cell(tgcLength) != column.LengthText)
        return QString();
    QString text = QStringLiteral(" COLLATE ");
    if (!column.CollationSchema.isEmpty())
        text += quoted(state, column.CollationSchema) + QLatin1Char('.');
    return text + quoted(state, column.CollationName);
}

// A new type of a column with its own collation keeps the collation while
// the type is still a character type (ALTER TYPE would take the type's).
QString keptCollation(const TTableEditState &state, const TTableEditRow &row)
{
    if (row.Slot <= 0 || row.Slot > state.Loaded.size())
        return QString();
    const TTableColumn &column = state.Loaded.at(row.Slot - 1);
    const QString type = row.Cell(tgcType).toLower();
    // A substring test on the lower-cased type, so varchar, character varying, text and arrays
    // such as text[] all pass, while a change to integer drops the collation.
    if (column.CollationName.isEmpty() || !(type.contains(QLatin1String("char")) || type.contains(QLatin1String("text"))))
        return QString();
    QString text = QStringLiteral(" COLLATE ");
    if (!column.CollationSchema.isEmpty())
        text += quoted(state, column.CollationSchema) + QLatin1Char('.');
    return text + quoted(state, column.CollationName);
}

// The names of a column list "(a, "b c")" at the head of a constraint's
// parameter, unquoted, and the text after its closing parenthesis.
QStringList leadingColumnList(const QString &parameter, QString *rest = nullptr)
{
    // Walks the text character by character, because a quoted name may itself hold commas and
    // parentheses. For (a, "b ""c""") INCLUDE (d) the names are a and b "c", and the rest is the
    // text " INCLUDE (d)" with its leading blank. Without an opening parenthesis the list is empty
    // and rest is left untouched.
    QStringList names;
    const QString text = parameter.trimmed();
    if (!text.startsWith(QLatin1Char('(')))
        return names;
    QString current;
    bool inQuote = false;
    qsizetype i = 1;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuote) {
            if (c == QLatin1Char('"')) {
                // A doubled quote inside a quoted name stands for one quote character; the second
                // is skipped so that it does not end the name.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    current += c;
                    ++i;
                } else {
                    inQuote = false;
                }
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuote = true;
        } else if (c == QLatin1Char(',') || c == QLatin1Char(')')) {
            // Trimming removes the blank that follows a comma in the list.
            names.append(current.trimmed());
            current.clear();
            if (c == QLatin1Char(')'))
                break;
        } else {
            current += c;
        }
    }
    // When no closing parenthesis was found, i has reached the end and the rest is empty.
    if (rest)
        *rest = i < text.size() ? text.mid(i + 1) : QString();
    return names;
}

// The clauses of a loaded key after its column list (INCLUDE, WITH, USING
// INDEX TABLESPACE, DEFERRABLE): what its index keeps in a CREATE.
QString getStorageScript(const TConstraintItem &key)
{
    // The rest keeps its leading blank, so BuildCreate can append it directly to the column list.
    QString rest;
    leadingColumnList(key.Parameter, &rest);
    return rest;
}

// names runs parallel to state.Rows, one entry per row including those without a name; that is why
// names.at(i) can be read by the row's index. The result follows the grid's order.
QStringList markedColumns(const TTableEditState &state, const QStringList &names)
{
    QStringList marked;
    for (int i = 0; i < state.Rows.size(); ++i)
        if (state.Rows.at(i).HasName() && state.Rows.at(i).Marked(tgcPrimary))
            marked.append(names.at(i));
    return marked;
}

// Rows without a name get an entry too. Skipping them would shift the indexes that markedColumns,
// appendComments and BuildCreate share with state.Rows.
QStringList cellNames(const TTableEditState &state)
{
    QStringList names;
    for (const TTableEditRow &row : state.Rows)
        names.append(row.Cell(tgcName));
    return names;
}

QStringList markedColumns(const TTableEditState &state)
{
    return markedColumns(state, cellNames(state));
}

// The name a loaded row's column has in the table (by its load position:
// the grid's saved copy goes by grid row, which inserts and moves shift).
QString loadedName(const TTableEditState &state, const TTableEditRow &row)
{
    // An empty result means the row has no loaded column, which isRenamed takes as not renamed.
    return row.Slot > 0 && row.Slot <= state.Loaded.size() ? state.Loaded.at(row.Slot - 1).Name : QString();
}

// A loaded column whose name the user changed.
bool isRenamed(const TTableEditState &state, const TTableEditRow &row)
{
    const QString loaded = loadedName(state, row);
    return row.HasName() && !loaded.isEmpty() && row.Cell(tgcName) != loaded;
}

// A name not in taken, made from base.
QString freeName(const QString &base, const QSet<QString> &taken)
{
    // Counts up until a name is free: for base id with id_kx1 already taken, the result is id_kx2.
    // The loop ends because taken is finite.
    for (int n = 1;; ++n) {
        const QString name = base + QStringLiteral("_kx") + QString::number(n);
        if (!taken.contains(name))
            return name;
    }
}

QString joinQuoted(const TTableEditState &state, const QStringList &names)
{
    QStringList parts;
    for (const QString &name : names)
        parts.append(quoted(state, name));
    return parts.join(QStringLiteral(", "));
}

// The pointer goes into state.Constraints, so it is valid only while that list lives and stays
// unchanged. Null means no primary key was loaded.
const TConstraintItem *primaryKeyItem(const TTableEditState &state)
{
    for (const TConstraintItem &item : state.Constraints)
        if (item.Kind == otConstraint && item.Type == QLatin1String("PRIMARY KEY"))
            return &item;
    return nullptr;
}

// A loaded key keeps its name; otherwise the name is built from the table's. The case rule is
// applied to the PK_ part alone, the table name follows as it is.
QString keyName(const TTableEditState &state)
{
    if (const TConstraintItem *item = primaryKeyItem(state))
        return item->Name;
    return ApplyNameCase(QStringLiteral("PK_"), state.UseLowerName) + state.Name;
}

// "name" padded with blanks to width half-width cells, at least one blank.
QString padCells(const QString &name, int width)
{
    // Counts cells rather than characters, so that names with wide characters still line up in the
    // CREATE. A name of 4 cells at width 31 gets 27 blanks, one of 40 cells gets a single blank.
    const int cells = GetHalfWidthCount(name);
    return name + QString(qMax(1, width - cells), QLatin1Char(' '));
}

// "name" padded to width characters ("%-31s"), then one blank when it fills
// the width.
QString padChars(const QString &name, int width)
{
    QString text = name.leftJustified(width, QLatin1Char(' '));
    if (name.size() >= width)
        text += QLatin1Char(' ');
    return text;
}

// names must hold what the columns are called at the moment the statements run: the CREATE names
// when called from BuildCreate, the grid's names when called from BuildAlter, which has renamed
// them by then. With onlyChanged an emptied comment is written as well, since that is how a
// comment gets cleared; without it, blank comments are left out.
void appendComments(const TTableEditState &state, QStringList &sql, bool onlyChanged, const QStringList &names)
{
    const QString table = prefixedTable(state);
    if (onlyChanged ? state.CommentChanged : !state.Comment.trimmed().isEmpty())
        sql << QStringLiteral("COMMENT ON TABLE ") + table + QStringLiteral(" IS ") + QuoteLiteral(state.Comment)
            << endStatement;
    for (int i = 0; i < state.Rows.size(); ++i) {
        const TTableEditRow &row = state.Rows.at(i);
        if (!row.HasName())
            continue;
        const QString comment = row.Cell(tgcComment);
        if (onlyChanged ? !row.Changed(tgcComment) : comment.trimmed().isEmpty())
            continue;
        sql << QStringLiteral("COMMENT ON COLUMN ") + table + QLatin1Char('.') + quoted(state, names.at(i))
                   + QStringLiteral(" IS ") + QuoteLiteral(comment)
            << endStatement;
    }
}

} // namespace

// True for identity clauses and generated expressions alike. The blank after the word is part of
// the test, so a default calling a function such as generated_id() is not taken for a clause.
bool IsGeneratedClause(const QString &defaultCell)
{
    return defaultCell.trimmed().startsWith(QLatin1String("GENERATED "), Qt::CaseInsensitive);
}

// GENERATED BY DEFAULT AS IDENTITY (START WITH 5) matches, GENERATED ALWAYS AS (a + b) STORED does
// not. The dot matches line breaks too, so the options may run over several lines.
bool IsIdentityClause(const QString &defaultCell)
{
    // With or without its sequence options in parentheses.
    static const QRegularExpression identity(QStringLiteral("^GENERATED\\s+(ALWAYS|BY\\s+DEFAULT)\\s+AS\\s+IDENTITY"
                                                            "\\s*(\\(.*\\))?$"),
                                             QRegularExpression::CaseInsensitiveOption
                                                 | QRegularExpression::DotMatchesEverythingOption);
    return identity.match(defaultCell.trimmed()).hasMatch();
}

// Found by exclusion: a generation clause that is not an identity clause computes its value from
// an expression.
bool IsGeneratedExpression(const QString &defaultCell)
{
    return IsGeneratedClause(defaultCell) && !IsIdentityClause(defaultCell);
}

// The length belongs before the array brackets, so these are cut off first and put back last: type
// varchar[] with length 20 becomes varchar(20)[].
QString ColumnTypeSQL(const QString &type, const QString &length)
{
    QString base = type.trimmed();
    const bool array = base.endsWith(QLatin1String("[]"));
    if (array)
        base.chop(2);
    QString text = base;
    if (!length.trimmed().isEmpty())
        text += QLatin1Char('(') + length.trimmed() + QLatin1Char(')');
    if (array)
        text += QStringLiteral("[]");
    return text;
}

// Uses the CREATE names because the list goes into the CREATE, before any rename runs. An empty
// string, not an empty pair of parentheses, tells BuildCreate that no column is marked.
QString PrimaryKeyColumns(const TTableEditState &state)
{
    const QStringList names = markedColumns(state, CreateColumnNames(state));
    return names.isEmpty() ? QString() : QLatin1Char('(') + joinQuoted(state, names) + QLatin1Char(')');
}

// Gives one name per row, in the order of state.Rows. Say column a was renamed to b and a new
// column is called a: the first goes into the CREATE as a, the new one as a_kx1, and
// RenamesAfterCreate turns both into their final names. A new table or a copy has nothing to
// restore under old names, so the grid's names are used directly.
QStringList CreateColumnNames(const TTableEditState &state)
{
    QStringList names = cellNames(state);
    if (state.IsNew || state.CopyMode())
        return names;
    QSet<QString> loadedNames; // the names renamed columns still have in the CREATE
    for (int i = 0; i < state.Rows.size(); ++i)
        if (isRenamed(state, state.Rows.at(i))) {
            names[i] = loadedName(state, state.Rows.at(i));
            loadedNames.insert(names.at(i));
        }
    if (loadedNames.isEmpty())
        return names;
    // Another column under a name a renamed column still holds there gets a
    // stand-in name until the renames.
    QSet<QString> taken(names.cbegin(), names.cend());
    for (const TTableEditRow &row : state.Rows)
        taken.insert(row.Cell(tgcName));
    for (int i = 0; i < state.Rows.size(); ++i) {
        const TTableEditRow &row = state.Rows.at(i);
        // Only columns that keep their name or are new give way. Two columns that swapped names
        // both count as renamed and simply appear under their loaded names.
        if (!row.HasName() || isRenamed(state, row) || !loadedNames.contains(names.at(i)))
            continue;
        names[i] = freeName(names.at(i), taken);
        taken.insert(names.at(i));
    }
    return names;
}

// Must run after the CREATE from the same state, since it derives its starting names from
// CreateColumnNames again. It repeatedly performs a rename whose target is free. With a to b and b
// to c, the first is blocked while b exists, so b becomes c first and a becomes b after that.
QStringList RenamesAfterCreate(const TTableEditState &state)
{
    const QStringList createNames = CreateColumnNames(state);
    QStringList current;                  // the new table's column names as the renames go
    QList<QPair<QString, QString>> pending; // from, to
    for (int i = 0; i < state.Rows.size(); ++i) {
        if (!state.Rows.at(i).HasName())
            continue;
        current << createNames.at(i);
        if (createNames.at(i) != state.Rows.at(i).Cell(tgcName))
            pending.append({createNames.at(i), state.Rows.at(i).Cell(tgcName)});
    }
    QStringList sql;
    const auto rename = [&](const QString &from, const QString &to) {
        sql << QStringLiteral("ALTER TABLE ") + tableReference(state) + QStringLiteral(" RENAME COLUMN ")
                   + quoted(state, from) + QStringLiteral(" TO ") + quoted(state, to)
            << endStatement;
        // Keeps the picture of the table in step with the statement just written; the check for
        // free targets depends on it.
        current[current.indexOf(from)] = to;
    };
    while (!pending.isEmpty()) {
        bool renamed = false;
        for (int i = 0; i < pending.size(); ++i) {
            if (current.contains(pending.at(i).second))
                continue;
            rename(pending.at(i).first, pending.at(i).second);
            // The scan starts over after each rename, because the name just given up may unblock
            // an earlier entry. Leaving the loop at once also avoids walking on over a list that
            // has just lost an element.
            pending.removeAt(i);
            renamed = true;
            break;
        }
        if (renamed)
            continue;
        // Names that only change places: one goes aside first.
        QSet<QString> taken(current.cbegin(), current.cend());
        for (const auto &p : pending)
            taken.insert(p.second);
        // For a swap of a and b this writes a to a_kx1, after which b to a and a_kx1 to b can
        // follow: three statements for two columns. Pending targets are in taken, so the name set
        // aside does not block one of them.
        const QString aside = freeName(pending.first().first, taken);
        rename(pending.first().first, aside);
        // The entry stays pending with its new starting name, so its real rename is still written
        // later.
        pending.first().first = aside;
    }
    return sql;
}

// Filters out the settings that TableStorageCreate writes itself. BuildCreate puts both sets into
// one WITH list, and the server refuses a parameter given twice there. Names are compared without
// case and without the toast. prefix, but a kept option is returned whole, with prefix and value.
QStringList KeptStorageOptions(const QStringList &options)
{
    QStringList shown;
    for (int i = 0; i < VacuumSettingCount; ++i)
        shown << VacuumParameterName(i).toLower();
    QStringList kept;
    for (const QString &option : options) {
        QString key = option.section(QLatin1Char('='), 0, 0).toLower();
        if (key.startsWith(QLatin1String("toast.")))
            key = key.mid(6);
        if (!shown.contains(key))
            kept << option;
    }
    return kept;
}

// Decides between CREATE and ALTER. An ALTER can change loaded columns in place and append a
// column at the end; a removed or moved column, a column inserted between others, or a changed
// generation clause needs the table built again.
bool NeedsRecreate(const TTableEditState &state)
{
    if (state.IsNew || state.TextMode || state.SourcePage || state.StorageRecreate)
        return true;
    if (!state.GridChanged)
        return false;
    // Rows 1 .. RowCount-2 are columns; the last of state.Rows is the entry row.
    const int columnRows = int(state.Rows.size()) - 1;
    // Counts the loaded rows met so far. In an untouched order their slots read 1, 2, 3; slots 1,
    // 3 mean that the second column was removed or moved, as the count is 2 when slot 3 comes up.
    int loaded = 0;
    for (int i = 0; i < columnRows; ++i) {
        const TTableEditRow &row = state.Rows.at(i);
        if (row.Slot != 0) {
            ++loaded;
            if (row.Slot != loaded)
                return true;
            // An identity or generation clause, or its removal, is no default
            // that ALTER COLUMN SET DEFAULT can write.
            if (row.Changed(tgcDefault)
                && (IsGeneratedClause(row.Cell(tgcDefault)) || IsGeneratedClause(row.SavedCell(tgcDefault))))
                return true;
        } else if (i != columnRows - 1) {
            // ADD COLUMN can only append, so a new row is accepted just in the last column row.
            // Two new rows at the end also lead here, through the first of them.
            return true;
        }
    }
    // Catches columns removed from the end, which leave no gap in the slots. SavedRowCount is two
    // more than the number of loaded columns: with three loaded it is 5, and finding only slots 1
    // and 2 gives 2 < 3.
    return loaded < state.SavedRowCount - 2;
}

// pkCol is read as well as written. Unless it is recomputed below, a value passed in is used as
// the key's column list, and for a copy it would suppress the loaded key, so a caller without one
// must pass it empty. On return it holds the key written, if it was taken from the marks or from
// the loaded key with storage clauses on.
void BuildCreate(const TTableEditState &state, QStringList &sql, QString &pkCol)
{
    const QString table = quoted(state, state.Name);
    if (state.Temporary)
        sql << QStringLiteral("CREATE TEMPORARY TABLE ") + table;
    else
        sql << QStringLiteral("CREATE") + (state.Unlogged ? QStringLiteral(" UNLOGGED") : QString())
                   + QStringLiteral(" TABLE ") + state.Prefix + table;
    sql << QStringLiteral("(");
    // Each column and constraint line ends in a comma; this position tells later whether there is
    // a last one to remove.
    const qsizetype firstBodyLine = sql.size();

    // A renamed column has its loaded name here: the constraints below and
    // the dependents a re-creation restores name it so (renamed afterwards).
    const QStringList names = CreateColumnNames(state);
    for (int i = 0; i < state.Rows.size(); ++i) {
        const TTableEditRow &row = state.Rows.at(i);
        if (!row.HasName())
            continue;
        QString line = QStringLiteral("    ") + padCells(quoted(state, names.at(i)), 31);
        line += ColumnTypeSQL(QuoteIdentifierList(row.Cell(tgcType), false, QStringLiteral("."), state.UseLowerName),
                              row.Cell(tgcLength));
        line += collationClause(state, row);
        // The options follow the clause directly, and they are empty unless the cell is an
        // identity clause without its own parentheses.
        line += defaultClause(row.Cell(tgcDefault)) + identityOptions(state, row);
        if (row.Marked(tgcNotNull))
            line += QStringLiteral(" NOT NULL");
        sql << line + QLatin1Char(',');
    }

    const TConstraintItem *keyItem = primaryKeyItem(state);
    if (!state.CopyMode()) {
        // A new table, or a re-creation whose column page is in use, takes its key from the grid's
        // marks, not from the loaded constraint.
        if (state.IsNew || (state.DefinePage && NeedsRecreate(state)))
            pkCol = PrimaryKeyColumns(state);
        if (!pkCol.isEmpty()) {
            QString line = QStringLiteral("    CONSTRAINT ") + quoted(state, keyName(state)) + QStringLiteral(" PRIMARY KEY ")
                           + pkCol;
            // The loaded key's own clauses stay while its columns are the same.
            const bool sameColumns = keyItem && leadingColumnList(keyItem->Parameter) == markedColumns(state, names);
            // Both sides of the comparison use names from before the renames, so a key whose
            // column was merely renamed keeps its clauses. For a loaded key (a) INCLUDE (b) with a
            // still the only marked column, INCLUDE (b) is appended. A key that was not loaded
            // gets a tablespace clause instead.
            if (sameColumns && state.StorageClauses)
                line += getStorageScript(*keyItem);
            else if (state.StorageClauses && !keyItem)
                line += QStringLiteral(" USING INDEX TABLESPACE ")
                        + (state.TablespaceVisible && !state.Tablespace.trimmed().isEmpty()
                               ? quoted(state, state.Tablespace)
                               : QStringLiteral("\"pg_default\""));
            sql << line + QLatin1Char(',');
        }
    }

    int uniqueNumber = 0;
    for (const TConstraintItem &item : state.Constraints) {
        if (item.Kind != otConstraint)
            continue;
        const bool primary = item.Type == QLatin1String("PRIMARY KEY");
        const bool unique = item.Type == QLatin1String("UNIQUE");
        const bool check = item.Type == QLatin1String("CHECK");
        // A copy keeps its checks (named per table, so the names stay), or
        // it would take rows its source refuses.
        if (state.CopyMode() && !primary && !unique && !check)
            continue;
        QString name = item.Name;
        if (primary) {
            // The key was already written from the marks above; a second PRIMARY KEY would make
            // the CREATE fail.
            if (!pkCol.isEmpty())
                continue;
            // Without a key from the marks, the loaded one is written as it was, provided at least
            // one of its columns is still in the grid and marked.
            const QStringList itemColumns = leadingColumnList(item.Parameter);
            bool marked = false;
            for (int i = 0; i < state.Rows.size(); ++i)
                if (state.Rows.at(i).HasName() && state.Rows.at(i).Marked(tgcPrimary) && itemColumns.contains(names.at(i)))
                    marked = true;
            if (!marked)
                continue;
            if (state.StorageClauses) {
                pkCol = item.Parameter;
                // In PostgreSQL a key's index carries the constraint's name, and index names are
                // unique within a schema. A copy made without its indexes therefore gets names
                // from its own table name, here and for the unique keys below, which are numbered
                // UK_ plus table plus 1, 2 and so on.
                if (state.CopyMode() && !state.CopyIndex)
                    name = ApplyNameCase(QStringLiteral("PK_"), state.UseLowerName) + state.CopyTable;
            }
            sql << QStringLiteral("    CONSTRAINT ") + quoted(state, name) + QStringLiteral(" PRIMARY KEY ")
                       + item.Parameter + QLatin1Char(',');
        } else if (unique) {
            if (state.StorageClauses && state.CopyMode() && !state.CopyIndex)
                name = ApplyNameCase(QStringLiteral("UK_"), state.UseLowerName) + state.CopyTable
                       + QString::number(++uniqueNumber);
            sql << QStringLiteral("    CONSTRAINT ") + quoted(state, name) + QStringLiteral(" UNIQUE ") + item.Parameter
                       + QLatin1Char(',');
        } else if (item.Type == QLatin1String("FOREIGN KEY")) {
            sql << QStringLiteral("    CONSTRAINT ") + quoted(state, name) + QStringLiteral(" FOREIGN KEY ")
                       + item.Parameter + QLatin1Char(',');
        } else if (item.Type == QLatin1String("EXCLUDE")) {
            sql << QStringLiteral("    CONSTRAINT ") + quoted(state, name) + QStringLiteral(" EXCLUDE USING ")
                       + item.Parameter + QLatin1Char(',');
        } else if (check) {
            // Parameter is the bare expression here, so the parentheses are added. For the other
            // kinds it already holds everything after the keywords. Whatever the kind, the line
            // has to end in exactly one comma for the cut below.
            sql << QStringLiteral("    CONSTRAINT ") + quoted(state, name) + QStringLiteral(" CHECK ( ")
                       + item.Parameter + (item.NoInherit ? QStringLiteral(" ) NO INHERIT ,") : QStringLiteral(" ) ,"));
        }
    }

    // Only the final comma goes. A table without columns or constraints has no body line, and
    // cutting then would damage the opening parenthesis.
    if (sql.size() > firstBodyLine)
        sql.last().chop(1);
    sql << QStringLiteral(")");
    // The partition key has to stand between the column list and the WITH and TABLESPACE clauses,
    // in the order of the server's grammar.
    if (state.Table.RelKind == QLatin1String("p") && !state.Table.PartitionKey.isEmpty())
        sql << QStringLiteral("PARTITION BY ") + state.Table.PartitionKey;
    QStringList storage;
    for (const QString &line : state.StorageCreate) {
        // A partition is attached below, never inherited.
        if (state.Table.IsPartition && line.startsWith(QLatin1String("INHERITS ")))
            continue;
        storage << line;
    }
    if (state.StorageClauses && !state.KeptOptions.isEmpty()) {
        QStringList options;
        for (const QString &option : state.KeptOptions)
            options << QStringLiteral("    ") + option + QLatin1Char(',');
        // Looks for an entry that is exactly this text, as TableStorageCreate writes it. The kept
        // options go in right behind it and all keep their commas, because at least one of the
        // page's settings follows.
        const qsizetype with = storage.indexOf(QStringLiteral("WITH ("));
        if (with >= 0) {
            for (qsizetype i = 0; i < options.size(); ++i)
                storage.insert(with + 1 + i, options.at(i));
        } else {
            // No WITH block exists yet, so one is made, and its last option loses the comma. It
            // must come after INHERITS and before TABLESPACE: INHERITS (p), TABLESPACE x and the
            // option fillfactor=70 become INHERITS (p), WITH (, fillfactor=70, ), TABLESPACE x.
            options.last().chop(1);
            qsizetype at = 0;
            while (at < storage.size() && storage.at(at).startsWith(QLatin1String("INHERITS ")))
                ++at;
            options.prepend(QStringLiteral("WITH ("));
            options.append(QStringLiteral(")"));
            for (qsizetype i = 0; i < options.size(); ++i)
                storage.insert(at + i, options.at(i));
        }
    }
    sql << storage;
    sql << endStatement;

    // Runs before any rename, hence the CREATE names.
    appendComments(state, sql, false, names);

    // Attaching is a separate statement after the CREATE, and it needs both the parent and the
    // bound. A copy stays a table of its own.
    if (state.Table.IsPartition && !state.CopyMode() && !state.Table.ParentName.isEmpty()
        && !state.Table.PartitionBound.isEmpty()) {
        const QString parent = quoted(state, state.Table.ParentSchema) + QLatin1Char('.')
                               + quoted(state, state.Table.ParentName);
        sql << QStringLiteral("ALTER TABLE ") + parent + QStringLiteral(" ATTACH PARTITION ") + tableReference(state)
                   + QLatin1Char(' ') + state.Table.PartitionBound
            << endStatement;
    }
}

// The order of the parts matters. The old key is dropped first, since the server refuses DROP NOT
// NULL on a column of a primary key. Changes to loaded columns use the saved names and so precede
// the renames; the new key and the comments use the grid's names and so follow them. pkCol ends up
// empty unless a key is added.
void BuildAlter(const TTableEditState &state, QStringList &sql, QString &pkCol)
{
    pkCol.clear();
    const QString reference = tableReference(state);
    const QString prefixed = prefixedTable(state);

    bool keyChanged = false;
    for (const TTableEditRow &row : state.Rows) {
        if (!row.HasName())
            continue;
        // A loaded row counts when its mark changed either way, a new row only when it is marked.
        if (row.Slot != 0 ? row.Changed(tgcPrimary) : row.Marked(tgcPrimary)) {
            keyChanged = true;
            break;
        }
    }
    const TConstraintItem *keyItem = primaryKeyItem(state);
    if (keyChanged && keyItem)
        sql << QStringLiteral("ALTER TABLE ") + prefixed + QStringLiteral(" DROP CONSTRAINT ") + quoted(state, keyItem->Name)
            << endStatement;

    QStringList actions;
    for (const TTableEditRow &row : state.Rows) {
        if (!row.HasName())
            continue;
        // New columns are collected rather than written at once, because they share one ALTER
        // TABLE with the storage actions below.
        if (row.Slot == 0) {
            QString line = QStringLiteral("ADD COLUMN ") + padChars(quoted(state, row.Cell(tgcName)), 31)
                           + ColumnTypeSQL(QuoteIdentifierList(row.Cell(tgcType), false, QStringLiteral("."),
                                                               state.UseLowerName),
                                           row.Cell(tgcLength))
                           + defaultClause(row.Cell(tgcDefault));
            if (row.Marked(tgcNotNull))
                line += QStringLiteral(" NOT NULL");
            actions << line;
            continue;
        }
        // The column still has its saved name at this point, even if the user has changed it.
        const QString column = QStringLiteral("    ALTER COLUMN ") + padChars(quoted(state, row.SavedCell(tgcName)), 31);
        if (row.Changed(tgcType) || row.Changed(tgcLength))
            sql << QStringLiteral("ALTER TABLE ") + reference
                << column + QStringLiteral(" TYPE ")
                       + ColumnTypeSQL(QuoteIdentifierList(row.Cell(tgcType), false, QStringLiteral("."),
                                                           state.UseLowerName),
                                       row.Cell(tgcLength))
                       + keptCollation(state, row)
                << endStatement;
        if (row.Changed(tgcNotNull))
            sql << QStringLiteral("ALTER TABLE ") + reference
                << column + (row.Marked(tgcNotNull) ? QStringLiteral(" SET NOT NULL") : QStringLiteral(" DROP NOT NULL"))
                << endStatement;
        // An emptied cell removes the default. Identity and generation clauses cannot be written
        // this way; NeedsRecreate answers true for them.
        if (row.Changed(tgcDefault))
            sql << QStringLiteral("ALTER TABLE ") + reference
                << column
                       + (row.Cell(tgcDefault).trimmed().isEmpty() ? QStringLiteral(" DROP DEFAULT ")
                                                                    : QStringLiteral(" SET DEFAULT ") + row.Cell(tgcDefault))
                << endStatement;
    }

    actions << state.StorageActions;
    if (!actions.isEmpty()) {
        sql << QStringLiteral("ALTER TABLE ") + reference;
        // Every action but the last is followed by a comma, as they are parts of one statement.
        for (int i = 0; i < actions.size(); ++i)
            sql << (i + 1 < actions.size() ? actions.at(i) + QLatin1Char(',') : actions.at(i));
        sql << endStatement;
    }

    for (const TTableEditRow &row : state.Rows)
        if (row.Slot != 0 && row.HasName() && row.Changed(tgcName))
            sql << QStringLiteral("ALTER TABLE ") + reference + QStringLiteral(" RENAME COLUMN ")
                       + quoted(state, row.SavedCell(tgcName)) + QStringLiteral(" TO ") + quoted(state, row.Cell(tgcName))
                << endStatement;

    sql << state.StorageStatements;

    if (keyChanged) {
        // The renames have run by now, so the grid's names are the right ones. If no column is
        // marked any more, the key stays dropped and nothing is added.
        const QString columns = joinQuoted(state, markedColumns(state));
        if (!columns.isEmpty()) {
            pkCol = QLatin1Char('(') + columns + QLatin1Char(')');
            sql << QStringLiteral("ALTER TABLE ") + prefixed + QStringLiteral(" ADD CONSTRAINT ") + quoted(state, keyName(state))
                << QStringLiteral("PRIMARY KEY ") + pkCol << endStatement;
        }
    }

    appendComments(state, sql, true, cellNames(state));
}

void BuildDrop(const TTableEditState &state, QStringList &sql, bool cascade)
{
    sql << QStringLiteral("DROP TABLE ") + tableReference(state) + (cascade ? QStringLiteral(" CASCADE") : QString())
        << endStatement;
}

} // namespace tablesql

// Gives the clauses after the column list as separate lines in the order INHERITS, WITH,
// TABLESPACE. BuildCreate searches these lines for the INHERITS prefix and for the opening WITH
// line as a whole entry, so their exact wording must not change without it.
QStringList TableStorageCreate(const TTableStorage &storage, bool clauses)
{
    QStringList source;
    if (!clauses)
        return source;
    QStringList parents;
    for (const QString &cell : storage.Parents)
        if (!cell.trimmed().isEmpty())
            parents << TfraStorage::ParentCellSql(cell);
    if (!parents.isEmpty())
        source << QStringLiteral("INHERITS (") + parents.join(QStringLiteral(", ")) + QLatin1Char(')');

    // The autovacuum settings of the table and of its TOAST table; the block
    // is written when any of them is set.
    QStringList values[2];
    // A null entry in values means the option is not set; index 0 of the array is the table and
    // index 1 its TOAST table.
    bool anySet = false;
    for (int target = 0; target < 2; ++target) {
        for (int i = 0; i < VacuumSettingCount; ++i)
            values[target].append(QString());
        for (const QString &entry : kxframes::JsonTextArray(storage.Options[target])) {
            const TkxRelOption option = SplitRelOption(entry);
            for (int i = 0; i < VacuumSettingCount; ++i)
                if (option.Name.compare(VacuumParameterName(i), Qt::CaseInsensitive) == 0)
                    values[target][i] = option.Value.isNull() ? QStringLiteral("") : option.Value;
        }
        for (const QString &value : std::as_const(values[target]))
            anySet = anySet || !value.isNull();
    }
    if (anySet) {
        QStringList block;
        for (int target = 0; target < 2; ++target) {
            const QString prefix = target == 0 ? QStringLiteral("    ") : QStringLiteral("    TOAST.");
            const auto key = [&](int i) { return prefix + VacuumParameterName(i).toUpper(); };
            // Setting 0 is the one boolean and is written as TRUE or FALSE; a value that does not
            // parse as either is left out. The remaining settings are numbers.
            const TkxRelBool flag = values[target][0].isNull() ? TkxRelBool::Invalid : ParseRelBool(values[target][0]);
            if (flag == TkxRelBool::True)
                block << key(0) + QStringLiteral(" = TRUE,");
            else if (flag == TkxRelBool::False)
                block << key(0) + QStringLiteral(" = FALSE,");
            for (int i = 1; i < VacuumSettingCount; ++i) {
                // As the page's number fields take the value.
                const QString text = FilterNumericInput(values[target][i], true);
                if (!text.trimmed().isEmpty())
                    block << key(i) + QStringLiteral(" = ") + text + QLatin1Char(',');
            }
        }
        // Options can be set and still yield no line, when no value passes the checks above.
        // Testing the block itself avoids an empty pair of parentheses.
        if (!block.isEmpty()) {
            block.last().chop(1);
            source << QStringLiteral("WITH (") << block << QStringLiteral(")");
        }
    }
    // A stored table's page has no ON COMMIT choice.
    if (!storage.Tablespace.isEmpty())
        source << QStringLiteral("TABLESPACE ") + QuoteRawName(storage.Tablespace);
    return source;
}

namespace tablesql {

namespace {

// What the storage page reads of each table beside the table row: the
// autovacuum settings (of tables with a TOAST table's kind of storage), the
// inheritance parents by name and the database's tablespace, by :TBLOIDS.
QString storageSQL(int serverVersion)
{
    // Materialized views exist from server 9.3 on, so their kind is only listed there. For kinds
    // outside the list, such as partitioned tables, both option columns are NULL.
    const QString kinds = serverVersion < 90300 ? QStringLiteral("('r','s','t')") : QStringLiteral("('r','s','t','m')");
    return QStringLiteral(
               "SELECT C.oid, CASE WHEN C.relkind IN %1 THEN array_to_json(C.reloptions)::text END,\n"
               "       CASE WHEN C.relkind IN %1 THEN (SELECT array_to_json(T.reloptions)::text FROM pg_class T\n"
               "                                       WHERE T.oid = C.reltoastrelid) END,\n"
               "       (SELECT json_agg(json_build_array(N.nspname, P.relname) ORDER BY P.relname)\n"
               "        FROM pg_inherits I JOIN pg_class P ON P.oid = I.inhparent\n"
               "        JOIN pg_namespace N ON N.oid = P.relnamespace WHERE I.inhrelid = C.oid),\n"
               "       (SELECT DT.spcname FROM pg_database D LEFT JOIN pg_tablespace DT ON DT.oid = D.dattablespace\n"
               "        WHERE D.datname = current_database())\n"
               "FROM   pg_class C WHERE C.oid = ANY(CAST(:TBLOIDS AS oid[]))")
        .arg(kinds);
}

// One row of storageSQL, held by table OID until TableScripts builds that table's state.
struct TStoredStorage
{
    QString Options[2];
    QStringList Parents; // (schema, name) pairs flattened
    QString DefaultTablespace;
};

} // namespace

// The result has one entry per request at the same index; a table that is not found leaves its
// entry empty. The catalog is read once for all requests together, and the loop afterwards only
// assembles text from those results.
QList<TTableScript> TableScripts(TkxSession &session, const QList<TTableScriptRequest> &requests)
{
    QList<TTableScript> scripts(requests.size());
    if (requests.isEmpty())
        return scripts;
    TkxConnection *connection = session.Connection();
    const int version = session.DBVer();
    // With upper-case names off, the window's name boxes hold the names
    // lower-cased, and it looks the table up so.
    const bool lower = !AppOption.UseLowerName;
    QList<QPair<QString, QString>> names;
    for (const TTableScriptRequest &r : requests)
        names.append(lower ? qMakePair(r.Schema.toLower(), r.Name.toLower()) : qMakePair(r.Schema, r.Name));
    const QList<std::optional<TTableRecord>> tables = tabledef::ReadTables(connection, version, names);

    // Only tables that were found are asked for further. Results come back keyed by OID, so the
    // gaps do not matter there.
    QList<quint32> oids;
    QList<QPair<quint32, QString>> treeKeys;
    QStringList oidTexts;
    for (qsizetype i = 0; i < tables.size(); ++i)
        if (tables.at(i)) {
            oids.append(tables.at(i)->Oid);
            treeKeys.append({tables.at(i)->Oid, names.at(i).first});
            oidTexts << QString::number(tables.at(i)->Oid);
        }
    if (oids.isEmpty())
        return scripts;
    QHash<quint32, TStoredStorage> storages;
    // The OIDs are bound as one array literal, {16385,16390} for two tables, which the query casts
    // to oid[].
    for (CatalogRead r(connection, storageSQL(version), {QStringLiteral("TBLOIDS")},
                       {QLatin1Char('{') + oidTexts.join(QLatin1Char(',')) + QLatin1Char('}')});
         !r.Eof(); r.Next()) {
        TStoredStorage &storage = storages[r.Oid(0)];
        storage.Options[0] = r.Text(1);
        storage.Options[1] = r.Text(2);
        // Each parent becomes a single entry, schema and name quoted and joined by a dot. Text
        // that is no JSON array gives an empty array and so no parents.
        for (const QJsonValue &parent : QJsonDocument::fromJson(r.Text(3).toUtf8()).array())
            storage.Parents << QuoteRawName(parent.toArray().at(0).toString()) + QLatin1Char('.')
                                   + QuoteRawName(parent.toArray().at(1).toString());
        storage.DefaultTablespace = r.Text(4);
    }
    const QHash<quint32, QList<TTableColumn>> columnsOf = tabledef::ReadColumnsOf(connection, version, oids);
    const QHash<quint32, TConstraintTree> trees = tabledef::ReadConstraintTrees(connection, treeKeys);

    for (qsizetype at = 0; at < requests.size(); ++at) {
        // Hundreds of tables' scripts would hold a load's thread in one piece.
        CatalogLoadBreathe();
        if (!tables.at(at))
            continue;
        const TTableScriptRequest &request = requests.at(at);
        const TTableRecord &table = *tables.at(at);
        const QString &schema = names.at(at).first;
        const QString &name = names.at(at).second;
        // value() returns an empty object for an OID without an entry, so a table with no
        // constraints, for instance, needs no special case.
        const TStoredStorage stored = storages.value(table.Oid);
        const QList<TTableColumn> columns = columnsOf.value(table.Oid);
        const TConstraintTree tree = trees.value(table.Oid);
        scripts[at].Indexes = tree.Indexes;

        TTableStorage storage;
        // A partitioned table cannot name the database's default tablespace:
        // the server refuses the clause, so the script would not run back.
        if (!table.Tablespace.isEmpty())
            storage.Tablespace = table.Tablespace;
        else if (table.RelKind != QLatin1String("p"))
            storage.Tablespace = stored.DefaultTablespace;
        storage.Options[0] = stored.Options[0];
        storage.Options[1] = stored.Options[1];
        storage.Parents = stored.Parents;

        TTableEditState s;
        // It is a copy when the new name differs, or when the name is the same but another schema
        // is given. The same name with no new schema scripts the table itself.
        const bool copy = !request.NewName.isEmpty()
                          && (request.NewName != request.Name
                              || (!request.NewSchema.isEmpty() && request.NewSchema != request.Schema));
        if (copy) {
            s.CopySchema = request.NewSchema.isEmpty() ? request.Schema : request.NewSchema;
            s.CopyTable = request.NewName;
        }
        // In copy mode the copy's names stand in for the table's own.
        s.Schema = copy ? s.CopySchema : schema;
        s.Name = copy ? s.CopyTable : name;
        s.Prefix = ScriptSchemaPrefix(s.Schema, session.DefaultSchema());
        s.IsNew = false;
        // With TextMode set NeedsRecreate answers true, and together with DefinePage this makes
        // BuildCreate take the key of a table that is not a copy from the marks filled in below.
        s.TextMode = true;
        s.SourcePage = false;
        s.DefinePage = true;
        // A schema of temporary tables lists temporary tables only, and its
        // page's logging box is never read.
        const bool temporarySchema = schema.contains(QLatin1String("pg_temp"));
        s.Temporary = temporarySchema && table.Persistence == QLatin1String("t");
        // For a table that counts as temporary this has no effect, because BuildCreate looks at
        // Temporary first.
        s.Unlogged = temporarySchema || table.Persistence == QLatin1String("u");
        for (int i = 0; i < columns.size(); ++i) {
            const TTableColumn &c = columns.at(i);
            TTableEditRow row;
            // The seven cells must stand in the order of the tgc indexes through which Cell and
            // Marked read them: key mark, name, type, length, NOT NULL mark, default, comment.
            row.Cells = {c.Primary ? QStringLiteral("1") : QString(), c.Name, c.TypeText, c.LengthText,
                         c.NotNull ? QStringLiteral("1") : QString(), c.DefaultText, c.Comment};
            // Equal saved and current cells make the row count as unchanged.
            row.Saved = row.Cells;
            // Slot is the position in columns plus one, so Loaded.at(Slot - 1) leads back to the
            // same column.
            row.Slot = i + 1;
            s.Rows.append(row);
        }
        // The blank entry row that closes the grid. NeedsRecreate leaves the last row out of its
        // column count, so without this one it would overlook a real column.
        TTableEditRow entry;
        entry.Cells = QStringList(7, QString());
        entry.Saved = entry.Cells;
        s.Rows.append(entry);
        // Keeps the grid's count, where two rows are not columns; NeedsRecreate subtracts the 2
        // again.
        s.SavedRowCount = int(columns.size()) + 2;
        s.Loaded = columns;
        s.Comment = table.Comment;
        // Other kinds of items in the tree are left out here; the indexes were handed over
        // separately in the script's Indexes.
        for (const TConstraintItem &item : tree.Constraints)
            if (item.Kind == otConstraint)
                s.Constraints.append(item);
        s.StorageClauses = ScriptOption.Storage;
        s.Tablespace = storage.Tablespace;
        s.Table = table;
        s.KeptOptions = KeptStorageOptions(table.Options);
        s.CopyIndex = request.WithIndexes;
        s.UseLowerName = AppOption.UseLowerName;
        s.StorageCreate = TableStorageCreate(storage, ScriptOption.Storage);

        QStringList sql;
        // Starts empty, as BuildCreate needs for a copy: only then does it write the loaded
        // primary key.
        QString pkCol;
        BuildCreate(s, sql, pkCol);
        // The window's text is its source page's lines.
        scripts[at].Lines = EditorLines(sql);
        // Source names the table that was read, Target the one the script creates; they differ for
        // a copy, and Target can lack the schema.
        scripts[at].Source = QuoteName(schema) + QLatin1Char('.') + QuoteName(name);
        scripts[at].Target = prefixedTable(s);
    }
    return scripts;
}

} // namespace tablesql
