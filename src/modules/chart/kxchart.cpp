// The load test's chart (see platform/rtl/kxmodule.h): the program's only
// user of Qt Charts, opened when the load test window is first made.
#include "platform/rtl/kxmodule.h"

#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <type_traits>

namespace {

// One set of points is drawn by two series, a line and square marks, so each change has to reach
// both of them. The chart takes over the series and axes added to it, and the members only point
// at them.
class TkxPointChart final : public QChartView, public kxmodule::IKxPointChart
{
public:
    TkxPointChart(QWidget *parent, const QString &seriesName, const QString &xTitle)
        : QChartView(new QChart, parent)
    {
        m_series = new QLineSeries;
        m_series->setName(seriesName);
        m_series->setPen(QPen(Qt::black, 1));
        m_marks = new QScatterSeries;
        m_marks->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        m_marks->setMarkerSize(5);
        m_marks->setColor(Qt::black);
        m_marks->setBorderColor(Qt::black);
        chart()->addSeries(m_series);
        chart()->addSeries(m_marks);
        m_axisX = new QValueAxis;
        m_axisX->setTitleText(xTitle);
        m_axisX->setLabelFormat(QStringLiteral("%d"));
        m_axisY = new QValueAxis;
        m_axisY->setLabelFormat(QStringLiteral("%d"));
        // An axis has to belong to the chart before a series can be attached to it.
        chart()->addAxis(m_axisX, Qt::AlignBottom);
        chart()->addAxis(m_axisY, Qt::AlignLeft);
        for (QXYSeries *s : {static_cast<QXYSeries *>(m_series), static_cast<QXYSeries *>(m_marks)}) {
            s->attachAxis(m_axisX);
            s->attachAxis(m_axisY);
        }
        // Both series get a legend entry; hiding the one of the marks leaves a single entry with
        // the series name.
        chart()->legend()->markers(m_marks).constFirst()->setVisible(false);
    }

    QWidget *Widget() override { return this; }
    void Clear() override
    {
        m_series->clear();
        m_marks->clear();
    }
    // The X axis ends at the point just added, so points have to come with rising x or earlier
    // ones fall outside the view. The lower limit of 1 keeps the range from being empty: a first
    // point at x = 0 gives 0 to 1.
    void AddPoint(double x, double y, double yTop) override
    {
        m_series->append(x, y);
        m_marks->append(x, y);
        m_axisX->setRange(0, std::max(1.0, x));
        m_axisY->setRange(0, std::max(1.0, yTop));
    }

private:
    QLineSeries *m_series = nullptr;
    QScatterSeries *m_marks = nullptr;
    QValueAxis *m_axisX = nullptr;
    QValueAxis *m_axisY = nullptr;
};

} // namespace

extern "C" Q_DECL_EXPORT kxmodule::IKxPointChart *kxchart_CreatePointChart(QWidget *parent, const QString &seriesName,
                                                                            const QString &xTitle)
{
    return new TkxPointChart(parent, seriesName, xTitle);
}

// Fails the build when this signature and the function type in kxmodule.h part.
static_assert(std::is_same_v<decltype(&kxchart_CreatePointChart), kxmodule::CreatePointChartFn>);
