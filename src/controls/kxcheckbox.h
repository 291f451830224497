// Check box of the data-entry controls: remembers its loaded check state and
// moves the focus to the next field on Enter.
#pragma once

#include "controls/kxdataentry.h"

#include <QCheckBox>

class TkxCheckBox : public QCheckBox, public TkxEntryKeys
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

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;

private:
    Qt::CheckState FSaveValue = Qt::Unchecked;
};
