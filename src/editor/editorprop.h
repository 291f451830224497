// One complete set of editor settings without text (the main window keeps one,
// prpEditor): filled from the settings store, edited by the options dialog and
// copied into every editor. Copying goes both ways: Assign takes the settings
// from an editor or another TEditorProp, AssignTo gives them to one.
#pragma once

#include "editorclasses.h"
#include "editorcontrol.h"
#include "editoroptions.h"
#include "editorwrapoption.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/stringlist.h"

#include <QFont>
#include <functional>
#include <memory>

class TEditorProp : public TFileExtComponent
{
    Q_OBJECT

public:
    explicit TEditorProp(QObject *owner = nullptr);
    ~TEditorProp() override;
    // Creates a component of class T whose parts come from T's factories.
    template <class T>
    static T *New(QObject *owner = nullptr)
    {
        T *p = new T(owner);
        p->Construct();
        return p;
    }
    QString ClassName() const override { return QStringLiteral("TEditorProp"); }

    // From a TEditorProp (the persistence form); any other class raises EConvertError.
    void Assign(const TPersistent &source) override;
    // From an editor or another component; a step that fails ends the copy quietly.
    void AssignFrom(const TEditor &editor);
    void AssignFrom(const TEditorProp &source);
    void AssignTo(TEditor &editor) const;
    void AssignTo(TEditorProp &dest) const;

    TColor Color() const { return m_color; }
    void SetColor(TColor v);
    TEditorCaret *Caret() const { return m_caret.get(); }
    void SetCaret(const TEditorCaret &v) { m_caret->Assign(v); }
    const QFont &Font() const { return m_font; }
    void SetFont(const QFont &font) { m_font = font; }
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor color) { m_fontColor = color; }
    TEditorHitStyle HitStyle() const { return m_hitStyle; }
    void SetHitStyle(TEditorHitStyle v);
    TEditorImagebar *Imagebar() const { return m_imagebar.get(); }
    void SetImagebar(const TEditorImagebar &v) { m_imagebar->Assign(v); }
    TEditorLeftbar *Leftbar() const { return m_leftbar.get(); }
    void SetLeftbar(const TEditorLeftbar &v) { m_leftbar->Assign(v); }
    TEditorMargin *Margin() const { return m_margin.get(); }
    void SetMargin(const TEditorMargin &v) { m_margin->Assign(v); }
    TEditorMarks *Marks() const { return m_marks.get(); }
    void SetMarks(const TEditorMarks &v) { m_marks->Assign(v); }
    // Sorted, duplicates ignored; setting copies the words.
    const TStringList &ReserveWordList() const { return *m_reserveWordList; }
    void SetReserveWordList(const QStringList &words);
    TEditorRuler *Ruler() const { return m_ruler.get(); }
    void SetRuler(const TEditorRuler &v) { m_ruler->Assign(v); }
    TScrollStyle ScrollBars() const { return m_scrollBars; }
    void SetScrollBars(TScrollStyle v);
    TEditorSpeed *Speed() const { return m_speed.get(); }
    void SetSpeed(const TEditorSpeed &v) { m_speed->Assign(v); }
    TEditorViewInfo *View() const { return m_view.get(); }
    void SetView(const TEditorViewInfo &v) { m_view->Assign(v); }
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool v);
    TEditorWrapOption *WrapOption() const { return m_wrapOption.get(); }
    void SetWrapOption(const TEditorWrapOption &v) { m_wrapOption->Assign(v); }

    std::function<void(TEditorProp *sender)> OnColorChange;
    std::function<void(TEditorProp *sender)> OnHitStyleChange;
    std::function<void(TEditorProp *sender)> OnScrollBarsChange;
    std::function<void(TEditorProp *sender)> OnWordWrapChange;

protected:
    // Remakes the owned parts through the virtual factories (New<T> runs it).
    virtual void Construct();
    virtual std::unique_ptr<TEditorCaret> CreateEditorCaret();
    virtual std::unique_ptr<TEditorImagebar> CreateEditorImagebar();
    virtual std::unique_ptr<TEditorLeftbar> CreateEditorLeftbar();
    virtual std::unique_ptr<TEditorMargin> CreateEditorMargin();
    virtual std::unique_ptr<TEditorMarks> CreateEditorMarks();
    virtual std::unique_ptr<TEditorRuler> CreateEditorRuler();
    virtual std::unique_ptr<TEditorSpeed> CreateEditorSpeed();
    virtual std::unique_ptr<TEditorViewInfo> CreateEditorViewInfo();
    virtual std::unique_ptr<TEditorWrapOption> CreateEditorWrapOption();

private:
    void makeParts();
    template <class T>
    void change(T &member, T value, const std::function<void(TEditorProp *)> &changed);

    TColor m_color = clWindow;
    std::unique_ptr<TEditorCaret> m_caret;
    QFont m_font;
    TColor m_fontColor = clWindowText;
    TEditorHitStyle m_hitStyle = hsSelect;
    std::unique_ptr<TEditorImagebar> m_imagebar;
    std::unique_ptr<TEditorLeftbar> m_leftbar;
    std::unique_ptr<TEditorMargin> m_margin;
    std::unique_ptr<TEditorMarks> m_marks;
    std::unique_ptr<TStringList> m_reserveWordList;
    std::unique_ptr<TEditorRuler> m_ruler;
    TScrollStyle m_scrollBars = ssNone;
    std::unique_ptr<TEditorSpeed> m_speed;
    std::unique_ptr<TEditorViewInfo> m_view;
    bool m_wordWrap = false;
    std::unique_ptr<TEditorWrapOption> m_wrapOption;
};
