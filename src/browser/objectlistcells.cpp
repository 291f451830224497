#include "objectlistcells.h"

#include "core/objecttypes.h"
#include "core/quoting.h"
#include "platform/sql/kxsqllexer.h"
#include "objectlistquery.h"

#include <cmath>
#include <optional>

namespace objectlistcells {

const QString kLineBreak = QStringLiteral("\r\n");

// Out arguments and the columns of RETURNS TABLE belong to the result: no
// part of the signature that names, opens or drops a routine.
bool isResultMode(const QString &mode)
{
    return mode == QLatin1String("o") || mode == QLatin1String("t");
}

QStringList lines(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(kLineBreak);
}

// Tokens of a trigger definition as pg_get_triggerdef writes it; quoted
// names are kept whole so that a name never reads as a keyword.
struct Token
{
    QString text; // upper-cased for words
    bool word = false;
};

QList<Token> tokenize(const QString &def)
{
    QList<Token> tokens;
    TkxSQLLexer lexer(def);
    while (!lexer.atEnd()) {
        const TkxSQLToken t = lexer.next();
        if (t.kind == TkxSQLTokenKind::Blank || t.isComment())
            continue;
        const QString text = def.mid(t.start, t.length);
        const bool word = t.kind == TkxSQLTokenKind::Word || t.kind == TkxSQLTokenKind::Number;
        tokens << Token{word ? text.toUpper() : text, word};
    }
    return tokens;
}

// The words between the trigger's name and ON (timing and events), with the
// column names of UPDATE OF left out; nothing when the text has no such shape.
std::optional<QStringList> clauseWords(const QString &def)
{
    const QList<Token> t = tokenize(def);
    qsizetype i = 0;
    while (i < t.size() && !(t[i].word && t[i].text == QLatin1String("TRIGGER")))
        ++i;
    i += 2; // TRIGGER and the name
    QStringList words;
    bool inColumns = false;
    for (; i < t.size(); ++i) {
        if (t[i].word && t[i].text == QLatin1String("ON"))
            return words;
        if (!t[i].word)
            continue;
        if (t[i].text == QLatin1String("OF") && !words.isEmpty() && words.last() == QLatin1String("UPDATE")) {
            inColumns = true;
            continue;
        }
        if (inColumns && t[i].text != QLatin1String("OR"))
            continue;
        inColumns = false;
        words << t[i].text;
    }
    return std::nullopt;
}

} // namespace objectlistcells

void TObjectListTypeCatalog::Add(const QString &Oid, const QString &Name, const QString &Schema)
{
    m_types.insert(Oid, Type{Name, Schema});
}

QString TObjectListTypeCatalog::DisplayName(const QString &Oid, const QString &LoginSchema) const
{
    const auto it = m_types.constFind(Oid);
    if (it == m_types.constEnd())
        return Oid;
    if (it->schema == QLatin1String("pg_catalog") || it->schema == LoginSchema)
        return it->name;
    return it->schema + QLatin1Char('.') + it->name;
}

QString TObjectListTypeCatalog::DropName(const QString &Oid, const QString &LoginSchema) const
{
    const auto it = m_types.constFind(Oid);
    if (it == m_types.constEnd())
        return Oid;
    if (it->schema == QLatin1String("pg_catalog") || it->schema == LoginSchema)
        return QuoteRawName(it->name);
    return QuoteRawName(it->schema) + QLatin1Char('.') + QuoteRawName(it->name);
}

TObjectListCells::TObjectListCells(const QString &Kind, bool TreeData, const QString &LoginSchema,
                                   const TObjectListTypeCatalog *Types, SequenceReader Sequences)
    : m_treeData(TreeData),
      m_all(Kind == QLatin1String("%")),
      m_routineList(IsRoutineKind(Kind)),
      m_sizeColumn(TreeData && (IsObjectKind(Kind, otTable) || IsObjectKind(Kind, otIndex))),
      m_loginSchema(LoginSchema),
      m_types(Types),
      m_sequences(std::move(Sequences))
{
}

TObjectListItem TObjectListCells::Item(const QStringList &Fields) const
{
    TObjectListItem item;
    const QString rowKind = Fields.value(0);
    item.Caption = Fields.value(1);
    // Rows of one kind come in runs, their kind as one shared text.
    if (m_lastKind.isNull() || !m_lastKind.isSharedWith(rowKind)) {
        m_lastKind = rowKind;
        m_lastKindCode = ObjectListKindCode(rowKind);
        m_lastRowKind = rowKindOf(rowKind);
    }
    item.ImageIndex = m_lastKindCode;
    const RowKind &row = m_lastRowKind;
    item.SubItems.reserve(Fields.size());
    for (int n = 2; n < Fields.size(); ++n)
        addCells(Fields, n, row, item.SubItems);
    return item;
}

TObjectListCells::RowKind TObjectListCells::rowKindOf(const QString &rowKind)
{
    RowKind k;
    k.routine = IsRoutineKind(rowKind);
    k.trigger = IsObjectKind(rowKind, otTrigger);
    k.sequence = IsObjectKind(rowKind, otSequence);
    k.type = IsObjectKind(rowKind, otType);
    k.constraintOrRule = k.trigger || IsObjectKind(rowKind, otConstraint) || IsObjectKind(rowKind, otRule);
    return k;
}

void TObjectListCells::addCells(const QStringList &fields, int n, const RowKind &row, QStringList &cells) const
{
    using namespace objectlistcells;
    const QString &text = fields.at(n);
    const bool routineRow = row.routine;
    // The field that holds a routine row's argument type oids in this layout.
    const int argField = m_all ? 6 : (m_treeData ? 5 : 4);

    if (m_sizeColumn && n == 6) {
        // Sizes repeat (every empty table has the same), and a repeated value
        // arrives as the same shared text: its cell is shared as well.
        if (!m_lastSize.isSharedWith(text) || m_lastSize.isNull()) {
            m_lastSize = text;
            m_lastSizeText = ObjectListSizeText(text);
        }
        cells << m_lastSizeText;
    } else if (routineRow && (m_routineList || m_all) && n == argField) {
        cells << argumentList(text, fields.value(14));
    } else if (routineRow && (m_routineList || m_all) && n == 14) {
        cells << dropArgumentList(fields.value(argField), text);
    } else if (!m_all && m_treeData && row.trigger && n == 7) {
        cells << ObjectListTriggerTiming(text);
    } else if (!m_all && m_treeData && row.trigger && n == 8) {
        cells << ObjectListTriggerEvents(text);
    } else if (!m_all && m_treeData && row.sequence && n == 5) {
        QStringList values = m_sequences ? m_sequences(fields.value(2), fields.value(1)) : QStringList();
        // Six cells whatever came back, so that the later cells of the row
        // stay under their headings.
        values = values.mid(0, 6);
        while (values.size() < 6)
            values << QString();
        cells << values;
    } else if (!m_all && m_treeData && row.sequence && n >= 6 && n <= 10) {
        // placeholders replaced by the six values above
    } else if (m_all && !m_treeData && n == 4) {
        // no OID column in the short all-kinds layout
    } else if (m_all && !m_treeData && n == 10
               && (routineRow || row.type)) {
        cells << QString() << text;
    } else if (m_all && !m_treeData && n == 13
               && row.constraintOrRule) {
        cells << QString() << text;
    } else {
        cells << text;
    }
}

// The argument types of a routine, result columns left out, in the list's
// display form or in the form a DROP takes.
QString TObjectListCells::argumentTypes(const QString &oids, const QString &modes, bool forDrop) const
{
    const QStringList types = objectlistcells::lines(oids);
    const QStringList modeList = objectlistcells::lines(modes);
    QStringList names;
    for (int i = 0; i < types.size(); ++i) {
        if (objectlistcells::isResultMode(modeList.value(i)))
            continue;
        if (!m_types)
            names << types.at(i);
        else
            names << (forDrop ? m_types->DropName(types.at(i), m_loginSchema)
                              : m_types->DisplayName(types.at(i), m_loginSchema));
    }
    return names.join(QLatin1Char(','));
}

QString TObjectListCells::argumentList(const QString &oids, const QString &modes) const
{
    return argumentTypes(oids, modes, false);
}

QString TObjectListCells::dropArgumentList(const QString &oids, const QString &modes) const
{
    return argumentTypes(oids, modes, true);
}

QString ObjectListSizeText(const QString &Bytes)
{
    bool ok = false;
    double bytes = Bytes.trimmed().toDouble(&ok);
    if (!ok)
        bytes = 0;
    const qint64 kb = qint64(std::llround(bytes / 1024.0));
    QString digits = QString::number(kb < 0 ? -kb : kb);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    if (kb < 0)
        digits.prepend(QLatin1Char('-'));
    return digits.rightJustified(12, QLatin1Char(' '));
}

QString ObjectListTriggerTiming(const QString &Definition)
{
    const auto words = objectlistcells::clauseWords(Definition);
    if (words) {
        for (const QString &w : *words)
            if (w == QLatin1String("BEFORE") || w == QLatin1String("AFTER") || w == QLatin1String("INSTEAD"))
                return w;
        return QString();
    }
    const QString def = Definition.toUpper();
    if (def.contains(QLatin1String("BEFORE")))
        return QStringLiteral("BEFORE");
    if (def.contains(QLatin1String("AFTER")))
        return QStringLiteral("AFTER");
    if (def.contains(QLatin1String("INSTEAD OF")))
        return QStringLiteral("INSTEAD");
    return QString();
}

QString ObjectListTriggerEvents(const QString &Definition)
{
    static const QStringList kEvents{QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                     QStringLiteral("TRUNCATE")};
    const auto words = objectlistcells::clauseWords(Definition);
    const QString def = Definition.toUpper();
    QStringList found;
    for (const QString &e : kEvents)
        if (words ? words->contains(e) : def.contains(e))
            found << e;
    return found.join(QStringLiteral(", "));
}
