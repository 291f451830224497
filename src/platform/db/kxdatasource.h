// The link between data-aware controls and a data set: controls bind to a
// source, and the source can be pointed at another data set without
// rebinding them.
#pragma once

#include <QObject>
#include <QPointer>

class TkxDataSet;

class TkxDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TkxDataSource(QObject *parent = nullptr) : QObject(parent) {}

    TkxDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TkxDataSet *dataSet)
    {
        if (dataSet == m_dataSet)
            return;
        m_dataSet = dataSet;
        emit dataSetReplaced();
    }

signals:
    // The source now serves another data set (or none).
    void dataSetReplaced();

private:
    QPointer<TkxDataSet> m_dataSet;
};
