// What the stored-program execution window knows without a widget: the
// program's arguments read from the catalogs, the SELECT or CALL statement
// that runs it with the values the user typed, and the output lines written
// from the call's result.
#pragma once

#include "platform/rtl/kxexception.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class TkxConnection;
class TkxQuery;

// The state of a run of the execution window.
enum TExecStatus : int { esNone, esRunning, esComplete, esCancel, esError };

namespace execproc {

// The role of an entry, which is also its tree picture.
enum class TArgRole { Result = 79, In = 80, Out = 81, InOut = 82 };

struct TArgMember
{
    QString name;
    QString typeName; // typname (the element's for an array)
    QString castType; // format_type(oid, NULL)
    bool isArray = false;
    QString value;    // as typed; empty is NULL
};

struct TProcArg
{
    TArgRole role = TArgRole::In;
    QString name;     // the node's text: the argument name, "$n" or "RESULT"
    QString typeName;
    QString castType;
    bool isArray = false;
    // The VARIADIC argument (an IN argument of an array type): passed with
    // the keyword, or the server looks for a program taking the array.
    bool variadic = false;
    // A column of RETURNS TABLE: part of the result, never passed; its value
    // comes from the first row as an OUT argument's does.
    bool tableColumn = false;
    // A composite type of the program's schema: entered member by member.
    bool memberWise = false;
    QList<TArgMember> members;
    QString value;
};

struct TProgram
{
    QString schema;
    QString name;     // for a package, the package
    int objType = 0;  // 51 procedure, 52 function, 53 package
    qint64 oid = -1;  // for a package, the package's (-1 until looked up)
    // A package's chosen sub-program: its name, its key (return type OID,
    // ",", argument type OIDs as the server prints an OID vector) and kind
    // (51 or 52; -1 before its arguments are read).
    QString subProgram;
    QString subKey;
    int subObjType = -1;
    QList<TProcArg> args;

    bool isPackage() const { return objType == 53; }
    // The kind of what is called: the sub-program's for a package.
    int callKind() const { return isPackage() ? subObjType : objType; }
    // The name of the called program's result column.
    QString callName() const { return isPackage() ? subProgram : name; }
};

// The reads below go through CatalogRead: a window runs them as a catalog
// load without a local wait.

// The debugger's extension is installed in the database.
bool DebuggerInstalled(TkxConnection &connection);
// The argument type names joined by "," (OUT arguments included); empty when
// the program is not found.
QString ArgTypeList(TkxConnection &connection, qint64 oid);
// The entries of the program's tree: RESULT first for a function, then one
// per argument in order.
QList<TProcArg> LoadArguments(TkxConnection &connection, const QString &schema, int objType, qint64 oid);

// The entries of a program from its catalog row as line lists (type OIDs,
// mode letters and names, one per line; no names at all gives "$n" names),
// with RESULT first when returnType is set (a function).
QList<TProcArg> ArgumentsFromLines(TkxConnection &connection, const QString &schema, qint64 returnType,
                                   const QString &typeLines, const QString &modeLines, const QString &nameLines);

// Advanced-Server packages: statements over the package catalog of the
// server version, and what the window reads with them.
namespace package {

// The sub-programs of a package (no variables): name, return type text and
// argument types text; markers PKG_NAME and SCHEMA_NAME.
QString SubProgramsSql(int serverVersion);
// One sub-program's catalog row as line lists; markers SCHEMA_NAME,
// PACKAGE_NAME, SUB_PROGRAM_NAME and SUB_PROGRAM_KEY.
QString ArgumentsSql(int serverVersion);
// The package's OID; markers schema and name.
QString OidSql(int serverVersion);
// A sub-program's pg_proc OID; markers pkgoid, proname and proargtypes.
QString SubProgramOidSql();

struct TSubProgram
{
    QString name;
    QString key; // return type OID, ",", argument type OIDs
};
QList<TSubProgram> SubPrograms(TkxConnection &connection, const QString &schema, const QString &packageName);
// Reads the chosen sub-program's kind and entries into the program.
void LoadArguments(TkxConnection &connection, TProgram &program);
// The pg_proc OID of the chosen sub-program (the package's OID looked up
// first when the program does not know it); -1 when not found.
qint64 TargetOid(TkxConnection &connection, TProgram &program);
// The sub-program's OID in the namespace pkgOid whose argument types print
// as argTypes.
qint64 SubProgramOid(TkxConnection &connection, qint64 pkgOid, const QString &name, const QString &argTypes);

} // namespace package

// A date or time value that neither the program's formats, the server's input
// conversion nor an evaluation on the server can read.
class EArgTypeMismatch : public Exception
{
public:
    EArgTypeMismatch() : Exception(QStringLiteral("引数の型が一致しません。")) {}
};

struct TStatement
{
    QStringList lines;
    // The call returns rows: opened, with its values as parameters.
    bool useParams = false;
    // Parameter i (marker "P<i+1>") and the entry it carries.
    struct Param
    {
        QString marker;
        int arg = -1;
        QVariant value; // null for NULL, else the text sent
    };
    QList<Param> params;
    QString text() const { return lines.join(QLatin1Char('\n')); }
    QStringList markers() const;
    QVariantList values() const;
};

// The server's value of an expression typed as a value (now(), current_date):
// the first column of "select <text>"; the text itself when the server cannot
// evaluate it.
QString EvaluateOnServer(TkxConnection &connection, const QString &text);

// The text that goes to the server for a value of a type: numbers as typed,
// bool as true or false, dates and times checked and, where needed, rewritten
// by the server. Throws Exception (a bad number or Boolean) or
// EArgTypeMismatch.
QString ValueToSend(TkxConnection &connection, const QString &value, const QString &typeName);

// A statement parameter's value: null for an empty value, else the value
// converted by ValueToSend for the type.
void SetParamValue(TkxConnection &connection, TStatement::Param &param, const QString &value, const QString &typeName);
// An argument written into the statement: the converted value quoted as a
// literal, cast to the argument's type.
QString FormatArgLiteral(TkxConnection &connection, const QString &value, const QString &typeName,
                         const QString &castType);
// The path of an entry in the output: the argument's name, "name.member" for
// a member; a name that is empty reads "(i)".
QString GetNodePath(const TProcArg &arg, const TArgMember *member = nullptr);

// The statement for the program as the entries stand; values go through
// SetParamValue or FormatArgLiteral (the connection is asked only for date
// and time values).
TStatement BuildStatement(TkxConnection &connection, const TProgram &program);

// The call's result as plain text values (NULL as empty).
struct TCallResult
{
    QStringList columns;
    QList<QStringList> rows;
};

// Offered between slices of a long piece of work (a rowset, or 1024 rows):
// the caller may turn its event loop there, or throw to stop the work.
using TTurn = std::function<void()>;

// Runs the call on the query (its connection set): the text, the values per
// marker (null for NULL), opened and read to its end when it returns rows,
// then the texts taken. A statement run on the session during a turn first
// reads the rest of the result, so no row is lost. Errors are thrown.
TCallResult RunCall(TkxQuery &query, const QString &sql, const QStringList &markers, const QVariantList &values,
                    bool canOpen, const TTurn &turn = {});
// The two halves of RunCall for a call sent without a local wait: the
// statement and its values set on the query, and the rows of the opened
// query read (and the query closed).
void BindCall(TkxQuery &query, const QString &sql, const QStringList &markers, const QVariantList &values);
TCallResult ReadCallRows(TkxQuery &query, const TTurn &turn = {});

// The output lines after a completed call.
QStringList OutputLines(const TProgram &program, const TStatement &statement, const TCallResult &result,
                        const TTurn &turn = {});

} // namespace execproc
