// TfrmXLSSetup: the editor of the report definitions "レポート定義". One tab
// per definition file (core/reportdefinitions.h); the fields and the three
// item grids show the selected one. Closing it rebuilds the main window's
// report menu and every connection window's copy.
#pragma once

#include <QDialog>
#include <QList>

#include <memory>

class TkxStringGrid;
class QAction;
enum class TReportList;
namespace Ui {
class TfrmXLSSetup;
}

class TfrmXLSSetup : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmXLSSetup(QWidget *parent = nullptr);
    ~TfrmXLSSetup() override;

    // Opens the editor modally over the main window with its stored place and
    // column widths; afterwards, also after an error, the report menus are
    // rebuilt from the files.
    static void ShowWindow();

    void LoadWindowSettings();
    void SaveWindowSettings();
    // A tab per definition file, the first selected and shown.
    void LoadReportList();
    // The fields and grids from the selected tab's file, unchanged afterwards.
    void ShowReport();
    // The checks before a save, in order; a failure tells the user, focuses
    // the control or cell and ends with a silent abort.
    void CheckReport();
    // Checks and writes the definition under the name typed; a new name
    // replaces the file of the old one.
    void SaveReport();

    // The commands (public for tests).
    void actOkExecute();
    void actAddExecute();
    void actDeleteExecute();
    void actRefreshExecute();
    void btnXLSFileClick();
    // The kind chosen in cmbDataType (also during a load).
    void cmbDataTypeChange();
    // The row commands of one grid.
    void RowAdd(TkxStringGrid *grid);
    void RowDelete(TkxStringGrid *grid);
    void RowUp(TkxStringGrid *grid);
    void RowDown(TkxStringGrid *grid);
    void UpdateActions();

    // The shown definition has unsaved changes.
    bool FChanged = false;

    void done(int result) override;

private:
    std::unique_ptr<Ui::TfrmXLSSetup> ui;

    struct GridPart
    {
        TkxStringGrid *grid;
        TReportList list;
        QString key; // of the column widths in the settings
        QAction *add;
        QAction *del;
        QAction *up;
        QAction *down;
    };
    void SetChanged();
    void CommitCellEdits();
    void TabChanging(int index);
    void ClearGrids();
    QString Kind() const;

    QList<GridPart> FGrids;
    QString FSavedKind;
    int FTabIndex = -1;
    bool FShowing = false;
};
