#include "core/objecttypes.h"

namespace objecttypes {

struct Kind
{
    ObjectTypeCode code;
    const char *name;
    bool nameToCode;
    bool codeToName;
};

// The whole set both conversions know; the two directions are not inverse
// for every kind, and the codes are stored and compared as literals.
constexpr Kind kinds[] = {
    {2, "USER", true, true},
    {3, "USER", false, true},
    {4, "SCHEMA", false, true},
    {45, "TABLE", true, true},
    {46, "INDEX", true, true},
    {47, "VIEW", true, true},
    {48, "JAVA SOURCE", true, true},
    {49, "JAVA CLASS", true, true},
    {50, "JAVA RESOURCE", true, true},
    {51, "PROCEDURE", true, true},
    {52, "FUNCTION", true, true},
    {53, "PACKAGE", true, true},
    {54, "PACKAGE BODY", true, true},
    {55, "TYPE", true, true},
    {56, "TYPE BODY", true, true},
    {57, "TRIGGER", true, true},
    {58, "SEQUENCE", true, true},
    {59, "CLUSTER", true, true},
    {60, "SYNONYM", true, true},
    {61, "MATERIALIZED VIEW", true, true},
    {62, "MATERIALIZED VIEW LOG", true, true},
    {63, "REFRESH GROUP", true, true},
    {64, "DATABASE LINK", true, true},
    {65, "LIBRARY", true, true},
    {66, "CONSTRAINT", true, true},
    {67, "PROFILE", true, true},
    {68, "ROLE", true, true},
    {69, "TABLESPACE", true, true},
    {70, "ROLLBACK SEGMENT", true, true},
    {72, "DIRECTORY", true, true},
    {73, "TABLE PARTITION", true, true},
    {74, "INDEX PARTITION", true, true},
    {127, "RULE", true, true},
    {128, "AGGREGATE", true, true},
    {154, "COLUMN", true, false},
};

} // namespace objecttypes

ObjectTypeCode GetObjectTypeCode(const QString &typeName)
{
    const QString upper = typeName.toUpper();
    for (const objecttypes::Kind &k : objecttypes::kinds)
        if (k.nameToCode && upper == QLatin1String(k.name))
            return k.code;
    return otUnknown;
}

QString GetObjectTypeName(ObjectTypeCode code)
{
    for (const objecttypes::Kind &k : objecttypes::kinds)
        if (k.codeToName && k.code == code)
            return QString::fromLatin1(k.name);
    return QString();
}
