// TfrmEditorOption: the editor options dialog "エディタオプション". Edits a
// sample editor; on OK copies the sample's settings into the edited property
// object (the main window's prpEditor), stores the reserved words at once and
// the code-assist and formatter settings in memory. The main window then
// hands the settings to every open memo (ApplyEditorOptionsToWindows).
#pragma once

#include "platform/rtl/colors.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QToolButton;
class TEditor;
class TEditorProp;
class TkxMemo;
namespace Ui {
class TfrmEditorOption;
}

class TfrmEditorOption : public QDialog
{
    Q_OBJECT

public:
    TfrmEditorOption(QWidget *parent, TEditorProp *editorProp);
    ~TfrmEditorOption() override;

    // True when the user pressed OK and the settings were stored.
    static bool ShowWindow(TEditorProp *editorProp);

    // Handlers (public for tests).
    void btnOkClick();
    void btnInitReservewordClick();
    // Shows the element of the list row in the colour group.
    void ShowElement(int row);
    // A colour chosen for a swatch (the colour dialog's answer).
    void SetSwatchColor(QToolButton *swatch, TColor color);
    TColor SwatchColor(const QToolButton *swatch) const;
    // The format controls into the preview, FormatOption left as it was.
    void FormatPreview();
    // The controls of a page onto the sample (0 表示, 1 フォントスタイル, 2 編集動作).
    void ApplyPage(int page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmEditorOption> ui;
    // The sample editor and the format preview, built in code.
    TEditor *txtSample = nullptr;
    TkxMemo *txtFormat = nullptr;

    void Load();
    void LoadFromSample();
    void SetSampleSelection();
    void PickSwatchColor(QToolButton *swatch);
    void PaintSwatch(QToolButton *swatch);
    void PageChanged(int index);

    TEditorProp *L_wEditorProp;
    bool L_wEnableEvent = false;
    QButtonGroup *m_rulerRange = nullptr;
    QList<QButtonGroup *> m_formatGroups;
};

// Gives every memo of every window in the main window's work area the shared
// editor settings, the code-assist settings, the macro list, the pop-up menu
// and the reserved words, and repaints it.
void ApplyEditorOptionsToWindows();
