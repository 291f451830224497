/*
 * Shows how far a script run has got in a window that stays on top, and turns the ways of stopping
 * it into one callback. The setters for the success and error counts just store their numbers;
 * SetCurrentFileIndex writes them out, so a run sets the counts first and moves the index
 * afterwards. The Stop button, closing the window and Escape all end in Stop(), which leaves the
 * window open and calls OnStop.
 */
#include "sqlwindow/fexecscrprogress.h"
#include "ui_fexecscrprogress.h"

#include "core/datatypes.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QDateTime>

namespace fexecscrprogress_cpp {

QString progressNumber(int n)
{
    return FormatBcdGrouped(QString::number(n));
}

} // namespace fexecscrprogress_cpp

using namespace fexecscrprogress_cpp;

TfrmExecScrProgress::TfrmExecScrProgress(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), ui(std::make_unique<Ui::TfrmExecScrProgress>())
{
    ui->setupUi(this);
    // Clicks on Stop pass while a statement of the run is awaited.
    ui->btnStop->setProperty("kxCancelsWait", true);
    ui->barTotal->setFormat(QString());
    connect(ui->btnStop, &QPushButton::clicked, this, [this] { Stop(); });
}

TfrmExecScrProgress::~TfrmExecScrProgress() = default;

void TfrmExecScrProgress::SetTotalFileCount(int value)
{
    FTotalFileCount = value;
    // With no files the maximum stays 1, since a Qt progress bar whose minimum and maximum are
    // both 0 turns into a busy indicator.
    ui->barTotal->setMaximum(qMax(1, value));
}

void TfrmExecScrProgress::SetCurrentFileIndex(int value)
{
    FCurrentFileIndex = value;
    ui->barTotal->setValue(value);
    ui->barTotal->setFormat(progressNumber(FTotalFileCount) + QStringLiteral("ファイル中 ") + progressNumber(value)
                            + QStringLiteral("ファイル完了"));
    ui->lblSuccessAndError->setText(QStringLiteral("正常終了：") + progressNumber(FTotalSuccessCount) + QStringLiteral("件")
                                    + QStringLiteral("　エラー：") + progressNumber(FTotalErrorCount)
                                    + QStringLiteral("件"));
}

void TfrmExecScrProgress::SetCurrentFileName(const QString &value)
{
    ui->lblCrrfile->setText(value);
}

void TfrmExecScrProgress::SetCurrentFileProgress(int value)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Values that come too soon are dropped, not kept for later: after an update at 0 ms one at 40
    // ms is lost. 0 and 1000 pass regardless, so the bar still empties and fills.
    if (value != 0 && value != 1000 && now - m_lastFileProgressAt < 100)
        return;
    m_lastFileProgressAt = now;
    ui->barFile->setValue(value);
}

void TfrmExecScrProgress::Stop()
{
    if (OnStop)
        OnStop();
}

void TfrmExecScrProgress::closeEvent(QCloseEvent *event)
{
    // Closing the window is Stop; the run frees it when it has ended.
    event->ignore();
    Stop();
}

void TfrmExecScrProgress::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Stop();
        return;
    }
    QWidget::keyPressEvent(event);
}
