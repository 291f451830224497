// The print preview "印刷プレビュー": shows the recorded pages one at a time on
// a sheet of the printer's paper, turns pages and zooms; the user may close
// it to print.
#pragma once


#include <QDialog>

#include <functional>
#include <memory>


namespace Ui {
class TfrmPreview;
}

class TfrmPreview : public QDialog
{
    Q_OBJECT

public:
    // Shows the recorded pages modally in place of the main window; true when
    // the user chose to print.
    static bool ShowWindow();

    explicit TfrmPreview(QWidget *parent = nullptr);
    ~TfrmPreview() override;

    int Page() const { return FPage; }
    double Rate() const { return FRate; }
    // Draws page FPage on its sheet at the zoom FRate into the image.
    void Render();
    void UpdateActions();

    void actPrintExecute();
    void actPrevPageExecute();
    void actNextPageExecute();
    void actZoomUpExecute();
    void actZoomDownExecute();
    void actExitExecute();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmPreview> ui;
    int FPage = 1;
    double FRate = 1.0;
    bool FShown = false;
};
