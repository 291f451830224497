#include "controls/errorword.h"

#include "controls/kxmemo.h"
#include "core/exceptiondisplay.h"
#include "core/quoting.h"
#include "core/sqlparser.h"
#include "platform/db/kxquery.h"

#include <QStringList>

namespace errorword_cpp {

QStringList memoLines(TkxMemo *memo)
{
    QStringList lines;
    const int n = memo->Lines()->Count();
    lines.reserve(n);
    for (int i = 0; i < n; ++i)
        lines.append(memo->Lines()->Get(i));
    return lines;
}

// Selects Name when it occurs in the lines; false otherwise.
bool selectWord(TkxMemo *memo, const QStringList &lines, int firstLine, int lastLine, const QString &name)
{
    const int offset = FindErrorWord(lines, firstLine, lastLine, name);
    if (offset < 0)
        return false;
    memo->SetSelStart(offset);
    memo->SetSelLength(int(name.size()));
    return true;
}

// A table name as the catalog view keeps it. The statement parser hands back
// names quoted; one that it folded to lower case was written without quotes,
// and the dictionary keeps such names in upper case.
QString normalised(QString name)
{
    if (name.endsWith(QLatin1Char(';')))
        name.chop(1);
    if (!name.startsWith(QLatin1Char('"')))
        return name.toUpper();
    const QString plain = DequoteName(name);
    return plain == plain.toLower() ? plain.toUpper() : plain;
}

// The parts of a possibly qualified name, split at the dots outside quotes.
QStringList nameParts(const QString &name)
{
    QStringList parts;
    QString part;
    bool quoted = false;
    for (const QChar c : name) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char('.') && !quoted) {
            parts.append(part);
            part.clear();
            continue;
        }
        part += c;
    }
    parts.append(part);
    return parts;
}


struct TableCheck
{
    QString owner;
    QString table;
    QString entry; // as the upper-cased lines show it
};

// Looks the tables up in the catalog view one after the other on a query of
// the memo's own (the window's query stays free), each sent without a local
// wait, and selects the first the view does not hold. Failures of the
// look-up are logged.
void checkTables(TkxQuery *query, const QStringList &lines, int firstLine, int lastLine, QList<TableCheck> checks)
{
    if (checks.isEmpty()) {
        query->deleteLater();
        return;
    }
    const TableCheck check = checks.takeFirst();
    query->Close();
    query->setSQL(
        QStringLiteral("SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = :OWNER AND TABLE_NAME = :TABLE_NAME"));
    query->ParamByName(QStringLiteral("OWNER")).setAsString(check.owner);
    query->ParamByName(QStringLiteral("TABLE_NAME")).setAsString(check.table);
    query->OpenAsync([query, lines, firstLine, lastLine, check, checks](std::exception_ptr error) {
        const bool missing = !error && query->Eof();
        query->Close();
        // The query is the memo's: the memo is there while its answer comes.
        auto *memo = static_cast<TkxMemo *>(query->parent());
        if (error) {
            RunLoggingErrors("looking up a table of a failed statement", [&] { std::rethrow_exception(error); });
        } else if (!missing || !selectWord(memo, lines, firstLine, lastLine, check.entry)) {
            checkTables(query, lines, firstLine, lastLine, checks);
            return;
        }
        query->deleteLater();
    });
}

} // namespace errorword_cpp

int FindErrorWord(const QStringList &Lines, int FirstLine, int LastLine, const QString &Name)
{
    if (Name.isEmpty())
        return -1;
    int offset = 0;
    for (int i = 0; i < FirstLine && i < Lines.size(); ++i)
        offset += int(Lines.at(i).size()) + 2;
    for (int i = std::max(0, FirstLine); i <= LastLine && i < Lines.size(); ++i) {
        const QString line = Lines.at(i).toUpper();
        for (qsizetype at = line.indexOf(Name); at >= 0; at = line.indexOf(Name, at + 1)) {
            const qsizetype end = at + Name.size();
            const bool startsWord = at == 0 || TkxMemo::IsWordDelimiter(line.at(at - 1));
            const bool endsWord = end >= line.size() || TkxMemo::IsWordDelimiter(line.at(end));
            if (startsWord && endsWord)
                return offset + int(at);
        }
        offset += int(Lines.at(i).size()) + 2;
    }
    return -1;
}

void SelectSQLErrorWord(TkxMemo *Memo, TkxQuery *Query, const QString &Owner, int FirstLine, int LastLine,
                        const QString &ErrorMessage)
{
    using namespace errorword_cpp;
    if (!Memo)
        return;
    const QStringList lines = memoLines(Memo);

    if (ErrorMessage.contains(QLatin1String("ORA-00904"))) {
        const qsizetype first = ErrorMessage.indexOf(QLatin1Char(':'));
        const qsizetype second = first < 0 ? -1 : ErrorMessage.indexOf(QLatin1Char(':'), first + 1);
        QString name = second < 0 ? QString() : ErrorMessage.mid(first + 1, second - first - 1);
        name = name.remove(QLatin1Char('"')).trimmed();
        if (!selectWord(Memo, lines, FirstLine, LastLine, name))
            Memo->MultiLineSelect(FirstLine, LastLine);
        return;
    }

    if (ErrorMessage.contains(QLatin1String("ORA-00942"))) {
        const QString statement = lines.mid(FirstLine, std::max(0, LastLine - FirstLine + 1)).join(QStringLiteral("\r\n"));
        TkxParseList columns, tables, orders;
        QStringList conditions, groups, havings;
        QString viewName;
        try {
            ParseSQLStatement(statement, columns, tables, orders, conditions, groups, havings, QString(), viewName);
        } catch (const ESQLParseError &) {
            Memo->MultiLineSelect(FirstLine, LastLine);
        }
        if (!Query)
            return;
        QList<TableCheck> checks;
        for (int i = 0; i < tables.Count(); ++i) {
            const QStringList parts = nameParts(tables.ObjectName(i));
            TableCheck check{Owner, QString(), QString()};
            if (parts.size() == 1) {
                check.table = normalised(parts.first());
            } else {
                check.owner = normalised(parts.at(0));
                check.table = normalised(parts.mid(1).join(QLatin1Char('.')));
            }
            // The name as the statement's upper-cased lines show it.
            QStringList shown;
            for (const QString &part : parts)
                shown.append(part.startsWith(QLatin1Char('"')) ? DequoteName(part) : part);
            check.entry = shown.join(QLatin1Char('.')).toUpper();
            checks.append(check);
        }
        auto *lookUp = new TkxQuery(Memo);
        lookUp->setConnection(Query->Connection());
        lookUp->ResourceOptions().ParamCreate = true;
        checkTables(lookUp, lines, FirstLine, LastLine, checks);
        return;
    }

    if (Memo->SelText().isEmpty())
        Memo->MultiLineSelect(FirstLine, LastLine);
}

void SelectSQLErrorSpot(TkxMemo *Memo, int Line, int Column)
{
    if (!Memo || Line < 0 || Line >= Memo->Lines()->Count() || Column < 0)
        return;
    const QString text = Memo->Lines()->Get(Line);
    if (Column >= text.size())
        return;
    qsizetype end = Column + 1;
    if (text.at(Column) == u'"') {
        // A quoted name runs to its closing quote; doubled quotes stay inside.
        while (end < text.size()) {
            if (text.at(end) == u'"') {
                if (end + 1 < text.size() && text.at(end + 1) == u'"') {
                    end += 2;
                    continue;
                }
                ++end;
                break;
            }
            ++end;
        }
    } else if (!TkxMemo::IsWordDelimiter(text.at(Column))) {
        while (end < text.size() && !TkxMemo::IsWordDelimiter(text.at(end)))
            ++end;
    }
    int offset = 0;
    for (int i = 0; i < Line; ++i)
        offset += int(Memo->Lines()->Get(i).size()) + 2;
    Memo->SetSelStart(offset + Column);
    Memo->SetSelLength(int(end - Column));
}
