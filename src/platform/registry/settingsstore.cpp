#include "settingsstore.h"

#include "platform/rtl/workfiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringTokenizer>
#include <QTemporaryFile>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

struct TkxSettingsStore::Node
{
    QString name;
    std::vector<TkxRegValue> values;                // in the order written
    std::map<QString, std::unique_ptr<Node>> keys;  // by folded name: the registry's order

    static QString fold(const QString &name) { return name.toUpper(); }
    // Value names compare as QString::compare without case does.
    static QString foldValue(const QString &name) { return name.toCaseFolded(); }

    std::unique_ptr<Node> clone() const
    {
        auto n = std::make_unique<Node>();
        n->name = name;
        n->values = values;
        n->index = index;
        for (const auto &[k, child] : keys)
            n->keys.emplace(k, child->clone());
        return n;
    }

    Node *child(const QString &name) const
    {
        auto it = keys.find(fold(name));
        return it == keys.end() ? nullptr : it->second.get();
    }
    Node *child(QStringView name) const
    {
        auto it = keys.find(name.toString().toUpper()); // one string, upper-cased in place
        return it == keys.end() ? nullptr : it->second.get();
    }

    const TkxRegValue *findValue(const QString &valueName) const
    {
        if (index.isEmpty()) {
            for (const auto &v : values)
                if (v.name.compare(valueName, Qt::CaseInsensitive) == 0)
                    return &v;
            return nullptr;
        }
        const auto it = index.constFind(foldValue(valueName));
        return it == index.constEnd() ? nullptr : &values[size_t(*it)];
    }

    void setValue(const TkxRegValue &v)
    {
        if (const TkxRegValue *old = findValue(v.name)) {
            values[size_t(old - values.data())] = v;
            return;
        }
        values.push_back(v);
        if (!index.isEmpty())
            index.insert(foldValue(v.name), qsizetype(values.size() - 1));
        else if (values.size() > kIndexFrom)
            reindex();
    }

    // Removes the values whose folded names are given, in one pass.
    qsizetype removeValues(const QSet<QString> &folded)
    {
        if (folded.isEmpty())
            return 0;
        const size_t before = values.size();
        std::erase_if(values, [&](const TkxRegValue &v) { return folded.contains(foldValue(v.name)); });
        if (values.size() == before)
            return 0;
        reindex();
        return qsizetype(before - values.size());
    }

    bool sameAs(const Node &o) const
    {
        if (name != o.name || values.size() != o.values.size() || keys.size() != o.keys.size())
            return false;
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].name != o.values[i].name || !values[i].sameData(o.values[i]))
                return false;
        }
        auto a = keys.begin();
        auto b = o.keys.begin();
        for (; a != keys.end(); ++a, ++b) {
            if (a->first != b->first || !a->second->sameAs(*b->second))
                return false;
        }
        return true;
    }

private:
    // Most keys hold a few values: they are searched in a row, and only a key
    // that grows past this gets an index.
    static constexpr size_t kIndexFrom = 16;

    void reindex()
    {
        index.clear();
        if (values.size() <= kIndexFrom)
            return;
        for (size_t i = 0; i < values.size(); ++i)
            index.insert(foldValue(values[i].name), qsizetype(i));
    }

    QHash<QString, qsizetype> index;  // folded value name -> position, for a large key only
};

namespace settingsstore_cpp {

using Node = TkxSettingsStore::Node;

// A lock file that names no owner was left by a program killed between
// creating and filling it; one this old is no longer being filled.
constexpr qint64 kOwnerlessGraceMs = 1000;
const char *const kFormat = "kestrix-settings";

TkxSettingsStore::ProblemHandler &problemHandler()
{
    static TkxSettingsStore::ProblemHandler h;
    return h;
}

// Applies what changed from base to mine onto theirs.
void merge(const Node *base, const Node &mine, Node &theirs)
{
    for (const auto &v : mine.values) {
        const TkxRegValue *bv = base ? base->findValue(v.name) : nullptr;
        if (!bv || bv->name != v.name || !bv->sameData(v))
            theirs.setValue(v);
    }
    if (base) {
        QSet<QString> deleted;
        for (const auto &bv : base->values) {
            if (!mine.findValue(bv.name))
                deleted.insert(Node::foldValue(bv.name));
        }
        theirs.removeValues(deleted);
    }
    for (const auto &[k, mk] : mine.keys) {
        const Node *bk = base ? base->child(mk->name) : nullptr;
        Node *tk = theirs.child(mk->name);
        if (!bk) {
            if (tk)
                merge(nullptr, *mk, *tk);
            else
                theirs.keys.emplace(k, mk->clone());
        } else if (tk) {
            merge(bk, *mk, *tk);
        } else if (!bk->sameAs(*mk)) {
            // Deleted by another instance while this one changed it: keep this one's.
            theirs.keys.emplace(k, mk->clone());
        }
    }
    if (base) {
        for (const auto &[k, bk] : base->keys) {
            if (!mine.child(bk->name))
                theirs.keys.erase(k);
        }
    }
}

const char *typeName(TRegDataType t)
{
    switch (t) {
    case TRegDataType::rdString: return "sz";
    case TRegDataType::rdExpandString: return "expand_sz";
    case TRegDataType::rdInteger: return "dword";
    case TRegDataType::rdBinary: return "binary";
    case TRegDataType::rdUnknown: break;
    }
    return "unknown";
}

QJsonObject toJson(const Node &n)
{
    QJsonArray values;
    for (const auto &v : n.values) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), v.name);
        o.insert(QStringLiteral("type"), QLatin1String(typeName(v.type)));
        switch (v.type) {
        case TRegDataType::rdString:
        case TRegDataType::rdExpandString:
            o.insert(QStringLiteral("data"), v.text);
            break;
        case TRegDataType::rdInteger:
            o.insert(QStringLiteral("data"), qint64(v.dword));
            break;
        case TRegDataType::rdBinary:
        case TRegDataType::rdUnknown:
            o.insert(QStringLiteral("data"), QString::fromLatin1(v.binary.toBase64()));
            break;
        }
        values.append(o);
    }
    QJsonArray keys;
    for (const auto &[k, child] : n.keys)
        keys.append(toJson(*child));
    QJsonObject o;
    o.insert(QStringLiteral("name"), n.name);
    if (!values.isEmpty())
        o.insert(QStringLiteral("values"), values);
    if (!keys.isEmpty())
        o.insert(QStringLiteral("keys"), keys);
    return o;
}

bool fromJson(const QJsonObject &o, Node &n, int depth)
{
    if (depth > TkxSettingsStore::MaxKeyDepth)
        return false;
    const QJsonValue name = o.value(QStringLiteral("name"));
    if (!name.isString())
        return false;
    n.name = name.toString();
    if (depth > 0 && (n.name.isEmpty() || n.name.contains(QLatin1Char('\\'))))
        return false;
    const QJsonValue values = o.value(QStringLiteral("values"));
    if (!values.isUndefined()) {
        if (!values.isArray())
            return false;
        for (const QJsonValue &jv : values.toArray()) {
            if (!jv.isObject())
                return false;
            const QJsonObject vo = jv.toObject();
            TkxRegValue v;
            if (!vo.value(QStringLiteral("name")).isString())
                return false;
            v.name = vo.value(QStringLiteral("name")).toString();
            const QString type = vo.value(QStringLiteral("type")).toString();
            const QJsonValue data = vo.value(QStringLiteral("data"));
            if (type == QLatin1String("sz") || type == QLatin1String("expand_sz")) {
                if (!data.isString())
                    return false;
                v.type = type == QLatin1String("sz") ? TRegDataType::rdString : TRegDataType::rdExpandString;
                v.text = data.toString();
            } else if (type == QLatin1String("dword")) {
                if (!data.isDouble())
                    return false;
                const double d = data.toDouble();
                if (d < 0 || d > 4294967295.0 || d != qint64(d))
                    return false;
                v.type = TRegDataType::rdInteger;
                v.dword = quint32(qint64(d));
            } else if (type == QLatin1String("binary") || type == QLatin1String("unknown")) {
                if (!data.isString())
                    return false;
                auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                              QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    return false;
                v.type = type == QLatin1String("binary") ? TRegDataType::rdBinary : TRegDataType::rdUnknown;
                v.binary = *decoded;
            } else {
                return false;
            }
            if (n.findValue(v.name))
                return false;
            n.setValue(v);
        }
    }
    const QJsonValue keys = o.value(QStringLiteral("keys"));
    if (!keys.isUndefined()) {
        if (!keys.isArray())
            return false;
        for (const QJsonValue &jk : keys.toArray()) {
            if (!jk.isObject())
                return false;
            auto child = std::make_unique<Node>();
            if (!fromJson(jk.toObject(), *child, depth + 1))
                return false;
            const QString k = Node::fold(child->name);
            if (n.keys.count(k))
                return false;
            n.keys.emplace(k, std::move(child));
        }
    }
    return true;
}

// Takes over a lock file that names no owner and is no longer being filled.
bool takeOwnerlessLock(QLockFile &lock)
{
    qint64 pid = 0;
    QString host, app;
    if (lock.getLockInfo(&pid, &host, &app))
        return false;
    const QFileInfo file(lock.fileName());
    // An empty file just created is being filled by its owner.
    if (!file.exists()
        || qAbs(file.lastModified().msecsTo(QDateTime::currentDateTime())) < kOwnerlessGraceMs)
        return false;
    // Refused while a live owner holds the file's own lock.
    lock.removeStaleLockFile();
    return lock.tryLock(0);
}

// Takes the lock, or takes over one whose owner is gone: a process no longer
// running (QLockFile's own test) or no owner recorded at all.
bool takeLock(QLockFile &lock, int timeout)
{
    // A gone owner is seen before any wait.
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    if (takeOwnerlessLock(lock))
        return true;
    return lock.tryLock(timeout);
}

// Why no file can be made in folder: the system's own words, found by trying.
QString folderWriteError(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.kxprobe-XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    if (probe.write("x", 1) != 1 || !probe.flush())
        return probe.errorString();
    return QString();
}

// Tells the problem handler, or the log when there is none or the program is
// ending (the handler's window may be gone).
void tell(const QString &message, bool closing)
{
    if (!closing && problemHandler())
        problemHandler()(message);
    else
        qWarning().noquote() << message;
}

} // namespace settingsstore_cpp

// What the writer thread shares with the store's thread and with the waits of
// other threads. Changes and writes are counted: a write asked for gets a
// ticket, and one run of the writer serves every ticket given before it began.
struct TkxSettingsStore::Writer
{
    QString path;
    std::mutex mutex; // also held while the tree changes or the writer copies it
    std::condition_variable wake;  // the writer: a ticket or the end
    std::condition_variable ended; // the waits: a run has ended
    quint64 changes = 0;  // changes made to the view
    quint64 written = 0;  // changes in the file
    quint64 tickets = 0;
    quint64 served = 0;
    quint64 taken = 0;    // tickets whose run has taken its view
    quint64 forced = 0;   // the ticket of a Flush: its run takes the view as it is
    bool stop = false;
    // While an update bracket is open the view is half changed: the writer
    // takes it only for a Flush. A write asked for before the bracket opened
    // and not yet begun takes the view as the bracket found it, handed here.
    bool held = false;
    std::unique_ptr<TkxSettingsStore::Node> handed;
    quint64 handedChanges = 0;
    int lockWaitMs = TkxSettingsStore::DefaultLockWaitMs; // one attempt's wait for another instance's lock
    int lockAttempts = 3;
    QString lastError;          // of the last run that failed
    bool saveProblemTold = false; // since the last write that worked
    QString saveProblem;        // that message, while it waits in `found`
    QStringList found;          // problems the writer found, still to be told

    // Waits until the runs begun by ticket have ended.
    void waitServed(std::unique_lock<std::mutex> &lock, quint64 ticket)
    {
        ended.wait(lock, [&] { return served >= ticket; });
    }
};

namespace settingsstore_cpp {

// The writers of the process's stores, for the waits of all of them. Never
// freed: stores and waits run in static destructors too.
struct WriterList
{
    std::mutex lock;
    std::vector<std::weak_ptr<TkxSettingsStore::Writer>> list;
};

WriterList &writers()
{
    static auto *const writers = new WriterList;
    return *writers;
}

void addWriter(const std::shared_ptr<TkxSettingsStore::Writer> &writer)
{
    WriterList &w = writers();
    std::lock_guard guard(w.lock);
    std::erase_if(w.list, [](const auto &x) { return x.expired(); });
    w.list.push_back(writer);
}

std::vector<std::shared_ptr<TkxSettingsStore::Writer>> liveWriters()
{
    WriterList &w = writers();
    std::lock_guard guard(w.lock);
    std::vector<std::shared_ptr<TkxSettingsStore::Writer>> live;
    for (const auto &x : w.list)
        if (auto l = x.lock())
            live.push_back(std::move(l));
    return live;
}

// Tells what a writer found, on the thread that calls it.
void tellFound(TkxSettingsStore::Writer &w, bool closing)
{
    QStringList found;
    {
        std::lock_guard guard(w.mutex);
        found.swap(w.found);
        w.saveProblem.clear();
    }
    for (const QString &m : std::as_const(found))
        tell(m, closing);
}

} // namespace settingsstore_cpp

TkxSettingsStore::TkxSettingsStore(const QString &filePath)
    : m_path(filePath), m_root(std::make_unique<Node>()), m_base(std::make_unique<Node>()),
      m_writer(std::make_shared<Writer>())
{
    m_writer->path = QFileInfo(filePath).absoluteFilePath();
    // What this process asked to be written to the file is read here too.
    for (const auto &other : settingsstore_cpp::liveWriters()) {
        if (other->path != m_writer->path)
            continue;
        std::unique_lock lock(other->mutex);
        other->waitServed(lock, other->tickets);
    }
    settingsstore_cpp::addWriter(m_writer);
    QString error;
    switch (loadFile(m_root, error)) {
    case LoadResult::Ok:
        m_base = m_root->clone();
        break;
    case LoadResult::Missing:
        break;
    case LoadResult::Damaged:
    case LoadResult::Unreadable:
        m_root = std::make_unique<Node>();
        report(setAside(error));
        break;
    }
}

TkxSettingsStore::~TkxSettingsStore()
{
    m_closing = true;
    m_updateCount = 0;
    release();
    flushIfIdle();
    if (m_thread.joinable()) {
        {
            std::lock_guard guard(m_writer->mutex);
            m_writer->stop = true;
        }
        m_writer->wake.notify_one();
        m_thread.join(); // ends once what was asked for is written
    }
    tellFound();
}

QString TkxSettingsStore::defaultFilePath()
{
    const QString env = qEnvironmentVariable("KX_SETTINGS_FILE");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/kestrix/settings.kxreg");
}

namespace settingsstore_cpp {

std::shared_ptr<TkxSettingsStore> &currentUserStore()
{
    static std::shared_ptr<TkxSettingsStore> current;
    return current;
}

} // namespace settingsstore_cpp

std::shared_ptr<TkxSettingsStore> TkxSettingsStore::userStore()
{
    std::shared_ptr<TkxSettingsStore> &current = settingsstore_cpp::currentUserStore();
    const QString path = defaultFilePath();
    if (!current || current->filePath() != path) {
        // The file changed (tests move it); the old store writes what it holds
        // unless its folder has gone, which must not be created again.
        if (current && QFileInfo(current->filePath()).absoluteDir().exists())
            current->flushIfIdle();
        else if (current)
            current->dropPending();
        current = std::make_shared<TkxSettingsStore>(path);
    }
    return current;
}

void TkxSettingsStore::closeUserStore() noexcept
{
    // Taken out first: the store's end may ask for the user's store again.
    const std::shared_ptr<TkxSettingsStore> closing = std::move(settingsstore_cpp::currentUserStore());
    settingsstore_cpp::currentUserStore().reset();
    // A folder that has gone is not made again for it.
    if (closing && !QFileInfo(closing->filePath()).absoluteDir().exists())
        closing->dropPending();
}

void TkxSettingsStore::setProblemHandler(ProblemHandler handler)
{
    settingsstore_cpp::problemHandler() = std::move(handler);
}

QStringList TkxSettingsStore::splitPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

TkxSettingsStore::Node *TkxSettingsStore::find(const QString &path) const
{
    // Every value read looks its key up here: the path is walked in place,
    // without a list of its segments.
    Node *n = m_root.get();
    for (const QStringView seg : QStringTokenizer(path, u'\\', Qt::SkipEmptyParts)) {
        n = n->child(seg);
        if (!n)
            return nullptr;
    }
    return n;
}

bool TkxSettingsStore::keyExists(const QString &path) const
{
    return find(path) != nullptr;
}

bool TkxSettingsStore::createKey(const QString &path)
{
    const QStringList segs = splitPath(path);
    if (segs.size() > MaxKeyDepth)
        return false;
    Node *n = m_root.get();
    for (const QString &seg : segs) {
        Node *c = n->child(seg);
        if (!c) {
            auto created = std::make_unique<Node>();
            created->name = seg;
            c = created.get();
            const std::lock_guard guard(m_writer->mutex);
            n->keys.emplace(Node::fold(seg), std::move(created));
            changed();
        }
        n = c;
    }
    return true;
}

bool TkxSettingsStore::deleteKey(const QString &path)
{
    QStringList segs = splitPath(path);
    if (segs.isEmpty())
        return false;
    const QString last = segs.takeLast();
    Node *parent = find(segs.join(QLatin1Char('\\')));
    if (!parent)
        return false;
    const std::lock_guard guard(m_writer->mutex);
    if (!parent->keys.erase(Node::fold(last)))
        return false;
    changed();
    return true;
}

QStringList TkxSettingsStore::keyNames(const QString &path) const
{
    QStringList out;
    if (const Node *n = find(path)) {
        for (const auto &[k, child] : n->keys)
            out << child->name;
    }
    return out;
}

QStringList TkxSettingsStore::valueNames(const QString &path) const
{
    QStringList out;
    if (const Node *n = find(path)) {
        for (const auto &v : n->values)
            out << v.name;
    }
    return out;
}

std::optional<TkxRegValue> TkxSettingsStore::value(const QString &path, const QString &name) const
{
    if (const Node *n = find(path)) {
        if (const TkxRegValue *v = n->findValue(name))
            return *v;
    }
    return std::nullopt;
}

bool TkxSettingsStore::setValue(const QString &path, const TkxRegValue &value)
{
    Node *n = find(path);
    if (!n)
        return false;
    const TkxRegValue *old = n->findValue(value.name);
    if (old && old->name == value.name && old->sameData(value))
        return true;
    const std::lock_guard guard(m_writer->mutex);
    n->setValue(value);
    changed();
    return true;
}

TkxSettingsStore::LoadResult TkxSettingsStore::loadFile(std::unique_ptr<Node> &into, QString &error) const
{
    into = std::make_unique<Node>();
    QFile f(m_path);
    if (!f.exists())
        return LoadResult::Missing;
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return LoadResult::Unreadable;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        error = f.errorString();
        return LoadResult::Unreadable;
    }
    if (data.isEmpty())
        return LoadResult::Ok;  // emptied by hand or never written: an empty store
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        error = pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not a settings file");
        return LoadResult::Damaged;
    }
    const QJsonObject top = doc.object();
    if (top.value(QStringLiteral("format")).toString() != QLatin1String(settingsstore_cpp::kFormat)
        || !top.value(QStringLiteral("root")).isObject()
        || !settingsstore_cpp::fromJson(top.value(QStringLiteral("root")).toObject(), *into, 0)) {
        into = std::make_unique<Node>();
        error = QStringLiteral("not a settings file");
        return LoadResult::Damaged;
    }
    into->name.clear();
    return LoadResult::Ok;
}

QString TkxSettingsStore::setAside(const QString &why)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".damaged-") + stamp;
    for (int i = 2; QFile::exists(aside); ++i)
        aside = m_path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(i);
    if (QFile::rename(m_path, aside)) {
        return QStringLiteral("設定ファイルを読み込めませんでした。既定の設定で起動します。\r\n"
                              "元のファイルは次の名前で残しました。\r\n%1\r\n(%2)")
            .arg(QDir::toNativeSeparators(aside), why);
    }
    // Never overwrite a file that could be neither read nor moved away.
    m_writeBlocked = true;
    return QStringLiteral("設定ファイルを読み込めませんでした。既定の設定で起動します。\r\n"
                          "このファイルには設定を保存しません。\r\n%1\r\n(%2)")
        .arg(QDir::toNativeSeparators(m_path), why);
}

void TkxSettingsStore::report(const QString &message)
{
    if (m_problemReported)
        return;
    m_problemReported = true;
    settingsstore_cpp::tell(message, m_closing);
}

void TkxSettingsStore::tellFound() noexcept
{
    try {
        settingsstore_cpp::tellFound(*m_writer, m_closing);
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
}

QString TkxSettingsStore::lockedMessage() const
{
    return QStringLiteral("設定ファイルが別のプログラムにロックされているため書き込めません: %1").arg(m_path);
}

void TkxSettingsStore::changed()
{
    ++m_writer->changes;
}

void TkxSettingsStore::dropPending()
{
    std::lock_guard guard(m_writer->mutex);
    m_writer->written = m_writer->changes;
}

bool TkxSettingsStore::isDirty() const
{
    std::lock_guard guard(m_writer->mutex);
    return m_writer->written < m_writer->changes;
}

void TkxSettingsStore::startWriter()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { writerLoop(); });
}

void TkxSettingsStore::flushIfIdle() noexcept
{
    if (m_updateCount > 0 || !isDirty())
        return;
    try {
        startWriter();
    } catch (const std::exception &e) {
        qWarning("The settings file's writer cannot start: %s", e.what());
        return;
    }
    {
        std::lock_guard guard(m_writer->mutex);
        ++m_writer->tickets;
    }
    m_writer->wake.notify_one();
}

void TkxSettingsStore::Flush()
{
    quint64 ticket = 0;
    quint64 changes = 0;
    {
        std::lock_guard guard(m_writer->mutex);
        if (m_writer->written >= m_writer->changes)
            return;
        changes = m_writer->changes;
    }
    try {
        startWriter();
    } catch (const std::exception &e) {
        throw ERegistryException(QString::fromLocal8Bit(e.what()));
    }
    QString error;
    {
        std::unique_lock lock(m_writer->mutex);
        ticket = ++m_writer->tickets;
        m_writer->forced = ticket;
        m_writer->wake.notify_one();
        m_writer->waitServed(lock, ticket);
        if (m_writer->written < changes)
            error = m_writer->lastError;
    }
    tellFound();
    if (!error.isEmpty())
        throw ERegistryException(error);
}

void TkxSettingsStore::WaitForAllWrites() noexcept
{
    for (const auto &w : settingsstore_cpp::liveWriters()) {
        std::unique_lock lock(w->mutex);
        w->waitServed(lock, w->tickets);
    }
    // What they found is told by each store's own thread.
}

void TkxSettingsStore::writerLoop()
{
    pthread_setname_np(pthread_self(), "kx-settings");
    Writer &w = *m_writer;
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&] { return w.stop || w.served < w.tickets; });
        if (w.served >= w.tickets)
            return; // asked to end, and everything asked for is done
        const quint64 serving = w.tickets;
        quint64 changes = w.changes;
        std::unique_ptr<Node> mine;
        if (w.held && w.forced <= w.served) {
            // The bracket's changes go once it closes.
            if (w.handed && w.written < w.handedChanges) {
                mine = std::move(w.handed);
                changes = w.handedChanges;
            }
            w.handed.reset();
        } else if (w.written < changes) {
            mine = m_root->clone(); // under the lock: the tree does not change meanwhile
        }
        w.taken = serving;
        lock.unlock();

        QString error;
        if (mine) {
            try {
                writeFile(*mine);
            } catch (const ERegistryException &e) {
                error = e.message();
            } catch (const std::exception &e) {
                error = QString::fromLocal8Bit(e.what());
            }
        }

        lock.lock();
        if (mine && error.isEmpty()) {
            m_base = std::move(mine);
            w.written = std::max(w.written, changes);
            w.saveProblemTold = false;
            w.lastError.clear();
            // A failure not yet told is no longer true: the changes are in
            // the file now.
            if (!w.saveProblem.isEmpty())
                w.found.removeAll(std::exchange(w.saveProblem, QString()));
        } else if (mine) {
            w.lastError = error;
            // Told once while saving keeps failing; a save that works again
            // makes the next failure news.
            if (!w.saveProblemTold) {
                w.saveProblemTold = true;
                w.saveProblem = QStringLiteral("設定を保存できませんでした。\r\n%1").arg(error);
                w.found << w.saveProblem;
            }
        }
        w.served = serving;
        const bool tell = !w.found.isEmpty();
        w.ended.notify_all();
        if (tell && !w.stop) {
            if (QCoreApplication *app = QCoreApplication::instance()) {
                // Told on the application's thread, which shows it.
                const std::weak_ptr<Writer> weak = m_writer;
                QMetaObject::invokeMethod(app, [weak] {
                    if (const auto writer = weak.lock())
                        settingsstore_cpp::tellFound(*writer, false);
                }, Qt::QueuedConnection);
            }
        }
    }
}

void TkxSettingsStore::writeFile(const Node &mine)
{
    if (m_writeBlocked)
        throw ERegistryException(QStringLiteral("設定ファイルに書き込めません: %1").arg(m_path));
    const QFileInfo fi(m_path);
    if (!QDir().mkpath(fi.absolutePath()))
        throw ERegistryException(QStringLiteral("設定ファイルのフォルダを作成できません: %1").arg(fi.absolutePath()));

    // Another instance holds the lock only while it writes: a wait that runs
    // out under contention is tried again before giving up. Any other lock
    // error is the folder's and is reported with the system's reason.
    int lockWaitMs = 0;
    int lockAttempts = 0;
    {
        const std::lock_guard guard(m_writer->mutex);
        lockWaitMs = m_writer->lockWaitMs;
        lockAttempts = m_writer->lockAttempts;
    }
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(StaleLockMs);
    for (int attempt = 1; !settingsstore_cpp::takeLock(lock, lockWaitMs); ++attempt) {
        if (lock.error() != QLockFile::LockFailedError) {
            QString why = settingsstore_cpp::folderWriteError(fi.absolutePath());
            if (why.isEmpty())
                why = lock.error() == QLockFile::PermissionError ? QStringLiteral("書き込みの権限がありません")
                                                                 : QStringLiteral("ロックファイルを作成できません");
            throw ERegistryException(QStringLiteral("設定ファイルに書き込めません: %1 (%2)").arg(m_path, why));
        }
        if (attempt >= lockAttempts)
            throw ERegistryException(lockedMessage());
    }

    std::unique_ptr<Node> onDisk;
    QString error;
    switch (loadFile(onDisk, error)) {
    case LoadResult::Ok:
        settingsstore_cpp::merge(m_base.get(), mine, *onDisk);
        break;
    case LoadResult::Missing:
        onDisk = mine.clone();
        break;
    case LoadResult::Damaged: {
        const QString message = setAside(error);
        if (!m_problemReported) {
            m_problemReported = true;
            std::lock_guard guard(m_writer->mutex);
            m_writer->found << message;
        }
        if (m_writeBlocked)
            throw ERegistryException(QStringLiteral("設定ファイルに書き込めません: %1").arg(m_path));
        onDisk = mine.clone();
        break;
    }
    case LoadResult::Unreadable:
        throw ERegistryException(QStringLiteral("設定ファイルを読み込めません: %1 (%2)").arg(m_path, error));
    }

    QJsonObject top;
    top.insert(QStringLiteral("format"), QLatin1String(settingsstore_cpp::kFormat));
    top.insert(QStringLiteral("version"), 1);
    top.insert(QStringLiteral("root"), settingsstore_cpp::toJson(*onDisk));
    // Under a work name (private, like the file), so that what a writer
    // killed meanwhile leaves is removed by the next write; synced before it
    // takes the file's place. A link is written through.
    const QString target = LinkedFileName(m_path);
    const auto failed = [&](const QString &why) {
        return ERegistryException(QStringLiteral("設定ファイルに書き込めません: %1 (%2)").arg(m_path, why));
    };
    RemoveDeadWorkFiles(QFileInfo(target).absolutePath());
    QString work;
    QString why;
    const int fd = CreateWorkFile(target, &work, &why);
    if (fd < 0)
        throw failed(why);
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(work);
        throw failed(out.errorString());
    }
    const QByteArray bytes = QJsonDocument(top).toJson(QJsonDocument::Compact);
    bool written = out.write(bytes) == bytes.size() && out.flush();
    why = out.errorString();
    if (written && ::fsync(fd) != 0) {
        written = false;
        why = QString::fromLocal8Bit(strerror(errno));
    }
    out.close();
    if (!written) {
        QFile::remove(work);
        throw failed(why);
    }
    if (!PutWorkFileInPlace(work, target, 0600, &why))
        throw failed(why);
}

void TkxSettingsStore::beginUpdate()
{
    if (m_updateCount++ > 0)
        return;
    const std::lock_guard guard(m_writer->mutex);
    m_writer->held = true;
    if (m_writer->taken < m_writer->tickets && m_writer->written < m_writer->changes) {
        m_writer->handed = m_root->clone();
        m_writer->handedChanges = m_writer->changes;
    }
}

void TkxSettingsStore::release() noexcept
{
    const std::lock_guard guard(m_writer->mutex);
    m_writer->held = false;
    m_writer->handed.reset();
}

void TkxSettingsStore::setLockWait(int attemptMs, int attempts)
{
    const std::lock_guard guard(m_writer->mutex);
    m_writer->lockWaitMs = attemptMs;
    m_writer->lockAttempts = attempts;
}

void TkxSettingsStore::endUpdate(bool flush) noexcept
{
    if (m_updateCount == 0 || --m_updateCount > 0)
        return;
    release();
    if (flush)
        flushIfIdle();
}
