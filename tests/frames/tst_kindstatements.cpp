// Everything the program builds or decides per object kind, for every code
// from -1 to 200, against one golden record (data/kindstatements.txt; what an
// unknown code yields once, then per code what differs from it): drop
// and rename statements and guards, the object list's per-kind commands,
// paste rewrites, privileges and their catalog reads, the inheritance page's
// drops, cross-reference texts, the full-text search's reads, window argument
// mapping and the object list's catalog query. Names are hostile so that
// every quoting path shows.
// KX_WRITE_GOLDEN=1 writes the record instead of comparing.
#include "browser/grepsources.h"
#include "browser/objectlistcommands.h"
#include "browser/objectopener.h"
#include "browser/toolwindowopener.h"
#include "core/catalogquery.h"
#include "core/objecttypes.h"
#include "frames/fracross.h"
#include "frames/fragrant.h"
#include "frames/partitionfamily.h"

#include <QFile>
#include <QtTest>

namespace {

// Turns what many modules answer for one object kind into plain "key: value" lines and compares
// the whole with a stored text. kindRecord feeds the same awkward object to every builder and
// collects the answers, and everyKindAsRecorded runs it for each code and keeps only the
// differences from an unknown kind. The order of the calls in kindRecord is the order of the lines
// in the record, so adding or moving one changes the stored text.
const QString schema = QStringLiteral("s\"c h");
const QString name = QStringLiteral("O\"x $%{}[]()&*^!@'\\");
const QString table = QStringLiteral("T ab");
const QString arguments = QStringLiteral("integer, \"my type\"");

// The comparison goes line by line, so each value has to fit on one line. CR LF is replaced before
// the lone LF; the other way round a raw CR would be left in the text.
QString flat(const QString &text)
{
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\\r\\n")).replace(QLatin1Char('\n'),
                                                                                           QStringLiteral("\\n"));
}

// "no" is dropped by add in kindRecord, so a yes-or-no question leaves a line only for the kinds
// that answer yes.
QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// The lines of one code; empty when the code yields nothing anywhere.
QStringList kindRecord(int code)
{
    QStringList lines;
    // Skipping empty values and "no" keeps the record down to what a kind really yields.
    const auto add = [&lines](const QString &key, const QString &value) {
        if (!value.isEmpty() && value != QLatin1String("no"))
            lines << key + QStringLiteral(": ") + flat(value);
    };

    TObjectItem item;
    item.Code = code;
    item.Name = name;
    item.Schema = schema;
    item.Table = table;
    item.Arguments = arguments;
    item.KindName = GetObjectTypeName(code);
    // One version on each side of PostgreSQL 11, so a statement that changes there shows as two
    // different lines.
    for (int version : {100000, 110000})
        for (bool cascade : {false, true})
            add(QStringLiteral("drop %1%2").arg(version).arg(cascade ? QStringLiteral(" cascade") : QString()),
                DropObjectStatement(item, cascade, version));
    for (int version : {90105, 90200, 100000, 110000}) {
        add(QStringLiteral("can rename %1").arg(version), yesNo(CanRenameObject(code, version)));
        add(QStringLiteral("rename %1").arg(version), RenameObjectStatement(item, QStringLiteral("N\"ew"), version));
    }
    add(QStringLiteral("offers cascade"), yesNo(OffersCascade(code)));
    add(QStringLiteral("cross reference"), yesNo(OpensCrossReference(code)));
    TToolWindowArgs synonym;
    add(QStringLiteral("synonym"), yesNo(SynonymArgs(item, synonym)));
    // Quoted by hand, with each inner quote doubled (s"c h becomes "s""c h"), so the input of the
    // paste rewrite does not depend on the quoting functions being recorded.
    const QString qualified = QStringLiteral("\"s\"\"c h\".\"O\"\"x $%{}[]()&*^!@'\\\"");
    // The line names the object itself, its schema twice more and its table, so the record shows
    // which of these a kind's rewrite replaces and which it leaves alone.
    add(QStringLiteral("paste"),
        PasteFirstLine(code,
                       QStringLiteral("CREATE KIND ") + qualified + QStringLiteral("(\"s\"\"c h\".t) ON \"s\"\"c h\".\"T ab\""),
                       schema, name, QStringLiteral("n s"), QStringLiteral("N\"ew")));

    const TkxGrantPrivileges privileges = GrantPrivilegesOf(code);
    add(QStringLiteral("grant letters"), privileges.Letters);
    add(QStringLiteral("grant names"), privileges.Names.join(QLatin1Char('|')));
    add(QStringLiteral("grant captions"), privileges.Items.join(QLatin1Char('|')));
    for (int version : {90100, 150000})
        add(QStringLiteral("grant sql %1").arg(version), TfraGrant::GrantSQL(code, version));
    add(QStringLiteral("grant on"), GrantObjectReference(code, schema, name, arguments));

    TkxPartitionNode node;
    node.Kind = code;
    node.Schema = schema;
    node.Name = name;
    node.Table = table;
    for (bool cascade : {false, true})
        add(QStringLiteral("partition drop%1").arg(cascade ? QStringLiteral(" cascade") : QString()),
            PartitionDropSQL(node, cascade, arguments));
    add(QStringLiteral("cross node"), CrossNodeText(code, schema, name, table, arguments));
    add(QStringLiteral("cross oid sql"), TfraCross::ObjectOidSQL(code, 150000));

    add(QStringLiteral("grep in bulk"), yesNo(grepsources::ReadsInBulk(code)));
    for (int version : {90600, 150000})
        add(QStringLiteral("grep sql %1").arg(version), grepsources::SourceSQL(code, version));
    const grepsources::TGrepTarget target{code, schema, name, 42, table};
    // The key may hold the control character 0x1f, which would be invisible in the stored text, so
    // it is shown as "|".
    add(QStringLiteral("grep key"), grepsources::TargetKey(target).replace(QChar(0x1f), QLatin1Char('|')));
    add(QStringLiteral("grep keys"), grepsources::KeysParameter({target}));

    // Each field gets a value of its own (a.b, 5, 7, T ab), so the recorded line shows if the
    // mapping moved or cleared one of them.
    TObjectWindowArgs open;
    open.ObjectType = code;
    open.Schema = schema;
    open.ObjectName = QStringLiteral("a.b");
    open.DefTopRecord = 5;
    open.OID = 7;
    open.TableName = table;
    const TObjectWindowArgs mapped = MapObjectWindowArgs(open);
    add(QStringLiteral("window args"), QStringLiteral("%1|%2|%3|%4")
                                           .arg(mapped.ObjectName)
                                           .arg(mapped.DefTopRecord)
                                           .arg(mapped.OID)
                                           .arg(mapped.TableName));
    for (int version : {90300, 110000, 150000})
        for (bool advanced : {false, true}) {
            // Declared inside the loop so that text from the previous version or server type
            // cannot carry over into the next line.
            QString from;
            QString where;
            BuildObjectListQuery(code, from, where, version, advanced);
            add(QStringLiteral("list from %1%2").arg(version).arg(advanced ? QStringLiteral(" as") : QString()), from);
            add(QStringLiteral("list where %1%2").arg(version).arg(advanced ? QStringLiteral(" as") : QString()),
                where);
        }
    return lines;
}

} // namespace

class TestKindStatements : public QObject
{
    Q_OBJECT

private slots:
    void everyKindAsRecorded();
};

// Builds the complete record first and touches the file only afterwards, so writing and comparing
// use the same text.
void TestKindStatements::everyKindAsRecorded()
{
    // 9999 lies outside the range of the loop below and serves as the baseline for a code that no
    // kind uses.
    const QStringList unknown = kindRecord(9999);
    QStringList record = QStringList{QStringLiteral("== unknown")} + unknown;
    for (int code = -1; code <= 200; ++code) {
        QStringList lines;
        for (const QString &line : kindRecord(code))
            if (!unknown.contains(line))
                lines << line;
        // The difference is taken both ways. If the baseline has "a: 1" and a code yields "a: 2",
        // the first loop adds "a: 2" and this one "not a: 1", so an answer that disappears is
        // recorded too.
        for (const QString &line : unknown)
            if (!kindRecord(code).contains(line))
                lines << QStringLiteral("not ") + line;
        // A code that behaves just like the unknown one leaves no heading.
        if (!lines.isEmpty())
            record << QStringLiteral("== %1 %2").arg(code).arg(GetObjectTypeName(code)) << lines;
    }
    const QString text = record.join(QLatin1Char('\n')) + QLatin1Char('\n');
    const QString path = qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/data/kindstatements.txt");
    QFile file(path);
    if (qEnvironmentVariableIntValue("KX_WRITE_GOLDEN") == 1) {
        // Neither this open nor the one for reading uses the Text flag, so line ends are compared
        // as stored and the file must keep plain LF.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        return;
    }
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QStringList expected = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QStringList actual = text.split(QLatin1Char('\n'));
    // Stops at the shorter of the two, so neither list is read past its end, and the first line
    // that differs is the one reported. The size check afterwards catches a missing or additional
    // tail.
    for (int i = 0; i < std::min(expected.size(), actual.size()); ++i)
        QCOMPARE(actual.at(i), expected.at(i));
    QCOMPARE(actual.size(), expected.size());
}

QTEST_MAIN(TestKindStatements)
#include "tst_kindstatements.moc"
