// Notification bases of the editor's option objects, highlighters and settings
// component: a setter that really changes a value calls Changed, which fires one
// OnChange unless an update bracket is open. Also the small persistence and
// collection bases these objects rest on.
#pragma once

#include "platform/rtl/kxexception.h"
#include "platform/rtl/stringlist.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TPersistent;
class THighlighterColor;

// Raised when an object is assigned from one of an unrelated class.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// A change event: the receiver's identity (Object, Tag) and what to call.
// Two events are the same listener when Object and Tag agree.
struct TNotifyEvent
{
    const void *Object = nullptr;
    int Tag = 0;
    std::function<void(TPersistent *sender)> Code;

    TNotifyEvent() = default;
    TNotifyEvent(const void *object, std::function<void(TPersistent *)> code, int tag = 0)
        : Object(object), Tag(tag), Code(std::move(code)) {}
    explicit operator bool() const { return bool(Code); }
    void operator()(TPersistent *sender) const { if (Code) Code(sender); }
    bool SameAs(const TNotifyEvent &e) const { return Object == e.Object && Tag == e.Tag; }
};

// Visits the colour settings reachable from an object: Name is the property
// that holds the colour.
using TColorPropVisitor = std::function<void(const QString &name, THighlighterColor *color)>;

class TPersistent
{
public:
    virtual ~TPersistent() = default;
    // Copies from an object of a compatible class; others raise EConvertError.
    virtual void Assign(const TPersistent &source);
    virtual QString ClassName() const { return QStringLiteral("TPersistent"); }
    // Lists the colour settings held by this object and its parts.
    virtual void EnumColorProps(const TColorPropVisitor &) {}

protected:
    [[noreturn]] void AssignError(const TPersistent &source) const;
};

class TNotifyPersistent : public TPersistent
{
public:
    virtual void Changed();
    virtual void BeginUpdate() { ++m_updateCount; }
    virtual void EndUpdate() { --m_updateCount; Changed(); }
    // Meant as the OnChange of an owned part: its change becomes a change of the whole.
    virtual void ChangedProc(TPersistent *sender) { if (sender != this) Changed(); }
    TNotifyEvent ChangedProcEvent() { return TNotifyEvent(this, [this](TPersistent *s) { ChangedProc(s); }); }

    const TNotifyEvent &OnChange() const { return m_onChange; }
    void SetOnChange(TNotifyEvent e) { m_onChange = std::move(e); }
    int UpdateCount() const { return m_updateCount; }

protected:
    TNotifyEvent m_onChange;
    int m_updateCount = 0;
};

class TCollection;

class TCollectionItem : public TPersistent
{
public:
    explicit TCollectionItem(TCollection *collection) : m_collection(collection) {}
    TCollection *Collection() const { return m_collection; }

protected:
    // Tells the collection that this item changed.
    void Changed();

private:
    TCollection *m_collection;
};

// An ordered list of owned items with the platform's update bracket: Update runs
// after each change when no bracket is open, and once when the outermost closes.
class TCollection : public TPersistent
{
public:
    TCollection() = default;
    int Count() const { return int(m_items.size()); }
    TCollectionItem *Item(int index) const;
    virtual TCollectionItem *Add();
    void Clear();
    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();
    void EnumColorProps(const TColorPropVisitor &visitor) override;
    // Calls Update unless a bracket is open.
    void Changed();

protected:
    virtual std::unique_ptr<TCollectionItem> NewItem() = 0;
    virtual void Update(TCollectionItem *) {}
    std::vector<std::unique_ptr<TCollectionItem>> m_items;
    int m_updateCount = 0;
};

class TNotifyCollection : public TCollection
{
public:
    const TNotifyEvent &OnChange() const { return m_onChange; }
    void SetOnChange(TNotifyEvent e) { m_onChange = std::move(e); }
    TPersistent *Owner() const { return m_owner; }
    void SetOwner(TPersistent *owner) { m_owner = owner; }
    virtual void ChangedProc(TPersistent *sender) { if (sender != this) TCollection::Changed(); }
    TNotifyEvent ChangedProcEvent() { return TNotifyEvent(this, [this](TPersistent *s) { ChangedProc(s); }); }

protected:
    void Update(TCollectionItem *) override { m_onChange(this); }
    TNotifyEvent m_onChange;
    TPersistent *m_owner = nullptr;
};

// The listeners of a notify list; duplicates allowed.
class TMethodList
{
public:
    virtual ~TMethodList() = default;
    virtual void Add(const TNotifyEvent &method) { m_list.push_back(method); }
    // Removes the last entry for the same listener; none found does nothing.
    virtual void Remove(const TNotifyEvent &method);
    void Clear() { m_list.clear(); }
    int Count() const { return int(m_list.size()); }
    const TNotifyEvent &Items(int i) const { return m_list.at(size_t(i)); }

private:
    std::vector<TNotifyEvent> m_list;
};

// One change reaches many listeners, each called with the list's owner.
class TNotifyEventList : public TNotifyPersistent
{
public:
    explicit TNotifyEventList(TPersistent *owner) : m_owner(owner) {}
    void Add(const TNotifyEvent &e) { m_list.Add(e); }
    void Remove(const TNotifyEvent &e) { m_list.Remove(e); }
    void Changed() override;
    const TMethodList &List() const { return m_list; }

private:
    TMethodList m_list;
    TPersistent *m_owner;
};

// A component whose published properties (its Q_PROPERTYs marked STORED)
// can be saved to an ini file or the settings store and read back. Nothing
// is read when nothing is stored; other failures raise.
class TStoreComponent : public QObject, public TPersistent
{
    Q_OBJECT

public:
    explicit TStoreComponent(QObject *owner = nullptr) : QObject(owner) {}
    // The ini form writes the file before it returns.
    void ReadIni(const QString &iniFileName, const QString &section, const QString &ident);
    void WriteIni(const QString &iniFileName, const QString &section, const QString &ident);
    // Root\Section of the current user's settings store, value Ident (binary).
    void ReadReg(const QString &root, const QString &section, const QString &ident);
    void WriteReg(const QString &root, const QString &section, const QString &ident);

    // The component stream: the published properties as one binary block.
    // Reading it sets the properties it holds; a name this class does not
    // publish is passed over.
    QByteArray SaveToStream() const;
    void LoadFromStream(const QByteArray &data);
};

// The hex-line form of a binary block in an ini section (Ident_c, Ident_d0...).
void WriteHexLines(const QString &iniFileName, const QString &section, const QString &ident,
                   const QByteArray &data);
QByteArray ReadHexLines(const QString &iniFileName, const QString &section, const QString &ident);

// A component that knows the file extensions it serves.
class TFileExtComponent : public TStoreComponent
{
    Q_OBJECT
    Q_PROPERTY(QStringList FileExtList READ fileExtStrings WRITE SetFileExtList)

public:
    explicit TFileExtComponent(QObject *owner = nullptr);
    const TStringList &FileExtList() const { return *m_fileExtList; }
    virtual void SetFileExtList(const QStringList &value) { m_fileExtList->Assign(value); }
    virtual bool HasExt(const QString &fileExt) const;

protected:
    virtual std::unique_ptr<TStringList> CreateFileExtList();
    // Fills the default extensions; the base constructor runs its own version,
    // so a derived class calls its override from its own constructor.
    virtual void InitFileExtList() {}

    std::unique_ptr<TStringList> m_fileExtList;

private:
    QStringList fileExtStrings() const { return m_fileExtList->toStringList(); }
};

// A sorted list that ignores duplicates (case-insensitive, the default).
std::unique_ptr<TStringList> NewSortedStringList();
