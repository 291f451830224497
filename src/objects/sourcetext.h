// Stored-program source text without a widget: the text of a procedure,
// function, package or type as its source window shows it and as script
// output writes it, the templates of a new one, the signature that tells
// whether a compile changed the program's identity and the DROP statements.
#pragma once

#include "core/catalogquery.h"

#include <QString>
#include <QStringList>

#include <functional>

class TkxSession;

// What a load reads besides the text.
struct TkxSourceInfo
{
    qint64 OID = -1;
    bool PlPgSql = false;   // the run window offers debugging
    QString TypeKind;       // pg_type.typtype of a type
};

// Reads an object's source lines, each statement followed by a line holding
// only ";". Procedures and functions are found by oid, packages and types by
// schema and name. Script output (script true) writes prefix as the schema
// prefix on the CREATE line of a procedure or function and on every CREATE
// line of a package or type; a window shows a routine's text as the server
// gives it and the quoted schema elsewhere.
// False when the object is not found; database errors pass to the caller.
bool ReadSourceText(TkxSession &session, int objectType, const QString &schema, const QString &name, qint64 oid,
                    bool script, const QString &prefix, QStringList &lines, TkxSourceInfo &info);

// What the stored-program window shows, in one load whose reads all go
// through CatalogRead (so it can run without a local wait): the source as
// ReadSourceText reads it for the window and, for a function, its arguments.
struct TkxSourceWindowRead
{
    bool Found = false;
    QStringList Lines;
    TkxSourceInfo Info;
    bool HasArguments = false;
    FncArgArray Arguments;
};
TkxSourceWindowRead ReadSourceWindow(TkxSession &session, int objectType, const QString &schema, const QString &name,
                                     qint64 oid);

// pg_get_functiondef's text, with the schema prefix of its CREATE line
// replaced by prefix when rewrite is true.
QStringList FunctionSourceLines(const QString &definition, const QString &schema, bool rewrite,
                                const QString &prefix);
// A package's head and body; the CREATE line of each is rewritten
// up to and including its IS / AS, the rest of that line kept.
QStringList PackageSourceLines(const QString &head, const QString &body, const QString &name, const QString &prefix);

// The template of a new object of the kind; qualifiedName is the quoted
// schema, "." and the quoted name (the schema and "." alone without a name).
QStringList SourceTemplate(int objectType, const QString &qualifiedName, int serverVersion);

// The program's identity as its header writes it: name, arguments, result
// and the options before AS / IS; empty when there is no such header.
QString SourceSignature(const QStringList &lines, const QString &kindText);

// The DROP statement of the delete command (no ";"). arguments is the
// identity argument list, already quoted.
QString SourceDropStatement(int objectType, const QString &schema, const QString &name, const QString &arguments,
                            bool cascade, int serverVersion);

// Leaving the schema or the name field of a new object: the header's
// old quoted text (schema and "." or "." and name) becomes the new one on the
// first line holding it, and for a package also on the next (its body).
void RenameSourceHeader(QStringList &lines, const QString &oldText, const QString &newText, bool package);
// What a header holds before and after a field of a new object changed: the
// quoted schema and "." for the schema field; for the name field "." and the
// quoted name, or, while no name was given yet, the schema and "." alone.
// Both empty when the field did not change.
void HeaderRenameTexts(bool schemaField, const QString &oldSchema, const QString &schema, const QString &oldName,
                       const QString &name, QString &from, QString &to);
// The name a new object's template is written with: the quoted schema and
// ".", then the quoted name once one is given.
QString TemplateName(const QString &schema, const QString &name);

// The schema and name a new object's editor text was last written for.
struct TkxHeaderName
{
    QString Schema;
    QString Name;
};
// Leaving the schema or the name field (schemaField) of a new object that
// now holds schema and name: its editor lines follow. Blank lines become the
// template templateOf writes for TemplateName; otherwise, when the field
// changed, rename makes the header's old text the new one
// (HeaderRenameTexts). written is then schema and name. True when the lines
// changed.
bool FollowHeaderName(QStringList &lines, bool schemaField, TkxHeaderName &written, const QString &schema,
                      const QString &name, const std::function<QStringList(const QString &templateName)> &templateOf,
                      const std::function<void(QStringList &lines, const QString &from, const QString &to)> &rename);
