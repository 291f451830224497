/*
 * Provides base classes for change notices, owned collections, listener lists and components that
 * store their properties. A changed item tells its collection, which calls Update unless an update
 * count holds it back. For storage SaveToStream turns the properties into bytes and LoadFromStream
 * sets them again; the Ini and Reg methods only carry those bytes to and from a file or the
 * settings. TFileExtComponent adds a sorted list of file extensions.
 */
#include "editorclasses.h"

#include "platform/registry/setting.h"

#include <QDataStream>
#include <QIODevice>
#include <QMetaProperty>
#include <QSettings>

// This base version copies nothing and ends in the exception of AssignError.
void TPersistent::Assign(const TPersistent &source)
{
    AssignError(source);
}

void TPersistent::AssignError(const TPersistent &source) const
{
    // Both names go into one arg call, so a "%2" inside the first name would not be replaced.
    throw EConvertError(QStringLiteral("%1 を %2 に代入できません").arg(source.ClassName(), ClassName()));
}

// A change during an update is not remembered here; the notice is simply dropped.
void TNotifyPersistent::Changed()
{
    if (m_updateCount == 0 && m_onChange)
        m_onChange(this);
}

// An item without a collection has nobody to tell.
void TCollectionItem::Changed()
{
    if (m_collection)
        m_collection->Changed();
}

TCollectionItem *TCollection::Item(int index) const
{
    // Checked while the index is still signed; the cast below would turn -1 into a huge number.
    // The collection keeps ownership of the item returned.
    if (index < 0 || index >= Count())
        throw EStringListError(QStringLiteral("リストのインデックスが範囲を超えています"));
    return m_items[size_t(index)].get();
}

// The item is in the list before Changed runs, so Update already sees it.
TCollectionItem *TCollection::Add()
{
    m_items.push_back(NewItem());
    TCollectionItem *item = m_items.back().get();
    Changed();
    return item;
}

void TCollection::Clear()
{
    if (m_items.empty())
        return;
    // Changes reported while the items go are held back, so Update runs once at the end. An empty
    // collection gives no notice.
    BeginUpdate();
    m_items.clear();
    EndUpdate();
}

// Must match a BeginUpdate. With two nested updates the first call leaves the count at 1 and stays
// silent; the second reaches 0 and runs Update, whether or not anything changed.
void TCollection::EndUpdate()
{
    --m_updateCount;
    Changed();
}

void TCollection::Changed()
{
    if (m_updateCount == 0)
        Update(nullptr);
}

void TCollection::EnumColorProps(const TColorPropVisitor &visitor)
{
    for (auto &item : m_items)
        item->EnumColorProps(visitor);
}

// Searches from the back and removes one entry, so a method added twice is still called once. An
// unknown method changes nothing.
void TMethodList::Remove(const TNotifyEvent &method)
{
    for (size_t i = m_list.size(); i-- > 0;) {
        if (m_list[i].SameAs(method)) {
            m_list.erase(m_list.begin() + long(i));
            return;
        }
    }
}

void TNotifyEventList::Changed()
{
    if (m_updateCount != 0)
        return;
    // A listener may remove itself while being told.
    const TMethodList copy = m_list;
    // The copy fixes the round: a listener removed meanwhile is still called in it, and one added
    // waits for the next.
    for (int i = 0; i < copy.Count(); ++i)
        copy.Items(i)(m_owner);
}

// Writes name and value pairs. Starting after QObject's own properties leaves out objectName but
// takes in those of the classes between.
QByteArray TStoreComponent::SaveToStream() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The version is fixed so that the format does not follow the Qt in use; LoadFromStream must
    // set the same one.
    out.setVersion(QDataStream::Qt_6_4);
    const QMetaObject *mo = metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (!p.isStored() || !p.isWritable())
            continue;
        out << QString::fromLatin1(p.name()) << p.read(this);
    }
    return data;
}

// Properties are found by name, so their order is free, and those absent from the data keep their
// values. On broken data the ones read before the break stay set.
void TStoreComponent::LoadFromStream(const QByteArray &data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    const QMetaObject *mo = metaObject();
    while (!in.atEnd()) {
        QString name;
        QVariant value;
        in >> name >> value;
        if (in.status() != QDataStream::Ok)
            throw Exception(QStringLiteral("コンポーネントのデータが壊れています"));
        const int index = mo->indexOfProperty(name.toLatin1().constData());
        // An unknown name gives index -1 and is skipped by the same test that keeps out QObject's
        // properties.
        if (index >= QObject::staticMetaObject.propertyCount())
            mo->property(index).write(this, value);
    }
}

namespace {
// 32 bytes make 64 hex digits. Reading goes by each line's own length, so it does not depend on
// this number.
constexpr int kHexLineBytes = 32;
}

void WriteHexLines(const QString &iniFileName, const QString &section, const QString &ident,
                   const QByteArray &data)
{
    QSettings ini(iniFileName, QSettings::IniFormat);
    ini.beginGroup(section);
    // Rounds up: 70 bytes give (70 + 31) / 32 = 3 lines, of 32, 32 and 6 bytes.
    const int lines = (int(data.size()) + kHexLineBytes - 1) / kHexLineBytes;
    const int old = ini.value(ident + QLatin1String("_c"), QStringLiteral("0")).toString().toInt();
    // Removes lines left from longer data: with 5 old and 3 new lines, _d4 and _d3 go.
    for (int n = old - 1; n >= lines; --n)
        ini.remove(ident + QLatin1String("_d") + QString::number(n));
    if (lines == 0)
        ini.remove(ident + QLatin1String("_c"));
    else
        ini.setValue(ident + QLatin1String("_c"), QString::number(lines));
    for (int n = 0; n < lines; ++n)
        ini.setValue(ident + QLatin1String("_d") + QString::number(n),
                     QString::fromLatin1(data.mid(n * kHexLineBytes, kHexLineBytes).toHex().toUpper()));
    // Forces the write now, so that a failure shows in status().
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw Exception(QStringLiteral("%1 に書き込めません").arg(iniFileName));
}

// Without a stored count the result is empty, which ReadIni takes as nothing to load.
QByteArray ReadHexLines(const QString &iniFileName, const QString &section, const QString &ident)
{
    QSettings ini(iniFileName, QSettings::IniFormat);
    ini.beginGroup(section);
    const int count = ini.value(ident + QLatin1String("_c"), QStringLiteral("0")).toString().toInt();
    QByteArray data;
    auto hex = [](QChar c) -> int {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9') return u - '0';
        if (u >= 'A' && u <= 'F') return u - 'A' + 10;
        if (u >= 'a' && u <= 'f') return u - 'a' + 10;
        return -1;
    };
    for (int n = 0; n < count; ++n) {
        const QString line = ini.value(ident + QLatin1String("_d") + QString::number(n)).toString();
        for (int i = 0; i + 1 < line.size(); i += 2) {
            const int hi = hex(line[i]), lo = hex(line[i + 1]);
            // A pair with a bad digit becomes a zero byte, so the bytes after it keep their
            // places; "1F" gives 1 * 16 + 15 = 31. An odd last digit is dropped.
            data.append(char(hi < 0 || lo < 0 ? 0 : hi * 16 + lo));
        }
    }
    return data;
}

void TStoreComponent::WriteIni(const QString &iniFileName, const QString &section, const QString &ident)
{
    WriteHexLines(iniFileName, section, ident, SaveToStream());
}

void TStoreComponent::ReadIni(const QString &iniFileName, const QString &section, const QString &ident)
{
    const QByteArray data = ReadHexLines(iniFileName, section, ident);
    if (!data.isEmpty())
        LoadFromStream(data);
}

// Stores the whole stream as one value, without the split into lines that WriteIni needs.
void TStoreComponent::WriteReg(const QString &root, const QString &section, const QString &ident)
{
    if (!TkxSetting<QByteArray>{{root + QLatin1Char('\\') + section, ident}}.Write(SaveToStream()))
        throw Exception(QStringLiteral("キー %1 を開けません").arg(section));
}

void TStoreComponent::ReadReg(const QString &root, const QString &section, const QString &ident)
{
    const QByteArray data = TkxSetting<QByteArray>{{root + QLatin1Char('\\') + section, ident}}.Read();
    // No data leaves the properties as they are.
    if (!data.isEmpty())
        LoadFromStream(data);
}

std::unique_ptr<TStringList> NewSortedStringList()
{
    auto list = std::make_unique<TStringList>();
    list->SetSorted(true);
    list->SetDuplicates(dupIgnore);
    return list;
}

TFileExtComponent::TFileExtComponent(QObject *owner) : TStoreComponent(owner)
{
    // The list must exist first, as HasExt uses it without a null check. Within a constructor C++
    // calls this class's own versions, so a derived class's override is not reached from here.
    m_fileExtList = CreateFileExtList();
    InitFileExtList();
}

std::unique_ptr<TStringList> TFileExtComponent::CreateFileExtList()
{
    return NewSortedStringList();
}

// Only the presence counts, so the index is dropped. The extension is passed on as given, with no
// change of case or dot.
bool TFileExtComponent::HasExt(const QString &fileExt) const
{
    int index;
    return m_fileExtList->Find(fileExt, index);
}
