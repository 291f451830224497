#include "controls/kximagelist.h"

#include <QFile>
#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <memory>

// Resources of a static library must be registered by name, outside any namespace.
static void kxInitIconResources()
{
    Q_INIT_RESOURCE(kxicons);
}

namespace kximagelist {

// index -> picture name, read once from the list that ships with the pictures.
const QHash<int, QString> &IndexTable()
{
    static const QHash<int, QString> table = [] {
        kxInitIconResources();
        QHash<int, QString> t;
        QFile f(QStringLiteral(":/kxicons/index.txt"));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return t;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const qsizetype blank = line.indexOf(u' ');
            bool ok = false;
            const int index = line.left(blank).toInt(&ok);
            if (ok && blank > 0)
                t.insert(index, line.mid(blank + 1));
        }
        return t;
    }();
    return table;
}

QPixmap Render(QSvgRenderer &renderer, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

} // namespace kximagelist

TkxImageList::TkxImageList()
{
    kxInitIconResources();
    const int count = Count();
    m_cache.resize(size_t(count));
    m_loaded.assign(size_t(count), false);
}

namespace kximagelist {
std::unique_ptr<TkxImageList> &MainList()
{
    static std::unique_ptr<TkxImageList> list;
    return list;
}
} // namespace kximagelist

TkxImageList *TkxImageList::Main()
{
    auto &list = kximagelist::MainList();
    if (!list) {
        list = std::make_unique<TkxImageList>();
        // Pictures must go before the application object that made them.
        qAddPostRoutine([] { kximagelist::MainList().reset(); });
    }
    return list.get();
}

QString TkxImageList::ImageName(int index)
{
    return kximagelist::IndexTable().value(index);
}

QList<int> TkxImageList::Indexes()
{
    QList<int> indexes = kximagelist::IndexTable().keys();
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

int TkxImageList::Count() const
{
    int highest = -1;
    for (int i : kximagelist::IndexTable().keys())
        highest = qMax(highest, i);
    return highest + 1;
}

bool TkxImageList::HasImage(int index) const
{
    return kximagelist::IndexTable().contains(index);
}

QIcon TkxImageList::Icon(int index) const
{
    if (index < 0 || index >= int(m_cache.size()))
        return {};
    if (!m_loaded[size_t(index)]) {
        m_loaded[size_t(index)] = true;
        const QString name = ImageName(index);
        if (!name.isEmpty()) {
            // Drawn once per size: the picture stays sharp in menus, tool bars and lists.
            QSvgRenderer renderer(QStringLiteral(":/kxicons/%1.svg").arg(name));
            if (renderer.isValid()) {
                QIcon icon;
                for (int size : {16, 20, 24, 32, 48})
                    icon.addPixmap(kximagelist::Render(renderer, size));
                m_cache[size_t(index)] = icon;
            }
        }
    }
    return m_cache[size_t(index)];
}

QPixmap TkxImageList::Pixmap(int index, int size) const
{
    const QIcon icon = Icon(index);
    return icon.isNull() ? QPixmap() : icon.pixmap(size, size);
}
