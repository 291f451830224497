// TfrmOption: the program options dialog "オプション". Edits AppOption and the
// keys of the main window's commands; on OK it validates, stores the record
// and applies at once what must change now (keys, the connection windows'
// tree order, find panel and row selection, the date and time formats).
#pragma once

#include "core/kxconnectionwindow.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

#include <memory>

class QAction;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidgetItem;
namespace Ui {
class TfrmOption;
}

class TfrmOption : public QDialog
{
    Q_OBJECT

public:
    // Bound to the connection window (may be nullptr), whose server version
    // decides which object-type buttons are shown.
    TfrmOption(QWidget *parent, IKxConnectionWindow *ownerForm);
    ~TfrmOption() override;

    // The dialog over the main window, bound to the selected connection: true
    // when the user pressed OK (AppOption has then been updated).
    static bool ShowWindow();

    // Handlers (public for tests).
    // A key pressed on the shortcut tree: Space clears, a key that can be
    // assigned is taken unless another command shows it already. True when
    // the key was the tree's.
    bool lstShortCutKey(int key, Qt::KeyboardModifiers modifiers);
    void btnOkClick();
    // Leaving a font size edit: an empty one shows the sample's size again,
    // otherwise the sample takes the size (10 when it is no number).
    void FontSizeLeft(QLineEdit *sizeEdit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmOption> ui;

    struct FontControls
    {
        QComboBox *list;
        QLineEdit *size;
        QPlainTextEdit *sample;
    };
    void LoadOptions();
    void BuildShortcutTree();
    bool Validate();
    void StoreOptions();
    void ApplyToConnectionWindows(bool treeOrderChanged);
    void LoadFont(const FontControls &font, const QString &name, int size);
    void SampleFontChanged(const FontControls &font);
    FontControls FontOf(QLineEdit *sizeEdit) const;
    void PickFolder(QLineEdit *edit, const QString &title);
    void PickTemplate(QLineEdit *edit);

    TkxConnectionWindowRef m_ownerForm;
    QHash<QTreeWidgetItem *, QPointer<QAction>> m_shortcutActions;
    QButtonGroup *m_sort = nullptr;
    QButtonGroup *m_dataShowMode = nullptr;
    QButtonGroup *m_excel = nullptr;
    QButtonGroup *m_pasteColumn = nullptr;
    QButtonGroup *m_csvQuotation = nullptr;
    int m_loadedTreeSort = 0;
};
