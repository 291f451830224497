// Field kinds of the data-access layer: the names under which windows choose
// how a result column is shown, edited and written out (ftString, ftInteger,
// ftBCD, ftBlob ...), and the states of a data set.
#pragma once

#include <QString>

enum TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
    ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
    ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
    ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo,
    ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection,
    ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Groups used by display and output rules.
bool IsNumericFieldType(TFieldType type);   // integers, floats, BCD, currency
bool IsStringFieldType(TFieldType type);    // ftString, ftWideString, ftFixedChar, ftFixedWideChar
