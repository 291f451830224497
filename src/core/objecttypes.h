// Object-type codes: one fixed integer per kind of database object, used as
// the key for opening definition windows, choosing catalog queries, storing
// an object's kind and as the picture index in the object list.
#pragma once

#include <QString>

using ObjectTypeCode = int;

inline constexpr ObjectTypeCode otUnknown = -1;
inline constexpr ObjectTypeCode otUser = 2;
inline constexpr ObjectTypeCode otUser2 = 3;
inline constexpr ObjectTypeCode otSchema = 4;
inline constexpr ObjectTypeCode otTable = 45;
inline constexpr ObjectTypeCode otIndex = 46;
inline constexpr ObjectTypeCode otView = 47;
inline constexpr ObjectTypeCode otJavaSource = 48;
inline constexpr ObjectTypeCode otJavaClass = 49;
inline constexpr ObjectTypeCode otJavaResource = 50;
inline constexpr ObjectTypeCode otProcedure = 51;
inline constexpr ObjectTypeCode otFunction = 52;
inline constexpr ObjectTypeCode otPackage = 53;
inline constexpr ObjectTypeCode otPackageBody = 54;
inline constexpr ObjectTypeCode otType = 55;
inline constexpr ObjectTypeCode otTypeBody = 56;
inline constexpr ObjectTypeCode otTrigger = 57;
inline constexpr ObjectTypeCode otSequence = 58;
inline constexpr ObjectTypeCode otCluster = 59;
inline constexpr ObjectTypeCode otSynonym = 60;
inline constexpr ObjectTypeCode otMaterializedView = 61;
inline constexpr ObjectTypeCode otMaterializedViewLog = 62;
inline constexpr ObjectTypeCode otRefreshGroup = 63;
inline constexpr ObjectTypeCode otDatabaseLink = 64;
inline constexpr ObjectTypeCode otLibrary = 65;
inline constexpr ObjectTypeCode otConstraint = 66;
inline constexpr ObjectTypeCode otProfile = 67;
inline constexpr ObjectTypeCode otRole = 68;
inline constexpr ObjectTypeCode otTablespace = 69;
inline constexpr ObjectTypeCode otRollbackSegment = 70;
inline constexpr ObjectTypeCode otDirectory = 72;
inline constexpr ObjectTypeCode otTablePartition = 73;
inline constexpr ObjectTypeCode otIndexPartition = 74;
inline constexpr ObjectTypeCode otRule = 127;
inline constexpr ObjectTypeCode otAggregate = 128;
inline constexpr ObjectTypeCode otColumn = 154;

// The code of an upper-case kind name (compared after upper-casing, without
// trimming); -1 when no kind has that name. "SCHEMA" gives -1, "USER" 2.
ObjectTypeCode GetObjectTypeCode(const QString &typeName);
// The kind name of a code; empty for codes without a name (71, 154, ...).
QString GetObjectTypeName(ObjectTypeCode code);
