// The data-type texts: any type name or catalog name with any modifier, and
// any number text for the grouped form. Nothing may overflow or fail.
#include "core/datatypes.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const names[] = {
        "character", "char", "character varying", "varchar[]", "numeric", "numeric[]", "bit", "bit varying[]",
        "interval", "interval[]", "time with time zone", "timestamp without time zone[]", "integer",
        "public.MyType", "\"My Type\"[]", "interval SECOND", "text"};
    constexpr int known = int(sizeof names / sizeof names[0]);
    kxfuzz::Input in(data, size);
    const uint8_t pick = in.byte();
    const int typMod = in.int32();
    const uint8_t nulls = in.byte();
    const qint32 length = in.int32();
    const qint32 precision = in.int32();
    const qint32 scale = in.int32();
    const QString text = in.text(pick & 0x80);
    const QString typeName = (pick & 0x7F) < known ? QString::fromLatin1(names[pick & 0x7F]) : text;

    (void)GetIntervalTypeText(typeName, typMod);
    (void)GetTypeWithModText(typeName, typMod);
    auto field = [&](int bit, qint32 v) { return (nulls >> bit) & 1 ? QVariant() : QVariant(v); };
    (void)GetColumnLengthText(typeName, field(0, length), field(1, precision), field(2, scale));
    (void)FormatBcdGrouped(text);
    return 0;
}
