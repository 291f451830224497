#include "controls/kximagelist.h"

#include <QApplication>
#include <QFile>
#include <QCoreApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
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

// A picture drawn from its SVG only when first shown, and then once per size
// and mode: the main window hands out some hundred icons at start-up, most of
// which sit in menus nobody has opened yet. The SVG is read again for a size
// not drawn before rather than kept parsed beside its pictures: a parsed
// picture holds several times the memory of the pixmaps drawn from it.
class SvgIconEngine : public QIconEngine
{
public:
    explicit SvgIconEngine(QString path) : m_path(std::move(path)) {}
    SvgIconEngine(const SvgIconEngine &other) : QIconEngine(other), m_path(other.m_path), m_cache(other.m_cache) {}

    QIconEngine *clone() const override { return new SvgIconEngine(*this); }
    QString key() const override { return QStringLiteral("kxsvg"); }
    bool isNull() override { return false; }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(20, 20), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QSize side = actualSize(rect.size(), mode, state);
        QPixmap pm = pixmap(side * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - side.width()) / 2,
                                                          (rect.height() - side.height()) / 2),
                                  side),
                            pm);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const int side = qMax(1, actualSize(size, mode, state).width());
        const quint64 key = quint64(side) << 8 | quint64(mode);
        auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return *it;
        QPixmap pm;
        if (mode != QIcon::Normal && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            const QPixmap normal = pixmap(size, QIcon::Normal, state);
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, normal, &option);
        } else {
            QSvgRenderer renderer(m_path);
            pm = renderer.isValid() ? Render(renderer, side) : QPixmap();
        }
        m_cache.insert(key, pm);
        return pm;
    }

private:
    QString m_path;
    QHash<quint64, QPixmap> m_cache;
};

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

int TkxImageList::Count() const
{
    int highest = -1;
    for (int i : kximagelist::IndexTable().keys())
        highest = qMax(highest, i);
    return highest + 1;
}

QIcon TkxImageList::Icon(int index) const
{
    if (index < 0 || index >= int(m_cache.size()))
        return {};
    if (!m_loaded[size_t(index)]) {
        m_loaded[size_t(index)] = true;
        const QString name = ImageName(index);
        const QString path = QStringLiteral(":/kxicons/%1.svg").arg(name);
        // Drawn from the SVG at each size asked for, so the picture stays
        // sharp in menus, tool bars and lists.
        if (!name.isEmpty() && QFile::exists(path))
            m_cache[size_t(index)] = QIcon(new kximagelist::SvgIconEngine(path));
    }
    return m_cache[size_t(index)];
}

