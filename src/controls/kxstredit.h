// One-line text field that remembers the value it was loaded with, so that a
// window can tell whether the user changed it and whether it is empty.
#pragma once

#include "controls/kxdataentry.h"

#include <QLineEdit>

class TkxStrEdit : public QLineEdit, public TkxEntryKeys
{
    Q_OBJECT
    Q_PROPERTY(QString SaveValue READ SaveValue WRITE setSaveValue)
    Q_PROPERTY(bool AutoSave READ AutoSave WRITE setAutoSave)
    Q_PROPERTY(bool WantArrow READ WantArrow WRITE setWantArrow)
    Q_PROPERTY(bool WantReturns READ WantReturns WRITE setWantReturns)
    Q_PROPERTY(bool WantTabs READ WantTabs WRITE setWantTabs)
    Q_PROPERTY(bool IsChanged READ IsChanged)
    Q_PROPERTY(bool IsNull READ IsNull)

public:
    explicit TkxStrEdit(QWidget *AOwner = nullptr);

    // Makes the current text the saved value.
    void Save();
    // The text differs from the saved value (exact comparison).
    bool IsChanged() const;
    // The text is empty once blanks and control characters are trimmed.
    bool IsNull() const;
    bool GetIsNull() const { return IsNull(); }

    QString SaveValue() const { return FSaveValue; }
    void setSaveValue(const QString &value) { FSaveValue = value; }

    TEditCharCase CharCase() const { return FCharCase; }
    void setCharCase(TEditCharCase value);

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;

private:
    QString FSaveValue;
    TEditCharCase FCharCase = ecNormal;
};
