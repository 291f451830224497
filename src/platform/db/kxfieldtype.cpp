/*
 * Sorts field kinds into the numeric and string groups; a kind in neither list, such as ftBoolean,
 * ftDate or ftWideMemo, answers false to both.
 */
#include "kxfieldtype.h"

#include <QStringList>

bool IsNumericFieldType(TFieldType t)
{
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint: case ftFMTBcd: case ftLongWord: case ftShortint:
    case ftByte: case ftExtended: case ftSingle:
        return true;
    default:
        return false;
    }
}

bool IsStringFieldType(TFieldType t)
{
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar;
}
