// TfrmView: the window of one view. It shows the view's columns, comment and
// view options, its whole CREATE statement, its data under the shared
// condition panel, the plan of that data query, its privileges and cross
// references; it compiles a change of the comments or options (COMMENT and
// ALTER VIEW), of the privileges, or of the source text, and keeps the view's
// triggers through every compile. What it reads and writes goes through
// viewdefinition; the script output builds no window (viewscript).
#pragma once

#include "frames/definitionrun.h"
#include "relations/viewformbase.h"

#include <memory>

class QSplitter;
class TfraExplan;
namespace Ui {
class TfrmView;
}

class TfrmView : public TkxViewFormBase
{
    Q_OBJECT

public:
    // Opens the window of schema.objectName (an empty name: a new view) on
    // the page of openMode. A silent abort when a window of the view is open
    // already (it comes to the front) or the view cannot be read.
    TfrmView(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
             int defTopRecord);
    ~TfrmView() override;

    void StartCompile(const TkxCompileEnd &end) override;
    void UpdateActions() override;
    void GetSource(QStringList &s) override;

    void btnOptionOpenerClick();
    void actDeleteExecute();

protected:
    // The view options.
    void loadExtras() override;
    // The data and explain pages take the condition panel; the explain page
    // shows the plan of the data query.
    void pageShown(QWidget *page) override;

private:
    // The form, its controls and handlers, as both constructors need them.
    void setupForm();
    // The condition panel on the data or the explain page.
    void placeConditionPanel(QWidget *page);

    std::unique_ptr<Ui::TfrmView> ui;
    // The explain page's splitter and plan frame (built in code).
    QSplitter *splExplan = nullptr;
    TfraExplan *fraExplan = nullptr;
    bool m_optionsEnabled = true;
    TkxCompileRun m_compileRun{this};
};

// The view window's factory.
void RegisterViewWindow();
