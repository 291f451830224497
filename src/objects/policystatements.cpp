#include "objects/policystatements.h"

#include "controls/kxdataentry.h"
#include "core/quoting.h"

namespace policystatements {

QString target(const TkxPolicyStatement &s)
{
    return QuoteRawName(s.Schema) + QLatin1Char('.') + QuoteRawName(s.Table);
}

QString roleList(const QStringList &roles)
{
    QStringList quoted;
    for (const QString &role : roles)
        quoted << QuoteRawName(role);
    return quoted.join(QStringLiteral(", "));
}

void addExpression(QStringList &lines, const QString &opening, bool applies, const QStringList &text)
{
    if (!applies || PolicyExpressionBlank(text))
        return;
    lines << opening;
    lines << text;
    lines << QStringLiteral(")");
}

void addExpressions(QStringList &lines, const TkxPolicyStatement &s)
{
    addExpression(lines, QStringLiteral("USING ("), s.UsingApplies, s.Using);
    addExpression(lines, QStringLiteral("WITH CHECK ("), s.WithCheckApplies, s.WithCheck);
}

} // namespace policystatements

using namespace policystatements;

TkxPolicyCommand PolicyCommandOfLetter(const QString &letter)
{
    if (letter == QLatin1String("*"))
        return TkxPolicyCommand::All;
    if (letter == QLatin1String("r"))
        return TkxPolicyCommand::Select;
    if (letter == QLatin1String("a"))
        return TkxPolicyCommand::Insert;
    if (letter == QLatin1String("w"))
        return TkxPolicyCommand::Update;
    if (letter == QLatin1String("d"))
        return TkxPolicyCommand::Delete;
    return TkxPolicyCommand::None;
}

QString PolicyCommandKeyword(TkxPolicyCommand command)
{
    switch (command) {
    case TkxPolicyCommand::All: return QStringLiteral("ALL");
    case TkxPolicyCommand::Select: return QStringLiteral("SELECT");
    case TkxPolicyCommand::Insert: return QStringLiteral("INSERT");
    case TkxPolicyCommand::Update: return QStringLiteral("UPDATE");
    case TkxPolicyCommand::Delete: return QStringLiteral("DELETE");
    case TkxPolicyCommand::None: break;
    }
    return QString();
}

bool PolicyCommandHasUsing(TkxPolicyCommand command)
{
    return command != TkxPolicyCommand::Insert;
}

bool PolicyCommandHasWithCheck(TkxPolicyCommand command)
{
    return command == TkxPolicyCommand::All || command == TkxPolicyCommand::Insert
           || command == TkxPolicyCommand::Update || command == TkxPolicyCommand::None;
}

bool PolicyExpressionBlank(const QStringList &lines)
{
    return kxdataentry::IsBlankText(lines.join(QLatin1Char('\n')));
}

QStringList PolicyCreateStatement(const TkxPolicyStatement &s)
{
    QStringList lines;
    lines << QStringLiteral("CREATE POLICY ") + QuoteRawName(s.Name) + QStringLiteral(" ON ") + target(s);
    if (s.Restrictive)
        lines << QStringLiteral("AS RESTRICTIVE");
    lines << QStringLiteral("FOR ") + PolicyCommandKeyword(s.Command);
    if (!s.Roles.isEmpty())
        lines << QStringLiteral("TO ") + roleList(s.Roles);
    addExpressions(lines, s);
    lines << QStringLiteral(";");
    return lines;
}

QStringList PolicyAlterStatement(const TkxPolicyStatement &s)
{
    QStringList lines;
    lines << QStringLiteral("ALTER POLICY ") + QuoteRawName(s.Name) + QStringLiteral(" ON ") + target(s);
    if (!s.Roles.isEmpty())
        lines << QStringLiteral("TO ") + roleList(s.Roles);
    else if (s.RolesWereSet)
        lines << QStringLiteral("TO PUBLIC");
    addExpressions(lines, s);
    lines << QStringLiteral(";");
    return lines;
}

QStringList PolicyDropStatement(const TkxPolicyStatement &s)
{
    return {QStringLiteral("DROP POLICY ") + QuoteRawName(s.Name), QStringLiteral("ON ") + target(s),
            QStringLiteral(";")};
}

QString PolicyDeleteStatement(const QString &name, const QString &schema, const QString &table)
{
    return QStringLiteral("DROP POLICY ") + QuoteRawName(name) + QStringLiteral(" ON ") + QuoteRawName(schema)
           + QLatin1Char('.') + QuoteRawName(table);
}
