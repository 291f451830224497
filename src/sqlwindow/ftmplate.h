// TfrmTemplate: the SQL template browser. A version's template file as a
// tree of groups and templates, narrowed by a search word; the chosen
// template (with the templates it names) in a read-only preview from which
// the user copies. Always on top; not bound to a connection; every opening
// is a window of its own.
#pragma once

#include "sqlwindow/templatetext.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class TfrmTemplate;
}

class TfrmTemplate : public QWidget
{
    Q_OBJECT

public:
    // Opens a browser over the template files of `folder` (the program's
    // folder when empty), searching for the selected word.
    static TfrmTemplate *ShowWindow(const QString &selectWord, const QString &folder = QString());

    explicit TfrmTemplate(const QString &folder, QWidget *parent = nullptr);
    ~TfrmTemplate() override;

    // Loads the selected version's file and shows its tree.
    void LoadTemplateFile();
    // Rebuilds the tree, filtered by the find text, and selects the first
    // node whose caption holds it.
    void ShowTemplateTree();
    // The preview of the selected node.
    void lstTemplateChange();
    void txtFindExit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void loadSettings();
    void saveSettings();

    std::unique_ptr<Ui::TfrmTemplate> ui;
    QString m_folder;
    TkxTemplateLibrary m_library;
    QList<TkxTemplateLibrary::Node> m_shown; // the tree's nodes, by item data
    QString m_findOnEnter;
    QTimer m_changeDelay;
    bool m_building = false;
};
