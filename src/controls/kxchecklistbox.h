// List box whose items carry two check boxes in front of their text, L and R
// (the privilege lists: L the privilege, R the right to pass it on, so R can
// be on only while L is on). Each box is unchecked, checked or grayed and can
// be disabled per item; the list remembers a saved set of states and tells
// whether the user changed any.
#pragma once

#include <QListWidget>
#include <functional>

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TkxCheckListBox : public QListWidget
{
    Q_OBJECT
    Q_PROPERTY(bool AllowGrayed READ AllowGrayed WRITE setAllowGrayed)
    Q_PROPERTY(bool Flat READ Flat WRITE setFlat)
    Q_PROPERTY(bool AutoSave READ AutoSave WRITE setAutoSave)

public:
    explicit TkxCheckListBox(QWidget *AOwner = nullptr);

    // Clicks cycle through grayed too.
    bool AllowGrayed() const { return FAllowGrayed; }
    void setAllowGrayed(bool value) { FAllowGrayed = value; }
    // Check boxes drawn flat (the default).
    bool Flat() const { return FFlat; }
    void setFlat(bool value);
    // Save whenever the list gets the focus.
    bool AutoSave() const { return FAutoSave; }
    void setAutoSave(bool value) { FAutoSave = value; }

    // Per item; an index that is not an item raises an Exception.
    bool CheckedL(int Index) const { return StateL(Index) == cbChecked; }
    bool CheckedR(int Index) const { return StateR(Index) == cbChecked; }
    void setCheckedL(int Index, bool value) { setStateL(Index, value ? cbChecked : cbUnchecked); }
    void setCheckedR(int Index, bool value) { setStateR(Index, value ? cbChecked : cbUnchecked); }
    TCheckBoxState StateL(int Index) const;
    TCheckBoxState StateR(int Index) const;
    void setStateL(int Index, TCheckBoxState value);
    void setStateR(int Index, TCheckBoxState value);
    bool ItemEnabledL(int Index) const;
    bool ItemEnabledR(int Index) const;
    void setItemEnabledL(int Index, bool value);
    void setItemEnabledR(int Index, bool value);
    // The item's own data.
    int ItemData(int Index) const;
    void setItemData(int Index, int value);

    // Change tracking against the states taken by Save (windows call it
    // once loaded).
    void Save();
    bool IsChanged() const;
    bool IsChangedLines(int Index) const;

    // Width of the cell of one check box (the box plus 2), and the box.
    static int CheckWidth();
    static QSize CheckSize();

    // A user's click on a box: the cycle, the coupling of L and R, the events.
    void ToggleL(int Index) { toggle(Index, true); }
    void ToggleR(int Index) { toggle(Index, false); }

    std::function<void(TkxCheckListBox *Sender)> OnClickCheckL;
    std::function<void(TkxCheckListBox *Sender)> OnClickCheckR;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void toggle(int Index, bool left);
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    QListWidgetItem *CheckedItem(int Index) const;
    int Packed(int Index) const;
    TCheckBoxState Next(TCheckBoxState state) const;
    void SetRole(int Index, int role, int value);

    bool FAllowGrayed = false;
    bool FFlat = true;
    bool FAutoSave = false;
    QList<int> FSaveChecked;
};
