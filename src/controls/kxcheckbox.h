// Check box of the data-entry controls: remembers its loaded check state and
// moves the focus to the next field on Enter.
#pragma once

#include <QCheckBox>

class TkxCheckBox : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(Qt::CheckState SaveValue READ SaveValue WRITE setSaveValue)
    Q_PROPERTY(bool AutoSave READ AutoSave WRITE setAutoSave)
    Q_PROPERTY(bool WantArrow READ WantArrow WRITE setWantArrow)
    Q_PROPERTY(bool WantReturns READ WantReturns WRITE setWantReturns)
    Q_PROPERTY(bool WantTabs READ WantTabs WRITE setWantTabs)
    Q_PROPERTY(bool IsChanged READ IsChanged)

public:
    explicit TkxCheckBox(QWidget *AOwner = nullptr);
    TkxCheckBox(const QString &text, QWidget *AOwner = nullptr);

    void Save();
    // The check state (unchecked, checked, grayed) differs from the saved one.
    bool IsChanged() const;

    bool Checked() const { return isChecked(); }

    Qt::CheckState SaveValue() const { return FSaveValue; }
    void setSaveValue(Qt::CheckState value) { FSaveValue = value; }
    bool AutoSave() const { return FAutoSave; }
    void setAutoSave(bool value) { FAutoSave = value; }
    // Kept with the family's other fields; arrow keys do not move the focus here.
    bool WantArrow() const { return FWantArrow; }
    void setWantArrow(bool value) { FWantArrow = value; }
    bool WantReturns() const { return FWantReturns; }
    void setWantReturns(bool value) { FWantReturns = value; }
    bool WantTabs() const { return FWantTabs; }
    void setWantTabs(bool value) { FWantTabs = value; }

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;

private:
    Qt::CheckState FSaveValue = Qt::Unchecked;
    bool FAutoSave = false;
    bool FWantArrow = true;
    bool FWantReturns = true;
    bool FWantTabs = false;
};
