// TfrmExecScrProgress: the progress window of a script run: files done of
// the total, successes and errors so far, the running file and its progress,
// and the Stop button. A top-level window of its own that stays on top, so
// that it stays usable while every other window is disabled for the run.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TfrmExecScrProgress;
}

class TfrmExecScrProgress : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmExecScrProgress(QWidget *parent = nullptr);
    ~TfrmExecScrProgress() override;

    // Called by Stop and by closing the window.
    std::function<void()> OnStop;

    int TotalFileCount() const { return FTotalFileCount; }
    void SetTotalFileCount(int value);
    void SetTotalSuccessCount(int value) { FTotalSuccessCount = value; }
    void SetTotalErrorCount(int value) { FTotalErrorCount = value; }
    // Files done: moves the total bar and rewrites the counting labels.
    void SetCurrentFileIndex(int value);
    void SetCurrentFileName(const QString &value);
    // The running file's progress in per mille; the bar moves at most every
    // 100 ms (and at 0 and 1000).
    void SetCurrentFileProgress(int value);

    void Stop();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape is Stop.
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmExecScrProgress> ui;
    int FTotalFileCount = 0;
    int FTotalSuccessCount = 0;
    int FTotalErrorCount = 0;
    int FCurrentFileIndex = 0;
    qint64 m_lastFileProgressAt = 0;
};
